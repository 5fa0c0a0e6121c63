// A destination that fills up: the disk-change request with its four texts, and what each answer
// does. The destination is a small tmpfs (needs the right to mount; skipped elsewhere). In every
// case the older destination file must survive and no temporary file may be left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "engine/last_success.h"
#include "engine/run_worker_harness.h"
#include "platform/fs_test_tree.h"
#include "platform/fsops.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunResult;
using testing::RunToEnd;
using testing::SmallTmpfs;
using testing::TempTree;

constexpr FILETIME kSecond = platform::kFileTimeUnitsPerSecond;
const FILETIME kBase = platform::FileTimeFromUnix(1700000000, 0);

std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Three sources walked in order into a 1 MiB disk: "one/a.bin" (600 KB) fits, "two/b.bin"
// (600 KB, newer than the copy already there) passes the free-space check, which is not read
// again after each copy, and fills the disk in the middle; "three/c.txt" is small.
class DiskFullMidFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        disk = std::make_unique<SmallTmpfs>(t, "disk", 1024 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        t.WriteFile("one/a.bin", Bytes(600 * 1024, 1), kBase);
        t.WriteFile("two/b.bin", bNew = Bytes(600 * 1024, 2), kBase);
        t.WriteFile("three/c.txt", "small", kBase);
        mirror = "disk/dst/" + t.root().substr(1);
        t.WriteFile(mirror + "/two/b.bin", "the older backup of b", kBase - kSecond);
    }
    RunResult Run(const testing::PromptHandler& onPrompt) {
        EntryList list;
        AddEntry(list, t.Path("one") + ";" + t.Path("two") + ";" + t.Path("three"),
                 t.Path("disk/dst"));
        return RunToEnd(list, onPrompt);
    }
    void ExpectOlderBackupIntact() {
        EXPECT_EQ(t.Read(mirror + "/two/b.bin"), "the older backup of b");
        EXPECT_EQ(t.LastWrite(mirror + "/two/b.bin"), kBase - kSecond);
        EXPECT_TRUE(t.TemporaryFiles("disk").empty());
    }

    TempTree t;
    std::unique_ptr<SmallTmpfs> disk;
    std::string bNew, mirror;
};

TEST_F(DiskFullMidFile, RaisesTheRequestWithTheFourTexts) {
    std::uint64_t freeBytes = 0, totalBytes = 0;
    auto r = Run([&](const DiskPromptTexts&) {
        platform::QueryVolumeSpace(disk->dir(), freeBytes, totalBytes);
        return kPromptIgnore;
    });
    ASSERT_EQ(r.prompts.size(), 1u);
    EXPECT_EQ(r.prompts[0].fileLabel, "ファイル b.bin");
    EXPECT_EQ(r.prompts[0].fileSize, "600KB");
    // The copy itself found the disk full: the space is what the volume says at that moment.
    EXPECT_EQ(r.prompts[0].freeSpace, testing::U(SizeText(freeBytes)));
    EXPECT_LT(freeBytes, 600u * 1024);
    EXPECT_EQ(r.prompts[0].totalSize, "1,024KB");
}

TEST_F(DiskFullMidFile, IgnoreListsNoSpaceAndGoesOn) {
    auto r = Run([](const DiskPromptTexts&) { return kPromptIgnore; });
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.Find("a.bin")->word, "新しいファイル");
    EXPECT_EQ(r.Find("b.bin")->word, "空き容量不足");
    EXPECT_EQ(r.Find("c.txt")->word, "新しいファイル");
    EXPECT_EQ(t.Read(mirror + "/three/c.txt"), "small");
    EXPECT_EQ(r.copied, 2);
    // A file left out is an error of the run, and the summary says so.
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.summary,
              "2 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。");
    ExpectOlderBackupIntact();
}

TEST_F(DiskFullMidFile, EndRunGivesUpTheFileAndEndsTheRunAsFinished) {
    auto r = Run([](const DiskPromptTexts&) { return kPromptEndRun; });
    ASSERT_EQ(r.prompts.size(), 1u);
    EXPECT_EQ(r.Find("a.bin")->word, "新しいファイル");
    EXPECT_EQ(r.Find("b.bin")->word, "空き容量不足");
    EXPECT_EQ(r.Find("c.txt"), nullptr);  // nothing after the file that did not fit
    EXPECT_FALSE(t.Exists(mirror + "/three"));
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.summary,
              "1 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。");
    ExpectOlderBackupIntact();
}

