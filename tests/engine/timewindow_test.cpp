// The time window texts, in two zones: Asia/Tokyo (no daylight saving) and Europe/Berlin
// (daylight saving changes), with "now" fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine/last_success.h"
#include "engine/time_window.h"
#include "platform/text.h"

namespace molk {
namespace {

// 2026-12-20T03:00:00Z
constexpr FILETIME kNow = 134421912000000000ULL;
constexpr FILETIME kMinute = 600000000ULL;
constexpr FILETIME kDay = 864000000000ULL;

// UTC instant "YYYY-MM-DDTHH" as a FILETIME, computed without the code under test.
FILETIME Utc(const char* iso) {
    tm t{};
    int y, mo, d, h;
    std::sscanf(iso, "%d-%d-%dT%d", &y, &mo, &d, &h);
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    return static_cast<FILETIME>(timegm(&t)) * 10000000ULL + 116444736000000000ULL;
}

struct Row {
    const char* text;  // UTF-8
    bool ok;
    FILETIME from;
    FILETIME to;
};

void CheckRows(const char* zone, const std::vector<Row>& rows) {
    setenv("TZ", zone, 1);
    tzset();
    for (const Row& r : rows) {
        FILETIME from = 1, to = 1;
        bool ok = ParseTimeWindow(platform::Utf8ToAnsi(r.text), from, to, kNow);
        EXPECT_EQ(ok, r.ok) << zone << " \"" << r.text << '"';
        EXPECT_EQ(from, r.from) << zone << " \"" << r.text << "\" from";
        EXPECT_EQ(to, r.to) << zone << " \"" << r.text << "\" to";
    }
    unsetenv("TZ");
    tzset();
}

constexpr FILETIME W = kWidestTimeTo;

TEST(TimeWindow, RelativeWindowsAndFailures) {
    std::vector<Row> rows = {
        // every time
        {"すべての日時", true, 0, W},
        {" すべての日時", false, 0, W},
        {"", false, 0, W},
        {"0日以内", false, 0, W},
        {"abc", false, 0, W},
        // counted back from now in units of fixed length
        {"3分以内", true, kNow - 3 * kMinute, kNow},
        {"60分以内", true, kNow - 60 * kMinute, kNow},
        {"24時間以内", true, kNow - 24 * 60 * kMinute, kNow},
        {"4日以内", true, kNow - 4 * kDay, kNow},
        {"20日以内", true, kNow - 20 * kDay, kNow},
        {"3か月以内", true, kNow - 93 * kDay, kNow},
        {"1年以内", true, kNow - 366 * kDay, kNow},
        {"  3日以内", true, kNow - 3 * kDay, kNow},
        // a number with anything but exactly a unit word selects nothing
        {"3分", false, kNow, kNow},
        {"3 日以内", false, kNow, kNow},
        {"3日以内 ", false, kNow, kNow},
        {"3日", false, kNow, kNow},
        // counts beyond the window's range reach back to the earliest time
        {"5000年以内", true, 0, kNow},
        {"99999999999日以内", true, 0, kNow},
    };
    CheckRows("Asia/Tokyo", rows);
    CheckRows("Europe/Berlin", rows);
}

TEST(TimeWindow, CalendarDaysInTokyo) {
    CheckRows(
        "Asia/Tokyo",
        {
            {"2000/1/1", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
            {"2000/01/01", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
            {"2000/1/01", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
            {" 2000/1/1  ", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
            {"2000/2/29", true, Utc("2000-02-28T15"), Utc("2000-02-29T15")},
            {"2000/1/1--2001/12/31", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
            {"2000/1/1 -- 2001/12/31", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
            {"2000/1/1--2001/12/31 and more", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
            {"--2001/12/31", true, 0, Utc("2001-12-31T15")},
            // a bad first date: every time
            {"2000/13/1", false, 0, W},
            {"2000/0/1", false, 0, W},
            {"2000/1/32", false, 0, W},
            {"2000/1/0", false, 0, W},
            {"2000/1", false, 0, W},
            // days that no month has, and years the calendar cannot hold, are no dates
            {"2001/2/30", false, 0, W},
            {"2001/2/29", false, 0, W},
            {"99/1/1", false, 0, W},
            // a good first date with a bad rest: from that day on
            {"2000/1/1--", false, Utc("1999-12-31T15"), W},
            {"2000/1/1 x", false, Utc("1999-12-31T15"), W},
            {"2000/1/1--2001/13/1", false, Utc("1999-12-31T15"), W},
            {"2000/1/1--0/1/1", false, Utc("1999-12-31T15"), W},
            {"--x", false, 0, W},
        });
}

TEST(TimeWindow, CalendarDaysFollowTheDaylightSavingRulesOfTheirDate) {
    CheckRows("Europe/Berlin",
              {
                  {"2000/1/1", true, Utc("1999-12-31T23"), Utc("2000-01-01T23")},
                  // summer time: local midnight is 22:00 UTC, whatever the date of the run
                  {"2000/7/1", true, Utc("2000-06-30T22"), Utc("2000-07-01T22")},
                  // the day summer time begins has 23 hours, the day it ends 25
                  {"2000/3/26", true, Utc("2000-03-25T23"), Utc("2000-03-26T22")},
                  {"2000/10/29", true, Utc("2000-10-28T22"), Utc("2000-10-29T23")},
                  {"2000/3/1--2000/7/31", true, Utc("2000-02-29T23"), Utc("2000-07-31T22")},
                  {"--2000/12/31", true, 0, Utc("2000-12-31T23")},
              });
}

TEST(TimeWindow, ListTextsInTheirOrder) {
    const char* expected[] = {
        "すべての日時", "前回の成功以降", "3分以内", "60分以内", "24時間以内",          "4日以内",
        "20日以内",     "3か月以内",      "1年以内", "2000/1/1", "2000/1/1--2001/12/31"};
    for (size_t i = 0; i < kTimeListSize; ++i)
        EXPECT_EQ(platform::AnsiToUtf8(TimeListTexts()[i]), expected[i]) << i;
    // Every text of the list is accepted; the one read from a record is no plain window.
    for (const std::string& t : TimeListTexts()) {
        FILETIME from, to;
        EXPECT_TRUE(IsAcceptedTimeText(t)) << platform::AnsiToUtf8(t);
        EXPECT_EQ(ParseTimeWindow(t, from, to, kNow), !IsSinceLastSuccess(t))
            << platform::AnsiToUtf8(t);
    }
}

TEST(TimeWindow, ParseMonthDayLeavesTheBoundOnFailure) {
    FILETIME bound = 42;
    EXPECT_EQ(ParseMonthDay(2000, "13/1", 0, bound), std::string_view::npos);
    EXPECT_EQ(bound, 42u);
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(ParseMonthDay(2000, "x12/31y", 1, bound), 6u);
    EXPECT_EQ(bound, Utc("2000-12-30T15"));
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace molk
