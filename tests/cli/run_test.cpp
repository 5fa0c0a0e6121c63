// molk-cli run, run as the real binary on small trees: the formats, the stderr lines, exit codes,
// and, under a pseudo-terminal, the disk-change question, the progress line and stop signals.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/path.h"
#include "platform/text.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::SmallTmpfs;
using testing::TempTree;
using V = std::vector<std::string>;

// The fraction is not zero, so a record that kept only whole seconds would differ from kWhenText
// and fail the comparisons below.
const platform::FILETIME kWhen = platform::FileTimeFromUnix(1700000000, 123456700);
// FILETIME is a plain integer here, so its decimal text is what the tsv and json records are
// compared with. It must stay below kWhen: globals of one source file are initialised in the order
// they are defined.
const std::string kWhenText = std::to_string(kWhen);

// A name no plain text holds, as native text and as the JSON output writes it: on Linux a byte
// that is not UTF-8 (it travels as the lone surrogate of that byte), on Windows, whose names are
// UTF-16, a character beyond code page 932.
#ifdef _WIN32
const std::string kOddName = "caf\xC3\xA9.txt";
// The same bytes as kOddName: a valid UTF-8 character is expected in the JSON unescaped.
const std::string kOddJson = "caf\xC3\xA9.txt";
#else
// The hex escape ends at the n, which is no hex digit. A letter from a to f right after it would
// be read as part of the escape and change the name.
const std::string kOddName = "bad\xFFname.txt";
// The surrogate is 0xDC00 plus the byte: 0xDC00 + 0xFF = 0xDCFF, written as the six characters of
// a JSON escape.
const std::string kOddJson = "bad\\udcffname.txt";
#endif

