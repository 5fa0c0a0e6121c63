// molk-cli as scripts and cron use it, run as the real binary: the conventions, repeated options,
// refused input, logs, save then run, and output that one record per line keeps.
#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/text.h"
#include "resources/version.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::TempTree;
using V = std::vector<std::string>;

// One fixed moment, Unix second 1700000000 in November 2023, so the files written with it carry
// the same time on every run.
const platform::FILETIME kWhen = platform::FileTimeFromUnix(1700000000, 0);

// Splits at each line feed. A final line feed adds no empty last line, so "a\nb\n" gives two
// lines, while an empty line in the middle is kept and counted. A carriage return stays in its
// line.
V Lines(const std::string& text) {
    V lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The name field of each tsv record, sorted.
V Names(const std::string& tsv) {
    V names;
    for (const std::string& line : Lines(tsv)) {
        // The inner find stops at the first tab and the outer one at the second, so a is where the
        // third field begins. In "2\tnew\ta.txt\t/src" the tabs are at 1, 5 and 11, a is 6 and the
        // name is the 5 characters from there. A line without a tab gives a = 0 and comes back
        // whole, which then fails the comparison instead of throwing.
        std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
        names.push_back(line.substr(a, line.find('\t', a) - a));
    }
    // Byte order, so the tests need not rely on the order in which a folder is read. Expected
    // lists must be written in the same order: "~lock" comes after the names in small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// Googletest builds a new fixture object for each test, so every test starts from its own tree
// with the same files and may change it freely.
class CliScript : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a tree
        // that could not be made.
        ASSERT_TRUE(t.ok());
        // The five bytes matter: TwoRunsAppendToOneLog expects a size of 5 in the record of this
        // file.
        t.WriteFile("src/a.txt", "12345", kWhen);
        t.WriteFile("src/sub/b.doc", "1", kWhen);
        t.WriteFile("src/c.csv", "c", kWhen);
        t.WriteFile("src/~lock", "x", kWhen);  // the built-in ignore list skips it
        // A second source outside src, for the tests that join two sources or give a job a second
        // entry.
        t.WriteFile("two/d.txt", "d", kWhen);
    }
    TempTree t;
};

