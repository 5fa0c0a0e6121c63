// The result queue's storage: shared folder texts, stable records, and the release of what a
// consumer that keeps nothing has finished with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run_worker.h"

namespace molk {
namespace {

constexpr std::size_t kChunk = ResultQueue::kChunkRecords;

std::string NameOf(std::size_t i) {
    return "file-" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".jpg");
}
std::string FolderOf(std::size_t i) {
    return "/data/tree/d" + std::to_string(i / 10);  // ten records a folder
}

// Appends records [from, to) as the walk does: one folder object per folder, alive while its
// records are appended.
void AppendRange(ResultQueue& q, std::size_t from, std::size_t to) {
    std::string folder;
    for (std::size_t i = from; i < to; ++i) {
        folder = FolderOf(i);
        q.Append(NameOf(i), folder, [&](FoundFile& r) { r.size = i; });
    }
}

// Texts on both sides of the one-byte length, stored and owned, read back the same.
TEST(RecordTextForms, StoredAndOwnedTextsReadBackWhatWasPut) {
    const std::size_t lengths[] = {0, 1, 127, 128, 300, 70000};
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        std::string text(n, 'a');
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(0x20 + i % 0xd0);
        std::vector<char> store(RecordText::StoredSize(n) + 1, '\x7f');
        const RecordText stored = RecordText::StoreAt(store.data(), text);
        EXPECT_EQ(store.back(), '\x7f') << "wrote past StoredSize";
        RecordText owned;
        owned = text;
        EXPECT_EQ(stored.size(), n);
        EXPECT_EQ(stored, text);
        EXPECT_EQ(owned, text);
        EXPECT_EQ(std::string(owned), text);
        // A copy of a stored text shares its bytes; a copy of an owned one outlives it.
        const RecordText sharedCopy = stored;
        EXPECT_TRUE(sharedCopy.SameText(stored));
        RecordText ownedCopy;
        {
            RecordText temporary(text);
            ownedCopy = temporary;
            EXPECT_FALSE(ownedCopy.SameText(temporary) && n > 0);
        }
        EXPECT_EQ(ownedCopy, text);
        owned = stored;  // an owned text that takes a stored one gives its copy back
        EXPECT_TRUE(owned.SameText(stored));
    }
    EXPECT_TRUE(RecordText().SameText(RecordText()));
}

TEST(ResultQueueStore, RecordsOfOneFolderShareOneCopyOfItsText) {
    ResultQueue q;
    std::string a = "/src/a";
    std::string b = "/src/b";
    auto none = [](FoundFile&) {};
    FoundFile* r0 = q.Append("x", a, none);
    FoundFile* r1 = q.Append("y", a, none);
    FoundFile* r2 = q.Append("z", b, none);
    FoundFile* r3 = q.Append("w", a, none);  // back in a after b (a subfolder's walk)
    a = "/src/c";                            // the same object, another folder
    FoundFile* r4 = q.Append("v", a, none);
    EXPECT_TRUE(r0->folder.SameText(r1->folder));
    EXPECT_TRUE(r0->folder.SameText(r3->folder));
    EXPECT_FALSE(r0->folder.SameText(r2->folder));
    EXPECT_FALSE(r0->folder.SameText(r4->folder));
    EXPECT_EQ(r0->folder, "/src/a");
    EXPECT_EQ(r2->folder, "/src/b");
    EXPECT_EQ(r4->folder, "/src/c");
    EXPECT_EQ(r3->name, "w");

    // The walk's own way: one text for the folder being walked, cut back on leaving a subfolder.
    std::string walk = "/src/p";
    FoundFile* p0 = q.Append("p0", walk, none);
    walk += "/sub";
    FoundFile* s0 = q.Append("s0", walk, none);
    walk.resize(6);
    FoundFile* p1 = q.Append("p1", walk, none);
    EXPECT_TRUE(p0->folder.SameText(p1->folder));
    EXPECT_EQ(s0->folder, "/src/p/sub");
    EXPECT_EQ(p1->folder, "/src/p");
}

