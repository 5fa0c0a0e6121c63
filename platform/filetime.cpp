#include "platform/filetime.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace molk::platform {
namespace {

std::atomic<bool> fixedNowSet{false};
std::atomic<FILETIME> fixedNow{0};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool ValidFields(const SystemTime& f) {
    return f.year >= 1601 && f.year <= 30827 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= DaysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
           f.minute <= 59 && f.second >= 0 && f.second <= 59 && f.milliseconds >= 0 &&
           f.milliseconds <= 999;
}

}  // namespace

FILETIME NowFileTime() {
    if (fixedNowSet.load(std::memory_order_acquire)) return fixedNow.load(std::memory_order_relaxed);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

void SetFixedNow(std::optional<FILETIME> now) {
    if (now) {
        fixedNow.store(*now, std::memory_order_relaxed);
        fixedNowSet.store(true, std::memory_order_release);
    } else {
        fixedNowSet.store(false, std::memory_order_release);
    }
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
    local.milliseconds = static_cast<int>(ns / 1000000);
    return local.year <= 30827;
}

bool LocalTimeToFileTime(const SystemTime& f, FILETIME& t) {
    if (!ValidFields(f)) return false;
    tm parts{};
    parts.tm_year = f.year - 1900;
    parts.tm_mon = f.month - 1;
    parts.tm_mday = f.day;
    parts.tm_hour = f.hour;
    parts.tm_min = f.minute;
    parts.tm_sec = f.second;
    parts.tm_isdst = -1;  // let the zone's rules for that date decide
    errno = 0;
    time_t tt = mktime(&parts);
    if (tt == static_cast<time_t>(-1) && errno != 0) return false;
    t = FileTimeFromUnix(tt, static_cast<std::int64_t>(f.milliseconds) * 1000000);
    return true;
}

SystemTime LocalNow() {
    SystemTime now;
    FileTimeToLocalTime(NowFileTime(), now);
    return now;
}

std::string ShortDateText(const SystemTime& f) {
    if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31)
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", f.year, f.month, f.day);
    return buf;
}

std::string ShortTimeText(const SystemTime& f) {
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", f.hour, f.minute);
    return buf;
}

}  // namespace molk::platform
