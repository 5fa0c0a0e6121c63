#include "platform/filetime.h"

// The conversions between Unix times and FILETIME, plain arithmetic that every platform shares.

namespace molk::platform {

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
