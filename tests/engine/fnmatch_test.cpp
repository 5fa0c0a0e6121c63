/*
 * Tests the matcher that compiles a ";"-separated list of file name patterns into a tree of nodes
 * and runs names and paths against it. Most cases are table rows: list and text become code page
 * 932 bytes, the list is compiled once into one matcher and twice into another, and both must give
 * the row's result. Further tests read the compiled nodes directly, to pin down how prefixes,
 * classes and double-byte characters are split and shared. The rest cover text from the platform,
 * very long patterns, path patterns resolved on disk and patterns for folders only. The disk tests
 * depend on the process-wide current directory, which their fixture changes and puts back.
 */
#include "engine/fnmatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/longpath.h"
#include "platform/text.h"
#include "shown_bytes.h"

namespace molk {
namespace {

using platform::kPathSeparator;

// Table rows are written in UTF-8 with "/" as the separator; `raw` rows are code page 932 bytes.
enum class As { kName, kPath };
// One case: whether `text` must fit `list`. `as` selects the name or the path matcher, and `raw`
// marks strings that are already engine bytes, such as a lone lead byte, which could not be
// written in UTF-8.
struct Row {
    std::string list;
    std::string text;
    bool match;
    As as = As::kName;
    bool raw = false;
};

// Turns a row string into the bytes the engine sees. The separator is swapped after the
// conversion, byte by byte; that cannot damage a double-byte character, because "/" is 0x2F and
// second bytes in code page 932 start at 0x40.
std::string Engine(const std::string& s, const Row& r) {
    std::string out = r.raw ? s : platform::Utf8ToAnsi(s);
    // Only path rows are changed, so a "/" in a name row would reach the matcher as written.
    if (r.as == As::kPath)
        for (char& c : out)
            if (c == '/') c = kPathSeparator;
    return out;
}

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// of a failing row. The strings go through Hex because they may hold control bytes or broken
// characters that a terminal would not show.
void PrintTo(const Row& r, std::ostream* os) {
    *os << (r.as == As::kPath ? "path " : "name ") << '"' << Hex(r.text) << "\" in \""
        << Hex(r.list) << "\" -> " << r.match;
}

// Name patterns and path patterns are matched apart, so the row has to say which of the two is
// asked; the same list can fit as one and fail as the other.
bool Matches(const FileNameMatch& m, const std::string& text, As as) {
    return as == As::kPath ? m.MatchPath(text) : m.MatchName(text);
}

// Empty on purpose: the suites below only supply rows, and the single TEST_P body runs once for
// each of them.
class ListMatch : public testing::TestWithParam<Row> {};

TEST_P(ListMatch, GivesTheExpectedResult) {
    const Row& r = GetParam();
    // On Windows a rooted pattern without a drive gets the any-drive prefix "?:", which a path
    // without a drive letter never matches.
    if (kPathSeparator != '/' && r.as == As::kPath && !r.list.empty() && r.list[0] == '/')
        GTEST_SKIP() << "a rooted path without a drive letter; the Windows forms are rows of "
                        "paths_win_test.cpp";
    // List and text get the same conversion, so a mismatch cannot come from the two being encoded
    // differently.
    const std::string list = Engine(r.list, r), text = Engine(r.text, r);
    FileNameMatch m;
    // True is expected for every row that gets here, also for lists that match nothing, such as ""
    // or the unclosed class "[AB". The return value therefore does not tell whether a pattern was
    // usable.
    EXPECT_TRUE(m.AddPatterns(list));
    EXPECT_EQ(Matches(m, text, r.as), r.match);
    // Adding the same list again sends each pattern through nodes that already exist. The answer
    // must stay the same, which fails if merging splits a node wrongly or loses an end mark.
    FileNameMatch twice;
    twice.AddPatterns(list);
    twice.AddPatterns(list);
    EXPECT_EQ(Matches(twice, text, r.as), r.match) << "after adding the list twice";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Anchoring, ListMatch, testing::Values(
    Row{"ABC", "ABC", true},
    Row{"ABC", "abc", true},
    Row{"abc", "ABC", true},
    Row{"ABC", "ABCD", false},
    Row{"ABC", "XABC", false},
    Row{"ABC", "AB", false},
    Row{"", "", false},
    Row{"", "A", false},
    Row{";", "", true},
    Row{";", "A", false},
    Row{"A;", "", false},
    Row{"A;;B", "", true},
    Row{"A;;B", "B", true},
    Row{"A B", "A B", true},
    Row{"A B", "AB", false}));

// "*" takes any run of characters, also an empty one and also dots: in "A*B" it covers nothing for
// "AB" and ".X." for "A.X.B". The rest of the pattern must still reach the end of the name, so
// "A.B." fails.
INSTANTIATE_TEST_SUITE_P(Star, ListMatch, testing::Values(
    Row{"*", "", true},
    Row{"*", "anything at all.txt", true},
    Row{"A*", "A", true},
    Row{"A*", "ABC.DEF", true},
    Row{"A*", "BA", false},
    Row{"*C", "ABC", true},
    Row{"*C", "ABCD", false},
    Row{"A*B", "A.B", true},
    Row{"A*B", "A.X.B", true},
    Row{"A*B", "AB", true},
    Row{"A*B", "A.B.", false},
    Row{"A**B", "AXB", true},
    Row{"*A*B*C*", "xxAyyBzzC", true},
    Row{"*A*B*C*", "xxCyyBzzA", false},
    Row{"*.TXT", "NOTE.TXT", true},
    Row{"*.TXT", "note.txt", true},
    Row{"*.TXT", "A.TXT.BAK", false},
    Row{"*.TXT", "A.TXTX", false},
    Row{"*.TXT", ".TXT", true},
    Row{"*~", "draft.doc~", true},
    Row{"*~", "draft.doc", false}));

INSTANTIATE_TEST_SUITE_P(Question, ListMatch, testing::Values(
    Row{"READ?E", "README", true},
    Row{"READ?E", "READE", false},
    Row{"?", "", false},
    Row{"??", "A", false},
    Row{"*?", "", false},
    Row{"*?", "A", true},
    Row{"*??", "A", false},
    Row{"*??", "AB", true},
    Row{"?*", "A", true},
    Row{"A*?B", "AB", false},
    Row{"A*?B", "AXB", true},
    Row{"A*?B", "AXYB", true},
    Row{"A?C", "A表C", true},
    Row{"A*C", "A表C", true},
    Row{"A??C", "A表C", false},
    Row{"A?", "A\x81", true, As::kName, true},     // a lead byte at the end counts alone
    Row{"A??", "A\x81", false, As::kName, true}));

// A "]" right after the opening bracket is a member, and so is a "-" that forms no range. A range
// running backwards is read as its three characters: "[9-0]" holds 9, "-" and 0, but not 5. After
// "A-C" the next "-" is plain, so "[A-C-E]" lacks D. An unclosed class drops only its own pattern:
// "[AB;X*" still matches "XY".
INSTANTIATE_TEST_SUITE_P(Classes, ListMatch, testing::Values(
    Row{"[0-9]*", "2001.LOG", true},
    Row{"[0-9]*", "A.LOG", false},
    Row{"[A-C]*", "apple", true},
    Row{"[A-C]*", "BANANA", true},
    Row{"[A-C]*", "dog", false},
    Row{"[a-c]X", "Bx", true},
    Row{"[]]", "]", true},
    Row{"[]]", "[", false},
    Row{"[]-]", "-", true},
    Row{"[A-]", "A", true},
    Row{"[A-]", "-", true},
    Row{"[A-]", "B", false},
    Row{"[9-0]X", "9X", true},
    Row{"[9-0]X", "-X", true},
    Row{"[9-0]X", "0X", true},
    Row{"[9-0]X", "5X", false},
    Row{"[Z-A]", "M", false},
    Row{"[A-C-E]", "D", false},
    Row{"[A-C-E]", "-", true},
    Row{"[!A]", "!", true},                 // no negation: "!" is a member
    Row{"[!A]", "B", false},
    Row{"[AB", "[AB", false},
    Row{"[AB", "A", false},
    Row{"[AB;X*", "XY", true},
    Row{"[AB]*;[CD", "B1", true},
    Row{"[*]", "*", true},
    Row{"[*]", "A", false},
    Row{"[?]", "A", false},
    Row{"[表ア]X", "表X", true},
    Row{"[表ア]X", "アx", true},
    Row{"[表ア]X", "ヂX", false},
    Row{"[ゾ]", "ゾ", true},                 // "]" as second byte does not close the class
    Row{"[ゼ]", "ゼ", true},                 // "[" as second byte opens nothing
    Row{"[A表]?", "表表", true},
    Row{"[A表]?", "a表", true},
    Row{"[AB][CD]", "bd", true},
    Row{"[AB][CD]", "BE", false}));

// A pattern ending in ".*" also accepts the name without any dot, so "README.*" fits "README",
// "README." and "readme.doc", but not "READMEX", where something other than a dot follows. By the
// same rule "*.*" fits every name, even the empty one.
INSTANTIATE_TEST_SUITE_P(Dots, ListMatch, testing::Values(
    Row{"README.*", "README", true},
    Row{"README.*", "readme.doc", true},
    Row{"README.*", "README.", true},
    Row{"README.*", "READMEX", false},
    Row{"README.*;README.TXT", "README", true},
    Row{"README.*;README.TXT", "README.TXT", true},
    Row{"A.**", "A", true},
    Row{".*", "", true},
    Row{".*", ".profile", true},
    Row{".*", "profile", false},
    Row{"?.*", "X", true},
    Row{"[AB].*", "B", true},
    Row{"*.*", "README", true},
    Row{"*.*", "A.B.C", true},
    Row{"*.*", "", true},
    Row{"A*.*", "A", true},
    Row{"A*.*", "AXY", true},
    Row{"A*.*", "BA.X", false},
    Row{"*.$$$", "setup.$$$", true},
    Row{"*.$$$", "setup.$$", false}));

// Only ";" separates patterns. A blank after it belongs to the next pattern, so "*.TXT; *.DOC"
// wants " X.DOC" with the leading blank. The NUL rows give the length to std::string, since the
// plain constructor would stop at the NUL and never pass on the "B".
INSTANTIATE_TEST_SUITE_P(Lists, ListMatch, testing::Values(
    Row{"*.TXT; *.DOC", "X.DOC", false},
    Row{"*.TXT; *.DOC", " X.DOC", true},
    Row{"*.TXT; *.DOC", "X.TXT", true},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "~lock.docx", true},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "$~report.xls", true},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "report.~xls", true},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "report.TMP", true},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "report.xls", false},
    Row{"$~*;~*;*~;*.~*;*.tmp;*.$$$", "$report.xls", false},
    Row{"A\tB", "AB", false, As::kName, true},  // see NameBytes
    Row{std::string("A\0B", 3), "A", true, As::kName, true},   // a NUL ends the list
    Row{std::string("A\0B", 3), "B", false, As::kName, true},
    Row{"\x81;X", "\x81;X", true, As::kName, true},  // a second byte ";" separates nothing
    Row{"\x81;X", "X", false, As::kName, true},
    Row{"AB\x81", "AB", true, As::kName, true}));   // a lead byte that ends the list is dropped

