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
// Every text: the bounds are at most the widest bound; a rejected text leaves either an open end
// (timeTo the widest bound) or the empty window at now; spaces in front change no bound; a text
// without "--" that is accepted gives ordered bounds. Each built form is checked against what its
// numbers mean: a relative window ends now and reaches back further for a larger N, a day is
// accepted exactly when the calendar has it and lasts 23 to 25 hours up to the start of the next
// day (the first day, 1601-01-01, less where its start is clamped), a range runs from the start of
// its first day to the end of its last (ordered when the days are), "--" starts at 0.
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

const std::string& AllTimes() {
    return molk::TimeListTexts()[0];
}

void CheckAnyText(std::string_view text, FILETIME now) {
    const Window w = Parse(text, now);
    Check(w.from <= kWidestTimeTo && w.to <= kWidestTimeTo, "bounds within the widest", text);
    if (!w.ok)
        Check(w.to == kWidestTimeTo || (w.from == now && w.to == now),
              "a rejected text leaves an open end or the empty window at now", text);
    if (w.ok && text.find("--") == std::string_view::npos)
        Check(w.from <= w.to, "an accepted window without a range is ordered", text);
    const Window spaced = Parse("  " + std::string(text), now);
    Check(spaced.from == w.from && spaced.to == w.to, "spaces in front change no bound", text);
    if (text != AllTimes()) Check(spaced.ok == w.ok, "spaces in front change nothing", text);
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
    if (!w.ok) {
        Check(w.from == 0 && w.to == kWidestTimeTo, "a rejected day leaves the widest window",
              text);
        return;
    }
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
    const bool tailIsDigits = !tail.empty() && tail[0] >= '0' && tail[0] <= '9';
    if (!tailIsDigits)
        Check(Parse(text + tail, now) == w, "text after the second day is not examined", text);
    if (!Exists(first)) {
        Check(!w.ok && w.from == 0 && w.to == kWidestTimeTo,
              "a range with a bad first day leaves the widest window", text);
        return;
    }
    const Window a = DayWindow(first, now);
    Check(w.from == a.from, "a range begins with its first day", text);
    if (!Exists(last)) {
        Check(!w.ok && w.to == kWidestTimeTo, "a range with a bad last day is open", text);
        return;
    }
    const Window b = DayWindow(last, now);
    Check(w.ok && w.to == b.to, "a range ends with its last day", text);
    if (!Before(last, first)) Check(w.from < w.to, "a range of ordered days is ordered", text);
}

void CheckUpTo(const Day& day, FILETIME now) {
    const std::string text = "--" + Text(day);
    const Window w = Parse(text, now);
    Check(w.ok == Exists(day), "--day is accepted exactly when the calendar has the day", text);
    Check(w.from == 0, "--day begins at 0", text);
    if (w.ok)
        Check(w.to == DayWindow(day, now).to, "--day ends with the day", text);
    else
        Check(w.to == kWidestTimeTo, "a rejected --day is open", text);
}

void CheckRelative(std::uint64_t n, const std::string& word, FILETIME now) {
    const std::string text = std::to_string(n) + word;
    const Window w = Parse(text, now);
    if (n == 0) {
        Check(!w.ok && w.from == 0 && w.to == kWidestTimeTo, "0 units select every time", text);
        return;
    }
    Check(w.ok && w.to == now && w.from <= now, "a relative window ends now", text);
    const Window wider = Parse(std::to_string(n + 1) + word, now);
    Check(wider.ok && wider.from <= w.from, "a larger count reaches back at least as far", text);
    Check(!Parse(text + " ", now).ok, "a relative window takes nothing after its word", text);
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