TEST_F(DiskFullMidFile, OkAfterFreeingSpaceCopiesTheSameFileAndKeepsItsFirstStatus) {
    auto r = Run([&](const DiskPromptTexts&) {
        // "A new disk": everything on it goes, the mirrored folders too, except the older b.
        std::filesystem::remove_all(t.Path(mirror + "/one"));
        EXPECT_TRUE(t.TemporaryFiles("disk").empty()) << "nothing half-written while asking";
        return kPromptOk;
    });
    ASSERT_EQ(r.prompts.size(), 1u);
    const auto* b = r.Find("b.bin");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->status, StatusCode(CopyStatus::kUpdated));
    EXPECT_EQ(r.statusChanges, 0);
    EXPECT_EQ(t.Read(mirror + "/two/b.bin"), bNew);
    EXPECT_EQ(t.Read(mirror + "/three/c.txt"), "small");
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(r.summary, "3 個のファイルをコピーしました。");
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
}

TEST_F(DiskFullMidFile, OkOnANewDiskCreatesTheFoldersAnew) {
    auto r = Run([&](const DiskPromptTexts&) {
        std::filesystem::remove_all(t.Path("disk/dst"));
        return kPromptOk;
    });
    const auto* b = r.Find("b.bin");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(
        b->status,
        StatusCode(
            CopyStatus::kUpdated));  // found new on the new disk, but the row keeps its status
    EXPECT_EQ(t.Read(mirror + "/two/b.bin"), bNew);
    EXPECT_FALSE(t.Exists(mirror + "/one"));
}

// While the prompt is open the file asked about is the record whose copy is not settled, and it
// stays so until the answer has given it its final status; whatever a list read as settled
// meanwhile is what the run ended with.
struct UnsettledCase {
    const char* what;
    int answer;
    const char* bWord;
};

const UnsettledCase kUnsettledCases[] = {
    {"ignore", kPromptIgnore, "空き容量不足"},
    {"OK with room made", kPromptOk, "更新しました"},
    {"end the run", kPromptEndRun, "空き容量不足"},
    {"abort", kPromptAbort, "空き容量不足"},
};

TEST_F(DiskFullMidFile, TheFileAskedAboutIsUnsettledUntilTheAnswerHasDecidedIt) {
    for (const UnsettledCase& c : kUnsettledCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(t.Path("disk/dst"));
        t.WriteFile(mirror + "/two/b.bin", "the older backup of b", kBase - kSecond);
        EntryList list;
        AddEntry(list, t.Path("one") + ";" + t.Path("two") + ";" + t.Path("three"),
                 t.Path("disk/dst"));
        RunWorker* worker = nullptr;
        testing::SettledWatch watch;
        int unsettledAtPrompt = -2, queuedAtPrompt = -2;
        std::string askedRecord;
        RunResult r = RunToEnd(
            list,
            [&](const DiskPromptTexts&) {
                queuedAtPrompt = worker->queuedCount.load(std::memory_order_acquire);
                unsettledAtPrompt = worker->unsettledPosition.load(std::memory_order_acquire);
                if (queuedAtPrompt > 0)
                    askedRecord = std::string(
                        worker->results.Lock()[static_cast<size_t>(queuedAtPrompt - 1)]->name);
                watch.Look(*worker);
                if (c.answer == kPromptOk) std::filesystem::remove_all(t.Path(mirror + "/one"));
                return c.answer;
            },
            [&](RunWorker& w) { worker = &w; }, [&](RunWorker& w) { watch.Look(w); });
        ASSERT_EQ(r.prompts.size(), 1u);
        EXPECT_EQ(askedRecord, "b.bin");
        EXPECT_EQ(unsettledAtPrompt, queuedAtPrompt - 1);
        EXPECT_GE(watch.unsettledLooks, 1);
        ASSERT_NE(r.Find("b.bin"), nullptr);
        EXPECT_EQ(r.Find("b.bin")->word, c.bWord);
        watch.Check(r);
    }
}

TEST_F(DiskFullMidFile, AbortStopsTheRun) {
    auto r = Run([](const DiskPromptTexts&) { return kPromptAbort; });
    EXPECT_EQ(r.Find("b.bin")->word, "空き容量不足");
    EXPECT_EQ(r.Find("c.txt"), nullptr);
    EXPECT_EQ(r.summary, "中断しました。");
    ExpectOlderBackupIntact();
}

TEST_F(DiskFullMidFile, ATerminateRequestEndsTheWaitWithoutAnAnswer) {
    auto r = Run([](const DiskPromptTexts&) { return testing::kNoAnswer; });
    EXPECT_EQ(r.Find("b.bin")->word, "空き容量不足");
    EXPECT_EQ(r.summary, "中断しました。");
    ExpectOlderBackupIntact();
}