// Case folding and the search for special characters must step by character, not by byte. ア is
// 0x83 0x41 and ヂ is 0x83 0x61: folding their second bytes like "A" and "a" would make them equal.
INSTANTIATE_TEST_SUITE_P(DoubleByte, ListMatch, testing::Values(
    Row{"Ａ*", "Ａ.txt", true},
    Row{"Ａ*", "ａ.txt", false},              // full-width letters do not fold
    Row{"ア*", "ア.txt", true},
    Row{"ア*", "ヂ.txt", false},              // second bytes "A" and "a" do not fold
    Row{"ヂ*", "ア.txt", false},
    Row{"表*", "表計算.xls", true},           // second byte 0x5C: a name pattern
    Row{"*表", "年表", true},
    Row{"データ*", "データベース.mdb", true},  // second byte 0x5B: no class
    Row{"データ*", "デ", false},
    Row{"*ソ", "ソ", true},
    Row{"能?", "能力", true},
    Row{"ｱｲｳ*", "ｱｲｳｴｵ.txt", true}));        // half-width katakana are single bytes

INSTANTIATE_TEST_SUITE_P(Paths, ListMatch, testing::Values(
    Row{"/c/temp/*", "/c/temp/a.txt", true, As::kPath},
    Row{"/c/temp/*", "/c/temp/sub/b.txt", true, As::kPath},
    Row{"/c/temp/*", "/c/temp", false, As::kPath},
    Row{"/c/temp/*", "/c/tempx/a.txt", false, As::kPath},
    Row{"/c/temp", "/C/TEMP", true, As::kPath},
    Row{"/c/temp/*.txt", "/c/temp/sub/b.txt", true, As::kPath},
    Row{"/c/temp/*", "a.txt", false, As::kName},   // path patterns are not name patterns
    Row{"*.txt", "/c/temp/a.txt", false, As::kPath},
    Row{"/c/*/x", "/c/a/b/x", true, As::kPath}));

