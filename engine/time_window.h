#pragma once
// The time window: the texts of the time list and the reading of a time text into the half-open
// window [timeFrom, timeTo). Texts are code page 932. No state; every function may run on any
// thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/filetime.h"

namespace molk {

using platform::FILETIME;
using platform::SystemTime;

inline constexpr FILETIME kWidestTimeTo = 0x7FFFFFFFFFFFFFFFULL;
inline constexpr FILETIME kOneMinute = 600000000ULL;
inline constexpr FILETIME kOneDay = 864000000000ULL;

// The texts of the time list, in their order. The second, "前回の成功以降", is no plain window:
// ParseTimeWindow refuses it, and the run reads it from the entry's record (last_success.h). The
// last two are date examples that the window replaces with dates around today.
inline constexpr std::size_t kTimeListSize = 11;
const std::array<std::string, kTimeListSize>& TimeListTexts();

// Turns a time text into the half-open window [timeFrom, timeTo). Returns whether the text was
// accepted; the bounds are left as the parse left them in either case, and the worker uses them.
// Relative windows count back from `now` (the platform clock by default).
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo);
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo, FILETIME now);

// Reads "M/D" at pos and stores local midnight at the start of that day of `year`, as UTC, in
// bound. Returns the position after the day's digits, or npos (bound untouched) on failure: a
// month or day out of range, a day its month does not have, or a year before 1601.
// With dayEnd set, the bound is the local midnight that ends that day instead (24 hours later on
// most days; 23 or 25 hours on the days daylight saving begins or ends).
size_t ParseMonthDay(std::uint32_t year, std::string_view text, size_t pos, FILETIME& bound,
                     bool dayEnd = false);

}  // namespace molk
