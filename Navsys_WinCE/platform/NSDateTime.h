#pragma once
// Date and time of the device clock as seven 16-bit fields, with no
// milliseconds. Day of week (0 = Sunday) is filled by now, nowUtc and
// fromUnixTime and ignored by comparisons and differences. Conversions run
// through the platform's file times (100 ns since 1601); a record they
// cannot convert gives 0 seconds or an all-zero record.

#include <cstdint>

namespace navsys {

struct SDateTime {
    uint16_t year;
    uint16_t month;       // 1..12
    uint16_t day;         // 1..31
    uint16_t dayOfWeek;   // 0 = Sunday
    uint16_t hour;
    uint16_t minute;
    uint16_t second;

    // Every field 0.
    SDateTime();
    // Day of week 0. A two-digit year is read as 2000-2069 (0..69) or
    // 1970-1999 (70..99); other years are kept.
    SDateTime(int year, int month, int day, int hour, int minute, int second);

    static SDateTime now();      // local time
    static SDateTime nowUtc();
    // Sets the device clock from a local time; false when not allowed.
    static bool setLocalClock(const SDateTime& local);

    // The moment that many seconds after 1970-01-01 00:00:00, no zone change.
    static SDateTime fromUnixTime(int64_t seconds);
    // Seconds from a to b (b - a), truncated toward zero; 0 when either
    // cannot be converted.
    static int64_t difference(const SDateTime& a, const SDateTime& b);
    // Seconds from 1970-01-01 00:00:00 to t, in whatever zone t is given.
    static int64_t sinceEpoch(const SDateTime& t);
    // sinceEpoch of the local time (the local time counted as if UTC).
    static int64_t nowSinceEpoch();
    static int32_t minutesBetween(const SDateTime& a, const SDateTime& b);

    bool operator!=(const SDateTime& other) const;
    bool operator<(const SDateTime& other) const;
    bool operator>(const SDateTime& other) const;
};

}  // namespace navsys