TEST(ResultQueueStore, AddressesStayAndTextsSurviveManyChunksAndBlocks) {
    ResultQueue q;
    constexpr std::size_t n = 5 * kChunk + 7;
    std::vector<FoundFile*> seen;
    std::string folder;
    for (std::size_t i = 0; i < n; ++i) {
        folder = FolderOf(i);
        seen.push_back(q.Append(NameOf(i), folder, [&](FoundFile& r) { r.size = i; }));
    }
    // A text longer than a block, and an empty one, between ordinary ones.
    const std::string huge(ResultQueue::kTextBlockBytes + 10, 'h');
    seen.push_back(q.AppendText(huge, "", [](FoundFile&) {}));
    seen.push_back(q.AppendText("after", huge, [](FoundFile&) {}));

    auto view = q.Lock();
    ASSERT_EQ(view.size(), n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(view[i], seen[i]) << i;
        ASSERT_EQ(view[i]->name, NameOf(i)) << i;
        ASSERT_EQ(view[i]->folder, FolderOf(i)) << i;
        ASSERT_EQ(view[i]->size, i);
    }
    EXPECT_EQ(view[n]->name.size(), huge.size());
    EXPECT_TRUE(view[n]->folder.empty());
    EXPECT_EQ(view[n + 1]->folder, huge);
    EXPECT_EQ(view[n + 1]->name, "after");
}

// A consumer that keeps nothing takes records in batches and releases them behind it.
struct ReleaseCase {
    const char* what;
    bool allow;
    std::size_t batch;
    std::size_t maxChunks;  // at most this many chunks live after any release
};

class ResultQueueRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ResultQueueRelease, HoldsOnlyWhatTheConsumerHasNotTaken) {
    const ReleaseCase& c = GetParam();
    ResultQueue q;
    if (c.allow) q.AllowRelease();
    constexpr std::size_t n = 40 * kChunk;
    std::size_t taken = 0;
    std::size_t mostChunks = 0, mostBlocks = 0;
    while (taken < n) {
        AppendRange(q, taken, std::min(n, taken + c.batch));
        const std::size_t end = std::min(n, taken + c.batch);
        {
            auto view = q.Lock();
            for (std::size_t k = taken; k < end; ++k) {
                ASSERT_NE(view[k], nullptr) << k;
                ASSERT_EQ(view[k]->name, NameOf(k)) << k;
                ASSERT_EQ(view[k]->folder, FolderOf(k)) << k;
            }
        }
        taken = end;
        q.ReleaseBelow(taken);
        mostChunks = std::max(mostChunks, q.LiveChunks());
        mostBlocks = std::max(mostBlocks, q.LiveTextBlocks());
    }
    EXPECT_LE(mostChunks, c.maxChunks);
    if (c.allow) {
        EXPECT_LE(mostBlocks, 3u);
        // Released positions read as null; the chunk of the last record stays.
        auto view = q.Lock();
        EXPECT_EQ(view.size(), n);
        EXPECT_EQ(view[0], nullptr);
        EXPECT_EQ(view[n - kChunk - 1], nullptr);
        ASSERT_NE(view[n - 1], nullptr);
        EXPECT_EQ(view[n - 1]->name, NameOf(n - 1));
    } else {
        EXPECT_EQ(q.LiveChunks(), 40u);
        auto view = q.Lock();
        EXPECT_EQ(view[0]->name, NameOf(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultQueueRelease,
    ::testing::Values(
        // Record by record: the chunk being filled, the one before it, and one kept for reuse.
        ReleaseCase{"OneAtATime", true, 1, 3},
        // Batches that end inside chunks and span several.
        ReleaseCase{"UnevenBatches", true, 3 * kChunk / 2 + 1, 5},
        // The window's queue never lets go, whatever is asked.
        ReleaseCase{"WithoutAllowRelease", false, 500, 40}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ResultQueueStreaming, TheLastRecordStaysForItsStatusChange) {
    RunWorker w;
    w.results.AllowRelease();
    for (std::size_t i = 0; i < 2 * kChunk + 1; ++i) {
        auto r = std::make_unique<FoundFile>();
        r->name = NameOf(i);
        w.QueueForTest(std::move(r));
    }
    // A chunk that holds only the last record stays even when everything is released.
    w.results.ReleaseBelow(2 * kChunk + 1);
    w.ChangeLastStatusForTest(StatusCode(CopyStatus::kWriteFailed));
    auto view = w.results.Lock();
    EXPECT_EQ(view[2 * kChunk - 1], nullptr);
    ASSERT_NE(view[2 * kChunk], nullptr);
    EXPECT_EQ(view[2 * kChunk]->status.load(), StatusCode(CopyStatus::kWriteFailed));
    EXPECT_EQ(view[2 * kChunk]->name, NameOf(2 * kChunk));
}

}  // namespace
}  // namespace molk