// Takes its vector by value, so an expected list can be written in place in any order and sorted
// by the same byte order as SortedLines.
V Sorted(V v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A path as tsv and json write it: a "\\" doubled (Windows paths). Reason lines and the table
// show paths as they are.
std::string Escaped(const std::string& path) {
    // Doubles backslashes and nothing else: C:\a becomes C:\\a, and a path without one comes back
    // unchanged. A test path with a tab or a line break in it would need more than this.
    std::string out;
    for (char c : path) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The line breaks are dropped but a carriage return would stay. Empty text gives no lines, an
// empty line in the middle counts as one, and a last line without a break is kept, so the size can
// be compared with a number of records.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// For tests that check which records come, not their order: the order in which a file system lists
// a folder is not fixed.
std::vector<std::string> SortedLines(const std::string& text) {
    auto lines = Lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The tree most of the tests start from: 5 and 2 bytes in src, 1 byte in src/sub, all with the
// time kWhen. Googletest makes a new fixture object for each test, so files that one test adds or
// copies are not seen by the next. The names and sizes are written out in the expected records;
// changing them here means changing those too.
class CliRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a tree
        // that could not be made.
        ASSERT_TRUE(t.ok());
        t.WriteFile("src/a.txt", "12345", kWhen);
        t.WriteFile("src/sub/b.doc", "1", kWhen);
        t.WriteFile("src/" + kOddName, "xy", kWhen);
    }
    TempTree t;
};

// The fields are code, status, name, folder, size, time and a closing f. Without a destination the
// code is 0 and the status is empty, hence the two tabs in a row. The folder is the file's own
// one, so b.doc shows src/sub.
TEST_F(CliRun, TsvIsTheDefaultWithoutATerminal) {
    CliResult r = RunMolkCli({"run", "--src", t.Path("src")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string src = Escaped(t.Folder("src"));
    EXPECT_EQ(SortedLines(r.out),
              Sorted(V{"0\t\ta.txt\t" + src + "\t5\t" + kWhenText + "\tf",
                       "0\t\tb.doc\t" + Escaped(t.Folder("src/sub")) + "\t1\t" + kWhenText + "\tf",
                       "0\t\t" + kOddName + "\t" + src + "\t2\t" + kWhenText + "\tf"}));
    // Compared whole, so an extra line on stderr, such as a warning or a progress line, fails the
    // test too.
    EXPECT_EQ(r.err, "summary: 3 個のファイルが見つかりました。\n");
}

TEST_F(CliRun, TsvWithADestinationCarriesTheStatus) {
    CliResult r = RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst"), "--select",
                              "*.txt", "--format", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string src = Escaped(t.Folder("src"));
    EXPECT_EQ(
        SortedLines(r.out),
        Sorted(V{"2\t新しいファイル\ta.txt\t" + src + "\t5\t" + kWhenText + "\tf",
                 "2\t新しいファイル\t" + kOddName + "\t" + src + "\t2\t" + kWhenText + "\tf"}));
    // Read back under the raw name: the byte that is not UTF-8 has to survive the copy, not only
    // the printing.
    EXPECT_EQ(t.Read("dst/" + kOddName), "xy");
    EXPECT_EQ(r.err, "summary: 2 個のファイルをコピーしました。\n");
}

TEST_F(CliRun, JsonGivesOneObjectALineAndTheSummaryLast) {
    CliResult r = RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst"), "--format",
                              "json", "--ignore", "*.doc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    // Two records and the summary. This has to be an ASSERT: back() and end() - 1 below are
    // undefined on an empty vector.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // b.doc is ignored, so found and copied are 2 and bytes is 5 + 2 = 7.
    EXPECT_EQ(lines.back(),
              "{\"summary\":\"2 個のファイルをコピーしました。\",\"error\":\"\",\"found\":2,"
              "\"copied\":2,\"errors\":0,\"failed\":0,\"upToDate\":0,\"bytes\":7,"
              "\"errorTexts\":[]}");
    // The summary is left out of the sort, so it is its place in the output that is checked. The
    // two records share their text up to the name, where a.txt sorts before kOddName.
    std::sort(lines.begin(), lines.end() - 1);
    const std::string src = Escaped(t.Folder("src"));
    EXPECT_EQ(lines[0],
              "{\"code\":2,\"status\":\"新しいファイル\",\"name\":\"a.txt\",\"folder\":\"" + src +
                  "\",\"size\":5,\"lastWrite\":" + kWhenText + ",\"isFolder\":false}");
    EXPECT_EQ(lines[1], "{\"code\":2,\"status\":\"新しいファイル\",\"name\":\"" + kOddJson +
                            "\","
                            "\"folder\":\"" +
                            src + "\",\"size\":2,\"lastWrite\":" + kWhenText +
                            ",\"isFolder\":false}");
}

TEST_F(CliRun, JsonEscapesQuotesBackslashesAndControls) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: quotes, backslashes and controls cannot be in its file names";
#else
    TempTree u;
    ASSERT_TRUE(u.ok());
    // The name on disk is q, a quote, b, a backslash, s, a tab and t. In the JSON the quote and
    // the backslash each get a backslash before them, and the tab becomes a backslash and a t.
    u.WriteFile("src/q\"b\\s\tt", "x", kWhen);
    CliResult r = RunMolkCli({"run", "--src", u.Path("src"), "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\":\"q\\\"b\\\\s\\tt\""), std::string::npos) << r.out;
#endif
}

TEST_F(CliRun, TableAlignsItsColumns) {
    // The name is longer than the others, so their rows must be padded for the status words to
    // line up. 3000 bytes are 2.93 KB; the 3KB expected below shows that the size is not cut down
    // to 2.
    t.WriteFile("src/sub/a-much-longer-name.txt", std::string(3000, 'x'), kWhen);
    CliResult r = RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst"), "--format",
                              "table", "--select", "*.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    // a.txt, kOddName and the long name: one row per file and no heading.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Every row ends with the status word, and the words start in one column.
    std::size_t column = std::string::npos;
    for (const std::string& line : lines) {
        // The two spaces are part of the search, so at is the end of the size column's text,
        // before the gap between the columns.
        std::size_t at = line.rfind("  新しいファイル");
        ASSERT_NE(at, std::string::npos) << line;
        // The status word must reach the end of the line, so padding after the last column would
        // fail here.
        EXPECT_EQ(at + std::string("  新しいファイル").size(), line.size());
        // Count display columns up to the word: the name may hold a raw byte (one column).
        std::string head = line.substr(0, at);
        std::size_t cols = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and add no column; 0xFF is not of
        // that form and counts as one. Each character counts as a single column, so names used in
        // this test must not hold double-width characters.
        for (std::size_t i = 0; i < head.size(); ++i)
            if ((static_cast<unsigned char>(head[i]) & 0xC0) != 0x80 ||
                static_cast<unsigned char>(head[i]) == 0xFF)
                ++cols;
        // The first row sets the column that the rows after it are held to.
        if (column == std::string::npos) column = cols;
        EXPECT_EQ(cols, column) << line;
    }
    std::string row = *std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        // rfind with position 0 can match at the very start only, so this asks whether the line
        // begins with the name. The tests below use the same form for the beginnings of records.
        return l.rfind("a-much-longer-name.txt", 0) == 0;
    });
    EXPECT_NE(row.find("  " + t.Folder("src/sub") + "  3KB  "), std::string::npos) << row;
}