// After these lists the result must be the union of the patterns, whatever their order.
INSTANTIATE_TEST_SUITE_P(Mends, ListMatch, testing::Values(
    Row{"README.TXT;README.*", "README", true},
    Row{"README.TXT;README.*", "README.", true},
    Row{"README.TXT;README.*", "README.DOC", true},
    Row{"README.TXT;README.*", "README.TXT", true},
    Row{"READ.ME;READ.*", "READ", true},
    Row{"AB.C;[A-C]B.*", "CB", true},
    Row{"[AB]X;AY", "AY", true},
    Row{"[AB]X;AY", "BY", false},
    Row{"[AB]X;AY", "BX", true},
    Row{"[AB]X;AY", "AX", true},
    Row{"[AB]XY;AXZ", "BXZ", false},
    Row{"[AB]XY;AXZ", "BXY", true},
    Row{"[AB]XY;AXZ", "AXY", true},
    Row{"[0-9]X;5Y", "6Y", false},
    Row{"[0-9]X;5Y", "5Y", true},
    Row{"[AB]X?Z;AX?W", "BXQW", false},
    Row{"[AB]X?Z;AX?W", "AXQW", true},
    Row{"[AB]X?Z;AX?W", "BXQZ", true},
    Row{"[AB]X*Z;AX*W", "BXQW", false},
    Row{"*[AB]X;*AY", "QBY", false},
    Row{"*[AB]X;*AY", "QAY", true},
    Row{"[AB][CD];AE", "BE", false},
    Row{"[AB][CD];AE", "AE", true},
    Row{"[AB][CD];AC", "BD", true},
    Row{"[アヂ]X;アY", "ヂY", false},
    Row{"[アヂ]X;アY", "アY", true},
    Row{"[Aア]X;AY", "アY", false},
    Row{"[Aア]X;アY", "aY", false},
    Row{"[Aア]X;アY", "aX", true}));

#ifndef _WIN32
// Every byte the native-name conversion can give is a byte of the pattern too: controls and DEL
// as themselves, U+0080 as 0x80, U+F8F0-U+F8F3 as 0xA0 and 0xFD-0xFF.
INSTANTIATE_TEST_SUITE_P(NameBytes, ListMatch, testing::Values(
    Row{"x\tz", "x\tz", true, As::kName, true},
    Row{"x\tz", "xz", false, As::kName, true},
    Row{"x\tz", "xtz", false, As::kName, true},
    Row{"a\x1F" "b", "ab", false, As::kName, true},
    Row{"[\t ]x", "\tx", true, As::kName, true},
    Row{"[\t ]x", " x", true, As::kName, true},
    Row{"*.txt;\x01", "\x01", true, As::kName, true},
    Row{"*.txt;\x01", "", false, As::kName, true},
    Row{"a\x80", "A\x80", true, As::kName, true},
    Row{"a\x80", "a", false, As::kName, true},
    Row{"*\x7F", "b\x7F", true, As::kName, true},
    Row{"*\x7F", "b", false, As::kName, true},
    Row{"\xA0*", "\xA0x", true, As::kName, true},
    Row{"\xA0*", "x", false, As::kName, true},
    Row{"?\xFD", "q\xFD", true, As::kName, true},
    Row{"\xFE\xFF", "\xFE\xFF", true, As::kName, true},
    Row{"\xFE\xFF", "", false, As::kName, true}));
