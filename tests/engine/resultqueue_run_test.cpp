// The runner's way of reading a run: every record released once it is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run_worker.h"
#include "engine/run_worker_harness.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::AddEntry;

constexpr std::size_t kChunk = ResultQueue::kChunkRecords;

// A real run read as the runner reads it: each record once it is final (the next one exists, or
// the run has ended), released right after. The queue never holds more than the records not yet
// taken plus two chunks and a spare, however long the run.
TEST(ResultQueueStreaming, ARunReleasesItsRecordsAsTheyAreTaken) {
    testing::TempTree t;
    ASSERT_TRUE(t.ok());
    constexpr int kFiles = 6000;
    for (int f = 0; f < kFiles; ++f)
        t.WriteFile("src/d" + std::to_string(f / 50) + "/f" + std::to_string(f), "");
    EntryList list;
    AddEntry(list, t.Path("src"));
    RunWorker w;
    w.SetEntries(&list);
    w.results.AllowRelease();
    w.Resume();
    std::size_t taken = 0;
    std::vector<std::string> names;
    for (;;) {
        const bool done = w.finished.load(std::memory_order_acquire);
        const auto queued = static_cast<std::size_t>(w.queuedCount.load(std::memory_order_acquire));
        const std::size_t limit = done ? queued : (queued > 0 ? queued - 1 : 0);
        {
            auto view = w.results.Lock();
            for (std::size_t k = taken; k < limit; ++k) {
                ASSERT_NE(view[k], nullptr) << k;
                names.push_back(std::string(view[k]->name));
            }
        }
        taken = std::max(taken, limit);
        w.results.ReleaseBelow(taken);
        const auto queuedNow =
            static_cast<std::size_t>(w.queuedCount.load(std::memory_order_acquire));
        const std::size_t notTaken = queuedNow - taken;
        ASSERT_LE(w.results.LiveChunks(), (notTaken + kChunk - 1) / kChunk + 3)
            << "taken " << taken << " of " << queuedNow;
        if (done) break;
        w.WaitForNews(std::chrono::milliseconds(1));
    }
    w.WaitFor();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_LE(w.results.LiveChunks(), 2u);  // the last record's chunk and the spare
    EXPECT_LE(w.results.LiveTextBlocks(), 2u);
}

}  // namespace
}  // namespace molk
