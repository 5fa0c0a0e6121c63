// molk-cli run --dry-run and the reasons of failed records, run as the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
        {{"--select", "new.txt", "--dst", t.Path("dst/not/yet")},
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
              "\"bytes\":12,\"errorTexts\":[],\"dryRun\":true}\n");
}

TEST(CliDryRunSpace, WarnsWhenTheCopiesWouldNotFit) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("src/big", std::string(2 * 1024 * 1024, 'b'), kWhen);
    CliResult r = RunMolkCli({"run", "-n", "--src", t.Path("src"), "--dst", disk.dir()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Heads(r.out), (V{"2\t新しいファイル\tbig"}));
    EXPECT_EQ(r.err.rfind("molk-cli: warning: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(disk.dir()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nsummary: dry run, nothing written: 1 file would be copied, 2097152 "
                         "bytes (2,048KB)\n"),
              std::string::npos)
        << r.err;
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