#endif
// clang-format on

// The same pairs of patterns in both orders and on their own: a list means the union of its
// patterns.
TEST(FileNameMatchOrder, ListIsTheUnionOfItsPatterns) {
    // Each pair overlaps somewhere in the tree: a common prefix, a class against one of its
    // members, or a wildcard against plain text. Those are the places where adding the second
    // pattern has to split or copy nodes of the first.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"README.TXT", "README.*"},
                                                                    {"[AB]X", "AY"},
                                                                    {"A*", "*B"},
                                                                    {"*.TXT", "*.T*"},
                                                                    {"A.B*", "A.*"},
                                                                    {"[A-C]?", "B*"},
                                                                    {"?.*", "X"},
                                                                    {"A.", "A.*"},
                                                                    {"[AB]X", "A*"},
                                                                    {"*[AB].*", "*A"},
                                                                    {"A?C", "A*"},
                                                                    {"[AB]C.*", "AC.D"},
                                                                    {"*.*", "A"},
                                                                    {"表?", "表*.TXT"},
                                                                    {"[ゾA]X", "ゾY"}};
    // The texts include near misses as well as hits. "BY" fits neither "[AB]X" nor "AY", yet it
    // would match if "Y" were added to a node that A and B still share.
    const std::vector<std::string> texts = {
        "",   "README", "README.TXT", "README.", "README.DOC", "AY",  "BY",  "AX",    "BX", "A",
        "AB", "B",      "A.B",        "A.BC",    "A.",         "X",   "X.Y", "ACB",   "AC", "AC.D",
        "BC", "Q.A",    "QB",         "表A",     "表X.TXT",    "ゾX", "ゾY", "AY.TXT"};
    for (const auto& [first, second] : pairs) {
        // The expected value comes from two matchers holding one pattern each, so no result is
        // written by hand. The joined lists are then checked against it in both orders, because
        // the order decides which pattern finds the tree already built.
        FileNameMatch one, two, forward, backward;
        one.AddPatterns(platform::Utf8ToAnsi(first));
        two.AddPatterns(platform::Utf8ToAnsi(second));
        forward.AddPatterns(platform::Utf8ToAnsi(first + ";" + second));
        backward.AddPatterns(platform::Utf8ToAnsi(second + ";" + first));
        for (const std::string& utf8 : texts) {
            const std::string t = platform::Utf8ToAnsi(utf8);
            const bool expected = one.MatchName(t) || two.MatchName(t);
            EXPECT_EQ(forward.MatchName(t), expected) << first << ";" << second << " on " << utf8;
            EXPECT_EQ(backward.MatchName(t), expected) << second << ";" << first << " on " << utf8;
        }
    }
}

// ---- The compiled form ----

int Branches(const FileNameMatchPhase& n) {
    // Counts filled slots, not distinct nodes. A letter fills two slots, one for each case, so a
    // node that continues with "T" or "D" gives 4.
    int count = 0;
    for (const FileNameMatchPhase* b : n.branch) count += b != nullptr;
    return count;
}

// Fixes the tree for two patterns with a common start: "README" at the root, then the "." branch,
// and from there either any run for "*" or "XT" behind the letter T. The branch byte itself is not
// repeated in the text of the node it leads to.
TEST(FileNameMatchTree, ReadmeExampleSharesItsPrefix) {
    FileNameMatch m;
    m.AddPatterns("README.*;README.TXT");
    const FileNameMatchPhase& root = m.NameTree();
    EXPECT_EQ(root.text, "README");
    EXPECT_EQ(root.length, 6);
    EXPECT_TRUE(root.isFinal);  // the dot was left out of the text: the name may end there
    EXPECT_EQ(root.anyRun, nullptr);
    EXPECT_EQ(root.anyChar, nullptr);
    ASSERT_EQ(Branches(root), 1);
    const FileNameMatchPhase* dot = root.branch['.'];
    ASSERT_NE(dot, nullptr);
    // `hasText` tells a node that was given an empty text from one that was never filled. The path
    // tree at the end of this test is the other case: no pattern had a separator, so it is still
    // unset.
    EXPECT_TRUE(dot->hasText);
    EXPECT_EQ(dot->text, "");
    EXPECT_TRUE(dot->isFinal);
    // The count equals the number of branch slots that lead to the node. A dot has no second case,
    // so it is 1 here, while the node behind "T" and "t" has 2.
    EXPECT_EQ(dot->refCount, 1);
    ASSERT_NE(dot->anyRun, nullptr);
    EXPECT_TRUE(dot->anyRun->isFinal);
    EXPECT_EQ(Branches(*dot->anyRun), 0);
    EXPECT_EQ(dot->anyChar, nullptr);
    ASSERT_EQ(Branches(*dot), 2);
    const FileNameMatchPhase* xt = dot->branch['T'];
    ASSERT_NE(xt, nullptr);
    EXPECT_EQ(dot->branch['t'], xt);  // one node behind both cases
    EXPECT_EQ(xt->refCount, 2);
    EXPECT_EQ(xt->text, "XT");
    EXPECT_TRUE(xt->isFinal);
    EXPECT_EQ(Branches(*xt), 0);
    EXPECT_EQ(m.PathTree().hasText, false);
}

