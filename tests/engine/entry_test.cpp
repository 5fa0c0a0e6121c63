#include "engine/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/paths.h"
#include "platform/text.h"

namespace molk {
namespace {

// A list whose new entries take a fixed source, so tests do not depend on the machine's volumes.
EntryList MakeList(std::string roots = "/;/data/") {
    EntryList list;
    list.driveRoots = [roots] { return roots; };
    return list;
}

// Every entry sits at the position its index names.
void ExpectIndexInvariant(const EntryList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_NE(list.EntryAt(i), nullptr);
        EXPECT_EQ(list.EntryAt(i)->index, i);
    }
}

// The entries' dst texts in list order, used as names.
std::string Order(const EntryList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) out += list.EntryAt(i)->dst;
    return out;
}

TEST(EntryList, NewEntryDefaults) {
    EntryList list = MakeList("/;/mnt/net/");
    MolkEntry& e = list.NewEntry();
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.src, "/;/mnt/net/");
    EXPECT_EQ(e.dst, "");  // a fresh entry copies nothing
    EXPECT_EQ(e.select, "*.*");
    EXPECT_EQ(e.ignore, "$~*;~*;*~;*.~*;*.tmp;*.$$$");
    EXPECT_EQ(e.time, platform::Utf8ToAnsi("すべての日時"));
    EXPECT_EQ(e.overwrite, 0);
    EXPECT_EQ(e.modified, 0);
    EXPECT_EQ(list.NewEntry().index, 1);
}

TEST(EntryList, NoDriveRootsGivesAnEmptySource) {
    EntryList list = MakeList("");
    EXPECT_EQ(list.NewEntry().src, "");
    list.driveRoots = nullptr;
    EXPECT_EQ(list.NewEntry().src, "");
    EXPECT_EQ(DriveRootsOf({}), "");
}

TEST(EntryList, DefaultIgnoreFilterCountsForLaterEntriesOnly) {
    EntryList list = MakeList();
    MolkEntry& before = list.NewEntry();
    list.defaultIgnoreFilter = "*.bak";
    EXPECT_EQ(list.NewEntry().ignore, "*.bak");
    EXPECT_EQ(before.ignore, kBuiltinIgnoreFilter);
}

TEST(EntryList, EntryAtOutsideTheListIsNull) {
    EntryList list = MakeList();
    EXPECT_EQ(list.EntryAt(0), nullptr);
    list.NewEntry();
    EXPECT_NE(list.EntryAt(0), nullptr);
    EXPECT_EQ(list.EntryAt(1), nullptr);
    EXPECT_EQ(list.EntryAt(-1), nullptr);
}

TEST(EntryList, HasSeveralEntries) {
    EntryList list = MakeList();
    EXPECT_FALSE(list.HasSeveralEntries());
    list.NewEntry();
    EXPECT_FALSE(list.HasSeveralEntries());
    list.NewEntry();
    EXPECT_TRUE(list.HasSeveralEntries());
    list.Clear();
    EXPECT_FALSE(list.HasSeveralEntries());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.NewEntry().index, 0);  // numbering starts again after a clear
}

// Scripts of operations on a list of entries named a, b, c, ...: "U1" moves the entry at
// position 1 up, "D0" moves position 0 down, "X1" deletes position 1, "N" appends a new entry.
struct Script {
    int entries;
    const char* steps;
    const char* order;  // the names in list order afterwards
};

class EntryScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(EntryScriptTest, KeepsOrderAndIndices) {
    const Script& s = GetParam();
    EntryList list = MakeList();
    char next = 'a';
    for (int i = 0; i < s.entries; ++i) list.NewEntry().dst = std::string(1, next++);
    for (const char* p = s.steps; *p;) {
        char op = *p++;
        if (op == 'N') {
            list.NewEntry().dst = std::string(1, next++);
            continue;
        }
        int pos = *p++ - '0';
        MolkEntry* e = list.EntryAt(pos);
        ASSERT_NE(e, nullptr) << s.steps;
        if (op == 'U') list.MoveUp(*e);
        if (op == 'D') list.MoveDown(*e);
        if (op == 'X') list.Delete(*e);
        ExpectIndexInvariant(list);
    }
    EXPECT_EQ(Order(list), s.order) << s.steps;
}

INSTANTIATE_TEST_SUITE_P(
    Moves, EntryScriptTest,
    ::testing::Values(Script{1, "U0", "a"},                          // the only entry stays
                      Script{1, "D0", "a"}, Script{3, "U0", "abc"},  // first up: nothing
                      Script{3, "D2", "abc"},                        // last down: nothing
                      Script{3, "U1", "bac"}, Script{3, "U2", "acb"}, Script{3, "D0", "bac"},
                      Script{3, "D1", "acb"}, Script{3, "D0D1", "bca"},  // a walks to the end
                      Script{3, "U2U1", "cab"},                          // c walks to the front
                      Script{3, "U2U1U0", "cab"}, Script{4, "U1D0", "abcd"}));  // there and back

INSTANTIATE_TEST_SUITE_P(
    Deletes, EntryScriptTest,
    ::testing::Values(Script{3, "X1", "ac"},  // the middle of three
                      Script{3, "X0", "bc"}, Script{3, "X2", "ab"}, Script{1, "X0", ""},
                      Script{3, "X1X1", "a"},
                      Script{3, "X1N", "acd"},  // a new entry after a delete gets the next index
                      Script{4, "X0D0U2", "cdb"}));

TEST(EntryList, EntriesKeepTheirAddressWhenMoved) {
    EntryList list = MakeList();
    MolkEntry& a = list.NewEntry();
    MolkEntry& b = list.NewEntry();
    list.MoveDown(a);
    EXPECT_EQ(list.EntryAt(1), &a);
    EXPECT_EQ(list.EntryAt(0), &b);
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(b.index, 0);
}

// Every source of a src text, the empty ones a run reports as missing included; a text of
// nothing but separators names no folder.
TEST(SourceText, SplitsAtEverySeparatorAndKnowsATextThatNamesNoFolder) {
    using V = std::vector<std::string_view>;
    const struct {
        const char* src;
        V sources;
        bool namesNoFolder;
    } cases[] = {
        {"", {""}, true},
        {";", {"", ""}, true},
        {";;", {"", "", ""}, true},
        {"/a", {"/a"}, false},
        {"/a;", {"/a", ""}, false},
        {";/a", {"", "/a"}, false},
        {"/a;;/b", {"/a", "", "/b"}, false},
        {"/データ/経理;/データ/総務", {"/データ/経理", "/データ/総務"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitSources(c.src), c.sources) << c.src;
        EXPECT_EQ(NamesNoFolder(c.src), c.namesNoFolder) << c.src;
    }
}

}  // namespace
}  // namespace molk
