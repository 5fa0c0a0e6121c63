/*
 * Checks how IniFile parses text, rewrites single lines, keeps a file's encoding, and loads from
 * and saves to disk. Reading and writing rules are mostly tables of cases, and a parameterized
 * body builds a fresh IniFile for the row, makes the call and compares the result. Two kinds of
 * text meet here: Read returns engine text in code page 932 bytes, while Text() returns the bytes
 * of the file in its own encoding, so expected Japanese values go through Utf8ToAnsi first. Write
 * tests often feed Text() into a second IniFile, because a value must survive parsing and not just
 * sit in memory. The save tests replace the platform's flush with a plain function that reports
 * through a global, so the global has to be set before Save runs and the hook removed afterwards.
 */
#include "engine/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/text.h"
#include "temp_dir.h"
#include "utf16_file.h"

namespace molk {
namespace {

namespace fs = std::filesystem;
using platform::Utf8ToAnsi;

using testing::NewFileLines;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// ---- Reading rules ----

struct ReadCase {
    // Held as std::string because some texts contain NUL bytes. The section and key are bare
    // pointers, so they must point to literals or to strings at namespace scope that outlive the
    // case.
    std::string text;
    const char* section;
    const char* key;
    // std::nullopt means the key was not found, which is different from an empty string: "k="
    // yields "", while a line "k" without "=" yields nothing.
    std::optional<std::string> expected;
};

// Shows the bytes of a case readably: line ends and bytes outside ASCII as escapes.
std::string Escaped(std::string_view s) {
    std::string out;
    // The byte is taken as unsigned so that 0x83 compares as 131 and not as a negative number, and
    // prints as the two digits \x83. A CR falls under the control bytes and appears as \x0D.
    for (unsigned char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// GoogleTest prints the parameter of a failing case through this operator; without it the case
// would appear as a dump of raw object bytes.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << "[" << Escaped(c.section) << "] " << Escaped(c.key) << " in \"" << Escaped(c.text)
              << "\"";
}

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FindsTheValue) {
    const ReadCase& c = GetParam();
    IniFile ini(c.text);
    // Both sides are optional strings, so a missing key and an empty value cannot pass for each
    // other.
    EXPECT_EQ(ini.Read(c.section, c.key), c.expected);
}

// These strings are built during static initialization, which runs in order of definition within a
// file. kTime, kSo and the other characters must therefore stay above the texts that are composed
// from them.
const std::string kTime = Utf8ToAnsi("24時間以内");
const std::string kA = "\x83\x41";     // ア: second byte "A"
const std::string kDi = "\x83\x61";    // ヂ: second byte "a"
const std::string kZo = "\x83\x5D";    // ゾ: second byte "]"
const std::string kSo = "\x83\x5C";    // ソ: second byte "\"
const std::string kDash = "\x81\x5B";  // ー: second byte "["

// Cases whose text is built at run time (code page 932 bytes) keep their strings alive here.
const std::string kJapaneseValue = "[1]\ntime=" + kTime + "\nsrc=C:\\" + kSo + "\\\n";
// Folding letter case byte by byte would turn 83 41 into 83 61 and make the two section names
// equal. The lookup of the second name would then stop at the first section and return "upper"
// instead of "lower".
const std::string kTrailCase = "[" + kA + "]\nk=upper\n[" + kDi + "]\nk=lower\n";
// The header is the bytes 5B 83 5D 5D. The first 5D belongs to the character begun by 83, and the
// second one closes the header.
const std::string kTrailBracket = "[" + kZo + "]\nk=zo\n";
// The one 5D on the first line is the second half of a character, so the line has no closing
// bracket and opens no section. Taking it as the end would make "k" findable under the name x
// followed by 83.
const std::string kTrailOpen = "[x" + kZo + "\nk=v\n";
const std::string kCutAtSecondByte = "x\x83";  // what taking that "]" as the end would give
const std::string kTrailDash = "[a]\n" + kDash + "=v\n";

INSTANTIATE_TEST_SUITE_P(
    Basics, IniReadTest,
    ::testing::Values(ReadCase{"[a]\nk=v\n", "a", "k", "v"},           //
                      ReadCase{"[a]\nk=v", "a", "k", "v"},             // no final line end
                      ReadCase{"[a]\r\nk=v\r\n", "a", "k", "v"},       // CRLF
                      ReadCase{"[a]\nk=\n", "a", "k", ""},             // empty value is present
                      ReadCase{"[a]\nk=a=b\n", "a", "k", "a=b"},       // first "=" splits
                      ReadCase{"[a]\nk=v\n", "a", "x", std::nullopt},  // missing key
                      ReadCase{"[a]\nk=v\n", "b", "k", std::nullopt},  // missing section
                      ReadCase{"k=v\n[a]\n", "a", "k", std::nullopt},  // before every header
                      ReadCase{"[a]\nk\n", "a", "k", std::nullopt},    // no "=": no key
                      ReadCase{"", "a", "k", std::nullopt}));

using testing::Utf16LeFile;

// CR LF counts as one line end, and a lone CR or a lone LF as one too, even mixed in the same
// text. Splitting at LF alone would see the first text as a single line: a header with trailing
// words and no key at all.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, IniReadTest,
    ::testing::Values(
        // old Macintosh line ends: CR alone
        ReadCase{"[default]\rExitOnSuccess=1\r[1]\rsrc=A\r", "default", "ExitOnSuccess", "1"},
        ReadCase{"[default]\rExitOnSuccess=1\r[1]\rsrc=A\r", "1", "src", "A"},
        // CR and CR LF mixed
        ReadCase{"[1]\rsrc=A\rdst=B\r\n", "1", "src", "A"},
        ReadCase{"[1]\rsrc=A\rdst=B\r\n", "1", "dst", "B"},
        ReadCase{"[a]\n\rk=v\r", "a", "k", "v"},    // LF, then an empty line ended by CR
        ReadCase{"[a]\r\r\nk=v", "a", "k", "v"}));  // CR, then an empty line ended by CR LF

// The lengths are passed explicitly because construction from a bare literal would stop at the
// first NUL. A NUL ends the value before blanks and quotes are looked at: " A \0 B" is cut to " A
// " and trimmed to "A", while a quoted value loses its closing quote to the cut and so keeps the
// opening one. Only that value ends there; the key on the next line is still found.
INSTANTIATE_TEST_SUITE_P(
    Nul, IniReadTest,
    ::testing::Values(ReadCase{std::string("[1]\nsrc=A\0B\n", 12), "1", "src", "A"},
                      ReadCase{std::string("[1]\nsrc=\0B\n", 11), "1", "src", ""},
                      ReadCase{std::string("[1]\nsrc= A \0 B\n", 15), "1", "src", "A"},
                      ReadCase{std::string("[1]\nsrc=\"A\0B\"\n", 14), "1", "src", "\"A"},
                      ReadCase{std::string("[1]\nsrc=A\0\ndst=B\n", 17), "1", "dst", "B"}));

const std::string kUtf16Job = Utf16LeFile(u"[1]\r\ntime=24時間以内\r\n[ 2 ]\r\nsrc=caf\u00E9\r\n");
const std::string kUserPair = "[1]\ndst=\xF0\x40\xF0\x41\n";
// The mark is followed at once by a line end, so when the bytes are read one by one, FF FE stays
// on a line of its own and the header still starts the next line.
const std::string kOddUtf16 = "\xFF\xFE\n[1]\nk=v\n";  // 9 bytes after the mark

// The same value stored in UTF-8, UTF-16LE or code page 932 must reach the caller as identical
// engine text. The letter é has no place in code page 932, so that row expects whatever form the
// platform's own conversion gives it.
INSTANTIATE_TEST_SUITE_P(
    Encodings, IniReadTest,
    ::testing::Values(
        ReadCase{"\xEF\xBB\xBF[1]\ntime=24時間以内\n", "1", "time", kTime},  // UTF-8 with its mark
        ReadCase{"[1]\ntime=24時間以内\n", "1", "time", kTime},              // UTF-8 without
        ReadCase{kUtf16Job, "1", "time", kTime},                             // UTF-16LE
        ReadCase{kUtf16Job, "2", "src", platform::NativeToAnsi("caf\xC3\xA9")},
        ReadCase{kUserPair, "1", "dst", "\xF0\x40\xF0\x41"},  // two user-defined characters
        ReadCase{kOddUtf16, "1", "k", "v"}));  // an odd byte count: read byte for byte

INSTANTIATE_TEST_SUITE_P(
    LetterCase, IniReadTest,
    ::testing::Values(ReadCase{"[Default]\nexitonsuccess=1\n", "default", "ExitOnSuccess", "1"},
                      ReadCase{"[DEFAULT]\nSRC=x\n", "Default", "src", "x"},
                      ReadCase{"[a]\nk=Value\n", "A", "K", "Value"},  // values keep their case
                      ReadCase{kTrailCase.c_str(), kA.c_str(), "k", "upper"},
                      ReadCase{kTrailCase.c_str(), kDi.c_str(), "k", "lower"}));

// The search settles on the first section whose name matches and does not carry on into a later
// one. Names are compared without regard to letter case, so [A] after [a] is a duplicate and its
// keys stay hidden.
INSTANTIATE_TEST_SUITE_P(
    FirstWins, IniReadTest,
    ::testing::Values(ReadCase{"[a]\nk=1\nk=2\n", "a", "k", "1"},
                      ReadCase{"[a]\nk=1\nK=2\n", "a", "k", "1"},
                      ReadCase{"[a]\nk=1\n[A]\nk=2\n", "a", "k", "1"},
                      // a key that only the second section of a name holds is not found
                      ReadCase{"[a]\nk=1\n[a]\nj=2\n", "a", "j", std::nullopt}));

// Blanks are dropped around keys and values and inside the brackets of the file, but not from the
// name the caller passes. Asking for " a " therefore cannot match "[ a ]", whose name is read as
// "a". WriteString refuses names with blanks at their ends for the same reason.
INSTANTIATE_TEST_SUITE_P(
    Blanks, IniReadTest,
    ::testing::Values(ReadCase{"[a]\n  k  =  v w  \n", "a", "k", "v w"},
                      ReadCase{"[a]\n\tk\t=\tv\t\n", "a", "k", "v"},
                      ReadCase{"[a]\nk=v\x1A\n", "a", "k", "v"},  // Ctrl-Z counts as a blank
                      ReadCase{"  [a]  \nk=v\n", "a", "k", "v"},
                      ReadCase{"[a] trailing words\nk=v\n", "a", "k", "v"},
                      ReadCase{"[ a ]\nk=v\n", "a", "k", "v"},  // blanks in the brackets dropped
                      ReadCase{"[ a ]\nk=v\n", " a ", "k", std::nullopt},
                      ReadCase{"[\t2 \x1A]\nk=v\n", "2", "k", "v"},
                      ReadCase{"[a]\n\n\n   \nk=v\n", "a", "k", "v"}));

// Outer blanks go first, then one pair of equal quotes if the value both starts and ends with
// them. Blanks inside the quotes survive, which is how a value can begin or end with one. A single
// quote character is not a pair, because the same character would have to serve as both ends.
INSTANTIATE_TEST_SUITE_P(
    Quotes, IniReadTest,
    ::testing::Values(
        ReadCase{"[a]\nk=\"x y\"\n", "a", "k", "x y"}, ReadCase{"[a]\nk='x'\n", "a", "k", "x"},
        ReadCase{"[a]\nk=\" x \"\n", "a", "k", " x "}, ReadCase{"[a]\nk=\"\"\n", "a", "k", ""},
        ReadCase{"[a]\nk=\"\"x\"\"\n", "a", "k", "\"x\""},  // one pair only
        ReadCase{"[a]\nk=\"x'\n", "a", "k", "\"x'"},        // not matching
        ReadCase{"[a]\nk=\"\n", "a", "k", "\""},            // a lone quote
        ReadCase{"[a]\nk=\"x\n", "a", "k", "\"x"}, ReadCase{"[a]\nk=x\"\n", "a", "k", "x\""}));

INSTANTIATE_TEST_SUITE_P(
    DoubleByte, IniReadTest,
    ::testing::Values(ReadCase{kJapaneseValue.c_str(), "1", "time", kTime},
                      ReadCase{kJapaneseValue.c_str(), "1", "src", "C:\\" + kSo + "\\"},
                      // a "]" that is a second byte neither ends nor makes a header
                      ReadCase{kTrailBracket.c_str(), kZo.c_str(), "k", "zo"},
                      ReadCase{kTrailOpen.c_str(), kCutAtSecondByte.c_str(), "k", std::nullopt},
                      // a "[" that is a second byte does not begin one
                      ReadCase{kTrailDash.c_str(), "a", kDash.c_str(), "v"}));

TEST(IniRead, IntegersAreDecimalWholeNumbers) {
    struct {
        const char* value;
        // Anything that is not an optional single sign followed by decimal digits, or that lies
        // outside the 32-bit range, gives the fallback: 2147483647 is accepted and 2147483648 is
        // not. The smallest value is spelled as a subtraction because the literal 2147483648 does
        // not fit a 32-bit int before the minus is applied.
        std::int32_t expected;  // with fallback 7
    } rows[] = {
        {"0", 0},
        {"1", 1},
        {"2", 2},
        {"-1", -1},
        {"+3", 3},
        {"007", 7},
        {" 12 ", 12},
        {"yes", 7},
        {"1x", 7},
        {"0x10", 7},
        {"$10", 7},
        {"", 7},
        {"-", 7},
        {"+-1", 7},
        {"1 2", 7},
        {"2147483647", 2147483647},
        {"2147483648", 7},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", 7},
        {"1.0", 7},
    };
    for (const auto& row : rows) {
        IniFile ini(std::string("[a]\nk=") + row.value + "\n");
        EXPECT_EQ(ini.ReadInteger("a", "k", 7), row.expected) << "value \"" << row.value << "\"";
    }
    // A key that is absent altogether takes the fallback in the same way as a malformed one.
    EXPECT_EQ(IniFile("[a]\n").ReadInteger("a", "k", 7), 7);
}

// A header counts as a section even with nothing below it. The job reader depends on this, since a
// bare "[1]" is still an entry there.
TEST(IniRead, SectionExistsWithoutKeys) {
    IniFile ini("[1]\n[2]\nk=v\n");
    EXPECT_TRUE(ini.SectionExists("1"));
    EXPECT_TRUE(ini.SectionExists("2"));
    EXPECT_FALSE(ini.SectionExists("3"));
    EXPECT_FALSE(ini.SectionExists(""));
}

TEST(IniRead, ReadStringFallsBackOnlyWhenMissing) {
    IniFile ini("[a]\nempty=\n");
    EXPECT_EQ(ini.ReadString("a", "empty", "fallback"), "");
    EXPECT_EQ(ini.ReadString("a", "missing", "fallback"), "fallback");
}

TEST(IniRead, BinaryGarbageDoesNotCrash) {
    std::string bytes;
    // The fixed seed yields the same bytes on each run, so a failure can be repeated. Unsigned
    // multiplication wraps by definition, and the byte is taken from bits 16 to 23 because the low
    // bits of such a generator repeat after short periods.
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    bytes += std::string("\0[\0]\0=\0", 8);
    IniFile ini(bytes);
    EXPECT_FALSE(ini.SectionExists("1"));
    EXPECT_EQ(ini.Text(), bytes);  // nothing lost either
}

// ---- Writing rules ----

struct WriteCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    // The whole expected text, not just the changed line, so that a stray change elsewhere fails
    // the case too.
    std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyItsOwnLine) {
    const WriteCase& c = GetParam();
    // The expected text is converted to the platform's line ends only if the text before has no LF
    // to copy, as with "" or "; only a note". Texts with CR alone take that path as well, but
    // their expected text contains no LF.
    IniFile ini(c.before);
    ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
    // A text without a line break yet takes the platform's own.
    EXPECT_EQ(ini.Text(),
              c.before.find('\n') == std::string::npos ? NewFileLines(c.after) : c.after);
    EXPECT_EQ(ini.Read(c.section, c.key), c.value);
}

