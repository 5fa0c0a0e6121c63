// Entries as users write them, through the real molk-cli: time texts as people type them (and
// typos refused), "~", empty and relative sources, a job file's relative paths, `save`'s full
// paths, and a trailing separator in an ignore list.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/path.h"
#include "platform/text.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::TempTree;
using V = std::vector<std::string>;

// 2023-11-14T22:13:20Z, far outside any "within" window of today.
const platform::FILETIME kOld = platform::FileTimeFromUnix(1700000000, 0);
const std::string kSep(1, platform::kPathSeparator);

// The names of the records of tsv output, sorted.
V Names(const std::string& tsv) {
    V names;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
        const std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
        names.push_back(line.substr(a, line.find('\t', a) - a));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CliEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("src/new.txt", "n");        // written now
        t.WriteFile("src/old.txt", "o", kOld);  // written in 2023
    }
    // A job file of one entry [1] with the time text, then [2] listing src with every time.
    void WriteJob(const std::string& timeUtf8) {
        t.WriteFile("job.molk",
                    platform::Utf8ToAnsi("[1]\nsrc=" + t.Path("src") +
                                         "\nselect=*.txt\nmodified=1\ntime=" + timeUtf8 +
                                         "\n[2]\nsrc=" + t.Path("src") + "\nselect=new.txt\n"));
    }
    TempTree t;
};

