// Tick count, performance counter, local and system time, file times.

#include "wince/wince_kernel.h"
#include "wince_test_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace wince {
namespace {

// Added to the monotonic milliseconds; moved only by set_tick_count.
std::atomic<uint32_t> tick_offset{0};

// While the test clock runs, this reads test_clock::now_ns instead of CLOCK_MONOTONIC, so the tick
// count and the performance counter, which are both built on it, move only when advance_test_clock
// moves them.
uint64_t monotonic_ns() {
    if (test_clock::running()) {
        return test_clock::now_ns();
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

constexpr int64_t seconds_per_day = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t days_1601_to_1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year starts in March, so January and February count to the year before and a leap day is
    // the last day of its year; an era is 400 years or 146097 days. Example for 1970-01-01: y
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 x 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil on the same March-based eras; z is in days since 1970-01-01, so z
// = 0 gives 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12 because it indexes the table.
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

System_time from_tm(const tm& t, long nanoseconds) {
    System_time s{};
    s.year = static_cast<uint16_t>(t.tm_year + 1900);
    s.month = static_cast<uint16_t>(t.tm_mon + 1);
    s.day_of_week = static_cast<uint16_t>(t.tm_wday);
    s.day = static_cast<uint16_t>(t.tm_mday);
    s.hour = static_cast<uint16_t>(t.tm_hour);
    s.minute = static_cast<uint16_t>(t.tm_min);
    // A leap second (tm_sec 60) is folded to 59, so that the result stays inside the range
    // system_time_to_file_time accepts.
    s.second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    s.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return s;
}

// Seconds east of UTC in effect at the given UTC moment.
int64_t utc_offset_at(int64_t unix_seconds) {
    time_t t = static_cast<time_t>(unix_seconds);
    tm local{};
    // If the conversion fails, the offset is 0 and the moment is treated as UTC.
    if (!localtime_r(&t, &local)) {
        return 0;
    }
    return local.tm_gmtoff;
}

}  // namespace

// The millisecond count is cut to 32 bits and the offset is added modulo 2^32, which gives the
// kernel-like wrap. Example: after set_tick_count(0xFFFFFFF0), the sum wraps to 0 sixteen
// milliseconds later.
uint32_t tick_count() {
    return static_cast<uint32_t>(monotonic_ns() / 1000000ull) + tick_offset.load(std::memory_order_relaxed);
}

void set_tick_count(uint32_t value) {
    // The offset is chosen so that tick_count returns `value` at this instant; unsigned
    // subtraction keeps this true modulo 2^32.
    tick_offset.store(value - static_cast<uint32_t>(monotonic_ns() / 1000000ull), std::memory_order_relaxed);
}

// Microseconds, to match the 1 MHz that performance_frequency reports.
uint64_t performance_counter() { return monotonic_ns() / 1000ull; }
uint64_t performance_frequency() { return 1000000ull; }

System_time local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return from_tm(t, ts.tv_nsec);
}

System_time system_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    return from_tm(t, ts.tv_nsec);
}

bool system_time_to_file_time(const System_time& time, uint64_t& file_time) {
    // The conditions are evaluated left to right, so days_in_month runs only once the month is
    // known to be 1..12. If any field is invalid, file_time is left unchanged.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > days_in_month(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
        time.second > 59 || time.milliseconds > 999) {
        set_last_error(EINVAL);
        return false;
    }
    // Example for 1970-01-01 00:00:00.000: days 0 + 134774, seconds 11644473600, and times 10^7
    // this gives file_time_of_unix_epoch.
    const int64_t days = days_from_civil(time.year, time.month, time.day) + days_1601_to_1970;
    const int64_t seconds = days * seconds_per_day + time.hour * 3600 + time.minute * 60 + time.second;
    file_time = static_cast<uint64_t>(seconds) * file_time_per_second + time.milliseconds * 10000ull;
    return true;
}

bool file_time_to_system_time(uint64_t file_time, System_time& time) {
    // A value this large is refused with EINVAL, and `time` is left unchanged.
    if (file_time >= 0x8000000000000000ull) {
        set_last_error(EINVAL);
        return false;
    }
    const uint64_t seconds = file_time / file_time_per_second;
    const int64_t days = static_cast<int64_t>(seconds / seconds_per_day);
    const uint64_t in_day = seconds % seconds_per_day;
    int64_t year;
    unsigned month, day;
    // `days` counts from 1601, so it is moved onto the 1970 base that civil_from_days uses; file
    // time 0 gives 1601-01-01.
    civil_from_days(days - days_1601_to_1970, year, month, day);
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.day_of_week = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    time.hour = static_cast<uint16_t>(in_day / 3600);
    time.minute = static_cast<uint16_t>(in_day / 60 % 60);
    time.second = static_cast<uint16_t>(in_day % 60);
    time.milliseconds = static_cast<uint16_t>(file_time % file_time_per_second / 10000);
    return true;
}

bool file_time_to_local_file_time(uint64_t utc, uint64_t& local) {
    const int64_t unix_seconds = static_cast<int64_t>(utc / file_time_per_second) -
                                 static_cast<int64_t>(file_time_of_unix_epoch / file_time_per_second);
    // The offset is looked up at the UTC moment in whole seconds and then added in 100-ns units. A
    // result before 1601, which can only happen near file time 0 in a zone west of UTC, is refused
    // with EINVAL.
    const int64_t shifted = static_cast<int64_t>(utc) + utc_offset_at(unix_seconds) * static_cast<int64_t>(file_time_per_second);
    if (shifted < 0) {
        set_last_error(EINVAL);
        return false;
    }
    local = static_cast<uint64_t>(shifted);
    return true;
}

bool local_file_time_to_file_time(uint64_t local, uint64_t& utc) {
    const int64_t local_unix = static_cast<int64_t>(local / file_time_per_second) -
                               static_cast<int64_t>(file_time_of_unix_epoch / file_time_per_second);
    // The offset at the UTC moment near the local one; a second pass settles
    // the hour around a daylight-saving change.
    int64_t offset = utc_offset_at(local_unix);
    offset = utc_offset_at(local_unix - offset);
    // Example in a zone at UTC+1 with no change nearby: both passes give 3600, so a local time of
    // 12:00 becomes 11:00 UTC.
    const int64_t shifted = static_cast<int64_t>(local) - offset * static_cast<int64_t>(file_time_per_second);
    if (shifted < 0) {
        set_last_error(EINVAL);
        return false;
    }
    utc = static_cast<uint64_t>(shifted);
    return true;
}

bool set_local_time(const System_time& local) {
    uint64_t local_ft = 0;
    uint64_t utc_ft = 0;
    if (!system_time_to_file_time(local, local_ft) || !local_file_time_to_file_time(local_ft, utc_ft)) {
        return false;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>((utc_ft - file_time_of_unix_epoch) / file_time_per_second);
    // The seconds above were divided down from a file time, so the milliseconds are taken straight
    // from the input.
    ts.tv_nsec = static_cast<long>(local.milliseconds) * 1000000L;
    // A local time before 1970-01-01 UTC is refused with EINVAL. Otherwise the errno from
    // clock_settime, such as EPERM, becomes the last error.
    if (utc_ft < file_time_of_unix_epoch || clock_settime(CLOCK_REALTIME, &ts) != 0) {
        set_last_error(utc_ft < file_time_of_unix_epoch ? EINVAL : static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

}  // namespace wince
