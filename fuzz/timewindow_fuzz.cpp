// Parses time window texts and checks what engine/time_window.h promises of their bounds; any broken
// promise aborts. Local time is one of three zones, chosen by the input: west of UTC and east of it
// with daylight saving, so that days of 23 and 25 hours occur, and far east of it without, so that
// local midnight of 1601-01-01 lies well before the earliest FILETIME and is clamped to it.
//
// Input (FuzzedDataProvider): the zone, the present moment, then a form:
//  0  raw text (the rest of the bytes);
//  1  N and a unit word ("24時間以内");
//  2  one day Y/M/D, its numbers written with leading zeros or not;
//  3  a range Y/M/D--Y/M/D, with spaces where they are allowed and text after it;
//  4  --Y/M/D.
// Every text: the bounds are at most the widest bound; a refused text gives the empty window 0..0;
// an accepted one gives ordered bounds; blanks around it (half or full width) change nothing, nor
// do full-width digits for its digits. Each built form is checked against what its numbers mean:
// a relative window ends now and reaches back further for a larger N, a count of 0 is refused, a
// day is accepted exactly when the calendar has it and lasts 23 to 25 hours up to the start of the
// next day (the first day, 1601-01-01, less where its start is clamped), a range is accepted
// exactly when both days exist and the last is not before the first, and runs from the start of
// its first day to the end of its last, anything after it refuses it, "--" starts at 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/time_window.h"
#include "platform/text.h"

namespace {

using molk::FILETIME;
using molk::kWidestTimeTo;

constexpr FILETIME kHour = molk::kOneMinute * 60;

void Check(bool ok, const char* what, std::string_view text) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s; text \"", what);
    for (unsigned char c : text) std::fprintf(stderr, "\\x%02X", c);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

struct Window {
    bool ok = false;
    FILETIME from = 0, to = 0;
    bool operator==(const Window& o) const { return ok == o.ok && from == o.from && to == o.to; }
};

Window Parse(std::string_view text, FILETIME now) {
    Window w;
    w.from = 12345;  // the parser sets both bounds whatever it returns
    w.to = 54321;
    w.ok = molk::ParseTimeWindow(text, w.from, w.to, now);
    return w;
}

struct Day {
    std::uint64_t y = 0, m = 0, d = 0;
};

bool IsLeap(std::uint64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The calendar's own answer, independent of the parser: 1601-01-01 to 30827-12-31.
bool Exists(const Day& day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day.y < 1601 || day.y > 30827 || day.m < 1 || day.m > 12 || day.d < 1) return false;
    std::uint64_t last = kDays[day.m - 1] + (day.m == 2 && IsLeap(day.y) ? 1 : 0);
    return day.d <= last;
}

Day Next(Day day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::uint64_t last = kDays[day.m - 1] + (day.m == 2 && IsLeap(day.y) ? 1 : 0);
    if (++day.d > last) {
        day.d = 1;
        if (++day.m > 12) {
            day.m = 1;
            ++day.y;
        }
    }
    return day;
}

bool Before(const Day& a, const Day& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.m != b.m) return a.m < b.m;
    return a.d < b.d;
}

std::string Number(std::uint64_t n, unsigned zeros) {
    return std::string(zeros, '0') + std::to_string(n);
}

std::string Text(const Day& day, unsigned zeros = 0) {
    return Number(day.y, zeros & 1) + "/" + Number(day.m, zeros >> 1 & 1) + "/" +
           Number(day.d, zeros >> 2 & 1);
}

Day TakeDay(FuzzedDataProvider& input) {
    Day day;
    // Mostly near real dates, now and then anything.
    if (input.ConsumeBool()) {
        day.y = input.ConsumeIntegralInRange<std::uint64_t>(1590, 30840);
        day.m = input.ConsumeIntegralInRange<std::uint64_t>(0, 13);
        day.d = input.ConsumeIntegralInRange<std::uint64_t>(0, 32);
    } else {
        day.y = input.ConsumeIntegralInRange<std::uint64_t>(0, 99999999999ULL);
        day.m = input.ConsumeIntegralInRange<std::uint64_t>(0, 99999);
        day.d = input.ConsumeIntegralInRange<std::uint64_t>(0, 99999);
    }
    return day;
}

// The text with every ASCII digit written full width (code page 932 0x82 0x4F..0x58).
std::string FullWidthDigits(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            out += text[i];
            if (i + 1 < text.size()) out += text[++i];
        } else if (b >= '0' && b <= '9') {
            out += '\x82';
            out += static_cast<char>(0x4F + (b - '0'));
        } else {
            out += text[i];
        }
    }
    return out;
}

void CheckAnyText(std::string_view text, FILETIME now) {
    const Window w = Parse(text, now);
    Check(w.from <= kWidestTimeTo && w.to <= kWidestTimeTo, "bounds within the widest", text);
    if (!w.ok) Check(w.from == 0 && w.to == 0, "a refused text gives the empty window", text);
    if (w.ok) Check(w.from <= w.to, "an accepted window is ordered", text);
    static const std::string fullWidthBlank = molk::platform::Utf8ToAnsi("　");
    const Window spaced = Parse("  " + fullWidthBlank + std::string(text) + " \t", now);
    const bool endsInLead = !text.empty() && (static_cast<unsigned char>(text.back()) & 0x80);
    if (!endsInLead) Check(spaced == w, "blanks around the text change nothing", text);
    Check(Parse(FullWidthDigits(text), now) == w, "full-width digits read as digits", text);
}