// Texts as people type them read as their usual spelling, in a job file and for --time alike;
// the empty text is every time, without a word.
TEST_F(CliEntries, TimeTextsAsPeopleTypeThem) {
    struct {
        const char* text;
        V names;  // of entry [1]
    } rows[] = {
        {"3日以内", {"new.txt"}},      {"３日以内", {"new.txt"}},
        {"3ヶ月以内", {"new.txt"}},    {"3ケ月以内", {"new.txt"}},
        {"3カ月以内", {"new.txt"}},    {"3ヵ月以内", {"new.txt"}},
        {"　3日以内 ", {"new.txt"}},   {"", {"new.txt", "old.txt"}},
        {"--2023/12/31", {"old.txt"}}, {"２０２３／１／１－－２０２３／１２／３１", {"old.txt"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        WriteJob(r.text);
        CliResult job = RunMolkCli({"run", t.Path("job.molk"), "-f", "tsv"});
        EXPECT_EQ(job.exitCode, 0) << job.err;
        V names = r.names;
        names.push_back("new.txt");  // entry [2]
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Names(job.out), names);
        EXPECT_EQ(job.err.find("molk-cli:"), std::string::npos) << job.err;

        CliResult opt = RunMolkCli({"run", "--src", t.Path("src"), "--select", "*.txt",
                                    "--modified", "--time", r.text, "-f", "tsv"});
        EXPECT_EQ(opt.exitCode, 0) << opt.err;
        EXPECT_EQ(Names(opt.out), r.names);
        EXPECT_EQ(opt.err.find("molk-cli:"), std::string::npos) << opt.err;
    }
}

// Any other text is refused: in a job file it is an error of that entry (not run, the next one
// runs, exit 1); on the command line a usage error (exit 2, nothing run).
TEST_F(CliEntries, TextsThatAreNoTimeWindowAreRefused) {
    for (const char* text : {"今日", "2026/13/1", "3 日以内", "5", "2026/12/20--2026/12/1",
                             "0日以内", "3日", "2026/12/1--", "2026/12/1 and more"}) {
        SCOPED_TRACE(text);
        WriteJob(text);
        CliResult job = RunMolkCli({"run", t.Path("job.molk"), "-f", "tsv"});
        EXPECT_EQ(job.exitCode, 1);
        EXPECT_EQ(Names(job.out), V{"new.txt"});  // entry [2] alone
        const std::string message =
            std::string("作成/更新日時 \"") + text + "\" を解釈できません。";
        EXPECT_EQ(job.err,
                  "molk-cli: " + t.Path("job.molk") + ": entry [1]: " + message +
                      "\nsummary: 1 個のファイルが見つかりました。エラーがあります。\nerror: "
                      "エントリ 1: " +
                      message + "\n");

        CliResult opt = RunMolkCli({"run", "--src", t.Path("src"), "--time", text});
        EXPECT_EQ(opt.exitCode, 2);
        EXPECT_EQ(opt.out, "");
        EXPECT_NE(opt.err.find(std::string("--time \"") + text + "\" is not a time window"),
                  std::string::npos)
            << opt.err;
        // save refuses what run refuses.
        CliResult save =
            RunMolkCli({"save", t.Path("saved.molk"), "--src", t.Path("src"), "--time", text});
        EXPECT_EQ(save.exitCode, 2);
        EXPECT_FALSE(t.Exists("saved.molk"));
    }
}

TEST_F(CliEntries, ShowMarksARefusedTimeText) {
    WriteJob("今日");
    CliResult r = RunMolkCli({"show", t.Path("job.molk")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("  time      今日  (refused: 作成/更新日時 \"今日\" を解釈できません。)\n"),
        std::string::npos)
        << r.out;
    // The accepted text of entry [2] has no mark.
    EXPECT_NE(r.out.find("  time      すべての日時  (not in the file)\n"), std::string::npos)
        << r.out;
}

// A source text that names no folder is a usage error: nothing runs, nothing is made.
TEST_F(CliEntries, SourcesThatNameNoFolderAreUsageErrors) {
    for (const char* src : {"", ";", ";;"}) {
        SCOPED_TRACE(src);
        CliResult opt = RunMolkCli({"run", "--src", src, "--dst", t.Path("bk")});
        EXPECT_EQ(opt.exitCode, 2);
        EXPECT_NE(opt.err.find("--src names no folder"), std::string::npos) << opt.err;
        t.WriteFile("job.molk", "[1]\nsrc=" + std::string(src) + "\ndst=" + t.Path("bk") + "\n");
        CliResult job = RunMolkCli({"run", t.Path("job.molk")});
        EXPECT_EQ(job.exitCode, 2);
        EXPECT_EQ(job.err,
                  "molk-cli: " + t.Path("job.molk") + ": entry [1]: src names no folder\n");
        EXPECT_FALSE(t.Exists("bk"));
    }
    // An entry without any src line is the same: never the whole machine.
    t.WriteFile("job.molk", "[1]\ndst=" + t.Path("bk") + "\n");
    CliResult job = RunMolkCli({"run", t.Path("job.molk")});
    EXPECT_EQ(job.exitCode, 2);
    EXPECT_EQ(job.err, "molk-cli: " + t.Path("job.molk") + ": entry [1]: src names no folder\n");
    EXPECT_EQ(job.out, "");
    EXPECT_FALSE(t.Exists("bk"));
}

// A run whose sources are all missing makes no destination folder.
TEST_F(CliEntries, MissingSourcesMakeNoDestination) {
    CliResult r = RunMolkCli(
        {"run", "--src", t.Path("gone"), "--src", t.Path("gone2"), "--dst", t.Path("bk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(t.Exists("bk"));
}

// Relative sources and destinations of a job file are taken against the job file's folder,
// whatever folder the runner starts in (a cron job, a scheduled task in System32).
TEST_F(CliEntries, AJobFilesRelativePathsAreTakenAgainstItsFolder) {
    t.WriteFile("jobs/job.molk", "[1]\nsrc=.." + kSep + "src;.." + kSep + "more\ndst=bk\n" +
                                     "[2]\nsrc=.." + kSep + "src\ndst=one\nselect=new.txt\n");
    t.WriteFile("more/m.txt", "m");
    CliResult r = RunMolkCli({"run", t.Path("jobs/job.molk"), "-f", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(r.out), (V{"m.txt", "new.txt", "new.txt", "old.txt"}));
    EXPECT_EQ(t.Read("jobs/one/new.txt"), "n");
#ifdef _WIN32
    const std::string mirror = t.root().substr(0, 1) + t.root().substr(2);
#else
    const std::string mirror = t.root().substr(1);
#endif
    EXPECT_EQ(t.Read("jobs/bk/" + mirror + "/src/old.txt"), "o");
    EXPECT_EQ(t.Read("jobs/bk/" + mirror + "/more/m.txt"), "m");
}

#ifndef _WIN32
// Runs molk-cli in a folder with HOME set.
CliResult RunIn(const std::string& folder, const std::string& home, const V& args) {
    return testing::RunMolkCliInShell(
        "cd '" + folder + "' && HOME='" + home + "' exec \"$0\" \"$@\"", args);
}
#endif

// "~" and "~/..." at the start of a source or destination are the home folder; several relative
// sources are each taken against the working folder; save stores full paths.
TEST_F(CliEntries, HomeAndRelativeFoldersOnTheCommandLine) {
#ifdef _WIN32
    GTEST_SKIP() << "\"~\" is the home folder on Linux only; the run here goes through /bin/sh";
#else
    t.WriteFile("home/docs/d.txt", "d");
    t.WriteFile("work/a/a.txt", "a");
    t.WriteFile("work/b/b.txt", "b");
    const std::string home = t.Path("home"), work = t.Path("work");
    CliResult r = RunIn(work, home, {"run", "--src", "~/docs", "--dst", "~/bk", "-f", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.Read("home/bk/d.txt"), "d");
    EXPECT_FALSE(t.Exists("work/~"));

    r = RunIn(work, home, {"run", "--src", "a", "--src", "b", "--dst", "~", "-f", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(r.out), (V{"a.txt", "b.txt"}));
    EXPECT_EQ(t.Read("home/" + work.substr(1) + "/a/a.txt"), "a");
    EXPECT_EQ(t.Read("home/" + work.substr(1) + "/b/b.txt"), "b");
    // "~name" and a "~" inside a path are names like any other.
    r = RunIn(work, home, {"run", "--src", "~docs", "--src", "a/~"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("コピー元 ~docs が存在しません。"), std::string::npos) << r.err;

    r = RunIn(work, home, {"save", "job.molk", "--src", "a", "--src", "~/docs", "--dst", "bk"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunMolkCli({"show", t.Path("work/job.molk")});
    EXPECT_NE(r.out.find("  src       " + work + "/a;" + home + "/docs\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  dst       " + work + "/bk\n"), std::string::npos) << r.out;
    // In a job file too, and the job runs the same from anywhere.
    t.WriteFile("work/home.molk", "[1]\nsrc=~/docs\ndst=~/bk2\n");
    r = RunIn("/", home, {"run", work + "/home.molk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.Read("home/bk2/d.txt"), "d");
    EXPECT_FALSE(t.Exists("work/~"));
#endif
}

// A trailing separator names a folder: "sub/" leaves out the folder sub, not a file named sub.
TEST_F(CliEntries, ATrailingSeparatorInAnIgnoreListNamesAFolder) {
    t.WriteFile("src/sub/in-sub.txt", "s");
    t.WriteFile("src/x/sub", "a file named sub");
    struct {
        std::string ignore;
        V names;
    } rows[] = {
        {"sub" + kSep, {"new.txt", "old.txt", "sub"}},
        {"sub", {"new.txt", "old.txt"}},
        {t.Path("src/sub") + kSep, {"new.txt", "old.txt", "sub"}},
        {"", {"in-sub.txt", "new.txt", "old.txt", "sub"}},
    };
    for (const auto& r : rows) {
        CliResult c =
            RunMolkCli({"run", "--src", t.Path("src"), "--ignore", r.ignore, "-f", "tsv"});
        EXPECT_EQ(c.exitCode, 0) << c.err;
        EXPECT_EQ(Names(c.out), r.names) << r.ignore;
    }
    CliResult m = RunMolkCli({"match", "sub" + kSep, "sub", "sub" + kSep});
    EXPECT_EQ(m.out, "0\tsub\n1\tsub" + kSep + "\n");
}

}  // namespace
}  // namespace molk
