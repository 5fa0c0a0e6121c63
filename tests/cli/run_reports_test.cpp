// molk-cli run as the real binary: what it reports when things go wrong without a person
// watching (a full disk, --when-full, a log that cannot be written, records that cannot be
// written) and how it reads its own command line and job (option prefixes, gaps in entries).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/text.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::SmallTmpfs;
using testing::TempTree;
using V = std::vector<std::string>;

const platform::FILETIME kWhen = platform::FileTimeFromUnix(1700000000, 0);

V Lines(const std::string& text) {
    V lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#ifndef _WIN32

// The status words of tsv records, in order.
V Words(const std::string& tsv) {
    V words;
    for (const std::string& line : Lines(tsv)) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        words.push_back(line.substr(a + 1, b - a - 1) + " " +
                        line.substr(b + 1, line.find('\t', b + 1) - b - 1));
    }
    return words;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Eight files of 300 KiB onto a 1 MiB disk: the first three fit, the five after them do not.
class CliRunFullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        disk = std::make_unique<SmallTmpfs>(t, "disk", 1024 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        for (int k = 1; k <= 8; ++k)
            t.WriteFile("src/f" + std::to_string(k), std::string(300 * 1024, 'x'), kWhen);
    }
    V Args(const V& more = {}) const {
        V args{"run", "-j", "1", "--src", t.Path("src"), "--dst", disk->dir()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    TempTree t;
    std::unique_ptr<SmallTmpfs> disk;
};

TEST_F(CliRunFullDisk, OneLinePerReasonAndACountWhileEveryRecordKeepsItsStatus) {
    CliResult r = RunMolkCli(Args());
    EXPECT_EQ(r.exitCode, 1);
    const V words = Words(r.out);
    ASSERT_EQ(words.size(), 8u) << r.out;
    EXPECT_EQ(std::count(words.begin(), words.end(), "新しいファイル f1"), 1);
    int full = 0;
    for (const std::string& w : words) full += w.rfind("空き容量不足 ", 0) == 0;
    EXPECT_EQ(full, 5) << r.out;
    EXPECT_EQ(Count(r.err, ": No space left on device\n"), 1) << r.err;
    EXPECT_NE(
        r.err.find("\nmolk-cli: 空き容量不足: 5 個のファイル\nsummary: 3 "
                   "個のファイルをコピーしました。5 個のファイルはコピーできませんでした。\n"),
        std::string::npos)
        << r.err;
}

TEST_F(CliRunFullDisk, StopEndsTheRunAtTheFirstFileThatDoesNotFit) {
    CliResult r = RunMolkCli(Args({"--when-full", "stop"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const V words = Words(r.out);
    ASSERT_EQ(words.size(), 4u) << r.out;
    EXPECT_EQ(words.back().rfind("空き容量不足 ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("molk-cli: the destination is full: the run ended at the first file "
                         "that did not fit (when full: stop)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("summary: 3 個のファイルをコピーしました。1 "
                         "個のファイルはコピーできませんでした。\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CliRunFullDisk, AJobSaysWhatAFullDiskDoesAndTheCommandLineDecidesOverIt) {
    const std::string entry = "[1]\nsrc=" + t.Path("src") + "\ndst=" + disk->dir() + "\n";
    t.WriteFile("stop.molk", "[default]\nWhenFull=stop\n" + entry);
    t.WriteFile("typo.molk", "[default]\nWhenFull=stpo\n" + entry);
    CliResult stop = RunMolkCli({"run", "-j", "1", t.Path("stop.molk")});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_EQ(Words(stop.out).size(), 4u) << stop.out;
    EXPECT_NE(stop.err.find("the run ended at the first file that did not fit (when full: stop)"),
              std::string::npos)
        << stop.err;
    // The first three are backed up now; the five others are each tried and left out.
    CliResult skip = RunMolkCli({"run", "-j", "1", t.Path("stop.molk"), "--when-full", "skip"});
    EXPECT_EQ(skip.exitCode, 1);
    EXPECT_EQ(Words(skip.out).size(), 5u) << skip.out;
    EXPECT_NE(skip.err.find("molk-cli: 空き容量不足: 5 個のファイル\n"), std::string::npos)
        << skip.err;
    // A typo must not quietly pick another behaviour.
    CliResult typo = RunMolkCli({"run", t.Path("typo.molk")});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_NE(typo.err.find("WhenFull=stpo in [default] is not ask, skip or stop"),
              std::string::npos)
        << typo.err;
    EXPECT_EQ(typo.out, "");
}

TEST(CliSaveWhenFull, SaveWritesItShowPrintsItAndAppendKeepsIt) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.MakeDir("src");
    const std::string job = t.Path("job.molk");
    ASSERT_EQ(RunMolkCli({"save", job, "--src", t.Path("src"), "--when-full", "stop"}).exitCode, 0);
    // A new job is code page 932, as the window writes one.
    EXPECT_EQ(t.Read("job.molk"),
              platform::Utf8ToAnsi("[default]\nWhenFull=stop\n[1]\nsrc=" + t.Path("src") +
                                   "\ndst=\nselect=*.*\nignore=$~*;~*;*~;*.~*;"
                                   "*.tmp;*.$$$\ntime=すべての日時\n"));
    ASSERT_EQ(RunMolkCli({"save", job, "--append", "--src", t.Path("src")}).exitCode, 0);
    CliResult shown = RunMolkCli({"show", job});
    EXPECT_NE(shown.out.find("\nWhenFull      stop\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("entries       2\n"), std::string::npos) << shown.out;
    CliResult bad = RunMolkCli({"save", job, "--src", t.Path("src"), "--when-full", "never"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--when-full takes ask, skip or stop"), std::string::npos) << bad.err;
}

// ---- The log ----

TEST(CliRunLog, AFifoOrADeviceIsRefusedAtOnce) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "a", kWhen);
    ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0600), 0);
    for (const std::string& log : {t.Path("fifo"), std::string("/dev/null")}) {
        // Without a reader a blocking open of the FIFO would wait for ever (the test's time-out).
        CliResult r = RunMolkCli({"run", "--src", t.Path("src"), "--log", log});
        EXPECT_EQ(r.exitCode, 2) << log;
        EXPECT_EQ(r.err,
                  "molk-cli: cannot open the log " + log + ": not a regular file or a terminal\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CliRunLog, ALogThatCannotBeWrittenToItsEndExitsThree) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a.txt", "a", kWhen);
    const std::string log = t.Path("run.log");
    const V args{"run", "--src", t.Path("src"), "--log", log};
    // How many bytes the log gets before its summary line, from a run that can write it all.
    ASSERT_EQ(RunMolkCli(args).exitCode, 0);
    const std::string whole = testing::SlurpFile(log);
    const std::size_t beforeSummary = whole.find("summary: ");
    ASSERT_NE(beforeSummary, std::string::npos) << whole;
    // Now the same run with the file size limit (ulimit -f, 512-byte blocks) just past the
    // records: the start line and the records fit, the summary and the end line do not.
    constexpr std::size_t kLimit = 16 * 512;
    ASSERT_LT(beforeSummary + 8, kLimit);
    t.WriteFile("run.log", std::string(kLimit - beforeSummary - 8, '#') + "\n");
    // The filler ends in a line break, which counts as one of the bytes before the limit.
    CliResult r = testing::RunMolkCliInShell("ulimit -f 16 && exec \"$0\" \"$@\"", args);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("molk-cli: cannot write the log: File too large"), std::string::npos)
        << r.err;
    // The summary is on stderr, as always; the log holds the records and stops short of it.
    EXPECT_NE(r.err.find("summary: 1 個のファイルが見つかりました。"), std::string::npos) << r.err;
    const std::string cut = testing::SlurpFile(log);
    EXPECT_NE(cut.find("a.txt"), std::string::npos);
    EXPECT_EQ(cut.find("\nend "), std::string::npos) << cut;
}

// ---- Records that cannot be written ----

TEST(CliRunRecords, ANoRoomForTheRecordsOfAShortRunExitsThree) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "a", kWhen);
    for (const char* format : {"tsv", "json", "table"}) {
        CliResult r = testing::RunMolkCliInShell("exec \"$0\" \"$@\" >/dev/full",
                                                 {"run", "--src", t.Path("src"), "-f", format});
        EXPECT_EQ(r.exitCode, 3) << format << r.err;
        EXPECT_NE(r.err.find("molk-cli: cannot write the records: No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

#endif

// ---- The command line and the job ----

TEST(CliRunOptions, AnUnambiguousBeginningOfALongOptionIsThatOption) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a.txt", "a", kWhen);
    CliResult r = RunMolkCli(
        {"run", "--sr", t.Path("src"), "--ds=" + t.Path("dst"), "--dry", "--for", "json", "--qu"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");           // --qu: quiet
    EXPECT_FALSE(t.Exists("dst"));  // --dry: a dry run
    CliResult help = RunMolkCli({"run", "--he"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: molk-cli run ", 0), 0u) << help.out;
    // A beginning of two options is a usage error that names both.
    CliResult two = RunMolkCli({"run", "--s", t.Path("src")});
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_NE(two.err.find("molk-cli: ambiguous option: --s could be --src, --select"),
              std::string::npos)
        << two.err;
    // Messages name the option in full.
    CliResult bad = RunMolkCli({"run", "--src", t.Path("src"), "--when", "later"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--when-full takes ask, skip or stop"), std::string::npos) << bad.err;
}

TEST(CliRunJob, AGapInTheEntryNumbersIsSaid) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("one/a", "a", kWhen);
    t.WriteFile("three/c", "c", kWhen);
    t.WriteFile("gap.molk", "[1]\nsrc=" + t.Path("one") + "\n[3]\nsrc=" + t.Path("three") +
                                "\n[4]\nsrc=" + t.Path("three") + "\n");
    CliResult r = RunMolkCli({"run", t.Path("gap.molk")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;  // only [1] runs
    EXPECT_NE(r.err.find("molk-cli: warning: " + t.Path("gap.molk") +
                         ": there is no entry [2]; entries from [3] on are not read"),
              std::string::npos)
        << r.err;
}

TEST(CliRunJob, EntrySectionsThatAreNotReadAreSaid) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("one/a", "a", kWhen);
    t.WriteFile("two/b", "b", kWhen);
    const std::string one = "src=" + t.Path("one") + "\n", two = "src=" + t.Path("two") + "\n";
    struct Row {
        std::string text, unread;
    } rows[] = {
        {"[1]\n" + one + "[1]\n" + two, "1"},  // a second [1]: the first wins
        {"[0]\n" + two + "[1]\n" + one, "0"},
        {"[1]\n" + one + "[02]\n" + two, "02"},
    };
    for (const Row& row : rows) {
        t.WriteFile("job.molk", row.text);
        CliResult r = RunMolkCli({"run", t.Path("job.molk"), "-f", "tsv"});
        EXPECT_EQ(r.exitCode, 0) << row.text << r.err;
        EXPECT_EQ(Lines(r.out).size(), 1u) << row.text << r.out;  // only the first [1] runs
        EXPECT_NE(r.out.find("\ta\t"), std::string::npos) << row.text << r.out;
        EXPECT_NE(r.err.find("molk-cli: warning: " + t.Path("job.molk") + ": section [" +
                             row.unread + "] is not read"),
                  std::string::npos)
            << row.text << r.err;
    }
}

}  // namespace
}  // namespace molk