TEST_F(CliScript, VersionHelpAndTheEndOfOptions) {
    t.WriteFile("job.molk", "[1]\r\nsrc=" + t.Path("src") + "\r\n");
    struct {
        V args;
        int exitCode;
        std::string outStart;
    } cases[] = {
        {{"--version"}, 0, std::string("molk-cli ") + MOLK_PRODUCT_VERSION + "\n"},
        {{"-V"}, 0, std::string("molk-cli ") + MOLK_PRODUCT_VERSION + "\n"},
        {{"run", "--help"}, 0, "Usage: molk-cli run "},
        {{"run", "--src", "x", "-h"}, 0, "Usage: molk-cli run "},
        {{"-h"}, 0, "Usage: molk-cli COMMAND"},
        // After "--" a word that looks like an option is the job file (or the time text).
        {{"run", "--", "--src"}, 2, ""},
        {{"show", "--", t.Path("job.molk")}, 0, "ExitOnSuccess 0\nentries       1\n"},
        {{"show", "--", "--help"}, 2, ""},
        {{"time", "--format", "tsv", "--now", "2026-12-20T12:00:00Z", "--", "--1601/1/1"},
         0,
         "ok\t0\t"},
    };
    // The rows are independent runs of the binary, and EXPECT lets the loop go on after a failed
    // row. The last word of the row labels the failure.
    for (const auto& c : cases) {
        CliResult r = RunMolkCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << r.err;
        // rfind from position 0 can match only at the start, so this is a "starts with" test. The
        // rows with an empty outStart match any output; for them the exit status is what counts.
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    }
    // The prefix test above would let more text follow the version. The exact length, 9 characters
    // of "molk-cli ", the version and one line feed, rules that out.
    EXPECT_EQ(RunMolkCli({"--version"}).out.size(),
              std::string("molk-cli ").size() + std::string(MOLK_PRODUCT_VERSION).size() + 1);
    // The message must speak of a missing job file, which shows that "--src" was taken as a name
    // and not as an option lacking its value.
    CliResult job = RunMolkCli({"run", "--", "--src"});
    EXPECT_EQ(job.err, "molk-cli: --src: no such job file (No such file or directory)\n");
    EXPECT_EQ(RunMolkCli({"show", "--", "--help"}).err, "molk-cli: no such job file: --help\n");
    // The help explains what scripts need.
    const std::string help = RunMolkCli({"run", "--help"}).out;
    for (const char* text : {"--dry-run", "--quiet", "--log FILE", "--also-ignore", "--modified",
                             "--overwrite", "24時間以内", "3日以内", "2026/12/1--2026/12/20",
                             "--2026/12/20", "Exit status:", "Status codes:", "書き込み失敗"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// Each row is a command line that must end with status 2 before any work is done. All rows share
// one tree, so a row that left dst or j.molk behind would make the rows after it fail too.
TEST_F(CliScript, RefusedInputRunsNothing) {
    // A plain file for the row that passes it as --dst, where only a folder will do.
    t.WriteFile("file", "not a folder");
    // The folder dst is named here but must not be made: its absence after each run is the proof
    // that nothing was copied.
    const std::string src = t.Path("src"), dst = t.Path("dst");
    struct {
        V args;
        std::string message;  // the first line of stderr starts with it
    } cases[] = {
        {{"run", "--src", src, "--dst", dst, "--time", "3 日以内"},
         "molk-cli: --time \"3 日以内\" is not a time window; use for example 24時間以内, 3日以内, "
         "2026/12/1, 2026/12/1--2026/12/20 or --2026/12/20"},
        {{"run", "--src", src, "--dst", dst, "--time=yesterday"},
         "molk-cli: --time \"yesterday\" is not a time window"},
        {{"run", "--src", src, "--dst", t.Path("file")},
         "molk-cli: --dst " + t.Path("file") + " is an existing file, not a folder"},
        {{"run", "--src", src, "--dst", dst, "--dst", t.Path("dst2")},
         "molk-cli: --dst may be given once"},
        {{"run", "--src", src, "-f", "xml"}, "molk-cli: -f takes table, tsv or json"},
        {{"run", "--src", src, "--log"}, "molk-cli: --log needs a value"},
        {{"run", "--src", src, "--dst", dst, "--log", t.Path("no/such/folder.log")},
         "molk-cli: cannot open the log " + t.Path("no/such/folder.log") + ": No such file"},
        {{"save", t.Path("j.molk"), "--src", src, "--time", "yesterday"},
         "molk-cli: --time \"yesterday\" is not a time window"},
        {{"save", t.Path("j.molk"), "--dst", dst}, "molk-cli: --src is missing"},
        {{"save", t.Path("j.molk"), "--src", src, "--quiet"}, "molk-cli: unknown option: --quiet"},
    };
    for (const auto& c : cases) {
        CliResult r = RunMolkCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        // Only the start is compared, so a row may give a message in part, as the log row does by
        // stopping at "No such file".
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(t.Exists("dst")) << c.message;
        EXPECT_FALSE(t.Exists("j.molk")) << c.message;
    }
}

// Each row repeats an option and lists the names that must remain. In the third row --ignore
// replaces the built-in list, so "~lock" shows up; in the last the empty list is filled again with
// "*.csv" and "sub", which drops c.csv and the whole folder of b.doc and leaves a.txt and "~lock".
TEST_F(CliScript, RepeatedListsAreJoinedInOrder) {
    const std::string src = t.Path("src");
    struct {
        V options;
        V names;
    } cases[] = {
        {{"--src", src, "--src", t.Path("two")}, {"a.txt", "b.doc", "c.csv", "d.txt"}},
        {{"--src", src, "--select", "*.txt", "--select", "*.doc"}, {"a.txt", "b.doc"}},
        {{"--src", src, "--ignore", "*.txt", "--ignore", "*.doc"}, {"c.csv", "~lock"}},
        // --also-ignore adds to the built-in list, or to the list --ignore put in its place.
        {{"--src", src, "--also-ignore", "*.csv"}, {"a.txt", "b.doc"}},
        {{"--src", src, "--ignore", "", "--also-ignore", "*.csv", "--also-ignore", "sub"},
         {"a.txt", "~lock"}},
    };
    for (const auto& c : cases) {
        V args{"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = RunMolkCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Each row begins with --src and its value, so options[2] is the option that follows and
        // labels the failure.
        EXPECT_EQ(Names(r.out), c.names) << c.options[2];
    }
}

// An entry whose time text is no time window is an error of that entry: it is not run, the
// message names the file, the entry and the text, the next entry runs, and the exit status is 1.
// The empty text is every time, without a word.
TEST_F(CliScript, AJobFileTakesAlsoIgnoreAndRefusesAnEntryWhoseTimeIsNoWindow) {
    std::string job = "[1]\r\nsrc=" + t.Path("src") +
                      "\r\nselect=*.*\r\n"
                      "[2]\r\nsrc=" +
                      t.Path("two") + "\r\ntime=3 日以内\r\n[3]\r\nsrc=" + t.Path("two") +
                      "\r\ntime=\r\n";
    // The literals here are UTF-8, so the text is converted first and the Japanese time reaches
    // the program in the ANSI encoding. SaveAppendKeepsTheEncodingOfTheFile covers job files in
    // UTF-8.
    t.WriteFile("job.molk", platform::Utf8ToAnsi(job));
    CliResult r = RunMolkCli({"run", t.Path("job.molk"), "--also-ignore", "*.doc"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Entry 1 gives a.txt and c.csv: b.doc falls to --also-ignore, which applies to a job file's
    // entries too, and "~lock" to the built-in list. Entry 2 has the same source as entry 3, so a
    // single d.txt shows that only entry 3 ran.
    EXPECT_EQ(Names(r.out), (V{"a.txt", "c.csv", "d.txt"}));
    // The whole of stderr is compared, so the order is fixed too: the message for the entry, the
    // summary with its count of 3 files, then the error line.
    EXPECT_EQ(r.err, "molk-cli: " + t.Path("job.molk") +
                         ": entry [2]: 作成/更新日時 \"3 日以内\" を解釈できません。\n"
                         "summary: 3 個のファイルが見つかりました。エラーがあります。\n"
                         "error: エントリ 2: 作成/更新日時 \"3 日以内\" を解釈できません。\n");
}

TEST_F(CliScript, SaveWritesAJobThatShowAndRunReadBack) {
    const std::string job = t.Path("job.molk");
    CliResult s =
        RunMolkCli({"save", job, "--src", t.Path("src"), "--dst", t.Path("out"), "--select",
                    "*.txt", "--select", "*.csv", "--time", "すべての日時", "--modified"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
    // A save that succeeds is silent on both streams, so a script can treat any output as trouble.
    EXPECT_EQ(s.out + s.err, "");
    CliResult shown = RunMolkCli({"show", job});
    EXPECT_NE(shown.out.find("ExitOnSuccess 0\nentries       1\n"), std::string::npos) << shown.out;
    // The two --select options are stored as one list joined with a semicolon, in the order given.
    EXPECT_NE(shown.out.find("  select    *.txt;*.csv\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  modified  1\n"), std::string::npos) << shown.out;

    // Appending keeps the first entry and also changes the mark that belongs to the whole file:
    // ExitOnSuccess goes from 0 to 1 although the file already existed.
    ASSERT_EQ(RunMolkCli({"save", job, "--append", "--exit-on-success", "--src", t.Path("two"),
                          "--overwrite"})
                  .exitCode,
              0);
    shown = RunMolkCli({"show", job});
    EXPECT_NE(shown.out.find("ExitOnSuccess 1\nentries       2\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("[2]\n  src       " + t.Path("two") + "\n"), std::string::npos)
        << shown.out;
    // The first entry was saved with --modified and without --overwrite, so this pair of lines can
    // come only from the second one.
    EXPECT_NE(shown.out.find("  overwrite 1\n  modified  0\n"), std::string::npos) << shown.out;

    CliResult r = RunMolkCli({"run", job});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Both entries run: a.txt and c.csv come from the first, d.txt from the second, which has no
    // destination.
    EXPECT_EQ(Names(r.out), (V{"a.txt", "c.csv", "d.txt"}));
    EXPECT_EQ(t.Read("out/a.txt"), "12345");

    // Without --append the file holds the one new entry, and the mark only when asked for.
    ASSERT_EQ(RunMolkCli({"save", job, "--src", t.Path("two")}).exitCode, 0);
    shown = RunMolkCli({"show", job});
    EXPECT_NE(shown.out.find("ExitOnSuccess 0\nentries       1\n"), std::string::npos) << shown.out;
    // A text that would break the file is refused; the job stays as it was.
    CliResult bad = RunMolkCli({"save", job, "--src", "a\nb"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err.rfind("molk-cli: cannot write the job file " + job, 0), 0u) << bad.err;
    // The output of show from before the refused save is the reference, so a job file that was
    // emptied or half written would be noticed.
    EXPECT_EQ(RunMolkCli({"show", job}).out, shown.out);
}

TEST_F(CliScript, SaveAppendKeepsTheEncodingOfTheFile) {
    t.WriteFile("データ/e.txt", "e", kWhen);
    // The same file is written anew in each round, first without and then with the three-byte
    // UTF-8 mark.
    for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
        const std::string job = t.Path("utf8.molk");
        t.WriteFile("utf8.molk", mark + "[1]\nsrc=" + t.Path("データ") + "\ntime=すべての日時\n");
        CliResult s =
            RunMolkCli({"save", job, "--append", "--src", t.Path("two"), "--time", "3日以内"});
        ASSERT_EQ(s.exitCode, 0) << s.err;
        const std::string text = t.Read("utf8.molk");
        // Holds in both directions: a mark that was there must stay, and in the round without one
        // the file must still begin directly with "[1]", so none may be added.
        EXPECT_EQ(text.rfind(mark + "[1]", 0), 0u) << text;
        // Old and new text are both looked for as UTF-8 bytes. An append that rewrote the file in
        // another encoding, or mixed two in one file, would miss one of them.
        EXPECT_NE(text.find("src=" + t.Path("データ")), std::string::npos) << text;
        EXPECT_NE(text.find("time=3日以内"), std::string::npos) << text;
        CliResult r = RunMolkCli({"run", job});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Names(r.out), (V{"d.txt", "e.txt"}));
    }
}

TEST_F(CliScript, TwoRunsAppendToOneLog) {
    const std::string log = t.Path("runs.log");
    // Text already in the log must survive, which shows that the first run appends as well and
    // does not start the file afresh.
    t.WriteFile("runs.log", "an older line\n");
    CliResult first = RunMolkCli({"run", "-q", "--log", log, "--src", t.Path("src"), "--dst",
                                  t.Path("out"), "--select", "*.txt"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out + first.err, "");
    CliResult second =
        RunMolkCli({"run", "--log=" + log, "--src", t.Path("gone"), "--time", "3日以内"});
    EXPECT_EQ(second.exitCode, 1);
    V lines = Lines(t.Read("runs.log"));
    // One older line, four of the first run (start, record, summary, end) and five of the second
    // (start, message, summary, error, end). The assertion is fatal because the checks below index
    // up to lines[9].
    ASSERT_EQ(lines.size(), 10u) << t.Read("runs.log");
    EXPECT_EQ(lines[0], "an older line");
    EXPECT_EQ(lines[1].rfind("start ", 0), 0u);
    // ISO 8601 times with a numeric offset.
    const std::regex iso(
        "(start|end) \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d .*");
    // regex_match must cover the whole line, hence the ".*" at the end of the pattern. A time
    // ending in "Z" would not match, as the offset must be written in digits.
    EXPECT_TRUE(std::regex_match(lines[1], iso)) << lines[1];
    EXPECT_NE(lines[1].find(" molk-cli run -q --log " + log + " --src " + t.Path("src")),
              std::string::npos)
        << lines[1];
    // The command line as a shell reads it back: a pattern is quoted.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 17), " --select '*.txt'") << lines[1];
    // With -q nothing reached the screen, yet the record is in the log in full: its name, its
    // folder and the size 5 from SetUp.
    EXPECT_EQ(lines[2].rfind("2\t新しいファイル\ta.txt\t" + t.Path("src") + "\t5\t", 0), 0u);
    EXPECT_EQ(lines[3], "summary: 1 個のファイルをコピーしました。");
    EXPECT_EQ(lines[4].rfind("end ", 0), 0u);
    EXPECT_TRUE(std::regex_match(lines[4], iso)) << lines[4];
    EXPECT_EQ(lines[4].substr(lines[4].size() - 7), " exit 0");
    EXPECT_NE(lines[5].find(" molk-cli run --log=" + log + " --src " + t.Path("gone")),
              std::string::npos)
        << lines[5];
    // The log also takes the messages and the error line, so a failed run can be understood from
    // the log alone.
    EXPECT_EQ(lines[6], "molk-cli: コピー元: " + t.Path("gone") + ": No such file or directory");
    EXPECT_EQ(lines[7], "summary: エラーがあります。");
    EXPECT_EQ(lines[8], "error: コピー元 " + t.Path("gone") + " が存在しません。");
    EXPECT_EQ(lines[9].substr(lines[9].size() - 7), " exit 1");
}

// The sample job a newcomer runs first (./run.sh without a display runs it too): its relative
// source is taken against the job file's folder, whatever folder molk-cli starts in.
TEST(CliSample, TheSampleJobRunsWhereverItIsStartedFrom) {
    const std::string job = std::string(MOLK_TEST_SOURCE_DIR) + "/examples/sample.molk";
    CliResult r = RunMolkCli({"run", job, "--dry-run", "-f", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // This word begins the messages about a missing source, as in TwoRunsAppendToOneLog, so
    // finding it would mean that the relative source was resolved against the wrong folder.
    EXPECT_EQ(r.err.find("コピー元"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\tnumbers.csv\t"), std::string::npos) << r.out;
}

// The crontab line of the README, run as cron runs it: through sh, with HOME set and a short PATH.
TEST(CliCron, TheReadmesCrontabLineIsSilentOnAGoodNightAndLogs) {
    const std::string readme = testing::SlurpFile(std::string(MOLK_TEST_SOURCE_DIR) + "/README.md");
    const std::size_t block = readme.find("```crontab\n");
    ASSERT_NE(block, std::string::npos);
    // The opening fence with its line feed is 11 characters, so block + 11 is the start of the
    // next line. Only that first line of the block is taken, without its line feed.
    std::string line = readme.substr(block + 11, readme.find('\n', block + 11) - block - 11);
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 5; ++k) fields >> field;  // minute hour day month weekday
    std::string command;
    // Reading a field stops before the blank that follows it, so the rest of the line begins with
    // that blank. This is why the check below expects one before molk-cli.
    std::getline(fields, command);
    ASSERT_EQ(command.rfind(" molk-cli run ", 0), 0u) << line;

    // This tree plays the home folder, so what the crontab line reads and writes under HOME stays
    // inside it.
    TempTree home;
    ASSERT_TRUE(home.ok());
    home.WriteFile("Documents/a.txt", "a", kWhen);
    ASSERT_EQ(RunMolkCli({"save", home.Path("backup.molk"), "--src", home.Path("Documents"),
                          "--dst", home.Path("backup")})
                  .exitCode,
              0);
    // The crontab line calls molk-cli by its bare name, so sh looks it up in PATH. The folder of
    // the tested binary comes first, ahead of a copy installed on the system.
    const std::string bin = std::filesystem::path(MOLK_CLI_PATH).parent_path().string();
    const V env = {"HOME=" + home.root(), "PATH=" + bin + ":/usr/bin:/bin"};
    CliResult night = testing::RunProgram("/bin/sh", {"/bin/sh", "-c", command}, env, "");
    EXPECT_EQ(night.exitCode, 0);
    EXPECT_EQ(night.out + night.err, "");  // nothing for cron to mail
    EXPECT_EQ(home.Read("backup/a.txt"), "a");
    // A bad night speaks, and both nights are in the log.
    std::filesystem::remove_all(home.Path("Documents"));
    CliResult bad = testing::RunProgram("/bin/sh", {"/bin/sh", "-c", command}, env, "");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("summary: エラーがあります。"), std::string::npos) << bad.err;
    V log = Lines(home.Read("backup.log"));
    // The good night writes four lines, so its end line is log[3]; the end of the bad night is the
    // last line of the file.
    ASSERT_GE(log.size(), 6u) << home.Read("backup.log");
    EXPECT_EQ(log[0].rfind("start ", 0), 0u);
    EXPECT_EQ(log[1].rfind("2\t新しいファイル\ta.txt\t", 0), 0u) << log[1];
    EXPECT_EQ(log[3].substr(log[3].size() - 7), " exit 0");
    EXPECT_EQ(log.back().substr(log.back().size() - 7), " exit 1");
}

// A closed standard output must not be taken over by the log: the records cannot be written, so
// the run says so and exits 3, and the log holds each record once.
TEST_F(CliScript, AClosedStandardOutputIsNotTakenByTheLog) {
    // The shell closes descriptor 1 before molk-cli starts. A newly opened file gets the lowest
    // free descriptor, so without care the log would become standard output and receive every
    // record twice. The single quotes hold only while the paths contain none themselves.
    const std::string command = std::string("'") + MOLK_CLI_PATH + "' run --src '" + t.Path("two") +
                                "' --dst '" + t.Path("bk") + "' --log '" + t.Path("run.log") +
                                "' >&-";
    CliResult r = testing::RunProgram("/bin/sh", {"/bin/sh", "-c", command}, {}, "");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("molk-cli: cannot write the records"), std::string::npos) << r.err;
    const std::string log = t.Read("run.log");
    // First and last place being equal means at most one occurrence, but it also holds when there
    // is none. The check after it, for the name as a whole field, makes it exactly one.
    EXPECT_EQ(log.find("d.txt"), log.rfind("d.txt")) << log;
    EXPECT_NE(log.find("\td.txt\t"), std::string::npos) << log;
}

TEST(CliOutput, TsvKeepsOneRecordALineAndTheTableShowsNoControls) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // Each name holds one character that could break a record or act on a terminal, or the
    // backslash that the escapes themselves use. The folder has a tab in its name as well, so the
    // folder field is tested along with the name.
    const V names = {"tab\there", "line\nfeed", "back\\slash", "cr\rhere", "esc\x1b[31mred"};
    for (const std::string& n : names) t.WriteFile("f\td/" + n, "x", kWhen);
    CliResult r = RunMolkCli({"run", "--src", t.Path("f\td"), "--format", "tsv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    V lines = Lines(r.out);
    // A line feed written as it is would split its record and give six lines for the five files.
    ASSERT_EQ(lines.size(), names.size()) << r.out;
    V got;
    for (const std::string& line : lines) {
        // Six tabs separate seven fields. A tab left unescaped in the name or the folder would
        // raise the count.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
        std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
        std::size_t b = line.find('\t', a);
        // The fourth field is the folder. "f\\td" is a backslash and the letter t, the escaped
        // form of the tab in the real name.
        EXPECT_EQ(line.substr(b + 1, line.find('\t', b + 1) - b - 1), t.Path("f\\td").substr(0))
            << line;
        got.push_back(line.substr(a, b - a));
    }
    std::sort(got.begin(), got.end());
    // A tab, line feed or carriage return becomes a backslash and a letter, and a backslash is
    // doubled so that the text can be turned back without doubt. The escape character stays raw in
    // tsv, since it breaks neither a field nor a line.
    EXPECT_EQ(got,
              (V{"back\\\\slash", "cr\\rhere", "esc\x1b[31mred", "line\\nfeed", "tab\\there"}));

    CliResult table = RunMolkCli({"run", "--src", t.Path("f\td"), "--format", "table"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // One line for each file and nothing else, so the table has no heading line.
    EXPECT_EQ(Lines(table.out).size(), names.size());
    // Where char is signed, a byte of 0x80 or more is negative and would count as a control
    // character; the cast prevents that.
    for (char c : table.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // Unlike tsv, the table also replaces the escape character, by a backslash and the octal
    // digits 033, so a file name cannot change the terminal's colours.
    EXPECT_NE(table.out.find("esc\\033[31mred  " + t.Path("f\\td") + "  "), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("line\\nfeed  "), std::string::npos) << table.out;
}

}  // namespace
}  // namespace molk
