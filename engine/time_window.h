#pragma once
// The time window: the texts of the time list and the reading of a time text into the half-open
// window [timeFrom, timeTo). Texts are code page 932. No state; every function may run on any
// thread.
//
// One reading serves everything that takes a time text (a run, the window's field, molk-cli's
// --time, `show`). A text is first brought to its usual spelling (TimeTextUsualForm), then it is
// one of these forms, or refused:
//   the empty text, "すべての日時"           every time
//   N + "分以内" / "時間以内" / "日以内" /   the last N minutes, hours, days (24 h), months
//       "か月以内" / "年以内"  (N >= 1)      (31 days) or years (366 days), counted back from now
//   Y/M/D                                   that local calendar day
//   Y/M/D--Y/M/D                            the first day to the end of the last (not before it)
//   --Y/M/D                                 everything up to the end of that day
// Blanks may stand on either side of "--"; nowhere else inside a form. A refused text selects
// nothing: a run does not run an entry with such a text at all.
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

// The usual spelling of a time text as people type it: blanks (space, TAB, the full-width space)
// around it dropped, full-width digits, "／" and "－" read as their ASCII forms, and "ヶ月",
// "ケ月", "カ月", "ヵ月" read as "か月". Nothing else changes.
std::string TimeTextUsualForm(std::string_view text);

// Turns a time text into the half-open window [timeFrom, timeTo). Returns whether the text is a
// time window (the forms above); a refused text gives the empty window timeFrom = timeTo = 0.
// Relative windows count back from `now` (the platform clock by default).
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo);
bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo, FILETIME now);

// Whether a time text is a time window (ParseTimeWindow's answer, whatever the clock says).
bool IsTimeWindowText(std::string_view text);

// The message of a refused text, quoting it as written: 作成/更新日時 "TEXT" を解釈できません。
std::string RefusedTimeTextMessage(std::string_view text);

// Reads "M/D" at pos and stores local midnight at the start of that day of `year`, as UTC, in
// bound. Returns the position after the day's digits, or npos (bound untouched) on failure: a
// month or day out of range, a day its month does not have, or a year before 1601.
// With dayEnd set, the bound is the local midnight that ends that day instead (24 hours later on
// most days; 23 or 25 hours on the days daylight saving begins or ends).
size_t ParseMonthDay(std::uint32_t year, std::string_view text, size_t pos, FILETIME& bound,
                     bool dayEnd = false);

}  // namespace molk
