/*
 * Tests SDateTime: construction with two-digit years, conversion to and from Unix seconds,
 * differences in seconds and minutes, comparisons, the local and UTC clocks, and setting the
 * clock. The cases pin exact values, including a leap day, a time before 1970 and input out of
 * range that yields zeros.
 */
#include "NSDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

using navsys::SDateTime;

TEST(SDateTime, TwoDigitYearsAreWidenedAndFourDigitOnesKept)
{
    // Years below 70 gain 2000 and years from 70 to 99 gain 1900, so 69 becomes 2069 and 70
    // becomes 1970; four-digit years stay as given, and the constructor leaves dayOfWeek at 0.
    const int cases[][2] = {{9, 2009}, {0, 2000}, {69, 2069}, {70, 1970}, {99, 1999},
                            {2012, 2012}, {1969, 1969}, {1601, 1601}};
    for (const auto& c : cases) {
        const SDateTime t(c[0], 1, 2, 3, 4, 5);
        EXPECT_EQ(t.year, c[1]) << c[0];
        EXPECT_EQ(t.dayOfWeek, 0);
        EXPECT_EQ(t.second, 5);
    }
}

TEST(SDateTime, UnixTimesConvertWithoutZoneChange)
{
    struct Case {
        int64_t seconds;
        SDateTime expected;
        int dayOfWeek;
    };
    // dayOfWeek counts from Sunday as 0, so the epoch day, a Thursday, is 4, and the day before it
    // is 3.
    const Case cases[] = {
        {0, SDateTime(1970, 1, 1, 0, 0, 0), 4},
        {86400, SDateTime(1970, 1, 2, 0, 0, 0), 5},
        {951868799, SDateTime(2000, 2, 29, 23, 59, 59), 2},
        {4102444800LL, SDateTime(2100, 1, 1, 0, 0, 0), 5},
        {-86400, SDateTime(1969, 12, 31, 0, 0, 0), 3},
    };
    for (const Case& c : cases) {
        const SDateTime t = SDateTime::fromUnixTime(c.seconds);
        EXPECT_FALSE(t != c.expected) << c.seconds;
        EXPECT_EQ(t.dayOfWeek, c.dayOfWeek) << c.seconds;
        EXPECT_EQ(SDateTime::sinceEpoch(t), c.seconds);
    }
    // Seconds that fall before 1601 give a record with every field zero.
    const SDateTime bad = SDateTime::fromUnixTime(-20000000000LL);  // before 1601
    EXPECT_EQ(bad.year + bad.month + bad.day + bad.dayOfWeek + bad.hour + bad.minute + bad.second, 0);
}

TEST(SDateTime, DifferencesCountSecondsFromFirstToSecond)
{
    const SDateTime a(2010, 1, 1, 0, 0, 0);
    const SDateTime b(2010, 1, 1, 0, 1, 30);
    // difference(a, b) is b minus a, here 90 seconds. minutesBetween truncates, so 90 seconds is 1
    // minute in either order.
    EXPECT_EQ(SDateTime::difference(a, b), 90);
    EXPECT_EQ(SDateTime::difference(b, a), -90);
    EXPECT_EQ(SDateTime::minutesBetween(a, b), 1);
    EXPECT_EQ(SDateTime::minutesBetween(b, a), -1);  // truncated toward zero
    // A month of 13 or a default record cannot be converted, and the difference falls back to 0.
    EXPECT_EQ(SDateTime::difference(a, SDateTime(2010, 13, 1, 0, 0, 0)), 0);  // cannot convert
    EXPECT_EQ(SDateTime::difference(SDateTime(), a), 0);
}

TEST(SDateTime, ComparisonsIgnoreTheDayOfWeek)
{
    SDateTime a(2010, 5, 6, 7, 8, 9);
    SDateTime b = a;
    b.dayOfWeek = 3;
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    // Each record is later than a in exactly one field, from the year down to the second, so every
    // field takes part in the ordering.
    const SDateTime fields[] = {SDateTime(2011, 1, 1, 0, 0, 0), SDateTime(2010, 6, 1, 0, 0, 0),
                                SDateTime(2010, 5, 7, 0, 0, 0), SDateTime(2010, 5, 6, 8, 0, 0),
                                SDateTime(2010, 5, 6, 7, 9, 0), SDateTime(2010, 5, 6, 7, 8, 10)};
    for (const SDateTime& later : fields) {
        EXPECT_TRUE(a != later);
        EXPECT_TRUE(a < later);
        EXPECT_TRUE(later > a);
        EXPECT_FALSE(later < a);
    }
}

TEST(SDateTime, NowReadsTheLocalAndUtcClocks)
{
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    const SDateTime now = SDateTime::now();
    const SDateTime utc = SDateTime::nowUtc();
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.dayOfWeek, local.tm_wday);
    // now is local time and nowUtc is UTC, so their difference is the zone offset tm_gmtoff.
    // nowSinceEpoch counts local seconds, which is the Unix time plus that offset. Five seconds of
    // slack cover the clock ticking between reads.
    EXPECT_LE(std::llabs(SDateTime::difference(utc, now) - local.tm_gmtoff), 5);
    EXPECT_LE(std::llabs(SDateTime::nowSinceEpoch() - (static_cast<int64_t>(t) + local.tm_gmtoff)), 5);
}

TEST(SDateTime, SettingTheClockFailsForBadRecordsAndWithoutTheRight)
{
    EXPECT_FALSE(SDateTime::setLocalClock(SDateTime(2010, 2, 30, 0, 0, 0)));
    EXPECT_FALSE(SDateTime::setLocalClock(SDateTime()));
    if (geteuid() != 0) {  // root could set it; a test never changes the clock
        EXPECT_FALSE(SDateTime::setLocalClock(SDateTime::now()));
    }
}

}  // namespace
