// LiteralPattern: a picked name or path written as a pattern that the real matcher reads as that
// text and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/fnmatch.h"
#include "platform/longpath.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shown_bytes.h"
#include "temp_dir.h"

namespace molk {
namespace {

using platform::kPathSeparator;

enum class As { kName, kPath, kFolderPath };

// Rows are UTF-8 with "/" as the separator, or code page 932 bytes where raw. A path row starts
// at "/", which gets a drive letter where there are drives: a rooted pattern without one would
// match on any drive.
struct Row {
    std::string text;
    std::string pattern;              // what LiteralPattern gives
    std::vector<std::string> others;  // texts the pattern must not match
    As as = As::kName;
    bool raw = false;
    bool backslashOrdinary = false;  // the row holds "\" as a character: not where it separates
};

std::string Engine(const std::string& s, const Row& r) {
    std::string out = r.raw ? s : platform::Utf8ToAnsi(s);
    if (r.as != As::kName) {
        for (char& c : out)
            if (c == '/') c = kPathSeparator;
        if constexpr (platform::kHasDriveLetters)
            if (!out.empty() && out[0] == kPathSeparator) out.insert(0, "C:");
    }
    return out;
}

bool Matches(const FileNameMatch& m, const std::string& text, As as) {
    switch (as) {
        case As::kName:
            return m.MatchName(text);
        case As::kPath:
            return m.MatchPath(text);
        case As::kFolderPath:
            return m.MatchFolderPath(text);
    }
    return false;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << '"' << Hex(Engine(r.text, r)) << '"';
}

// A raw row: native bytes as the walk turns them into engine text.
std::string Native(const std::string& native) {
    return platform::NativeToAnsi(native);
}

class Literal : public ::testing::TestWithParam<Row> {};

TEST_P(Literal, MatchesItsTextAndNoOther) {
    const Row& r = GetParam();
    if (r.backslashOrdinary && kPathSeparator == '\\')
        GTEST_SKIP() << "\"\\\" is the separator here";
    const std::string text = Engine(r.text, r);
    const std::optional<std::string> pattern = LiteralPattern(text);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(Hex(*pattern), Hex(Engine(r.pattern, r)));

    FileNameMatch alone;
    alone.AddPatterns(*pattern);
    // Beside the patterns a list usually holds, and after itself: a pattern must not reach what
    // its neighbours in the tree lead to, nor they what it does.
    FileNameMatch inList;
    inList.AddPatterns("$~*;~*;*~;*.~*;*.tmp;*.$$$;" + *pattern + ";" + *pattern);
    for (const FileNameMatch* m : {&alone, &inList}) {
        EXPECT_TRUE(Matches(*m, text, r.as)) << Hex(*pattern);
        for (const std::string& other : r.others)
            EXPECT_FALSE(Matches(*m, Engine(other, r), r.as))
                << Hex(*pattern) << " matched " << Hex(Engine(other, r));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Literal,
    ::testing::Values(
        // "[" opens a set: as typed, "資料[1]" is 資料1.
        Row{"資料[1]", "資料[[]1]", {"資料1", "資料[1", "資料[[]1]", "資料"}},
        Row{"報告[最終].docx", "報告[[]最終].docx", {"報告最.docx", "報告終.docx", "報告[最.docx"}},
        Row{"[社外秘]見積書[改訂版].xlsx",
            "[[]社外秘]見積書[[]改訂版].xlsx",
            {"社見積書改.xlsx", "外見積書版.xlsx"}},
        Row{"file.[1]", "file.[[]1]", {"file.1", "file.["}},
        Row{"[a-z]", "[[]a-z]", {"a", "m", "z"}},
        Row{"[", "[[]", {"", "[["}},    // as typed: an unclosed set that matches nothing
        Row{"[]", "[[]]", {"]", "["}},  // as typed: a set of "]" that is never closed
        Row{"[[]", "[[][[]]", {"[", "[]"}},
        // "]" outside a set is an ordinary character.
        Row{"a]b", "a]b", {"ab", "a"}}, Row{"]", "]", {""}},
        // "*" and "?", which Linux names may hold.
        Row{"*", "[*]", {"a", "", "**"}}, Row{"*.*", "[*].[*]", {"a.txt", "a", "*"}},
        Row{"README.*", "README.[*]", {"README", "README.txt"}},  // no "README.*" widening
        Row{"?.txt", "[?].txt", {"a.txt", "表.txt"}},
        Row{"a*?b", "a[*][?]b", {"axxb", "a*xb", "ab"}},
        // Blanks and controls belong to the name.
        Row{" a b ", " a b ", {"a b", " a b", "a b "}}, Row{"a\tb", "a\tb", {"a b", "ab"}},
        // Letters fold as in every pattern: the only texts besides the name's own that it matches.
        Row{"Readme[1].txt", "Readme[[]1].txt", {"Readme1.txt", "readme1.txt"}},
        // Second bytes 0x5B, 0x5C, 0x5D ("[", "\", "]") stay as they are: ー is 81 5B, ソ 83 5C,
        // ゾ 83 5D, 表 95 5C, 予 97 5C.
        Row{"ゲーム[体験版]", "ゲーム[[]体験版]", {"ゲーム体", "ゲーム験"}},
        Row{"表[ソ]予ゾー", "表[[]ソ]予ゾー", {"表ソ予ゾー"}}, Row{"ソ*", "ソ[*]", {"ソ", "ソx"}},
        // Half-width katakana are single bytes (0xA1-0xDF).
        Row{"ｱ[ｲ]", "ｱ[[]ｲ]", {"ｱｲ"}},
        // The walk's escape pairs (lead bytes 0xF0-0xF9) for bytes that are no UTF-8, and a raw
        // byte 0x80; "\x81\x40" is the full-width space.
        Row{Native("caf\xE9[1]"),
            Native("caf\xE9") + "[[]1]",
            {Native("caf\xE9"
                    "1")},
            As::kName,
            true},
        Row{"\x81\x40[\x80]", "\x81\x40[[]\x80]", {"\x81\x40\x80"}, As::kName, true},
        // Where "\" is no separator it is an ordinary character, no escape.
        Row{"a\\[b]", "a\\[[]b]", {"ab", "a[b]", "a\\b"}, As::kName, false, true},
        Row{"\\*", "\\[*]", {"*", "\\x"}, As::kName, false, true}));

INSTANTIATE_TEST_SUITE_P(
    Paths, Literal,
    ::testing::Values(
        Row{"/m/括弧/資料[1]/中.txt",
            "/m/括弧/資料[[]1]/中.txt",
            {"/m/括弧/資料1/中.txt", "/m/括弧/資料[1]/中.txt/x"},
            As::kPath},
        Row{"/m/括弧/報告[最終].docx",
            "/m/括弧/報告[[]最終].docx",
            {"/m/括弧/報告最.docx"},
            As::kPath},
        // A folder's pattern: the walk tests the folder's own path and does not go below it.
        Row{"/m/括弧/資料[1]",
            "/m/括弧/資料[[]1]",
            {"/m/括弧/資料1", "/m/括弧/資料"},
            As::kFolderPath},
        Row{"/m/*/?", "/m/[*]/[?]", {"/m/a/b", "/m/*/b", "/m/a/?"}, As::kPath},
        // 表 and ソ end in 0x5C: where that is the separator it stays a second byte.
        Row{"/m/表/ソ[x]/予", "/m/表/ソ[[]x]/予", {"/m/表/ソx/予"}, As::kPath}));

// The texts no pattern can stand for: the list would cut them, or a job file could not keep them.
TEST(LiteralPatternRefuses, TextsAListCannotHold) {
    const std::string sep(1, kPathSeparator);
    const std::string refused[] = {
        "",
        "a;b",
        ";",
        sep + "m" + sep + "a;b",
        sep + "m" + sep + "a;b" + sep + "x.dat",
        ".a;b",
        std::string("a\0b", 3),
        "a\nb",
        "a\rb",
        "\r\n",
        "a\x81",     // a lead byte at the end
        "\x81;b",    // ";" is no second byte
        "\x81\x7F",  // nor 0x7F
        "\x81\xFD",  // nor 0xFD
        "\x81\x3F",  // nor "?"
        "[a];b",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(LiteralPattern(text), std::nullopt) << Hex(text);
}

// On a real tree, where compiling a path pattern looks its folder up: the written pattern still
// leaves out only the picked file or folder.
TEST(LiteralPatternOnDisk, PathsOfExistingItems) {
    testing::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const char* files[] = {"資料[1]/中.txt", "資料1/中.txt", "報告[最終].docx", "報告最.docx",
                           "報告終.docx",    "b/y.txt",      "表[ソ]/予.txt",   "表ソ/予.txt"};
    for (const char* f : files) {
        const std::string native = dir / f;
        std::filesystem::create_directories(testing::FromNative(native).parent_path());
        testing::WriteBytes(native, "x");
    }
    const std::optional<std::string> longRoot =
        platform::LongPathName(platform::NativeToAnsi(testing::ToNative(dir.path())));
    ASSERT_TRUE(longRoot.has_value());
    const std::string sep(1, kPathSeparator);
    auto path = [&](const char* relative) {
        std::string p = *longRoot + sep + platform::Utf8ToAnsi(relative);
        for (char& c : p)
            if (c == '/') c = kPathSeparator;
        return p;
    };

    struct {
        const char* picked;
        bool folder;
    } picks[] = {{"資料[1]", true}, {"報告[最終].docx", false}, {"表[ソ]", true}};
    for (const auto& pick : picks) {
        const std::optional<std::string> pattern = LiteralPattern(path(pick.picked));
        ASSERT_TRUE(pattern.has_value()) << pick.picked;
        FileNameMatch m;
        m.AddPatterns(*pattern);
        for (const char* f : files) {
            const std::string p = path(f);
            const std::string picked = path(pick.picked);
            const bool inPicked = p == picked || (pick.folder && p.rfind(picked + sep, 0) == 0);
            // A file below a left-out folder is never reached: the folder's own test decides.
            const bool left =
                m.MatchPath(p) ||
                (pick.folder && m.MatchFolderPath(p.substr(0, FindLastChar(p, kPathSeparator))));
            EXPECT_EQ(left, inPicked) << pick.picked << " / " << f;
        }
    }
}

}  // namespace
}  // namespace molk
