#pragma once
// Time stamps and local calendar time.
//
// FILETIME is the engine's time stamp: 100 ns units since 1601-01-01 00:00 UTC, compared as an
// unsigned 64-bit number. Local time follows the time-zone rules of the date being converted
// (the TZ environment variable, as the C library reads it), not the offset in force today.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace molk::platform {

using FILETIME = std::uint64_t;

inline constexpr FILETIME kUnixEpochFileTime = 116444736000000000ULL;
inline constexpr FILETIME kFileTimeUnitsPerSecond = 10000000ULL;
// The latest time a FILETIME can show (the year 30828); later times are clamped to it.
inline constexpr FILETIME kLatestFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Calendar fields, as the system's SYSTEMTIME holds them (month 1-12, dayOfWeek 0 = Sunday).
struct SystemTime {
    int year = 0, month = 0, dayOfWeek = 0, day = 0;
    int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// The current UTC time. Tests and the command line may fix it (SetFixedNow); thread-safe.
FILETIME NowFileTime();
void SetFixedNow(std::optional<FILETIME> now);

// Every FILETIME of a file comes from here. A time before 1601 gives 0 and one after the year
// 30828 gives kLatestFileTime, for any seconds and nanoseconds.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
// Seconds and nanoseconds since 1970 of a FILETIME (nanoseconds always 0..999,999,999).
void FileTimeToUnix(FILETIME t, std::int64_t& seconds, std::int64_t& nanoseconds);

// UTC FILETIME -> local calendar fields. False when the time cannot be shown (out of range).
bool FileTimeToLocalTime(FILETIME t, SystemTime& local);
// Local calendar fields -> UTC FILETIME, with the offset in force at that local time. False for
// fields that name no day (month 13, 30 February), a year before 1601 or after 30827.
bool LocalTimeToFileTime(const SystemTime& local, FILETIME& t);
// The current local date and time.
SystemTime LocalNow();

// The short date and the time without seconds in the user's formats; on Linux the Japanese short
// forms "yyyy/MM/dd" and "H:mm". Empty when the fields name no valid date or time.
std::string ShortDateText(const SystemTime& fields);
std::string ShortTimeText(const SystemTime& fields);

}  // namespace molk::platform
