/*
 * Converts between SDateTime records and the platform's system-time and file-time forms. now,
 * nowUtc and fromUnixTime fill a record from a system time. difference turns both records into
 * file times, subtracts them and scales to seconds, and sinceEpoch, nowSinceEpoch and
 * minutesBetween all build on it. Comparisons use a tuple of six fields that leaves out the day of
 * week.
 */
#include "NSDateTime.h"

#include "wince/wince_kernel.h"

#include <tuple>

namespace navsys {
namespace {

SDateTime fromSystemTime(const wince::System_time& t)
{
    SDateTime d;
    d.year = t.year;
    d.month = t.month;
    d.day = t.day;
    d.dayOfWeek = t.day_of_week;
    d.hour = t.hour;
    d.minute = t.minute;
    d.second = t.second;
    return d;
}

wince::System_time toSystemTime(const SDateTime& d)
{
    // Aggregate order puts the day of week before the day. The trailing 0 fills the last field,
    // which SDateTime has no counterpart for.
    return wince::System_time{d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute, d.second, 0};
}

bool toFileTime(const SDateTime& d, int64_t& fileTime)
{
    uint64_t ft = 0;
    if (!wince::system_time_to_file_time(toSystemTime(d), ft)) {
        return false;
    }
    fileTime = static_cast<int64_t>(ft);
    return true;
}

// Lexicographic from year down to second. Because dayOfWeek is left out, two records that differ
// only in it compare equal.
auto fields(const SDateTime& d) { return std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second); }

}  // namespace

SDateTime::SDateTime() : year(0), month(0), day(0), dayOfWeek(0), hour(0), minute(0), second(0) {}

// Two-digit years are widened before the cast: 5 gives 2005, 85 gives 1985, and 100 or 2010 are
// kept.
SDateTime::SDateTime(int y, int mo, int d, int h, int mi, int s)
    : year(static_cast<uint16_t>(y < 70 ? y + 2000 : y < 100 ? y + 1900 : y)),
      month(static_cast<uint16_t>(mo)),
      day(static_cast<uint16_t>(d)),
      dayOfWeek(0),
      hour(static_cast<uint16_t>(h)),
      minute(static_cast<uint16_t>(mi)),
      second(static_cast<uint16_t>(s))
{
}

SDateTime SDateTime::now() { return fromSystemTime(wince::local_time()); }

SDateTime SDateTime::nowUtc() { return fromSystemTime(wince::system_time()); }

bool SDateTime::setLocalClock(const SDateTime& local) { return wince::set_local_time(toSystemTime(local)); }

SDateTime SDateTime::fromUnixTime(int64_t seconds)
{
    // The first bound keeps seconds + epoch from going negative (a moment before the file-time
    // origin). The second keeps the product with file_time_per_second within INT64_MAX. Either
    // failure gives the all-zero record.
    const int64_t epoch = static_cast<int64_t>(wince::file_time_of_unix_epoch / wince::file_time_per_second);
    constexpr int64_t limit = INT64_MAX / static_cast<int64_t>(wince::file_time_per_second);
    wince::System_time t{};
    if (seconds < -epoch || seconds > limit - epoch ||
        !wince::file_time_to_system_time(static_cast<uint64_t>(seconds + epoch) * wince::file_time_per_second, t)) {
        return SDateTime();
    }
    return fromSystemTime(t);
}

int64_t SDateTime::difference(const SDateTime& a, const SDateTime& b)
{
    int64_t fa = 0;
    int64_t fb = 0;
    if (!toFileTime(a, fa) || !toFileTime(b, fb)) {
        return 0;
    }
    // Integer division truncates toward zero, so a difference of -1.5 s gives -1.
    return (fb - fa) / static_cast<int64_t>(wince::file_time_per_second);
}

// The year is given with four digits, so the two-digit widening leaves it as 1970.
int64_t SDateTime::sinceEpoch(const SDateTime& t) { return difference(SDateTime(1970, 1, 1, 0, 0, 0), t); }

int64_t SDateTime::nowSinceEpoch() { return sinceEpoch(now()); }

int32_t SDateTime::minutesBetween(const SDateTime& a, const SDateTime& b)
{
    // Truncates like difference: 119 s gives 1 minute, and -119 s gives -1.
    return static_cast<int32_t>(difference(a, b) / 60);
}

bool SDateTime::operator!=(const SDateTime& other) const { return fields(*this) != fields(other); }
bool SDateTime::operator<(const SDateTime& other) const { return fields(*this) < fields(other); }
// Strictly greater means neither equal nor less, under the same six-field order.
bool SDateTime::operator>(const SDateTime& other) const { return *this != other && !(*this < other); }

}  // namespace navsys