// Both patterns start with "*", so the root holds no text and passes straight to `anyRun`. They
// share the dot and part after it, which gives root, run, dot, and then "XT" or "OC".
TEST(FileNameMatchTree, ExtensionExampleSplitsTheFirstText) {
    FileNameMatch m;
    m.AddPatterns("*.TXT;*.DOC");
    const FileNameMatchPhase& root = m.NameTree();
    EXPECT_EQ(root.text, "");
    EXPECT_FALSE(root.isFinal);
    EXPECT_EQ(Branches(root), 0);
    // ASSERT is used for pointers because the next lines dereference them; an EXPECT would report
    // the failure and then crash the test run.
    ASSERT_NE(root.anyRun, nullptr);
    const FileNameMatchPhase& run = *root.anyRun;
    EXPECT_EQ(run.text, "");
    EXPECT_FALSE(run.isFinal);
    EXPECT_EQ(run.anyRun, nullptr);
    EXPECT_EQ(run.anyChar, nullptr);
    ASSERT_EQ(Branches(run), 1);
    const FileNameMatchPhase* dot = run.branch['.'];
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->text, "");  // split off "TXT" when "*.DOC" arrived
    EXPECT_FALSE(dot->isFinal);
    // Four slots but two nodes: T and t lead to one, D and d to the other.
    ASSERT_EQ(Branches(*dot), 4);
    const FileNameMatchPhase* t = dot->branch['T'];
    const FileNameMatchPhase* d = dot->branch['D'];
    ASSERT_NE(t, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dot->branch['t'], t);
    EXPECT_EQ(dot->branch['d'], d);
    EXPECT_EQ(t->text, "XT");
    EXPECT_EQ(d->text, "OC");
    EXPECT_TRUE(t->isFinal);
    EXPECT_TRUE(d->isFinal);
    EXPECT_EQ(t->refCount, 2);
    EXPECT_EQ(d->refCount, 2);
}

// Checks copying on demand: the members of a class point to one node, and a later pattern that
// goes on from just one member must first get a copy. Without it, "AY" would make "BY" match too.
TEST(FileNameMatchTree, ClassMembersShareOneNodeUntilALaterPatternDiverges) {
    FileNameMatch m;
    m.AddPatterns("[AB]X");
    // The reference is taken before the second AddPatterns and read again after it, so the test
    // relies on the root node staying where it is.
    const FileNameMatchPhase& root = m.NameTree();
    const FileNameMatchPhase* shared = root.branch['A'];
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(root.branch['a'], shared);
    EXPECT_EQ(root.branch['B'], shared);
    EXPECT_EQ(root.branch['b'], shared);
    // Four references: A, a, B and b. After "AY" they part into two for A's copy and two for the
    // node left to B.
    EXPECT_EQ(shared->refCount, 4);
    EXPECT_EQ(shared->text, "X");

    m.AddPatterns("AY");
    const FileNameMatchPhase* a = root.branch['A'];
    const FileNameMatchPhase* b = root.branch['B'];
    EXPECT_NE(a, b);
    EXPECT_EQ(root.branch['a'], a);
    EXPECT_EQ(root.branch['b'], b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 2);
    EXPECT_EQ(b->text, "X");  // B's node is as the class left it
    EXPECT_EQ(a->text, "");   // A's own copy was split for "Y"
}

// A node may begin or end between the two bytes of a character, and its flags record that. They
// are needed because a byte such as 0x41 is the letter A on its own, but only half of ア after
// 0x83.
TEST(FileNameMatchTree, DoubleByteTextsKnowWhereTheyStartAndEnd) {
    FileNameMatch m;
    // ア and ヂ share their lead byte 0x83: the split falls between the two bytes of a character.
    m.AddPatterns(platform::Utf8ToAnsi("アX;ヂX"));
    const FileNameMatchPhase& root = m.NameTree();
    EXPECT_EQ(root.text, "\x83");
    EXPECT_TRUE(root.endsMidChar);
    ASSERT_NE(root.branch[0x41], nullptr);
    ASSERT_NE(root.branch[0x61], nullptr);
    EXPECT_NE(root.branch[0x41], root.branch[0x61]);  // second bytes are not letters
    EXPECT_EQ(root.branch[0x41]->text, "X");

    FileNameMatch lead;
    lead.AddPatterns(platform::Utf8ToAnsi("*ア"));
    // The lead byte 0x83 is used up by choosing the branch, so the node behind it starts with the
    // second byte. Its text "A" is that byte 0x41, not a letter.
    const FileNameMatchPhase* afterLead = lead.NameTree().anyRun->branch[0x83];
    ASSERT_NE(afterLead, nullptr);
    EXPECT_TRUE(afterLead->startsMidChar);
    EXPECT_EQ(afterLead->text, "A");
}

// ---- Texts from the platform ----

