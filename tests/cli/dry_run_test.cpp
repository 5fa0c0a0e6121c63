// molk-cli run --dry-run and the reasons of failed records, run as the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::SmallTmpfs;
using testing::TempTree;
using V = std::vector<std::string>;

const platform::FILETIME kWhen = platform::FileTimeFromUnix(1700000000, 0);
const platform::FILETIME kDay = 86400 * platform::kFileTimeUnitsPerSecond;

// A plain text (no quote, backslash or control character) as a JSON string.
std::string JsonText(const std::string& text) {
    return "\"" + text + "\"";
}

V SortedLines(const std::string& text) {
    V lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// code TAB word TAB name of each record.
V Heads(const std::string& tsv) {
    V heads;
    for (const std::string& line : SortedLines(tsv)) {
        std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
        heads.push_back(line.substr(0, line.find('\t', a)));
    }
    std::sort(heads.begin(), heads.end());
    return heads;
}

// Every path below a folder with what it is: content and time for a file, "dir" for a folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string what = S_ISDIR(st.st_mode) ? "dir" : testing::SlurpFile(e.path());
        what += "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        out[e.path().string()] = what;
    }
    return out;
}

class CliDryRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("src/new.txt", "new", kWhen);
        t.WriteFile("src/sub/deep.txt", "deep", kWhen);  // dst/sub does not exist
        t.WriteFile("src/older.txt", "older", kWhen);
        t.WriteFile("dst/older.txt", "o", kWhen - kDay);
        t.WriteFile("src/newer.txt", "newer", kWhen);
        t.WriteFile("dst/newer.txt", "newer", kWhen + kDay);  // the source's size
        t.WriteFile("src/same.txt", "same", kWhen);
        t.WriteFile("dst/same.txt", "same", kWhen);
    }
    TempTree t;
};

TEST_F(CliDryRun, GivesTheStatusesOfARunAndWritesNothing) {
    const auto before = Snapshot(t.Path("dst"));
    struct {
        V options;
        V heads;
        std::string summary;
    } cases[] = {
        {{},
         {"1\t更新しました\tolder.txt", "2\t新しいファイル\tdeep.txt",
          "2\t新しいファイル\tnew.txt"},
         "summary: dry run, nothing written: 3 files would be copied, 12 bytes (1KB)\n"},
        {{"--overwrite"},
         {"1\t更新しました\tolder.txt", "2\t新しいファイル\tdeep.txt", "2\t新しいファイル\tnew.txt",
          "3\t上書きしました\tnewer.txt", "3\t上書きしました\tsame.txt"},
         "summary: dry run, nothing written: 5 files would be copied, 21 bytes (1KB)\n"},
        {{"--select", "new.txt", "--dst", t.Path("dst/notyet")},
         {"2\t新しいファイル\tnew.txt"},
         "summary: dry run, nothing written: 1 file would be copied, 3 bytes (1KB)\n"},
    };
    for (const auto& c : cases) {
        V args{"run", "-n", "--src", t.Path("src")};
        if (std::find(c.options.begin(), c.options.end(), "--dst") == c.options.end())
            args.insert(args.end(), {"--dst", t.Path("dst")});
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = RunMolkCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Heads(r.out), c.heads);
        EXPECT_EQ(r.err, c.summary);
        // Byte for byte and time for time as before; no folder, no temporary file.
        EXPECT_EQ(Snapshot(t.Path("dst")), before);
    }
    CliResult listed = RunMolkCli({"run", "--dry-run", "--src", t.Path("src"), "--select", "n*"});
    EXPECT_EQ(Heads(listed.out), (V{"0\t\tnew.txt", "0\t\tnewer.txt"}));
    EXPECT_EQ(listed.err,
              "summary: dry run, nothing written: 0 files would be copied, 0 bytes (0KB); 2 "
              "個のファイルが見つかりました。\n");
}

TEST_F(CliDryRun, JsonSaysItWasADryRun) {
    CliResult r =
        RunMolkCli({"run", "-nf", "json", "--src", t.Path("src"), "--dst", t.Path("dst")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last,
              "{\"summary\":\"dry run, nothing written: 3 files would be copied, 12 bytes (1KB)\","
              "\"error\":\"\",\"found\":5,\"copied\":3,\"errors\":0,\"failed\":0,\"upToDate\":2,"
              "\"bytes\":12,\"errorTexts\":[],\"dryRun\":true,\"fits\":true}\n");
}

TEST(CliDryRunSpace, WarnsWhenTheCopiesWouldNotFit) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("src/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
    CliResult r = RunMolkCli({"run", "-n", "--src", t.Path("src"), "--dst", disk.dir()});
    // As the run without a terminal: the file that does not fit gets 6, and the exit status 1.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Heads(r.out), (V{"6\t空き容量不足\tbig"}));
    EXPECT_EQ(r.err,
              "molk-cli: 空き容量不足: " + t.Path("src/big") + " -> " + disk.dir() +
                  "/big: No space left on device\nmolk-cli: 空き容量不足: 1 個のファイル\n"
                  "molk-cli: warning: コピー先 " +
                  disk.dir() +
                  "/ の空き容量が足りません (必要 2,048KB、空き 1,024KB)。\nsummary: dry run, "
                  "nothing written: 0 files would be copied, 0 bytes (0KB); 1 "
                  "個のファイルはコピーできませんでした。\n");
    EXPECT_TRUE(t.Names("disk").empty());
}

#ifndef _WIN32
// Runs molk-cli as the ordinary user 65534 when the tests run as root, for whom every folder may
// be written; false when that cannot be done here.
bool RunAsOrdinaryUser(const V& args, CliResult& r) {
    if (::geteuid() != 0) {
        r = RunMolkCli(args);
        return true;
    }
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0) return false;
    V argv{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--", MOLK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    r = testing::RunProgram(setpriv, argv, {}, {});
    return true;
}
#endif

// name -> code of each record (tsv).
std::map<std::string, std::string> Codes(const std::string& tsv) {
    std::map<std::string, std::string> out;
    for (const std::string& line : SortedLines(tsv)) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        const std::size_t c = line.find('\t', b + 1);
        out[line.substr(b + 1, c - b - 1)] = line.substr(0, a);
    }
    return out;
}