TEST_F(CliRun, QuietSaysNothingUnlessTheRunHadErrors) {
    // One second older than the source, so the run wants to replace it, and read-only, so that it
    // cannot. The last row below needs both.
    t.WriteFile("dst/a.txt", "old", kWhen - platform::kFileTimeUnitsPerSecond);
    ASSERT_TRUE(t.MakeReadOnly("dst/a.txt"));
    const std::string src = t.Path("src"), dst = t.Path("dst");
    struct {
        V args;
        int exitCode;
        std::string err;  // empty: stderr stays empty
    } cases[] = {
        {{"-q", "--src", src}, 0, ""},
        {{"--quiet", "-f", "json", "--src", src}, 0, ""},
        {{"-q", "--format=table", "--src", src, "--dst", dst, "--select", "b.doc"}, 0, ""},
        // With errors, the summary and the error go to stderr as usual, the records still not.
        {{"-q", "--src", t.Path("gone") + ";" + src},
         1,
         "summary: エラーがあります。\nerror: コピー元 " + t.Path("gone") +
             " が存在しません。残りのコピー元 " + src + " は検索しませんでした。\n"},
        {{"-qf", "json", "--src", src, "--dst", dst, "--select", "a.txt"},
         1,
         "summary: 0 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。\n"},
    };
    // The rows run in turn on one tree. The row that copies b.doc does not disturb the last one,
    // which selects a.txt.
    for (const auto& c : cases) {
        V args{"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = RunMolkCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        // A quiet run without errors must leave stderr empty. With errors a part of the text is
        // looked for, because reason lines may come before the summary.
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << c.args[1];
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

#ifndef _WIN32
// Runs molk-cli as the ordinary user 65534 when the tests run as root, for whom no folder is
// unreadable; false when that cannot be done here.
bool RunAsOrdinaryUser(const V& args, CliResult& r) {
    // An ordinary user is already refused by closed folders, so the binary is run directly. When
    // the function returns false, r has not been touched and must not be checked.
    if (::geteuid() != 0) {
        r = RunMolkCli(args);
        return true;
    }
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0) return false;
    // The "--" ends setpriv's own options, so those in args go to molk-cli. Clearing the groups
    // matters because a supplementary group kept from root could still open a folder.
    V argv{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--", MOLK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    r = testing::RunProgram(setpriv, argv, {}, {});
    return true;
}
#endif

// Each source or destination error gives a line with the side, the path and the system's reason
// as it happens; the error line at the end keeps the worker's whole message.
TEST_F(CliRun, SourceAndDestinationErrorsGiveThePathAndTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows yet: its rows expect the Linux reason texts (strerror), and "
                    "the unreadable rows need POSIX modes and another user";
#else
    t.WriteFile("plain", "x", kWhen);
    t.WriteFile("closed/a.txt", "x", kWhen);
    t.WriteFile("part/open.txt", "x", kWhen);
    t.WriteFile("part/shut/b.txt", "x", kWhen);
    t.MakeDir("shut-dst");
    const std::string src = t.Path("src"), dst = t.Path("dst");
    // line and message are given without their prefixes' line breaks; the check at the end of the
    // loop joins them into the whole of stderr. records is how many files are still listed despite
    // the error: 1 for the folder with a closed subfolder, whose open.txt can be read.
    struct {
        const char* what;
        V args;
        bool asUser;       // needs an ordinary user: root reads every folder
        std::string line;  // the first stderr line
        std::string message;
        std::size_t records;
    } cases[] = {
        {"missing source",
         {"--src", t.Path("gone") + ";" + src},
         false,
         "molk-cli: コピー元: " + t.Path("gone") + ": No such file or directory",
         "コピー元 " + t.Path("gone") + " が存在しません。残りのコピー元 " + src +
             " は検索しませんでした。",
         0},
        {"a file as source",
         {"--src", t.Path("plain")},
         false,
         "molk-cli: コピー元: " + t.Path("plain") + ": Not a directory",
         "コピー元 " + t.Path("plain") + " が存在しません。",
         0},
        {"unreadable source",
         {"--src", t.Path("closed")},
         true,
         "molk-cli: コピー元: " + t.Path("closed") + ": Permission denied",
         "コピー元 " + t.Path("closed") + " を読み込めません（Permission denied）。",
         0},
        {"unreadable folder below the source",
         {"--src", t.Path("part")},
         true,
         "molk-cli: コピー元: " + t.Path("part/shut") + ": Permission denied",
         "フォルダ " + t.Path("part/shut") + " を読み込めません（Permission denied）。",
         1},
        // Only the destination's last level is ever made.
        {"destination below a file",
         {"--src", src, "--dst", t.Path("plain/backup")},
         false,
         "molk-cli: コピー先: " + t.Path("plain") + ": Not a directory",
         "コピー先 " + t.Path("plain/backup") + " の親フォルダがありません。",
         0},
        {"destination whose parent is missing",
         {"--src", src, "--dst", t.Path("unmounted/backup")},
         false,
         "molk-cli: コピー先: " + t.Path("unmounted") + ": No such file or directory",
         "コピー先 " + t.Path("unmounted/backup") + " の親フォルダがありません。",
         0},
        {"destination under a folder the user may not write",
         {"--src", src, "--dst", t.Path("shut-dst/backup")},
         true,
         "molk-cli: コピー先: " + t.Path("shut-dst/backup") + ": Permission denied",
         "コピー先 " + t.Path("shut-dst/backup") + " を作成できません（Permission denied）。",
         0},
        // A relative source among several is taken against the working folder like one alone.
        {"missing relative source among several",
         {"--src", "rel;" + src, "--dst", dst},
         false,
         "molk-cli: コピー元: rel: No such file or directory",
         "コピー元 rel が存在しません。残りのコピー元 " + src + " は検索しませんでした。",
         0},
    };
    // GTEST_SKIP returns from the test at once, so a row that cannot run is only remembered here
    // and the skip is reported after the other rows have been checked.
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        V args{"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r;
        if (c.asUser) {
            // The user must reach the tree; only the folder under test is shut.
            ::chmod(t.root().c_str(), 0755);
            ::chmod(t.Path("closed").c_str(), 0);
            ::chmod(t.Path("part/shut").c_str(), 0);
            ::chmod(t.Path("shut-dst").c_str(), 0555);
            // Between the two groups of chmod the folders are shut for the run. They are opened
            // again before ran is looked at, so the path that skips the row restores them too; an
            // ordinary user could not empty a folder of mode 0 when the tree is removed.
            const bool ran = RunAsOrdinaryUser(args, r);
            ::chmod(t.Path("closed").c_str(), 0700);
            ::chmod(t.Path("part/shut").c_str(), 0700);
            if (!ran) {
                skipped = true;
                continue;
            }
        } else {
            r = RunMolkCli(args);
        }
        EXPECT_EQ(r.exitCode, 1);
        // Records and errors go together: a folder that cannot be read costs its own files, not
        // those found beside it.
        EXPECT_EQ(Lines(r.out).size(), c.records) << r.out;
        // What was found all the same is said before the error (these runs only list).
        const std::string summary =
            c.records > 0
                ? std::to_string(c.records) + " 個のファイルが見つかりました。エラーがあります。"
                : std::string("エラーがあります。");
        // An exact match fixes the order as well: the reason as it happens, then the summary, then
        // the whole message.
        EXPECT_EQ(r.err, c.line + "\nsummary: " + summary + "\nerror: " + c.message + "\n");
    }
    // A destination that was refused must leave nothing behind, neither the folder itself nor a
    // missing parent.
    EXPECT_FALSE(t.Exists("plain/backup"));
    EXPECT_FALSE(t.Exists("unmounted"));
    EXPECT_FALSE(t.Exists("shut-dst/backup"));
    if (skipped) GTEST_SKIP() << "the unreadable rows need /usr/bin/setpriv to run as uid 65534";
#endif
}

TEST_F(CliRun, AFailedCopyMakesTheExitStatusOne) {
    // The source is newer by one second, so the copy is tried and fails on the read-only file
    // instead of being passed over as up to date.
    t.WriteFile("dst/a.txt", "old", kWhen - platform::kFileTimeUnitsPerSecond);
    ASSERT_TRUE(t.MakeReadOnly("dst/a.txt"));
    CliResult r =
        RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst"), "--select", "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    // The record is printed although the copy failed: code 7 with the size and time of the source
    // file.
    EXPECT_EQ(r.out, "7\t書き込み失敗\ta.txt\t" + Escaped(t.Folder("src")) + "\t5\t" + kWhenText +
                         "\tf\n");
    // The source as the walk names it, the destination as given; each "\\" once.
    EXPECT_EQ(r.err, "molk-cli: 書き込み失敗: " + t.Folder("src") + platform::kPathSeparator +
                         "a.txt" + " -> " + t.Path("dst") + platform::kPathSeparator + "a.txt" +
                         ": Permission denied\nsummary: 0 個のファイルをコピーしました。1 "
                         "個のファイルはコピーできませんでした。\n");
    // The failed copy must not have emptied or cut the old file.
    EXPECT_EQ(t.Read("dst/a.txt"), "old");
    // With another error besides, the summary says both.
    t.WriteFile("two.molk", "[1]\nsrc=" + t.Path("src") + "\ndst=" + t.Path("dst") +
                                "\nselect=a.txt\n[2]\nsrc=" + t.Path("gone") + "\n");
    // The destination is still old and read-only, so entry 1 fails as before; entry 2 adds an
    // error of another kind, a missing source. The exit status stays 1 for both together.
    r = RunMolkCli({"run", t.Path("two.molk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\nsummary: 0 個のファイルをコピーしました。1 "
                         "個のファイルはコピーできませんでした。エラーがあります。\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CliRun, EntryOptionsAndTheirDefaults) {
    t.WriteFile("src/~lock", "x", kWhen);  // the built-in ignore list skips these
    t.WriteFile("src/old.tmp", "x", kWhen);
    t.WriteFile("src/ancient.txt", "x", platform::FileTimeFromUnix(946684800, 0));  // 2000-01-01
    // Each row gives the options added to a plain run on src and the names it should list, sorted
    // as the loop below sorts them.
    struct {
        V options;
        V names;
    } cases[] = {
        {{}, Sorted(V{"a.txt", "ancient.txt", "b.doc", kOddName})},
        {{"--ignore", ""},
         Sorted(V{"a.txt", "ancient.txt", "b.doc", kOddName, "old.tmp", "~lock"})},
        {{"--select", "*.doc"}, {"b.doc"}},
        {{"--time", "2000/1/1--2000/12/31", "--modified"}, {"ancient.txt"}},
    };
    for (const auto& c : cases) {
        V args = {"run", "--src", t.Path("src")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = RunMolkCli(args);
        V names;
        for (const std::string& line : Lines(r.out)) {
            // Finds the third field. For a record that begins 0, tab, tab, a.txt, tab, the first
            // two tabs are at 1 and 2, so a is 3; the next tab is at 8, and 5 characters from 3 on
            // give a.txt.
            std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
            names.push_back(line.substr(a, line.find('\t', a) - a));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << (c.options.empty() ? "defaults" : c.options[0]);
    }
}

TEST_F(CliRun, OverwriteCopiesFilesThatAreNotOlder) {
    const CliResult first = RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst")});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Nothing in the source has changed since the first run, so no file is copied and no record is
    // printed, not even for the files passed over.
    CliResult again = RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst")});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "summary: 0 個のファイルをコピーしました。\n");
    CliResult forced =
        RunMolkCli({"run", "--src", t.Path("src"), "--dst", t.Path("dst"), "--overwrite"});
    // All three files of the tree come again, and the code is 3, not 2, because each copy replaces
    // a file that is already there.
    EXPECT_EQ(Lines(forced.out).size(), 3u);
    EXPECT_NE(forced.out.find("3\t上書きしました\ta.txt\t"), std::string::npos) << forced.out;
}

TEST_F(CliRun, AnyNumberOfJobsGivesTheSameRecordsInTheSameOrder) {
    // Many small folders give several threads something to list at the same time. With the three
    // files of the fixture they make the 33 records expected below.
    for (int k = 0; k < 30; ++k) t.WriteFile("src/many/f" + std::to_string(k) + "/x.txt", "x");
    const CliResult one = RunMolkCli({"run", "-j", "1", "--src", t.Path("src")});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(Lines(one.out).size(), 33u);
    for (const char* jobs : {"2", "8", "64"}) {
        const CliResult many = RunMolkCli({"run", "--jobs", jobs, "--src", t.Path("src")});
        // Compared without sorting. The tree does not change between the runs, so the run with one
        // job sets the order that the others must repeat byte for byte.
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
    }
}

TEST_F(CliRun, RunsAJobFile) {
    // Entry 1 copies the two .txt files of src, and entry 2, without a destination, lists b.doc.
    // No file is chosen by both, which makes three records in all.
    std::string job = "[1]\r\nsrc=" + t.Path("src") + "\r\ndst=" + t.Path("out") +
                      "\r\nselect=*.txt\r\nignore=\r\ntime=すべての日時\r\n"
                      "[2]\r\nsrc=" +
                      t.Path("src/sub") + "\r\ndst=\r\nselect=*.*\r\n";
    // The text is converted because the value of time= is Japanese and a job file is not kept in
    // UTF-8.
    t.WriteFile("job.molk", platform::Utf8ToAnsi(job));
    CliResult r = RunMolkCli({"run", t.Path("job.molk")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = SortedLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Sorting puts code 0 before code 2, so the listed file of entry 2 comes ahead of the copies
    // of entry 1.
    EXPECT_EQ(lines[0].rfind("0\t\tb.doc\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("2\t新しいファイル\ta.txt\t", 0), 0u) << lines[1];
    // The last entry has no destination: the found summary counts both entries.
    EXPECT_EQ(r.err, "summary: 3 個のファイルが見つかりました。\n");
    EXPECT_EQ(t.Read("out/a.txt"), "12345");
}

TEST_F(CliRun, AJobFileWithoutEntriesRunsNothingAndSaysSo) {
    // The length is given because the text starts with a NUL, at which a string made from the
    // literal alone would end. The section [x] is no numbered entry, so its src=/ must not be
    // searched; the empty output below shows that it was not.
    t.WriteFile("garbage.molk", std::string("\x00\x81\xff binary\n[x]\nsrc=/\n", 21));
    CliResult r = RunMolkCli({"run", t.Path("garbage.molk")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("holds no entries"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("summary: ファイルは見つかりませんでした。"), std::string::npos) << r.err;
}

TEST_F(CliRun, WrongCallsAndUnreadableJobsExitWithTwo) {
    t.MakeDir("folder.molk");
    // The job count is tried just outside both ends of its range, 0 and 65, and with a letter
    // after the number. a.molk and b.molk are never made: those calls must be refused for their
    // form before any job is opened.
    struct {
        V args;
        const char* message;
    } cases[] = {
        {{"run"}, "a job file or --src is needed"},
        {{"run", "--dst", t.Path("d")}, "--src is missing"},
        {{"run", "--src"}, "--src needs a value"},
        {{"run", "--src", "x", "--format", "xml"}, "--format takes table, tsv or json"},
        {{"run", "--src", "x", "-j", "0"}, "-j takes a number from 1 to 64"},
        {{"run", "--src", "x", "--jobs", "65"}, "--jobs takes a number from 1 to 64"},
        {{"run", "--src", "x", "--jobs=2x"}, "--jobs takes a number from 1 to 64"},
        {{"run", "--src", "x", "-j", ""}, "-j takes a number from 1 to 64"},
        {{"run", "--src", "x", "--frobnicate"}, "unknown option: --frobnicate"},
        {{"run", "--quiet=1", "--src", "x"}, "--quiet takes no value"},
        {{"run", t.Path("a.molk"), "--src", "x"}, "do not go together"},
        {{"run", t.Path("a.molk"), t.Path("b.molk")}, "one job file only"},
        {{"run", t.Path("missing.molk")}, "no such job file"},
        {{"run", t.Path("folder.molk")}, "cannot be read"},
    };
    for (const auto& c : cases) {
        CliResult r = RunMolkCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A call refused with 2 prints no records, so a script reading stdout gets nothing it
        // could take for a result.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliRun, NoProgressLineWithoutATerminal) {
    CliResult r = RunMolkCli({"run", "--src", t.Path("src")});
    // The progress line is redrawn with carriage returns, so a single one in a captured stderr
    // would mean that it was drawn.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find("found "), std::string::npos);
}

TEST(CliRunDiskFull, WithoutATerminalTheAnswerIsIgnore) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // Declared after the tree, so it is destroyed first, while the folder it is mounted on still
    // exists.
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("src/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
    CliResult r = RunMolkCli({"run", "--src", t.Path("src"), "--dst", disk.dir()});
    EXPECT_EQ(r.exitCode, 1);
    // The size is 2 * 1024 * 1024 = 2097152 bytes, twice what the disk holds, so the file cannot
    // fit however much of the disk is free.
    EXPECT_EQ(r.out,
              "6\t空き容量不足\tbig\t" + t.Path("src") + "\t2097152\t" + kWhenText + "\tf\n");
    EXPECT_EQ(
        r.err,
        "molk-cli: 空き容量不足: " + t.Path("src/big") + " -> " + disk.dir() +
            "/big: No space left on device\nmolk-cli: 空き容量不足: 1 個のファイル\n"
            "summary: 0 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。\n");
}

// ---- Under a pseudo-terminal: stdin and stderr are a terminal, stdout a file ----
// (Linux only: they need forkpty, signals and a tmpfs for the full disk.)
#ifndef _WIN32

class PtyRun {
  public:
    // stdout on the terminal too when outOnTerminal, else a file (out()).
    explicit PtyRun(const V& args, bool outOnTerminal = false) {
        // mkstemp writes the chosen name over the X's, so this must be an array of its own and not
        // a pointer to a literal.
        char outName[] = "/tmp/molk-pty-out-XXXXXX";
        int outFd = ::mkstemp(outName);
        outPath_ = outName;
        // Gives the terminal a fixed size, so the width the program sees does not depend on where
        // the tests run.
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;
        // Returns twice: 0 in the child, whose stdin, stdout and stderr are now the terminal, and
        // the child's pid in the parent. On failure pid_ is -1, which started() reports.
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (!outOnTerminal) ::dup2(outFd, 1);
            std::vector<std::string> store{MOLK_CLI_PATH};
            store.insert(store.end(), args.begin(), args.end());
            std::vector<char*> argv;
            // argv points into the strings of store, so store must be complete before this loop:
            // adding to it later could move them. execv needs the null pointer at the end.
            for (auto& a : store) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(MOLK_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(outFd);
    }
    ~PtyRun() {
        // Once the child has been waited for, its pid may belong to another process, so it is not
        // signalled again. A test that ends early on a failed ASSERT leaves its child to be killed
        // here.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        ::unlink(outPath_.c_str());
    }
    bool started() const { return pid_ > 0; }

    // Reads the terminal until `text` appears or a few seconds pass.
    bool WaitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Searches everything read so far, so text already on the screen is found at once. To wait
        // for a second showing of the same question this would not do.
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The short wait lets the deadline be checked ten times a second even when nothing is
            // printed.
            if (!ReadSome(100)) return false;
        }
        return true;
    }
    // The keys need their line break, since a terminal in its usual mode hands over whole lines.
    // The "!" keeps the compiler from warning about the unused result of write.
    void Type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Waits for the end; returns the exit status.
    // A runner that does not end within a minute is killed, so a hang fails this test only.
    int Finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Reading goes on until the terminal closes, before waitpid: a program blocked on a full
        // terminal buffer would never end if nobody read it.
        while (ReadSome(100)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ADD_FAILURE() << "molk-cli did not end within a minute";
                break;
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        // A death by signal gives 128 plus its number, as in a shell (SIGTERM is 143), so it
        // cannot be mistaken for the exit status 3 of an orderly stop.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& screen() const { return screen_; }
    // Reads the file anew at each call, so it is complete only after Finish().
    std::string out() const { return testing::SlurpFile(outPath_); }

  private:
    // False at the end of the terminal's output.
    bool ReadSome(int ms) {
        pollfd p{master_, POLLIN, 0};
        int n = ::poll(&p, 1, ms);
        // A time-out is not the end: true means that more may come.
        if (n == 0) return true;
        char buf[4096];
        ssize_t got = ::read(master_, buf, sizeof buf);
        // On Linux reading the master side fails with EIO, not 0, once the child's side is closed,
        // so both count as the end.
        if (got <= 0) return false;
        screen_.append(buf, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    // Set by Finish(); it keeps the destructor from killing or waiting a second time.
    bool waited_ = false;
    std::string outPath_;
    std::string screen_;
};

// A 1 MiB disk, a file of 2 MiB that brings up the question, and a small one after it that shows
// whether the run went on. Where the disk cannot be mounted, the skip in SetUp skips the test body
// too.
class CliRunOnATerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        disk = std::make_unique<SmallTmpfs>(t, "disk", 1024 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        // "one" is walked first: its file does not fit, the one of "two" does.
        t.WriteFile("one/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
        t.WriteFile("two/small", "fits", kWhen);
        args = {"run", "--src", t.Path("one") + ";" + t.Path("two"), "--dst", disk->dir()};
        // With several sources each file goes below its full path at the destination, and
        // substr(1) drops the leading slash. For a root of /tmp/x the small file is at
        // disk/tmp/x/two/small.
        mirror = "disk/" + t.root().substr(1);
    }
    TempTree t;
    std::unique_ptr<SmallTmpfs> disk;
    V args;
    std::string mirror;
};

TEST_F(CliRunOnATerminal, AsksAndIgnoreGoesOn) {
    PtyRun run(args);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("A = 中止 ? ")) << run.screen();
    EXPECT_NE(run.screen().find("コピー先が一杯です。ディスクを交換してください。"),
              std::string::npos);
    // 2 MiB is 2,048KB and the disk 1,024KB, so the question shows both the size needed and the
    // size there is.
    EXPECT_NE(run.screen().find("ファイル big  2,048KB"), std::string::npos) << run.screen();
    EXPECT_NE(run.screen().find("ディスク全容量  1,024KB"), std::string::npos) << run.screen();
    run.Type("x\n");  // not an answer: asked again
    run.Type("i\n");
    // The run went on to its end, but one file was left out, so the status is 1 and not 0.
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.screen().find("summary: 1 個のファイルをコピーしました。"), std::string::npos)
        << run.screen();
    auto lines = SortedLines(run.out());
    ASSERT_EQ(lines.size(), 2u) << run.out();
    EXPECT_EQ(lines[0].rfind("2\t新しいファイル\tsmall\t", 0), 0u);
    EXPECT_EQ(lines[1].rfind("6\t空き容量不足\tbig\t", 0), 0u);
    EXPECT_EQ(t.Read(mirror + "/two/small"), "fits");
}

TEST_F(CliRunOnATerminal, OkCopiesTheSameFileOnceThereIsRoom) {
    PtyRun run(args);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("A = 中止 ? ")) << run.screen();
    // A bigger "disk" in the same place.
    ASSERT_EQ(::mount("tmpfs", disk->dir().c_str(), "tmpfs", 0, "size=8m"), 0);
    // A capital here and small letters in the other tests: the answer is taken in either case.
    run.Type("O\n");
    // Kept in a variable so that the bigger disk is unmounted before the checks and the fixture's
    // own one is on top again.
    int code = run.Finish();
    ::umount2(disk->dir().c_str(), MNT_DETACH);
    // The same file fitted at the second try, so the first one counts neither as an error nor as a
    // record of its own.
    EXPECT_EQ(code, 0) << run.screen();
    auto lines = SortedLines(run.out());
    ASSERT_EQ(lines.size(), 2u) << run.out();
    EXPECT_EQ(lines[0].rfind("2\t新しいファイル\tbig\t", 0), 0u);
    EXPECT_NE(run.screen().find("summary: 2 個のファイルをコピーしました。"), std::string::npos);
}

TEST_F(CliRunOnATerminal, AbortEndsTheRunWithThree) {
    PtyRun run(args);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("A = 中止 ? ")) << run.screen();
    run.Type("a\n");
    EXPECT_EQ(run.Finish(), 3);
    EXPECT_NE(run.screen().find("summary: 中断しました。"), std::string::npos) << run.screen();
    // The source "two" comes after the question, so an aborted run must not have reached it.
    EXPECT_EQ(run.out().find("small"), std::string::npos);
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
}

TEST_F(CliRunOnATerminal, AStopSignalWhileAskingAborts) {
    for (int sig : {SIGINT, SIGTERM}) {
        // Made anew for each signal and destroyed at the end of each turn, so the second run
        // starts after the first has gone.
        PtyRun run(args);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.WaitFor("A = 中止 ? ")) << run.screen();
        run.Signal(sig);
        EXPECT_EQ(run.Finish(), 3) << sig;
        EXPECT_NE(run.screen().find("summary: 中断しました。"), std::string::npos) << run.screen();
        // The file being asked about still gets its record, with the code for a full disk.
        EXPECT_NE(run.out().find("6\t空き容量不足\tbig\t"), std::string::npos) << run.out();
    }
}

TEST_F(CliRunOnATerminal, NoPromptMeansIgnore) {
    V quietArgs = args;
    quietArgs.push_back("--no-prompt");
    PtyRun run(quietArgs);
    ASSERT_TRUE(run.started());
    // The run has to be finished first: only then does the missing question on the screen prove
    // that it was never asked.
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_EQ(run.screen().find("A = 中止"), std::string::npos) << run.screen();
    EXPECT_NE(run.out().find("6\t空き容量不足\tbig\t"), std::string::npos) << run.out();
}

TEST(CliRunTableOnATerminal, RowsComeAsTheirRecordsDoNotAtTheEnd) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // "one" is walked first and fits; the run then waits at the question for "two/big".
    t.WriteFile("one/small.txt", "fits", kWhen);
    t.WriteFile("two/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
    // With true, stdout is the terminal as well, so the rows appear in screen() and out() stays
    // empty.
    PtyRun run({"run", "--src", t.Path("one") + ";" + t.Path("two"), "--dst", disk.dir()}, true);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("A = 中止 ? ")) << run.screen();
    // The run has not ended, and the row of the file copied before the question is there.
    const std::string before = run.screen();
    // The two spaces are the gap after the name column, so this finds the table's row and not the
    // name inside a path.
    const std::size_t row = before.find("small.txt  ");
    ASSERT_NE(row, std::string::npos) << before;
    EXPECT_NE(before.find("新しいファイル", row), std::string::npos) << before;
    EXPECT_EQ(before.find("summary: "), std::string::npos);
    run.Type("i\n");
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.screen().find("空き容量不足"), std::string::npos) << run.screen();
}

TEST_F(CliRunOnATerminal, TheProgressLineIsDrawnAndCleared) {
    V quietArgs = args;
    quietArgs.push_back("--no-prompt");
    PtyRun run(quietArgs);
    ASSERT_TRUE(run.started());
    run.Finish();
    const std::string& s = run.screen();
    std::size_t drawn = s.find("found ");
    ASSERT_NE(drawn, std::string::npos) << s;
    // Looked for from drawn on, so the two counts must come in this order.
    EXPECT_NE(s.find("copied ", drawn), std::string::npos);
    // Cleared before the first line after it: the reason line of the file that did not fit.
    std::size_t line = s.find("molk-cli: 空き容量不足: ");
    ASSERT_NE(line, std::string::npos) << s;
    // The sequence is four bytes: carriage return, escape, [ and K, which erases to the end of the
    // line. Starting at line - 4 means that it ends exactly where the message begins, with nothing
    // drawn in between; a message at 200 needs it at 196.
    EXPECT_EQ(s.rfind("\r\x1b[K", line), line - 4);
    EXPECT_LT(line, s.find("summary: "));
}

#endif

}  // namespace
}  // namespace molk