// The window of a day that exists, through the single-day form.
Window DayWindow(const Day& day, FILETIME now) {
    return Parse(Text(day), now);
}

void CheckDay(const Day& day, unsigned zeros, FILETIME now) {
    const std::string text = Text(day, zeros);
    const Window w = Parse(text, now);
    Check(w.ok == Exists(day), "a day is accepted exactly when the calendar has it", text);
    Check(w == DayWindow(day, now), "leading zeros change nothing", text);
    if (!w.ok) return;
    // East of UTC the first day starts before the earliest FILETIME: its start is clamped to 0.
    const bool clamped = day.y == 1601 && day.m == 1 && day.d == 1 && w.from == 0;
    Check((w.to - w.from >= 23 * kHour || clamped) && w.to - w.from <= 25 * kHour,
          "a day lasts 23 to 25 hours", text);
    const Day next = Next(day);
    if (Exists(next))
        Check(DayWindow(next, now).from == w.to, "a day ends where the next begins", text);
}

void CheckRange(const Day& first, const Day& last, FuzzedDataProvider& input, FILETIME now) {
    std::string text = Text(first, input.ConsumeIntegral<unsigned>());
    text += std::string(input.ConsumeIntegralInRange(0, 2), ' ') + "--";
    text += std::string(input.ConsumeIntegralInRange(0, 2), ' ');
    text += Text(last, input.ConsumeIntegral<unsigned>());
    const std::string tail = input.ConsumeRandomLengthString(8);
    const Window w = Parse(text, now);
    // A tail of blanks is dropped, one that starts with a digit (full width too) may extend the
    // last day; any other refuses the range.
    const std::string usualTail = molk::TimeTextUsualForm(tail);
    const bool mayExtend = usualTail.empty() || (usualTail[0] >= '0' && usualTail[0] <= '9');
    if (!mayExtend)
        Check(!Parse(text + tail, now).ok, "text after the second day refuses the range", text);
    if (!Exists(first) || !Exists(last) || Before(last, first)) {
        Check(!w.ok, "a range of a day that is not there, or of days swapped, is refused", text);
        return;
    }
    const Window a = DayWindow(first, now), b = DayWindow(last, now);
    Check(w.ok && w.from == a.from && w.to == b.to,
          "a range runs from its first day to the end of its last", text);
    Check(w.from < w.to, "a range is ordered", text);
}

void CheckUpTo(const Day& day, FILETIME now) {
    const std::string text = "--" + Text(day);
    const Window w = Parse(text, now);
    Check(w.ok == Exists(day), "--day is accepted exactly when the calendar has the day", text);
    Check(w.from == 0, "--day begins at 0 (or is refused)", text);
    if (w.ok) Check(w.to == DayWindow(day, now).to, "--day ends with the day", text);
}

void CheckRelative(std::uint64_t n, const std::string& word, FILETIME now) {
    const std::string text = std::to_string(n) + word;
    const Window w = Parse(text, now);
    if (n == 0) {
        Check(!w.ok, "0 units are refused", text);
        return;
    }
    Check(w.ok && w.to == now && w.from <= now, "a relative window ends now", text);
    const Window wider = Parse(std::to_string(n + 1) + word, now);
    Check(wider.ok && wider.from <= w.from, "a larger count reaches back at least as far", text);
    Check(!Parse(text + "x", now).ok, "a relative window takes nothing after its word", text);
    Check(!Parse(std::to_string(n) + " " + word, now).ok, "nothing between count and word", text);
}

// Zones written out, so that they need no time-zone database.
void UseZone(unsigned zone) {
    static const char* const kZones[] = {"EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3",
                                         "JST-9"};
    static unsigned current = ~0u;
    if (zone == current) return;
    current = zone;
    setenv("TZ", kZones[zone], 1);
    tzset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    UseZone(input.ConsumeIntegralInRange(0u, 2u));
    // Now: from 1601 to far beyond 2262 (the end of 64-bit nanoseconds since 1970).
    const FILETIME now = input.ConsumeIntegralInRange<FILETIME>(0, kWidestTimeTo);
    static const char* const kWords[] = {"分以内", "時間以内", "日以内", "か月以内", "年以内"};
    std::string text;
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            text = input.ConsumeRemainingBytesAsString();
            break;
        case 1: {
            std::uint64_t n = input.ConsumeBool()
                                  ? input.ConsumeIntegralInRange<std::uint64_t>(0, 100000)
                                  : input.ConsumeIntegralInRange<std::uint64_t>(0, 99999999999ULL);
            std::string word =
                molk::platform::Utf8ToAnsi(kWords[input.ConsumeIntegralInRange(0, 4)]);
            CheckRelative(n, word, now);
            text = std::to_string(n) + word;
            break;
        }
        case 2: {
            Day day = TakeDay(input);
            CheckDay(day, input.ConsumeIntegral<unsigned>(), now);
            text = Text(day);
            break;
        }
        case 3: {
            Day first = TakeDay(input), last = TakeDay(input);
            CheckRange(first, last, input, now);
            text = Text(first) + "--" + Text(last);
            break;
        }
        case 4: {
            Day day = TakeDay(input);
            CheckUpTo(day, now);
            text = "--" + Text(day);
            break;
        }
    }
    CheckAnyText(text, now);
    return 0;
}
