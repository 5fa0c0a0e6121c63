/*
 * Reads the POSIX real-time clock and converts between FILETIME and local calendar fields through
 * the C library, with Unix seconds as the step between. Fractions of a second travel beside
 * time_t, which carries whole seconds here.
 */
#include "platform/filetime.h"
#include "platform/filetime_system.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace molk::platform {
FILETIME SystemNowFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

bool FileTimeToLocalTime(FILETIME t, SystemTime& local) {
    if (t >= 0x8000000000000000ULL) return false;
    std::int64_t s, ns;
    FileTimeToUnix(t, s, ns);
    time_t tt = static_cast<time_t>(s);
    tm parts{};
    if (localtime_r(&tt, &parts) == nullptr) return false;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.dayOfWeek = parts.tm_wday;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    // ns is never negative, even before 1970, so this cuts down to 0..999.
    local.milliseconds = static_cast<int>(ns / 1000000);
    // kLatestFileTime falls in 30828 and so gives false, with `local` already filled.
    return local.year <= 30827;
}

bool LocalTimeToFileTime(const SystemTime& f, FILETIME& t) {
    // Checked first because mktime would turn 30 February into a day in March instead of failing.
    if (!ValidFields(f)) return false;
    tm parts{};
    parts.tm_year = f.year - 1900;
    parts.tm_mon = f.month - 1;
    parts.tm_mday = f.day;
    parts.tm_hour = f.hour;
    parts.tm_min = f.minute;
    parts.tm_sec = f.second;
    parts.tm_isdst = -1;  // let the zone's rules for that date decide
    // mktime also returns -1 for the last second before 1970 UTC; errno tells that from a failure.
    errno = 0;
    time_t tt = mktime(&parts);
    if (tt == static_cast<time_t>(-1) && errno != 0) return false;
    t = FileTimeFromUnix(tt, static_cast<std::int64_t>(f.milliseconds) * 1000000);
    return true;
}

std::string ShortDateText(const SystemTime& f) {
    if (!ShowsDate(f)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", f.year, f.month, f.day);
    return buf;
}

std::string ShortTimeText(const SystemTime& f) {
    if (!ShowsTime(f)) return {};
    char buf[16];
    // The hour is unpadded: 9 and 5 give "9:05".
    std::snprintf(buf, sizeof buf, "%d:%02d", f.hour, f.minute);
    return buf;
}

}  // namespace molk::platform
