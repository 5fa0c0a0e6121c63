// The run history: its lines read back as written, runs at the same time never mix their lines,
// and the file stays bounded.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/run_history.h"
#include "temp_dir.h"

namespace molk::testing {
namespace {

// Checks that the run history survives a write and a read, gives the right last-run text for a
// job, and holds up under concurrent writers and growth. The tests start from one sample line
// whose quotes, backslash, tab, newline and Japanese text exercise the JSON escaping. The file
// tests append through the real functions into a temporary state folder, then compare what is
// parsed with the raw bytes.
RunHistoryLine Sample() {
    RunHistoryLine l;
    l.job = "/home/me/夜の \"バックアップ\"\\.molk";
    l.by = "molk-cli";
    l.entries = 2;
    l.start = 134420904000000000ULL;
    l.end = l.start + 10;
    l.exitStatus = 1;
    l.found = 1234567;
    l.copied = 12;
    l.failed = 1;
    l.bytes = 1ULL << 40;
    l.error = "書き込み失敗: /media/backup/a\tb.txt\n";
    return l;
}

TEST(RunHistory, ALineReadsBackAsWritten) {
    const RunHistoryLine l = Sample();
    const std::string json = HistoryJson(l);
    // The sample's error ends in a newline, which must be escaped because a raw one would split
    // the run over two lines.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    RunHistoryLine back;
    ASSERT_TRUE(ParseHistoryJson(json, back)) << json;
    // Writing the parsed line again compares all the fields that the JSON carries at once.
    EXPECT_EQ(HistoryJson(back), json);
    EXPECT_EQ(back.error, l.error);
    EXPECT_EQ(back.job, l.job);
    // A cut line, another program's JSON and an empty line are not runs.
    for (const std::string& bad : {json.substr(0, json.size() - 1), std::string("{\"a\":1}"),
                                   std::string(), std::string("[1,2]")})
        EXPECT_FALSE(ParseHistoryJson(bad, back)) << bad;
}

TEST(RunHistory, LastRunTextOfAJob) {
    // The expected texts show local time, so the zone is fixed: the sample's start is 18:00 in
    // UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    RunHistoryLine ok = Sample(), failed = Sample(), dry = Sample(), other = Sample();
    ok.exitStatus = 0;
    dry.dryRun = true;
    dry.exitStatus = 0;
    other.job = "/other.molk";
    failed.error = "コピー先 /media/backup が存在しません。";
    const std::string job = ok.job;
    struct Case {
        // Oldest first. The last line of the same job that is no dry run decides: {failed, ok,
        // dry, other} gives the text of ok.
        std::vector<RunHistoryLine> history;
        const char* text;
    } cases[] = {
        {{ok}, "前回の実行: 2026/12/18 18:00 成功 (1,234,567 個のファイル)"},
        {{ok, failed},
         "前回の実行: 2026/12/18 18:00 失敗: コピー先 /media/backup が存在しません。"},
        {{failed, ok, dry, other}, "前回の実行: 2026/12/18 18:00 成功 (1,234,567 個のファイル)"},
        {{other, dry}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LastRunText(c.history, job), c.text);
}

class HistoryFile : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_STATE_HOME", dir_.path().c_str(), 1); }
    std::string File() const { return dir_ / "molk/history.jsonl"; }
    TempDir dir_;
};

TEST_F(HistoryFile, RunsAtTheSameTimeNeverMixTheirLines) {
    constexpr int kWriters = 4, kLines = 200;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves by _exit, so it runs none of the destructors or exit handlers inherited
        // from the test process.
        if (pid == 0) {
            RunHistoryLine l = Sample();
            l.by = "writer " + std::to_string(w);
            for (int i = 0; i < kLines; ++i) AppendHistory(l);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    const std::vector<RunHistoryLine> lines = ReadHistory();
    // 4 writers of 200 lines each must leave 800, so a lost append shows here too.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLines));
    // Every line of the file is whole.
    const std::string bytes = ReadBytes(File());
    std::size_t count = 0;
    for (char c : bytes) count += c == '\n';
    EXPECT_EQ(count, lines.size());
}

TEST_F(HistoryFile, StaysBoundedAndKeepsTheNewestLines) {
    RunHistoryLine l = Sample();
    l.error.assign(4000, 'x');
    const std::size_t lineBytes = HistoryJson(l).size() + 1;
    // Enough lines for about twice the limit, so the file has to be trimmed on the way.
    const int total = static_cast<int>(2 * kHistoryMaxBytes / lineBytes);
    for (int i = 0; i < total; ++i) {
        // A serial number, by which the checks below detect gaps and reordering.
        l.entries = i;
        ASSERT_EQ(AppendHistory(l), 0);
    }
    const std::vector<RunHistoryLine> lines = ReadHistory();
    EXPECT_LE(ReadBytes(File()).size(), kHistoryMaxBytes);
    // Trimming may not discard much more than half the limit.
    EXPECT_GE(ReadBytes(File()).size(), kHistoryMaxBytes / 2 - lineBytes);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().entries, total - 1);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].entries, lines[i - 1].entries + 1) << "the oldest go, in order";
}

}  // namespace
}  // namespace molk::testing