// A dry run gives every record the status the real run then gives, and the same exit status:
// each case runs -n and then the run over the same trees and compares them one for one.
TEST(CliDryRunTruth, TheDryRunGivesTheStatusesAndTheExitStatusOfTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: a small tmpfs, POSIX modes and another user";
#else
    struct Case {
        const char* what;
        // Makes the trees and sets dst; what it returns lives while the case runs.
        std::function<std::shared_ptr<void>(TempTree&, std::string& dst)> make;
        bool asUser;
        std::map<std::string, std::string> codes;  // what both runs give
        int exitCode;
        std::string realMessage;  // a text the real run's stderr holds, or ""
        V options = {};           // more options for both runs
    };
    auto tooSmall = [](TempTree& t, std::string& dst) {
        // 4 x 300 KiB onto 1 MiB: three fit, whichever comes last in the walk does not; the
        // small files fit before and after it.
        for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
            t.WriteFile(std::string("src/") + name, std::string(300 * 1024, 'x'), kWhen);
        for (const char* name : {"s1.txt", "s2.txt", "s3.txt", "s4.txt", "s5.txt", "s6.txt"})
            t.WriteFile(std::string("src/") + name, "s", kWhen);
        auto disk = std::make_shared<SmallTmpfs>(t, "disk", 1024 * 1024);
        if (disk->mounted()) dst = disk->dir() + "/bk";
        return std::shared_ptr<void>(disk);
    };
    const Case cases[] = {
        {"an older read-only copy",
         [](TempTree& t, std::string& dst) {
             t.WriteFile("src/kept.txt", "new", kWhen);
             t.WriteFile("src/other.txt", "other", kWhen);
             t.WriteFile("dst/kept.txt", "old", kWhen - kDay);
             EXPECT_TRUE(t.MakeReadOnly("dst/kept.txt"));
             dst = t.Path("dst");
             return std::shared_ptr<void>();
         },
         false,
         {{"kept.txt", "7"}, {"other.txt", "2"}},
         1,
         "molk-cli: 書き込み失敗: "},
        // What fits is known only from the walk order: the two runs are compared.
        {"a destination too small, counted down in walk order",
         tooSmall,
         false,
         {},
         1,
         "molk-cli: 空き容量不足: "},
        {"a destination too small, and the run stops there",
         tooSmall,
         false,
         {},
         1,
         "molk-cli: 空き容量不足: ",
         {"--when-full", "stop"}},
        {"a destination under a folder the user may not write",
         [](TempTree& t, std::string& dst) {
             t.WriteFile("src/a.txt", "a", kWhen);
             t.MakeDir("shut");
             ::chmod(t.Path("shut").c_str(), 0555);
             dst = t.Path("shut/bk");
             return std::shared_ptr<void>();
         },
         true,
         {},
         1,
         "を作成できません（Permission denied）。"},
        {"a destination folder the user may not write",
         [](TempTree& t, std::string& dst) {
             t.WriteFile("src/a.txt", "a", kWhen);
             t.WriteFile("src/sub/b.txt", "b", kWhen);
             t.WriteFile("shut/c.txt", "c", kWhen);
             t.MakeDir("shut/sub");
             ::chmod(t.Path("shut").c_str(), 0555);
             dst = t.Path("shut");
             return std::shared_ptr<void>();
         },
         true,
         {{"a.txt", "7"}, {"b.txt", "7"}},
         1,
         "molk-cli: 書き込み失敗: "},
        {"a new folder under a destination the user may not write",
         [](TempTree& t, std::string& dst) {
             t.WriteFile("src/sub/b.txt", "b", kWhen);
             t.MakeDir("shut");
             ::chmod(t.Path("shut").c_str(), 0555);
             dst = t.Path("shut");
             return std::shared_ptr<void>();
         },
         true,
         {{"b.txt", "5"}},
         1,
         "molk-cli: コピー先が不正: "},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        ASSERT_TRUE(t.ok());
        std::string dst;
        const std::shared_ptr<void> held = c.make(t, dst);
        if (dst.empty()) {
            skipped = true;  // no small disk here
            continue;
        }
        ::chmod(t.root().c_str(), 0755);
        V args{"run", "--src", t.Path("src"), "--dst", dst, "-f", "tsv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        V dryArgs = args;
        dryArgs.insert(dryArgs.begin() + 1, "-n");
        CliResult dry, real;
        if (c.asUser) {
            if (!RunAsOrdinaryUser(dryArgs, dry) || !RunAsOrdinaryUser(args, real)) {
                skipped = true;
                continue;
            }
        } else {
            dry = RunMolkCli(dryArgs);
            real = RunMolkCli(args);
        }
        EXPECT_EQ(Codes(dry.out), Codes(real.out)) << dry.err << real.err;
        if (!c.codes.empty()) {
            EXPECT_EQ(Codes(real.out), c.codes) << real.err;
        }
        EXPECT_EQ(dry.exitCode, c.exitCode) << dry.err;
        EXPECT_EQ(real.exitCode, c.exitCode) << real.err;
        if (!c.realMessage.empty()) {
            EXPECT_NE(real.err.find(c.realMessage), std::string::npos) << real.err;
        }
        // Stopping when full: the file that did not fit is the last record of both runs.
        if (!c.options.empty()) {
            for (const CliResult* r : {&dry, &real}) {
                const std::size_t last = r->out.rfind('\n', r->out.size() - 2);
                EXPECT_EQ(r->out.compare(last == std::string::npos ? 0 : last + 1, 2, "6\t"), 0)
                    << r->out;
            }
        }
        // The real reason, never a claim that the destination does not exist.
        EXPECT_EQ(real.err.find("が存在しません"), std::string::npos) << real.err;
        ::chmod(t.Path("shut").c_str(), 0755);
    }
    if (skipped) GTEST_SKIP() << "some cases need a small tmpfs (root) or /usr/bin/setpriv";
#endif
}

TEST(CliDryRunTruth, TheCountdownGivesSixToExactlyTheFilesThatDoNotFitAndTheJsonSaysSo) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // 1.2 MB onto 1 MiB.
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
        t.WriteFile(std::string("src/") + name, std::string(300 * 1024, 'x'), kWhen);
    CliResult r =
        RunMolkCli({"run", "-n", "--src", t.Path("src"), "--dst", disk.dir(), "-f", "json"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    std::size_t six = 0, two = 0;
    for (std::size_t at = 0; (at = r.out.find("{\"code\":", at)) != std::string::npos; ++at) {
        six += r.out.compare(at, 9, "{\"code\":6") == 0;
        two += r.out.compare(at, 9, "{\"code\":2") == 0;
    }
    EXPECT_EQ(six, 1u) << r.out;
    EXPECT_EQ(two, 3u) << r.out;
    EXPECT_NE(r.out.find(",\"dryRun\":true,\"fits\":false}\n"), std::string::npos) << r.out;
    EXPECT_TRUE(t.Names("disk").empty());
}

// Each failed record gives its reason on stderr and in JSON; "failed" counts them.
TEST(CliReasons, EveryFailedRecordSaysWhyAndWhereItWouldHaveGone) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // 5: a file stands where the destination folder would be; 6: does not fit; 7: a folder
    // stands where the copy would go.
    t.WriteFile("src/blocked/x.txt", "x", kWhen);
    t.WriteFile("src/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
    t.WriteFile("src/held", "h", kWhen);
    t.WriteFile("disk/blocked", "");
    t.MakeDir("disk/held");
    const std::string src = t.Path("src"), dst = disk.dir();
    CliResult r = RunMolkCli({"run", "--src", src, "--dst", dst, "-f", "json"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string bad =
        "コピー先が不正: " + src + "/blocked/x.txt -> " + dst + "/blocked/x.txt: Not a directory";
    const std::string held = "書き込み失敗: " + src + "/held -> " + dst + "/held: Is a directory";
    const std::string full =
        "空き容量不足: " + src + "/big -> " + dst + "/big: No space left on device";
    EXPECT_EQ(
        SortedLines(r.err),
        (V{"molk-cli: " + bad, "molk-cli: " + held, "molk-cli: " + full,
           "molk-cli: 空き容量不足: 1 個のファイル",
           "summary: 0 個のファイルをコピーしました。3 個のファイルはコピーできませんでした。"}));
    for (const char* reason : {"Not a directory", "Is a directory", "No space left on device"})
        EXPECT_NE(r.out.find(std::string(",\"reason\":\"") + reason + "\"}\n"), std::string::npos)
            << reason << r.out;
    // The last line counts the failures as errors and lists each text, in the order they came.
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_NE(last.find(",\"errors\":3,\"failed\":3,\"upToDate\":0,\"bytes\":0,\"errorTexts\":["),
              std::string::npos)
        << last;
    for (const std::string& text : {bad, held, full, std::string("空き容量不足: 1 個のファイル")})
        EXPECT_NE(last.find(JsonText(text)), std::string::npos) << text << "\n" << last;
}

}  // namespace
}  // namespace molk
