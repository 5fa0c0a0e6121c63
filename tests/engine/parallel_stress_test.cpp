// Many threads under stress (meant for the TSan build as much as for the others): a tree of many
// small folders copied into a small tmpfs that fills up half way, each answer to the disk-change
// request, and stops at random points. A run with sixteen threads must give exactly the records and
// the backup of a run with one; a stopped run must give the first records of the full one, none
// lost; no run may leave a temporary file. The tmpfs needs the right to mount; skipped elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/run_worker_harness.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::Record;
using testing::RunResult;
using testing::RunToEnd;
using testing::SmallTmpfs;
using testing::TempTree;

const FILETIME kBase = platform::FileTimeFromUnix(1700000000, 0);

std::string Show(const Record& r) {
    return r.folder + "/" + r.name + " " + std::to_string(r.status);
}

// What a destination holds: each path below it, with the content of each file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = it->path().string().substr(root.size());
        if (it->is_directory()) {
            out[rel] = "(folder)";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

class ManyThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        disk = std::make_unique<SmallTmpfs>(t, "disk", 1536 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        // 5 x 6 folders below the source, each with a few files of mixed sizes (3 MB in all, twice
        // the disk), some folders with none.
        std::mt19937 gen(17);
        for (int a = 0; a < 5; ++a) {
            for (int b = 0; b < 6; ++b) {
                const std::string folder =
                    "src/f" + std::to_string(a) + "/g" + std::to_string(b) + "/";
                t.MakeDir(folder);
                const int files = static_cast<int>(gen() % 6);
                for (int k = 0; k < files; ++k) {
                    const std::size_t size =
                        gen() % 8 == 0 ? 150000 + gen() % 100000 : gen() % 9000;
                    std::string content(size, '\0');
                    for (char& c : content) c = static_cast<char>(gen());
                    t.WriteFile(folder + "file" + std::to_string(k) + ".bin", content, kBase);
                }
            }
            t.WriteFile("src/f" + std::to_string(a) + "/top.txt", "top " + std::to_string(a),
                        kBase);
        }
    }

    // One run; stopAt >= 0 terminates the run once that many records are queued. The answer is
    // given to every disk-change request; OK first empties the disk (a new disk is in place), at
    // most twice, and then the answer is Ignore.
    RunResult Run(int threads, int answer, int stopAt = -1) {
        std::filesystem::remove_all(t.Path("disk/dst"));
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("disk/dst"));
        int oks = 0;
        RunResult r = RunToEnd(
            list,
            [&](const DiskPromptTexts&) {
                if (answer != kPromptOk) return answer;
                if (++oks > 2) return kPromptIgnore;
                std::filesystem::remove_all(t.Path("disk/dst"));
                return kPromptOk;
            },
            [&](RunWorker& w) { w.SetThreads(threads); },
            [&](RunWorker& w) {
                if (stopAt >= 0 && w.queuedCount.load() >= stopAt) w.Terminate();
            });
        EXPECT_TRUE(t.TemporaryFiles("disk").empty());
        return r;
    }

    TempTree t;
    std::unique_ptr<SmallTmpfs> disk;
};

TEST_F(ManyThreads, GiveTheRecordsAndTheBackupOfOneWithEachAnswerAndStop) {
    struct {
        const char* what;
        int answer;
    } const cases[] = {
        {"Ignore", kPromptIgnore},
        {"OK on a new disk", kPromptOk},
        {"Abort", kPromptAbort},
    };
    std::mt19937 gen(2026);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult one = Run(1, c.answer);
        const auto oneBackup = Snapshot(t.Path("disk/dst"));
        ASSERT_FALSE(one.records.empty());
        // The disk does fill up: the answer matters.
        ASSERT_FALSE(one.prompts.empty());

        const RunResult many = Run(16, c.answer);
        EXPECT_EQ(many.summary, one.summary);
        EXPECT_EQ(many.copied, one.copied);
        EXPECT_EQ(many.prompts.size(), one.prompts.size());
        ASSERT_EQ(many.records.size(), one.records.size());
        for (std::size_t k = 0; k < one.records.size(); ++k)
            ASSERT_EQ(Show(many.records[k]), Show(one.records[k])) << "record " << k;
        EXPECT_TRUE(Snapshot(t.Path("disk/dst")) == oneBackup);

        // Stopped anywhere: the records so far are the first ones of the full run, in order; only
        // the last may have another status (its copy was cut short by the stop).
        for (int round = 0; round < 6; ++round) {
            const int stopAt = static_cast<int>(gen() % (one.records.size() + 1));
            SCOPED_TRACE("stopped at record " + std::to_string(stopAt));
            const RunResult stopped = Run(16, c.answer, stopAt);
            ASSERT_LE(stopped.records.size(), one.records.size());
            for (std::size_t k = 0; k < stopped.records.size(); ++k) {
                const Record& got = stopped.records[k];
                const Record& want = one.records[k];
                if (k + 1 == stopped.records.size())
                    ASSERT_EQ(got.folder + "/" + got.name, want.folder + "/" + want.name);
                else
                    ASSERT_EQ(Show(got), Show(want)) << "record " << k;
            }
        }
    }
}

// Stops that come while the pool is listing far ahead of the walk: a wide and deep tree, listed
// only, stopped after a random number of records. The records so far are the first ones of the
// full run with one thread, none lost, and the run says it was stopped.
TEST(ManyThreadsListing, StoppedAnywhereGiveTheFirstRecordsOfOneThread) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b)
            for (int c = 0; c < 3; ++c)
                t.WriteFile("src/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                                std::to_string(c) + "/f.txt",
                            "x", kBase);
    EntryList list;
    AddEntry(list, t.Path("src"));
    const RunResult one = RunToEnd(list, nullptr, [](RunWorker& w) { w.SetThreads(1); });
    ASSERT_EQ(one.records.size(), 12u * 12 * 3);
    std::mt19937 gen(7);
    for (int round = 0; round < 20; ++round) {
        const int stopAt = static_cast<int>(gen() % one.records.size());
        SCOPED_TRACE("stopped at record " + std::to_string(stopAt));
        const RunResult stopped = RunToEnd(
            list, nullptr, [](RunWorker& w) { w.SetThreads(16); },
            [&](RunWorker& w) {
                if (w.queuedCount.load() >= stopAt) w.Terminate();
            });
        ASSERT_LE(stopped.records.size(), one.records.size());
        for (std::size_t k = 0; k < stopped.records.size(); ++k)
            ASSERT_EQ(Show(stopped.records[k]), Show(one.records[k])) << "record " << k;
        if (stopped.records.size() < one.records.size()) {
            EXPECT_EQ(stopped.summary, "中断しました。");
        }
    }
}

}  // namespace
}  // namespace molk