TEST(DiskFullBeforeCopy, AFileLargerThanTheFreeSpaceIsNotTriedAndEachOneAsks) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("one/big1", Bytes(2 * 1024 * 1024, 3));
    t.WriteFile("two/big2", Bytes(3 * 1024 * 1024 + 1, 4));
    t.WriteFile("three/small", "fits");
    std::uint64_t freeBytes = 0, totalBytes = 0;
    std::vector<std::string> expectedFree;
    EntryList list;
    AddEntry(list, t.Path("one") + ";" + t.Path("two") + ";" + t.Path("three"), t.Path("disk/dst"));
    auto r = RunToEnd(list, [&](const DiskPromptTexts&) {
        platform::QueryVolumeSpace(disk.dir(), freeBytes, totalBytes);
        expectedFree.push_back(testing::U(SizeText(freeBytes)));
        return kPromptIgnore;
    });
    ASSERT_EQ(r.prompts.size(), 2u);
    EXPECT_EQ(r.prompts[0].fileLabel, "ファイル big1");
    EXPECT_EQ(r.prompts[0].fileSize, "2,048KB");
    EXPECT_EQ(r.prompts[0].freeSpace, expectedFree[0]);
    EXPECT_EQ(r.prompts[0].totalSize, "1,024KB");
    EXPECT_EQ(r.prompts[1].fileLabel, "ファイル big2");
    EXPECT_EQ(r.prompts[1].fileSize, "3,073KB");
    EXPECT_EQ(r.prompts[1].totalSize, "1,024KB");
    EXPECT_EQ(r.Find("big1")->word, "空き容量不足");
    EXPECT_EQ(r.Find("big2")->word, "空き容量不足");
    EXPECT_EQ(r.Find("small")->word, "新しいファイル");
    EXPECT_EQ(r.summary,
              "1 個のファイルをコピーしました。2 個のファイルはコピーできませんでした。");
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
}

TEST(DiskFullWithoutVolumeValue, TheCopyItselfFindsTheDiskFullAndBothTextsAreUnknown) {
    // A destination path longer than the system's path limit: the folders are made and entered
    // by handle, but the volume query by path gives no value, so no file is held back.
    TempTree t;
    ASSERT_TRUE(t.ok());
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    std::string deep = "disk";
    for (int i = 0; i < 24; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
    // The run makes only the destination's last level; the test makes the folders above it.
    platform::UniqueFd parent;
    ASSERT_EQ(platform::ForceDirectories(t.Path(deep), parent), 0);
    deep += "/" + std::string(200, 'y');
    t.WriteFile("src/big", Bytes(2 * 1024 * 1024, 5));
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path(deep));
    auto r = RunToEnd(list, [](const DiskPromptTexts&) { return kPromptIgnore; });
    ASSERT_EQ(r.prompts.size(), 1u);
    EXPECT_EQ(r.prompts[0].fileLabel, "ファイル big");
    EXPECT_EQ(r.prompts[0].fileSize, "2,048KB");
    EXPECT_EQ(r.prompts[0].freeSpace, "不明");
    EXPECT_EQ(r.prompts[0].totalSize, "不明");
    EXPECT_EQ(r.Find("big")->word, "空き容量不足");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
}

// After a disk change the record of "前回の成功以降" goes to the disk that got the entry's last
// copies, and the disk taken away keeps none it did not earn.
TEST_F(DiskFullMidFile, AfterADiskChangeTheRecordIsOnTheNewDisk) {
    EntryList list;
    MolkEntry& e = AddEntry(list, t.Path("one") + ";" + t.Path("two") + ";" + t.Path("three"),
                            t.Path("disk/dst"), "*.*", "", "前回の成功以降");
    RunResult r = RunToEnd(list, [&](const DiskPromptTexts&) {
        // The full disk goes away (its copies with it), an empty one takes its place.
        std::filesystem::rename(t.Path("disk/dst"), t.Path("disk/first"));
        std::filesystem::remove(t.Path("disk/first/" + t.root().substr(1) + "/one/a.bin"));
        return kPromptOk;
    });
    EXPECT_EQ(r.errors, 0) << r.error;
    const std::string record = std::string("/") + kLastSuccessFileName;
    EXPECT_EQ(LookUpRecord(t.Path("disk/dst") + record, DestinationRecordKey(e)).state,
              RecordState::kFound);
    EXPECT_FALSE(t.Exists("disk/first" + record));
}

}  // namespace
}  // namespace molk