TEST(FileNameMatchText, EscapedCharactersAreCharactersOfTheirOwn) {
    // The name arrives as UTF-8 and é cannot be expressed in code page 932, so the conversion
    // writes an escape in its place. The escape must behave like ordinary characters in names and
    // in patterns.
    const std::string name = platform::NativeToAnsi("caf\xC3\xA9.txt");  // é has no code
    FileNameMatch m;
    m.AddPatterns("caf*");
    EXPECT_TRUE(m.MatchName(name));
    FileNameMatch ext;
    ext.AddPatterns("*.txt");
    EXPECT_TRUE(ext.MatchName(name));
    // The escape is two user-defined characters, so one "?" does not cover it.
    FileNameMatch one, two;
    one.AddPatterns("caf?.txt");
    two.AddPatterns("caf??.txt");
    EXPECT_FALSE(one.MatchName(name));
    EXPECT_TRUE(two.MatchName(name));
    // The pattern may hold the escape too.
    FileNameMatch typed;
    // The pattern gets its escape from the same conversion as the name, so both hold the same
    // bytes, and upper-casing the pattern must leave them intact. The last check drops the
    // extension, which ".*" allows.
    typed.AddPatterns(platform::NativeToAnsi("CAF\xC3\xA9.*"));
    EXPECT_TRUE(typed.MatchName(name));
    EXPECT_TRUE(typed.MatchName(platform::NativeToAnsi("caf\xC3\xA9")));
}

TEST(FileNameMatchText, SeparatorInsideACharacterIsNoSeparator) {
    // 表 and ソ end in 0x5C, the separator of drive-letter platforms.
    EXPECT_EQ(FindLastChar(platform::Utf8ToAnsi("表"), '\\'), std::string::npos);
    // ソ takes bytes 0 and 1, so the real separator is at 2. A plain search from the end would stop
    // at index 4, the second byte of 表.
    EXPECT_EQ(FindLastChar(platform::Utf8ToAnsi("ソ\\表"), '\\'), 2u);
    EXPECT_EQ(FindLastChar("A/B/C", '/'), 3u);
    // A lead byte with nothing after it counts as a character of its own and can be found.
    EXPECT_EQ(FindLastChar("\x81", '\x81'), 0u);
}

// Normalizing upper-cases single-byte letters, cuts the list at a NUL and drops a lead byte left
// alone at the end. Other bytes must come through unchanged, or a pattern could no longer name a
// file that contains them.
TEST(FileNameMatchText, NormalizeKeepsEveryByteANameCanHold) {
    // The literal is split before "c" because a hex escape takes in every hex digit that follows;
    // written together, "\xFFc" would be read as one number.
    const std::string odd =
        "ab\x01\t\x1F\x7F\x80\xA0\xFD\xFE\xFF"
        "c";
    EXPECT_EQ(Hex(NormalizePattern(odd)), Hex("AB\x01\t\x1F\x7F\x80\xA0\xFD\xFE\xFF"
                                              "C"));
    EXPECT_EQ(NormalizePattern(std::string("a\0b", 3)), "A");  // NUL ends the list
    EXPECT_EQ(NormalizePattern("ab", false), "ab");
    // 0x61 would be a lower-case "a" on its own, but after 0x83 it is a second byte and stays,
    // while the "z" behind the pair becomes "Z".
    EXPECT_EQ(Hex(NormalizePattern("\x83\x61z")), Hex("\x83\x61Z"));  // second byte kept as is
    EXPECT_EQ(Hex(NormalizePattern("x\x81\x01y")), Hex("X\x81\x01Y"));
    EXPECT_EQ(NormalizePattern("x\x81"), "X");
    EXPECT_EQ(Hex(NormalizePattern("\xB1\xDF")), Hex("\xB1\xDF"));
}

// Long patterns and names: neither compiling, matching nor destroying may run out of stack, and
// many "*" must not make a failing test explode.
TEST(FileNameMatchLimits, LongChainsAndManyStars) {
    // Each "?" needs a character of its own, so 20000 of them accept 20000 characters and reject
    // 19999. A recursive step per "?" would go 20000 calls deep.
    FileNameMatch m;
    m.AddPatterns(std::string(20000, '?'));
    EXPECT_TRUE(m.MatchName(std::string(20000, 'x')));
    EXPECT_FALSE(m.MatchName(std::string(19999, 'x')));

    // The first pattern is thirty times "*A" and then "*B", the second twenty times "*A?" and then
    // "C". Against 250 letters "a" both fail only at the end, and trying every way to share the
    // letters among the stars would practically never finish.
    FileNameMatch stars;
    std::string list;
    for (int i = 0; i < 30; ++i) list += "*A";
    list += "*B;";
    for (int i = 0; i < 20; ++i) list += "*A?";
    list += "C";
    stars.AddPatterns(list);
    EXPECT_FALSE(stars.MatchName(std::string(250, 'a')));
    EXPECT_TRUE(stars.MatchName(std::string(250, 'a') + "b"));
    // The second pattern fits here: the twenty "A?" pairs can take the last 40 letters before the
    // "c", and the first "*" takes the other 210.
    EXPECT_TRUE(stars.MatchName(std::string(250, 'a') + "c"));
}

