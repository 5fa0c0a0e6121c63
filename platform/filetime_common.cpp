// What every platform shares of filetime.h: the fixed clock, the calendar checks and the
// conversions between Unix times and FILETIME. The system files (filetime.cpp, filetime_win.cpp)
// keep only the system's clock and its local-time conversions and formats.
#include <atomic>

#include "platform/filetime.h"
#include "platform/filetime_system.h"

namespace molk::platform {
namespace {

std::atomic<bool> fixedNowSet{false};
std::atomic<FILETIME> fixedNow{0};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool ValidFields(const SystemTime& f) {
    return f.year >= 1601 && f.year <= 30827 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= DaysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
           f.minute <= 59 && f.second >= 0 && f.second <= 59 && f.milliseconds >= 0 &&
           f.milliseconds <= 999;
}

bool ShowsDate(const SystemTime& f) {
    return !(f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
             f.day > 31);
}

bool ShowsTime(const SystemTime& f) {
    return !(f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59);
}

FILETIME NowFileTime() {
    if (fixedNowSet.load(std::memory_order_acquire))
        return fixedNow.load(std::memory_order_relaxed);
    return SystemNowFileTime();
}

void SetFixedNow(std::optional<FILETIME> now) {
    if (now) {
        fixedNow.store(*now, std::memory_order_relaxed);
        fixedNowSet.store(true, std::memory_order_release);
    } else {
        fixedNowSet.store(false, std::memory_order_release);
    }
}

SystemTime LocalNow() {
    SystemTime now;
    FileTimeToLocalTime(NowFileTime(), now);
    return now;
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // Wide arithmetic, then the clamp: a time before 1601 is the earliest FILETIME and one past
    // its range (the year 30828) the latest, so that no time stamp wraps into the middle of the
    // range and drops out of a window.
    constexpr __int128 kPerSecond = static_cast<__int128>(kFileTimeUnitsPerSecond);
    __int128 hundreds = nanoseconds / 100;
    if (nanoseconds % 100 < 0) --hundreds;  // floor, so that -1 ns lies before 0
    const __int128 units = static_cast<__int128>(seconds) * kPerSecond + hundreds +
                           static_cast<__int128>(kUnixEpochFileTime);
    if (units < 0) return 0;
    if (units > static_cast<__int128>(kLatestFileTime)) return kLatestFileTime;
    return static_cast<FILETIME>(units);
}

void FileTimeToUnix(FILETIME t, std::int64_t& seconds, std::int64_t& nanoseconds) {
    // Unsigned until the division, so that no value of t overflows.
    constexpr FILETIME per = kFileTimeUnitsPerSecond;
    if (t >= kUnixEpochFileTime) {
        const FILETIME units = t - kUnixEpochFileTime;
        seconds = static_cast<std::int64_t>(units / per);
        nanoseconds = static_cast<std::int64_t>(units % per) * 100;
    } else {
        const FILETIME units = kUnixEpochFileTime - t;
        const FILETIME rest = units % per;
        seconds = -static_cast<std::int64_t>(units / per) - (rest != 0 ? 1 : 0);
        nanoseconds = rest != 0 ? static_cast<std::int64_t>(per - rest) * 100 : 0;
    }
}

}  // namespace molk::platform
