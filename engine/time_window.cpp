#include "engine/time_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {

const std::array<std::string, kTimeListSize>& TimeListTexts() {
    static const std::array<std::string, kTimeListSize> texts = [] {
        const char* utf8[] = {"すべての日時", "前回の成功以降",      "3分以内",
                              "60分以内",     "24時間以内",          "4日以内",
                              "20日以内",     "3か月以内",           "1年以内",
                              "2000/1/1",     "2000/1/1--2001/12/31"};
        std::array<std::string, kTimeListSize> a;
        for (size_t i = 0; i < a.size(); ++i) a[i] = platform::Utf8ToAnsi(utf8[i]);
        return a;
    }();
    return texts;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads decimal digits at pos in 32-bit unsigned arithmetic; a count of minutes or a year beyond
// that range is rejected by the caller's own range checks.
std::uint32_t ReadNumber(std::string_view s, size_t& pos, bool& overflow) {
    std::uint64_t v = 0;
    overflow = false;
    while (pos < s.size() && IsDigit(s[pos])) {
        v = v * 10 + static_cast<unsigned>(s[pos] - '0');
        if (v > 0xFFFFFFFFULL) {
            overflow = true;
            v = 0xFFFFFFFFULL;
        }
        ++pos;
    }
    return static_cast<std::uint32_t>(v);
}

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

void SkipSpaces(std::string_view s, size_t& pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
}

struct UnitWord {
    std::string text;
    std::uint32_t minutes;
};

const std::array<UnitWord, 5>& UnitWords() {
    static const std::array<UnitWord, 5> words = {{
        {platform::Utf8ToAnsi("分以内"), 1},
        {platform::Utf8ToAnsi("時間以内"), 60},
        {platform::Utf8ToAnsi("日以内"), 1440},
        {platform::Utf8ToAnsi("か月以内"), 44640},
        {platform::Utf8ToAnsi("年以内"), 527040},
    }};
    return words;
}

}  // namespace

size_t ParseMonthDay(std::uint32_t year, std::string_view s, size_t pos, FILETIME& bound,
                     bool dayEnd) {
    bool overflow;
    std::uint32_t month = ReadNumber(s, pos, overflow);
    if (overflow || month < 1 || month > 12 || pos >= s.size() || s[pos] != '/')
        return std::string_view::npos;
    ++pos;
    std::uint32_t day = ReadNumber(s, pos, overflow);
    if (overflow || day < 1 || day > 31) return std::string_view::npos;
    // A day missing from its month (2001/2/30) or a year the calendar cannot hold is no date:
    // the conversion fails and the bound stays as it was.
    SystemTime fields;
    fields.year = year > 30827 ? 0 : static_cast<int>(year);
    fields.month = static_cast<int>(month);
    fields.day = static_cast<int>(day);
    FILETIME t;
    if (!platform::LocalTimeToFileTime(fields, t)) return std::string_view::npos;
    if (dayEnd) {
        // The next calendar day's midnight, so that a day that daylight saving shortens or
        // lengthens is still covered exactly.
        SystemTime next = fields;
        if (++next.day > DaysInMonth(next.year, next.month)) {
            next.day = 1;
            if (++next.month > 12) {
                next.month = 1;
                ++next.year;
            }
        }
        if (!platform::LocalTimeToFileTime(next, t)) t += kOneDay;
    }
    bound = t;
    return pos;
}

bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo) {
    return ParseTimeWindow(text, timeFrom, timeTo, platform::NowFileTime());
}

bool ParseTimeWindow(std::string_view s, FILETIME& timeFrom, FILETIME& timeTo, FILETIME now) {
    timeFrom = 0;
    timeTo = kWidestTimeTo;
    if (s == TimeListTexts()[0]) return true;
    size_t pos = 0;
    SkipSpaces(s, pos);
    bool overflow;
    std::uint32_t n = ReadNumber(s, pos, overflow);
    if (n != 0 && pos < s.size() && s[pos] == '/') {
        size_t dateStart = pos + 1;
        pos = ParseMonthDay(n, s, dateStart, timeFrom);
        if (pos == std::string_view::npos) return false;
        SkipSpaces(s, pos);
        if (pos == s.size()) {
            ParseMonthDay(n, s, dateStart, timeTo, true);
            return true;
        }
        n = 0;
    }
    if (s.substr(pos, 2) == "--") {
        pos += 2;
        SkipSpaces(s, pos);
        std::uint32_t y = ReadNumber(s, pos, overflow);
        if (y == 0 || pos >= s.size() || s[pos] != '/') return false;
        if (ParseMonthDay(y, s, pos + 1, timeTo, true) == std::string_view::npos) return false;
        return true;
    }
    if (n == 0) return false;
    timeTo = now;
    timeFrom = now;
    std::string_view rest = s.substr(pos);
    for (const UnitWord& w : UnitWords()) {
        if (rest != w.text) continue;
        // Counts of minutes beyond what the window can hold reach back to the earliest time.
        std::uint64_t minutes = static_cast<std::uint64_t>(n) * w.minutes;
        if (overflow || minutes > now / kOneMinute)
            timeFrom = 0;
        else
            timeFrom = now - minutes * kOneMinute;
        return true;
    }
    return false;
}

}  // namespace molk