// A class goes into each node once, however many of its members lead there: repeated classes
// over an existing tree neither multiply the work nor the nodes.
TEST(FileNameMatchLimits, RepeatedClasses) {
    // Fourteen classes of ten digits stand for 10^14 different strings. Following each member
    // separately would take that many steps, so the test would not end unless members that lead to
    // the same node are handled together.
    std::string digits, low;
    for (int i = 0; i < 14; ++i) {
        digits += "[0-9]";
        low += "[0-4]";
    }
    FileNameMatch m;
    // The second pattern goes on from the ends of the first, and the third covers only five of the
    // ten digits, so it has to part nodes that all ten share. That is why fourteen "5" and a "y"
    // must still fail below.
    m.AddPatterns(digits + ";" + digits + "X;" + low + "Y;" + platform::Utf8ToAnsi("[アヂ]") +
                  digits);
    EXPECT_TRUE(m.MatchName(std::string(14, '7')));
    EXPECT_TRUE(m.MatchName(std::string(14, '5') + "x"));
    EXPECT_TRUE(m.MatchName(std::string(14, '4') + "y"));
    EXPECT_FALSE(m.MatchName(std::string(14, '5') + "y"));
    EXPECT_TRUE(m.MatchName(platform::Utf8ToAnsi("ヂ") + std::string(14, '0')));
}

// Single-byte and double-byte members of a class meet in the same following node. A and a reach it
// directly from the root, ア and ヂ through the node behind 0x83, which makes four references.
TEST(FileNameMatchTree, DoubleByteMembersShareTheClassNode) {
    FileNameMatch m;
    m.AddPatterns(platform::Utf8ToAnsi("[Aアヂ]X"));
    const FileNameMatchPhase& root = m.NameTree();
    const FileNameMatchPhase* shared = root.branch['A'];
    ASSERT_NE(shared, nullptr);
    const FileNameMatchPhase* lead = root.branch[0x83];
    ASSERT_NE(lead, nullptr);
    EXPECT_TRUE(lead->startsMidChar);
    EXPECT_TRUE(lead->endsMidChar);
    // This node consumes nothing itself: it stands between the two bytes of a character, so it
    // both starts and ends in the middle of one.
    EXPECT_EQ(lead->text, "");
    EXPECT_EQ(lead->branch[0x41], shared);
    EXPECT_EQ(lead->branch[0x61], shared);
    EXPECT_EQ(shared->refCount, 4);
    EXPECT_EQ(shared->text, "X");
}

// ---- Path patterns and the short form ----

class PathPatterns : public testing::Test {
  protected:
    // Builds a small folder tree and makes it the current directory, so that relative patterns
    // have something real to resolve against.
    void SetUp() override {
        // A fresh folder of our own (mkdtemp is not on every platform).
        const auto tmp = std::filesystem::temp_directory_path();
        // create_directory returns false when the name is already taken, and the loop then tries
        // another one. The tests thus work in a folder they made themselves, which matters because
        // TearDown deletes it with its contents.
        for (unsigned k = 0; k < 100 && root.empty(); ++k) {
            auto p = tmp / ("molk-fnmatch-" + std::to_string(std::random_device{}()) + "-" + std::to_string(k));
            if (std::filesystem::create_directory(p)) root = p.string();
        }
        // With an empty `root` the paths below would begin at the root of the file system, so the
        // set-up stops before creating anything.
        ASSERT_FALSE(root.empty());
        std::filesystem::create_directories(root + "/sub");
        std::filesystem::create_directories(root + "/Long Folder Name");
        std::ofstream(root + "/sub/file.txt") << "x";
        // Must be read before the directory changes, since TearDown returns to it.
        old = std::filesystem::current_path();
        std::filesystem::current_path(root);
    }
    void TearDown() override {
        // Leave the folder before deleting it: some systems refuse to remove the current
        // directory, and later tests would otherwise run in a directory that no longer exists.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(root);
    }
    // Uses a new matcher for each call, so patterns from an earlier check cannot add to the
    // result. Relative patterns are resolved within the call, against the directory set by SetUp.
    bool Path(const std::string& list, const std::string& path) {
        FileNameMatch m;
        m.AddPatterns(list);
        return m.MatchPath(path);
    }
    // Full path of the temporary folder; while it is empty, SetUp has not managed to create one
    // yet.
    std::string root;
    std::filesystem::path old;
};

// The result is a full path with ".", ".." and doubled separators removed, while a separator at
// the end is kept: "sub/../sub/" gives root + "/sub/". Anything that does not exist, the empty
// path included, gives nullopt.
TEST_F(PathPatterns, LongPathNameIsThePathItselfOrNone) {
    if constexpr (kPathSeparator != '/') GTEST_SKIP() << "Linux behaviour";
    EXPECT_EQ(platform::LongPathName(root + "/sub"), root + "/sub");
    EXPECT_EQ(platform::LongPathName(root + "/sub/"), root + "/sub/");
    EXPECT_EQ(platform::LongPathName("sub"), root + "/sub");
    EXPECT_EQ(platform::LongPathName("./sub//file.txt"), root + "/sub/file.txt");
    EXPECT_EQ(platform::LongPathName("sub/../sub/"), root + "/sub/");
    EXPECT_EQ(platform::LongPathName("SUB"), std::nullopt);  // case-sensitive file system
    EXPECT_EQ(platform::LongPathName(root + "/missing"), std::nullopt);
    EXPECT_EQ(platform::LongPathName(""), std::nullopt);
}

TEST_F(PathPatterns, ExistingFolderByItsLongName) {
    if constexpr (kPathSeparator != '/')
        GTEST_SKIP() << "Linux paths; on Windows the walk and path patterns use short names (paths_win_test.cpp)";
    EXPECT_TRUE(Path(root + "/Long Folder Name/*", root + "/Long Folder Name/a.txt"));
    // The pattern differs in case from the folder on disk. Path matching ignores case even where
    // the file system does not.
    EXPECT_TRUE(Path(root + "/long folder name", root + "/Long Folder Name"));
    EXPECT_FALSE(Path(root + "/Long Folder Name/*", root + "/Long Folder Name"));
}