// A replaced line is written anew without its blanks but with the key as the file spelled it: "  K
// = old  " becomes "K=new". A new key goes after the last line of its section that is not blank,
// so the gap before the next header stays. If the final line has no end, one is supplied before
// anything is appended. Added lines use the line end the text already has. Values that reading
// would trim or unquote are wrapped in double quotes, and a lone quote is left bare because
// reading does not strip it.
INSTANTIATE_TEST_SUITE_P(
    Rewrite, IniWriteTest,
    ::testing::Values(
        WriteCase{"NewFile", "", "a", "k", "v", "[a]\nk=v\n"},
        WriteCase{"ReplaceKeepsOtherLines", "; note\n[A]\n  K = old  \nother line\n\n[b]\nk=b\n",
                  "a", "k", "new", "; note\n[A]\nK=new\nother line\n\n[b]\nk=b\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[a]\nk=1\nk=2\n[a]\nk=3\n", "a", "k", "9",
                  "[a]\nk=9\nk=2\n[a]\nk=3\n"},
        WriteCase{"AddKeyBeforeBlankLines", "[a]\nx=1\n\n\n[b]\ny=2\n", "a", "k", "v",
                  "[a]\nx=1\nk=v\n\n\n[b]\ny=2\n"},
        WriteCase{"AddKeyToEmptySection", "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
        WriteCase{"AddKeyToLastSectionWithoutLineEnd", "[a]\nx=1", "a", "k", "v",
                  "[a]\nx=1\nk=v\n"},
        WriteCase{"AddSectionAtEnd", "top=1\n[a]\nx=1\n", "b", "k", "v",
                  "top=1\n[a]\nx=1\n[b]\nk=v\n"},
        WriteCase{"AddSectionAfterMissingLineEnd", "[a]\nx=1", "b", "k", "v",
                  "[a]\nx=1\n[b]\nk=v\n"},
        WriteCase{"AddSectionAfterPreambleOnly", "; only a note", "b", "k", "v",
                  "; only a note\n[b]\nk=v\n"},
        WriteCase{"KeepsCrLf", "[a]\r\nx=1\r\n", "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n"},
        WriteCase{"KeepsCr", "[a]\rx=1\r", "a", "k", "v", "[a]\rx=1\rk=v\r"},
        WriteCase{"AddSectionAfterCr", "[a]\rx=1\r", "b", "k", "v", "[a]\rx=1\r[b]\rk=v\r"},
        WriteCase{"ReplaceKeepsCr", "[a]\rk=1\rz=2", "a", "k", "22", "[a]\rk=22\rz=2"},
        WriteCase{"ReplaceKeepsLineEnd", "[a]\r\nk=1\r\n", "a", "k", "22", "[a]\r\nk=22\r\n"},
        WriteCase{"QuotesBlanksAtTheEnds", "", "a", "k", " x ", "[a]\nk=\" x \"\n"},
        WriteCase{"QuotesAQuotedValue", "", "a", "k", "'x'", "[a]\nk=\"'x'\"\n"},
        WriteCase{"LoneQuoteAsIs", "", "a", "k", "\"", "[a]\nk=\"\n"},
        WriteCase{"EmptyValue", "[a]\nk=old\n", "a", "k", "", "[a]\nk=\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, EveryValueReadsBackAsWritten) {
    // Many of these would come back changed if written bare: blanks and \x1A would be trimmed and
    // a matching pair of quotes stripped. Others, such as ";c", "[x]" and "x=y", must not be
    // mistaken for syntax inside a value.
    const std::string values[] = {
        "",
        " ",
        "  ",
        "\t",
        "a b",
        "x=y",
        "  lead",
        "trail  ",
        "\"",
        "\"\"",
        "\"x\"",
        "'x'",
        "'x\"",
        "\"x",
        ";c",
        "[x]",
        "C:\\" + kSo + "\\",
        kTime,
        "\x1A",
        "$~*;~*;*~;*.~*;*.tmp;*.$$$",
    };
    for (const std::string& v : values) {
        IniFile ini;
        ASSERT_TRUE(ini.WriteString("s", "k", v));
        // The text is parsed again by a new object, so quoting on the way out has to be undone
        // exactly on the way in.
        EXPECT_EQ(IniFile(ini.Text()).Read("s", "k"), v) << "written as: " << ini.Text();
    }
}

// Each of these names would read back as something else. "k=x" splits at its first "=" into the
// key "k", "[k" starts a line like a header, "a]" closes the header after "a", and a line break
// would split the line in two.
TEST(IniWrite, RefusesWhatCannotStandOnOneLine) {
    // The last two rows: a lead byte at the end would take the header's "]" as its second byte.
    struct {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {
        {"a", "k", "two\nlines"}, {"a", "k", "cr\r"}, {"a", "k\n", "v"},   {"a\n", "k", "v"},
        {"a", "", "v"},           {"a", "k=x", "v"},  {"a", "[k", "v"},    {"a]", "k", "v"},
        {"", "k", "v"},           {"a", " k", "v"},   {"a\x83", "k", "v"}, {"\x83", "k", "v"},
        {" a", "k", "v"},         {"a\t", "k", "v"},  // blanks in brackets are not read
    };
    for (const auto& row : rows) {
        IniFile ini("[a]\nk=old\n");
        EXPECT_FALSE(ini.WriteString(row.section, row.key, row.value))
            << row.section << " / " << row.key << " / " << row.value;
        // A refusal leaves the text as it was, so the object can still be used or saved
        // afterwards.
        EXPECT_EQ(ini.Text(), "[a]\nk=old\n");
    }
    IniFile ini("[a]\nk=old\n");
    EXPECT_FALSE(ini.WriteString("a", "k", std::string("x\0y", 3)));  // it would read back as x
    EXPECT_EQ(ini.Text(), "[a]\nk=old\n");
}

// ---- Encodings ----

TEST(IniEncoding, TheFileKeepsItsEncodingAndEveryByte) {
    const std::string ja = Utf8ToAnsi("バックアップ");
    struct {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        // An empty string marks the one row that is checked by the separate branch in the loop.
        std::string afterWrite;  // the bytes after dst=バックアップ is written into section 1
    } rows[] = {
        {"code page 932", "[1]\r\ntime=" + kTime + "\r\n", TextEncoding::kCp932,
         "[1]\r\ntime=" + kTime + "\r\ndst=" + ja + "\r\n"},
        {"ASCII only", "[1]\nsrc=/a\n", TextEncoding::kCp932, "[1]\nsrc=/a\ndst=" + ja + "\n"},
        {"UTF-8", "[1]\ntime=24時間以内\n", TextEncoding::kUtf8,
         "[1]\ntime=24時間以内\ndst=バックアップ\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[1]\ntime=24時間以内\n", TextEncoding::kUtf8Bom,
         "\xEF\xBB\xBF[1]\ntime=24時間以内\ndst=バックアップ\n"},
        {"UTF-16LE", Utf16LeFile(u"[1]\r\ntime=24時間以内\r\n"), TextEncoding::kUtf16Le,
         Utf16LeFile(u"[1]\r\ntime=24時間以内\r\ndst=バックアップ\r\n")},
        {"UTF-8 that is no longer UTF-8 gets its mark", "[1]\ntime=24時間以内\n",
         TextEncoding::kUtf8, ""},
    };
    for (auto& row : rows) {
        IniFile ini(row.bytes);
        // Plain ASCII is reported as code page 932, so the Japanese value written into that row is
        // stored in code page 932 bytes.
        EXPECT_EQ(ini.Encoding(), row.encoding) << row.what;
        EXPECT_EQ(Escaped(ini.Text()), Escaped(row.bytes)) << row.what;
        if (row.afterWrite.empty()) {
            // A raw byte of a native name has no UTF-8 form: without the mark the file would
            // read as code page 932 next time.
            ASSERT_TRUE(ini.WriteString("1", "dst", platform::NativeToAnsi("bad\xFF")));
            EXPECT_EQ(Escaped(ini.Text()),
                      Escaped("\xEF\xBB\xBF[1]\ntime=24時間以内\ndst=bad\xFF\n"));
            EXPECT_EQ(IniFile(ini.Text()).Read("1", "dst"), platform::NativeToAnsi("bad\xFF"));
            continue;
        }
        ASSERT_TRUE(ini.WriteString("1", "dst", ja)) << row.what;
        EXPECT_EQ(Escaped(ini.Text()), Escaped(row.afterWrite)) << row.what;
        IniFile back(ini.Text());
        // The encoding is detected afresh from the new bytes, so the write must not tip the file
        // into another one.
        EXPECT_EQ(back.Encoding(), row.encoding) << row.what;
        EXPECT_EQ(back.Read("1", "dst"), ja) << row.what;
    }
}

TEST(IniEncoding, CodePage932ThatAWriteWouldTurnIntoUtf16StaysCodePage932) {
    // FF FE and an odd number of bytes after it is code page 932; a write that makes the number
    // even must not make the file read as UTF-16.
    IniFile ini(std::string("\xFF\xFE;x\n[1]\nsrc=abc\n"));
    ASSERT_EQ(ini.Encoding(), TextEncoding::kCp932);
    ASSERT_EQ(ini.Read("1", "src"), "abc");
    ASSERT_TRUE(ini.WriteString("1", "dst", "bb"));
    IniFile back(ini.Text());
    EXPECT_EQ(back.Encoding(), TextEncoding::kCp932);
    EXPECT_EQ(back.Read("1", "dst"), "bb");
    EXPECT_EQ(back.Read("1", "src"), "abc");
}

TEST(IniEncoding, CodePage932ThatWouldPassForUtf8StaysCodePage932) {
    // ﾃｩ (half-width katakana C3 A9) are also the UTF-8 bytes of é.
    IniFile ini;
    ASSERT_TRUE(ini.WriteString("1", "src", "/\xC3\xA9"));
    // The added first line is a comment whose bytes cannot be UTF-8: it starts its Japanese text
    // with 83, a continuation byte with no lead byte before it. That settles the detection for the
    // whole file, where C3 A9 alone would read as é.
    const std::string text = ini.Text();
    EXPECT_EQ(Escaped(text),
              Escaped(NewFileLines("; " + Utf8ToAnsi("シフトJIS") + "\n[1]\nsrc=/\xC3\xA9\n")));
    IniFile back(text);
    EXPECT_EQ(back.Encoding(), TextEncoding::kCp932);
    EXPECT_EQ(back.Read("1", "src"), "/\xC3\xA9");
    // Reading such a file does not add the comment line a second time.
    EXPECT_EQ(back.Text(), text);
}

TEST(IniWrite, SectionNameEndingInABracketSecondByteReadsBack) {
    // ゾ ends in the byte "]" but is a whole character: the header closes after it.
    for (const std::string& name : {kZo, "x" + kZo, kZo + kZo}) {
        IniFile ini;
        // Two of these characters in a row give the header 5B 83 5D 83 5D 5D, where just the final
        // 5D closes it. A name ending in a lead byte without its partner is refused instead.
        ASSERT_TRUE(ini.WriteString(name, "k", "v")) << name;
        EXPECT_EQ(IniFile(ini.Text()).Read(name, "k"), "v") << ini.Text();
    }
}

TEST(IniWrite, NewSectionsCanBeFoundAgain) {
    IniFile ini;
    for (int i = 1; i <= 50; ++i) ASSERT_TRUE(ini.WriteInteger(std::to_string(i), "n", i));
    // Section 7 already exists and must be changed in place. Were a second [7] appended at the
    // end, reading would take the first one and return 7 instead of 700.
    ASSERT_TRUE(ini.WriteInteger("7", "n", 700));
    IniFile reread(ini.Text());
    EXPECT_EQ(reread.ReadInteger("7", "n", 0), 700);
    EXPECT_EQ(reread.ReadInteger("50", "n", 0), 50);
}

// ---- Files ----

TEST(IniFileOnDisk, LoadTellsMissingFromUnreadable) {
    TempDir dir;
    // Starts with content so that the checks below can see a failed load discard it, rather than
    // leave an old job in memory.
    IniFile ini("[a]\nk=v\n");
    std::error_code ec;
    EXPECT_EQ(ini.Load(dir / "none.ini", &ec), IniFile::LoadStatus::kMissing);
    EXPECT_TRUE(ec);
    EXPECT_FALSE(ini.SectionExists("a"));
    // A missing folder along the path counts as a missing file too. The error argument may be left
    // out.
    EXPECT_EQ(ini.Load(dir / "none/deeper.ini"), IniFile::LoadStatus::kMissing);
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(ini.Load(dir / "folder", &ec), IniFile::LoadStatus::kFailed);
    EXPECT_EQ(ini.Text(), "");
}

TEST(IniFileOnDisk, LoadRefusesWhatIsNoJobOrSettingsFile) {
    TempDir dir;
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir / "fifo.molk").c_str(), 0600), 0);  // no writer: a read would block
#endif
    const std::string big = dir / "big.molk", limit = dir / "limit.molk";
    WriteBytes(big, "[1]\nsrc=/a\n");
    fs::resize_file(big, kMaxIniFileSize + 1);
    // Growing a file this way fills it with NULs, so the header at its start remains readable. The
    // limit itself is accepted and one byte more is refused.
    WriteBytes(limit, "[1]\nsrc=/a\n");
    fs::resize_file(limit, kMaxIniFileSize);
    fs::create_directory(dir.path() / "folder.molk");
    struct Row {
        std::string path;
        IniFile::LoadStatus status;
        std::error_code error;
    };
    const Row rows[] = {
#ifdef _WIN32
        // Windows has no FIFOs; its devices are names of every folder.
        {"NUL", IniFile::LoadStatus::kFailed, MakeErrorCode(IniFileError::kNotARegularFile)},
        {dir / "NUL", IniFile::LoadStatus::kFailed, MakeErrorCode(IniFileError::kNotARegularFile)},
#else
        {dir / "fifo.molk", IniFile::LoadStatus::kFailed,
         MakeErrorCode(IniFileError::kNotARegularFile)},
        {"/dev/zero", IniFile::LoadStatus::kFailed, MakeErrorCode(IniFileError::kNotARegularFile)},
        {"/dev/null", IniFile::LoadStatus::kFailed, MakeErrorCode(IniFileError::kNotARegularFile)},
#endif
        {big, IniFile::LoadStatus::kFailed, MakeErrorCode(IniFileError::kTooLarge)},
        {dir / "folder.molk", IniFile::LoadStatus::kFailed,
         std::make_error_code(std::errc::is_a_directory)},
        {limit, IniFile::LoadStatus::kRead, {}},
    };
    for (const auto& row : rows) {
        // Holds a section 1 of its own beforehand. For the refused paths, its absence afterwards
        // shows that the old text was dropped.
        IniFile ini("[1]\nsrc=/old\n");
        std::error_code ec;
        EXPECT_EQ(ini.Load(row.path, &ec), row.status) << row.path;
        EXPECT_EQ(ec, row.error) << row.path << ": " << ec.message();
        EXPECT_EQ(ini.SectionExists("1"), row.status == IniFile::LoadStatus::kRead) << row.path;
    }
    EXPECT_EQ(MakeErrorCode(IniFileError::kNotARegularFile).message(), "not a regular file");
    EXPECT_EQ(MakeErrorCode(IniFileError::kTooLarge).message(), "larger than 16 MiB");
}

// What Save flushes, in order: the path of each descriptor and the target's content at that time.
struct SyncLog {
    std::string target;
    std::vector<std::pair<std::string, std::string>> calls;
    int failAt = -1;  // the call that fails with EIO, or -1
    int failErrno = EIO;
};
// The flush hook is a plain function pointer with no room for context, so it reaches the current
// fixture's log through this global.
SyncLog* syncLog = nullptr;

// Stands in for the real flush. Reading the target at the moment of the call shows whether the
// rename has happened yet: old content means before it, new content after it.
std::error_code RecordSync(const std::string& nativePath) {
    syncLog->calls.emplace_back(nativePath, ReadBytes(syncLog->target));
    // The call was just appended, so the size less one is its index from zero: failAt = 0 fails
    // the first flush, and -1 matches no call.
    if (static_cast<int>(syncLog->calls.size()) - 1 == syncLog->failAt)
        return std::error_code(syncLog->failErrno, std::generic_category());
    return {};
}

class IniSaveSync : public ::testing::Test {
  protected:
    void SetUp() override {
        log.target = dir / "job.molk";
        WriteBytes(log.target, "[1]\nsrc=/old\n");
        // The global is set before the hook is installed, and TearDown removes the hook before
        // clearing the global, so the hook does not run with a null log.
        syncLog = &log;
        platform::SetFileSyncForTesting(&RecordSync);
    }
    void TearDown() override {
        platform::SetFileSyncForTesting(nullptr);
        syncLog = nullptr;
    }
    TempDir dir;
    SyncLog log;
    IniFile ini{"[1]\nsrc=/new\n"};
};

TEST_F(IniSaveSync, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    ASSERT_TRUE(ini.Save(log.target));
    const std::string folder = testing::ToNative(dir.path());
#ifdef _WIN32
    // Windows flushes no folder: the rename itself is write-through.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first.substr(0, folder.size() + 7), folder + "\\.molk-");
    EXPECT_EQ(log.calls[0].second, "[1]\nsrc=/old\n");  // not yet renamed
    EXPECT_EQ(ReadBytes(log.target), "[1]\nsrc=/new\n");
#else
    // The data has to be on the disk before the rename makes it visible, or a crash could leave a
    // file with its name but not its content. The folder is flushed last so that the rename itself
    // lasts.
    ASSERT_EQ(log.calls.size(), 2u);
    // The compared prefix is the folder plus the 7 characters "/.molk-"; the rest of the temporary
    // name is left open. The temporary file sits in the target's own folder, which keeps the
    // rename within one file system.
    EXPECT_EQ(log.calls[0].first.substr(0, folder.size() + 7), folder + "/.molk-");
    EXPECT_EQ(log.calls[0].second, "[1]\nsrc=/old\n");  // not yet renamed
    EXPECT_EQ(log.calls[1].first, folder);
    EXPECT_EQ(log.calls[1].second, "[1]\nsrc=/new\n");
#endif
}

TEST_F(IniSaveSync, AFailedFlushOfTheFileKeepsTheOldFile) {
    // Fails the flush of the temporary file. The rename must then not take place, and the
    // temporary file must be removed again.
    log.failAt = 0;
    std::error_code ec;
    EXPECT_FALSE(ini.Save(log.target, &ec));
    EXPECT_EQ(ec, std::errc::io_error);
    EXPECT_EQ(ReadBytes(log.target), "[1]\nsrc=/old\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"job.molk"});
}

TEST_F(IniSaveSync, AFailedFlushOfTheFolderIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows flushes no folder: the rename is written through instead";
#endif
    // Fails the second flush, when the rename is already done. Save reports an error although the
    // new content is in place, so a false result does not promise that the old file is still
    // there.
    log.failAt = 1;
    std::error_code ec;
    EXPECT_FALSE(ini.Save(log.target, &ec));
    EXPECT_EQ(ec, std::errc::io_error);
    EXPECT_EQ(ReadBytes(log.target), "[1]\nsrc=/new\n");  // in place, but maybe not on the disk
    // A file system that cannot flush a folder at all is no failure.
    log.calls.clear();
    // The log was cleared, so the folder is again call number 1 and still meets failAt. EINVAL is
    // what fsync reports for an object that cannot be flushed.
    log.failErrno = EINVAL;
    EXPECT_TRUE(ini.Save(log.target));
}

TEST(IniFileOnDisk, UnchangedSaveKeepsEveryByte) {
    TempDir dir;
    // Mixes CR LF with LF, blanks around a quoted value, a line without "=" and a last line
    // without an end. A save that rebuilt the text from parsed keys would lose some of these.
    const std::string bytes =
        "; note\r\n[a]\r\n  k = \"v\"  \r\n\r\nodd line\n[b]\nx=" + kTime + "\ny=1";
    WriteBytes(dir / "in.ini", bytes);
    IniFile ini;
    ASSERT_EQ(ini.Load(dir / "in.ini"), IniFile::LoadStatus::kRead);
    EXPECT_EQ(ini.Read("a", "k"), "v");
    ASSERT_TRUE(ini.Save(dir / "out.ini"));
    EXPECT_EQ(ReadBytes(dir / "out.ini"), bytes);
}

TEST(IniFileOnDisk, SaveReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "molk.ini";
    WriteBytes(path, "[default]\ndst=old\nmine=kept\n");
#ifdef _WIN32
    // Windows keeps no permission bits, only the read-only attribute, which the new file keeps.
    fs::permissions(testing::FromNative(path), fs::perms::all, fs::perm_options::remove);
#else
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
#endif
    IniFile ini;
    ASSERT_EQ(ini.Load(path), IniFile::LoadStatus::kRead);
    ASSERT_TRUE(ini.WriteString("default", "dst", "new"));
    ASSERT_TRUE(ini.WriteString("default", "ignore", "*.tmp"));
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(ReadBytes(path), "[default]\ndst=new\nmine=kept\nignore=*.tmp\n");
    // The listing must hold the target alone, which shows that the temporary file was renamed and
    // not copied.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"molk.ini"});
#ifdef _WIN32
    const fs::path p = testing::FromNative(path);
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);  // so that it can be removed
#else
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

#ifndef _WIN32
// The temporary file as the flush before the rename sees it: mode, owner and group.
struct stat tempSeen {};
// Ignores the later flush of the folder, whose path lacks the prefix, so that tempSeen keeps what
// was seen of the temporary file.
std::error_code StatTemporary(const std::string& nativePath) {
    if (nativePath.find("/.molk-") != std::string::npos) ::stat(nativePath.c_str(), &tempSeen);
    return {};
}
#endif

TEST(IniFileOnDisk, TheNewFileIsTheOldOwnersWithItsModeFromTheStart) {
#ifdef _WIN32
    GTEST_SKIP() << "owners and permission bits are POSIX ones";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const std::string path = dir / "job.molk";
    WriteBytes(path, "[1]\nsrc=/old\n");
    // Another user's job, readable by its group only.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65533), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    tempSeen = {};
    platform::SetFileSyncForTesting(&StatTemporary);
    // The result is stored first because ASSERT_TRUE leaves the test at once on failure, and the
    // hook would then stay installed for the tests after it.
    const bool saved = IniFile("[1]\nsrc=/new\n").Save(path);
    platform::SetFileSyncForTesting(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(tempSeen.st_mode & 07777, 0640u);  // never 0644 while it was written
    // The owner is already right while the file still has its temporary name, so the rename never
    // exposes the job under the wrong user.
    EXPECT_EQ(tempSeen.st_uid, 65534u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65533u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), "[1]\nsrc=/new\n");
#endif
}

TEST(IniFileOnDisk, FailedSaveReportsAndKeepsTheFolderClean) {
    TempDir dir;
    IniFile ini("[a]\nk=v\n");
    std::error_code ec;
    EXPECT_FALSE(ini.Save(dir / "missing-folder/x.ini", &ec));
    EXPECT_TRUE(ec);
    fs::create_directory(dir.path() / "taken");
    WriteBytes(dir / "taken/inside", "keep");
    // The target is a folder with something in it, so the file cannot be moved over it. Both the
    // folder's content and the cleanliness of its parent are checked afterwards.
    EXPECT_FALSE(ini.Save(dir / "taken", &ec));
    EXPECT_EQ(ReadBytes(dir / "taken/inside"), "keep");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken"});
    EXPECT_FALSE(ini.Save("", &ec));
}

TEST(IniFileOnDisk, SaveThroughALinkReplacesItsTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links to files need a privilege on Windows that a user lacks";
#endif
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    WriteBytes(dir / "real/molk.ini", "[a]\nk=1\n");
    // The link's target is relative and so resolves against the link's own folder. Renaming over
    // the link itself would put a plain file in its place and leave real/molk.ini with the old
    // value.
    fs::create_symlink("real/molk.ini", dir.path() / "link.ini");
    IniFile ini;
    ASSERT_EQ(ini.Load(dir / "link.ini"), IniFile::LoadStatus::kRead);
    ASSERT_TRUE(ini.WriteString("a", "k", "2"));
    ASSERT_TRUE(ini.Save(dir / "link.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(ReadBytes(dir / "real/molk.ini"), "[a]\nk=2\n");
}

TEST(IniFileOnDisk, JapaneseFileName) {
    TempDir dir;
    const std::string native = dir / "設定.ini";
    IniFile ini("[a]\nk=v\n");
    // Save and Load take paths as engine text, while the test's own byte helpers take native ones,
    // so the same name is passed in two forms.
    ASSERT_TRUE(ini.Save(platform::NativeToAnsi(native)));
    EXPECT_EQ(ReadBytes(native), "[a]\nk=v\n");
    IniFile back;
    EXPECT_EQ(back.Load(platform::NativeToAnsi(native)), IniFile::LoadStatus::kRead);
    EXPECT_EQ(back.Read("a", "k"), "v");
}

TEST(IniFileOnDisk, Utf8WithMarkIsReadAndSavedAsUtf8) {
    TempDir dir;
    WriteBytes(dir / "u.ini", "\xEF\xBB\xBF[1]\ntime=24時間以内\n");
    IniFile ini;
    ASSERT_EQ(ini.Load(dir / "u.ini"), IniFile::LoadStatus::kRead);
    EXPECT_EQ(ini.Read("1", "time"), kTime);
    ASSERT_TRUE(ini.WriteString("1", "dst", Utf8ToAnsi("バックアップ")));
    ASSERT_TRUE(ini.Save(dir / "u.ini"));
    EXPECT_EQ(ReadBytes(dir / "u.ini"), "\xEF\xBB\xBF[1]\ntime=24時間以内\ndst=バックアップ\n");
}

}  // namespace
}  // namespace molk
