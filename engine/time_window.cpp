#include "engine/time_window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view s, size_t& pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
}

bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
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

// Double-byte spellings read as their usual form: (code page 932 text, usual form).
struct Spelling {
    std::string typed;
    std::string usual;
};

const std::vector<Spelling>& Spellings() {
    static const std::vector<Spelling> spellings = [] {
        std::vector<Spelling> v;
        const char* const kMonthWords[] = {"ヶ月", "ケ月", "カ月", "ヵ月"};
        for (const char* w : kMonthWords)
            v.push_back({platform::Utf8ToAnsi(w), platform::Utf8ToAnsi("か月")});
        v.push_back({platform::Utf8ToAnsi("　"), " "});
        v.push_back({platform::Utf8ToAnsi("／"), "/"});
        v.push_back({platform::Utf8ToAnsi("－"), "-"});
        const std::string zero = platform::Utf8ToAnsi("０");  // ０ to ９ are one run of codes
        for (char d = 0; d < 10; ++d) {
            std::string digit = zero;
            digit[1] = static_cast<char>(digit[1] + d);
            v.push_back({digit, std::string(1, static_cast<char>('0' + d))});
        }
        return v;
    }();
    return spellings;
}

// One form of a time text in its usual spelling (not empty): true when the text is that form,
// with the window set. A new form is one more reader in kForms.
using FormReader = bool (*)(std::string_view text, FILETIME now, FILETIME& from, FILETIME& to);

bool ReadEveryTime(std::string_view text, FILETIME, FILETIME& from, FILETIME& to) {
    if (text != TimeListTexts()[0]) return false;
    from = 0;
    to = kWidestTimeTo;
    return true;
}

// N and a unit word, N >= 1, nothing between them.
bool ReadRelative(std::string_view text, FILETIME now, FILETIME& from, FILETIME& to) {
    size_t pos = 0;
    bool overflow;
    const std::uint32_t n = ReadNumber(text, pos, overflow);
    if (pos == 0 || (n == 0 && !overflow)) return false;
    const std::string_view rest = text.substr(pos);
    for (const UnitWord& w : UnitWords()) {
        if (rest != w.text) continue;
        // Counts of minutes beyond what the window can hold reach back to the earliest time.
        const std::uint64_t minutes = static_cast<std::uint64_t>(n) * w.minutes;
        to = now;
        from = overflow || minutes > now / kOneMinute ? 0 : now - minutes * kOneMinute;
        return true;
    }
    return false;
}

// Y/M/D at pos into bound (the start of that day, or its end with dayEnd); the position after
// it, or npos.
size_t ReadDay(std::string_view text, size_t pos, FILETIME& bound, bool dayEnd) {
    const size_t start = pos;
    bool overflow;
    const std::uint32_t year = ReadNumber(text, pos, overflow);
    if (pos == start || overflow || pos >= text.size() || text[pos] != '/')
        return std::string_view::npos;
    return ParseMonthDay(year, text, pos + 1, bound, dayEnd);
}

// Y/M/D, Y/M/D--Y/M/D (the last day not before the first) and --Y/M/D.
bool ReadDays(std::string_view text, FILETIME, FILETIME& from, FILETIME& to) {
    size_t pos = 0;
    FILETIME first = 0, last = kWidestTimeTo;
    const bool upTo = text.substr(0, 2) == "--";
    if (!upTo) {
        pos = ReadDay(text, 0, first, false);
        if (pos == std::string_view::npos) return false;
        SkipBlanks(text, pos);
        if (pos == text.size()) {
            if (ReadDay(text, 0, last, true) == std::string_view::npos) return false;
            from = first;
            to = last;
            return true;
        }
        if (text.substr(pos, 2) != "--") return false;
    }
    pos += 2;
    SkipBlanks(text, pos);
    pos = ReadDay(text, pos, last, true);
    if (pos != text.size() || last <= first) return false;
    from = first;
    to = last;
    return true;
}

constexpr FormReader kForms[] = {ReadEveryTime, ReadRelative, ReadDays};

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

bool ParseTimeWindow(std::string_view text, FILETIME& timeFrom, FILETIME& timeTo, FILETIME now) {
    const std::string usual = TimeTextUsualForm(text);
    timeFrom = 0;
    timeTo = kWidestTimeTo;
    if (usual.empty()) return true;
    for (FormReader read : kForms)
        if (read(usual, now, timeFrom, timeTo)) return true;
    timeFrom = 0;
    timeTo = 0;
    return false;
}

bool IsTimeWindowText(std::string_view text) {
    FILETIME from, to;
    // Every form's acceptance is the same at any present moment; a fixed one spares the clock.
    return ParseTimeWindow(text, from, to, kWidestTimeTo / 2);
}

std::string RefusedTimeTextMessage(std::string_view text) {
    static const std::string head = platform::Utf8ToAnsi("作成/更新日時 \"");
    static const std::string tail = platform::Utf8ToAnsi("\" を解釈できません。");
    return head + std::string(text) + tail;
}

std::string TimeTextUsualForm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!IsLeadByte(b) || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const Spelling* found = nullptr;
        for (const Spelling& s : Spellings())
            if (text.compare(i, s.typed.size(), s.typed) == 0) {
                found = &s;
                break;
            }
        if (found != nullptr) {
            out += found->usual;
            i += found->typed.size();
        } else {
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    size_t begin = 0, end = out.size();
    while (begin < end && IsBlank(out[begin])) ++begin;
    while (end > begin && IsBlank(out[end - 1])) --end;
    return out.substr(begin, end - begin);
}

}  // namespace molk
