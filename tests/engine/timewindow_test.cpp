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

// A refused text gives the empty window.
constexpr FILETIME R = 0;

TEST(TimeWindow, RelativeWindowsAndRefusals) {
    std::vector<Row> rows = {
        // every time
        {"すべての日時", true, 0, W},
        {" すべての日時", true, 0, W},
        {"", true, 0, W},
        {"  ", true, 0, W},
        // counted back from now in units of fixed length
        {"3分以内", true, kNow - 3 * kMinute, kNow},
        {"60分以内", true, kNow - 60 * kMinute, kNow},
        {"24時間以内", true, kNow - 24 * 60 * kMinute, kNow},
        {"4日以内", true, kNow - 4 * kDay, kNow},
        {"20日以内", true, kNow - 20 * kDay, kNow},
        {"3か月以内", true, kNow - 93 * kDay, kNow},
        {"1年以内", true, kNow - 366 * kDay, kNow},
        {"03日以内", true, kNow - 3 * kDay, kNow},
        // counts beyond the window's range reach back to the earliest time
        {"5000年以内", true, 0, kNow},
        {"99999999999日以内", true, 0, kNow},
        // as people type them: full-width digits, other spellings of か月, blanks around
        {"３日以内", true, kNow - 3 * kDay, kNow},
        {"１２時間以内", true, kNow - 12 * 60 * kMinute, kNow},
        {"3ヶ月以内", true, kNow - 93 * kDay, kNow},
        {"3ケ月以内", true, kNow - 93 * kDay, kNow},
        {"3カ月以内", true, kNow - 93 * kDay, kNow},
        {"3ヵ月以内", true, kNow - 93 * kDay, kNow},
        {"  3日以内", true, kNow - 3 * kDay, kNow},
        {"3日以内 ", true, kNow - 3 * kDay, kNow},
        {"　3日以内 ", true, kNow - 3 * kDay, kNow},
        {"\t3日以内\t", true, kNow - 3 * kDay, kNow},
        // anything else is refused
        {"今日", false, R, R},
        {"5", false, R, R},
        {"0日以内", false, R, R},
        {"abc", false, R, R},
        {"3分", false, R, R},
        {"3日", false, R, R},
        {"3 日以内", false, R, R},
        {"3　日以内", false, R, R},
        {"3日以内x", false, R, R},
        {"-3日以内", false, R, R},
        {"3月以内", false, R, R},
        {"3ヶ以内", false, R, R},
        {"すべての日時 x", false, R, R},
    };
    CheckRows("Asia/Tokyo", rows);
    CheckRows("Europe/Berlin", rows);
}

TEST(TimeWindow, CalendarDaysInTokyo) {
    CheckRows("Asia/Tokyo",
              {
                  {"2000/1/1", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {"2000/01/01", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {"2000/1/01", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {" 2000/1/1  ", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {"２０００／１／１", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {"2000/2/29", true, Utc("2000-02-28T15"), Utc("2000-02-29T15")},
                  {"2000/1/1--2001/12/31", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
                  {"2000/1/1 -- 2001/12/31", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
                  {"2000/1/1－－2001/12/31", true, Utc("1999-12-31T15"), Utc("2001-12-31T15")},
                  {"2000/1/1--2000/1/1", true, Utc("1999-12-31T15"), Utc("2000-01-01T15")},
                  {"--2001/12/31", true, 0, Utc("2001-12-31T15")},
                  {"-- 2001/12/31", true, 0, Utc("2001-12-31T15")},
                  // no such month or day
                  {"2000/13/1", false, R, R},
                  {"2026/13/1", false, R, R},
                  {"2000/0/1", false, R, R},
                  {"2000/1/32", false, R, R},
                  {"2000/1/0", false, R, R},
                  {"2000/1", false, R, R},
                  {"2000//1", false, R, R},
                  {"/1/1", false, R, R},
                  // days that no month has, and years the calendar cannot hold, are no dates
                  {"2001/2/30", false, R, R},
                  {"2001/2/29", false, R, R},
                  {"99/1/1", false, R, R},
                  // a range whose last day comes before its first
                  {"2026/12/20--2026/12/1", false, R, R},
                  {"2001/1/1--2000/12/31", false, R, R},
                  // a good first date with a bad rest
                  {"2000/1/1--", false, R, R},
                  {"2000/1/1 x", false, R, R},
                  {"2000/1/1 2000/1/2", false, R, R},
                  {"2000/1/1--2001/13/1", false, R, R},
                  {"2000/1/1--0/1/1", false, R, R},
                  {"2000/1/1--2001/12/31 and more", false, R, R},
                  {"--x", false, R, R},
                  {"--", false, R, R},
              });
}

TEST(TimeWindow, TheUsualSpellingOfATypedText) {
    struct {
        const char* typed;
        const char* usual;
    } rows[] = {
        {"３日以内", "3日以内"},
        {"　 3ヶ月以内\t", "3か月以内"},
        {"2026／12／1－－2026／12／2", "2026/12/1--2026/12/2"},
        {"ヶ", "ヶ"},  // alone, ヶ stays: only ヶ月 is か月
        {"ケース", "ケース"},
        {"表示", "表示"},  // 0x95 0x5C: a second byte equal to "\\" is left alone
        {"今日", "今日"},
        {"モO", "モO"},  // 0x83 0x82 then "O": no ０ (0x82 0x4F) is read across two characters
    };
    for (const auto& r : rows)
        EXPECT_EQ(platform::AnsiToUtf8(TimeTextUsualForm(platform::Utf8ToAnsi(r.typed))), r.usual)
            << r.typed;
    EXPECT_TRUE(IsTimeWindowText(platform::Utf8ToAnsi("３日以内")));
    EXPECT_FALSE(IsTimeWindowText(platform::Utf8ToAnsi("今日")));
    EXPECT_EQ(platform::AnsiToUtf8(RefusedTimeTextMessage(platform::Utf8ToAnsi("今日"))),
              "作成/更新日時 \"今日\" を解釈できません。");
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