TEST_F(PathPatterns, RelativePatternsResolveAgainstTheCurrentDirectory) {
    if constexpr (kPathSeparator != '/')
        GTEST_SKIP() << "Linux paths; on Windows the walk and path patterns use short names (paths_win_test.cpp)";
    EXPECT_TRUE(Path("sub/*", root + "/sub/file.txt"));
    // Only the folder part of the pattern has to exist. The path being matched is compared as
    // text, so neither "SUB" nor "other.txt" needs to be on disk.
    EXPECT_TRUE(Path("sub/*", root + "/SUB/other.txt"));
    EXPECT_TRUE(Path("./sub/*.TXT", root + "/sub/file.txt"));
    EXPECT_TRUE(Path("sub/file.txt", root + "/sub/file.txt"));
    EXPECT_TRUE(
        Path("../" + std::filesystem::path(root).filename().string() + "/sub/*", root + "/sub/x"));
    // Nothing to resolve: the pattern stays relative and no full path fits it.
    EXPECT_FALSE(Path("missing/*", root + "/missing/x"));
    EXPECT_FALSE(Path("sub/*", "sub/x"));  // the pattern became a full path
}

TEST_F(PathPatterns, RootPatternOfAMissingFolder) {
    const std::string sep(1, kPathSeparator);
    // The folder is missing, so the pattern cannot be replaced by a path found on disk, and its
    // form depends on the rules for rooted patterns alone.
    const std::string pattern = NormalizePattern(sep + "no-such-folder-molk" + sep + "*");
    if constexpr (platform::kHasDriveLetters) {
        // The pattern names no drive, so "?:" is put in front. Its "?" is the usual one-character
        // wildcard, and so "D:" fits below.
        EXPECT_EQ(LongFormOfPathPattern(pattern, pattern), "?:" + pattern);
        EXPECT_TRUE(Path(pattern, "D:" + sep + "NO-SUCH-FOLDER-MOLK" + sep + "X.TXT"));
    } else {
        EXPECT_EQ(LongFormOfPathPattern(pattern, pattern), pattern);
        EXPECT_TRUE(Path(pattern, sep + "no-such-folder-molk" + sep + "x.txt"));
        // Without drive letters nothing is put in front, and since a pattern must fit from the
        // first character, a leading "D:" makes the path fail.
        EXPECT_FALSE(Path(pattern, "D:" + sep + "no-such-folder-molk" + sep + "x.txt"));
    }
}

// Where "/" is the separator, "C:\\TEMP\\*" contains none and is filed as a name pattern. The same
// text therefore matches as a name and fails as a path.
TEST(FileNameMatchPaths, BackslashIsAnOrdinaryByteWhereItIsNoSeparator) {
    if constexpr (kPathSeparator != '/') GTEST_SKIP() << "Linux behaviour";
    FileNameMatch m;
    m.AddPatterns("C:\\TEMP\\*");
    EXPECT_TRUE(m.MatchName("c:\\temp\\a.txt"));
    EXPECT_FALSE(m.MatchPath("c:\\temp\\a.txt"));
}

// A pattern that ends in the separator names folders only: "sub/" leaves out the folder sub,
// never a file named sub.
TEST(FileNameMatchFolders, ATrailingSeparatorNamesFoldersOnly) {
    const std::string sep(1, kPathSeparator);
    // A folder that is not there, so that no short form stands in for it (with a drive letter:
    // a pattern from the root of the current drive would match on any drive).
    const std::string root =
        (platform::kHasDriveLetters ? "C:" : "") + sep + "no-such-molk" + sep + "me";
    // Each row is asked twice, as a file and as a folder. The restriction belongs to a single
    // pattern and not to the list: in the row with "sub" and "*.txt", "a.txt" still matches as
    // both.
    struct {
        std::string list, text;
        bool asPath;
        bool file, folder;  // as a file's text, as a folder's
    } rows[] = {
        {"sub" + sep, "sub", false, false, true},
        {"sub" + sep, "SUB", false, false, true},
        {"sub" + sep + sep, "sub", false, false, true},
        {"s*" + sep, "sub", false, false, true},
        {"sub" + sep, "sub2", false, false, false},
        {"sub", "sub", false, true, true},  // without the separator: files and folders alike
        {"sub" + sep + ";*.txt", "a.txt", false, true, true},
        {root + sep + "tmp" + sep, root + sep + "tmp", true, false, true},
        {root + sep + "tmp" + sep, root + sep + "tmp2", true, false, false},
        {root + sep + "tmp", root + sep + "tmp", true, true, true},
        {sep, "x", false, false, false},  // a root alone adds nothing
    };
    for (const auto& r : rows) {
        FileNameMatch m;
        m.AddPatterns(r.list);
        // The text carries no separator at its end, so the matcher learns that it is a folder only
        // from the method called. Callers must pick the folder variants for folders, or patterns
        // such as "sub/" will not match.
        const bool file = r.asPath ? m.MatchPath(r.text) : m.MatchName(r.text);
        const bool folder = r.asPath ? m.MatchFolderPath(r.text) : m.MatchFolderName(r.text);
        EXPECT_EQ(file, r.file) << r.list << " " << r.text;
        EXPECT_EQ(folder, r.folder) << r.list << " " << r.text;
    }
}

}  // namespace
}  // namespace molk
