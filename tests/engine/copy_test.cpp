// Copying to the destination: which files are copied and with which status, the mirrored folders
// and when they are made, the destination inside the source, depth, names, and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/run_worker_harness.h"
#include "platform/copyfile.h"
#include "platform/fs_test_tree.h"
#include "platform/path.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunToEnd;
using testing::Sorted;
using testing::TempTree;
using V = std::vector<std::string>;

constexpr FILETIME kSecond = platform::kFileTimeUnitsPerSecond;
const FILETIME kBase = platform::FileTimeFromUnix(1700000000, 0);

class CopyStatuses : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(t.ok()); }
    testing::RunResult Run(bool overwrite = false) {
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("dst")).overwrite = overwrite ? 1 : 0;
        return RunToEnd(list);
    }
    TempTree t;
};

TEST_F(CopyStatuses, NewUpdatedOlderAndEqual) {
    struct {
        const char* name;
        FILETIME source;
        FILETIME destination;  // 0: none there
        bool overwrite;
        int status;              // -1: not listed, left alone
        bool otherSize = false;  // the copy there is of another size than the source
    } cases[] = {
        {"new", kBase, 0, false, StatusCode(CopyStatus::kNew)},
        {"older-there", kBase, kBase - kSecond, false, StatusCode(CopyStatus::kUpdated)},
        // A truncated or grown copy is another content, whatever its time says.
        {"equal-other-size", kBase, kBase, false, StatusCode(CopyStatus::kUpdated), true},
        {"newer-other-size", kBase, kBase + kSecond, false, StatusCode(CopyStatus::kUpdated), true},
        {"one-tick-older", kBase, kBase - 1, false, StatusCode(CopyStatus::kUpdated)},
        {"equal", kBase, kBase, false, -1},
        {"newer-there", kBase, kBase + kSecond, false, -1},
        {"equal-overwrite", kBase, kBase, true, StatusCode(CopyStatus::kOverwritten)},
        {"newer-overwrite", kBase, kBase + kSecond, true, StatusCode(CopyStatus::kOverwritten)},
        {"older-overwrite", kBase, kBase - kSecond, true, StatusCode(CopyStatus::kUpdated)},
        {"new-overwrite", kBase, 0, true, StatusCode(CopyStatus::kNew)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        t.WriteFile("src/" + name, "source of " + name, c.source);
        // "old" and then the source's length, or one byte more.
        const std::string old =
            "old" + std::string(name.size() + 10 - 3 + (c.otherSize ? 1 : 0), '.');
        if (c.destination != 0) t.WriteFile("dst/" + name, old, c.destination);
        auto r = Run(c.overwrite);
        const auto* rec = r.Find(name);
        EXPECT_EQ(r.found, 1);
        if (c.status < 0) {
            EXPECT_EQ(rec, nullptr);
            EXPECT_EQ(t.Read("dst/" + name), old);
            EXPECT_EQ(r.copied, 0);
        } else {
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->status, c.status);
            EXPECT_EQ(rec->word, testing::U(StatusWords()[c.status]));
            EXPECT_EQ(t.Read("dst/" + name), "source of " + name);
            EXPECT_EQ(t.LastWrite("dst/" + name), c.source);
            EXPECT_EQ(r.copied, 1);
        }
        t.Remove("src/" + name);
    }
}

TEST_F(CopyStatuses, TheStatusWords) {
    V words;
    for (const std::string& w : StatusWords()) words.push_back(testing::U(w));
    EXPECT_EQ(words, (V{"", "更新しました", "新しいファイル", "上書きしました", "存在せず",
                        "コピー先が不正", "空き容量不足", "書き込み失敗"}));
}

TEST_F(CopyStatuses, ASecondRunOverUnchangedSourcesCopiesAndListsNothing) {
    t.WriteFile("src/a", "1");
    t.WriteFile("src/sub/b", "2");
    auto first = Run();
    EXPECT_EQ(first.summary, "2 個のファイルをコピーしました。");
    auto second = Run();
    EXPECT_TRUE(second.records.empty());
    EXPECT_EQ(second.found, 2);
    EXPECT_EQ(second.summary, "0 個のファイルをコピーしました。");
}

TEST_F(CopyStatuses, AReadOnlyDestinationFileIsAWriteFailureAndStaysUnchanged) {
    t.WriteFile("src/locked", "new content", kBase);
    t.WriteFile("src/free", "copied", kBase);
    t.WriteFile("dst/locked", "old content", kBase - kSecond);
    ASSERT_TRUE(t.MakeReadOnly("dst/locked"));
    auto r = Run();
    ASSERT_NE(r.Find("locked"), nullptr);
    EXPECT_EQ(r.Find("locked")->word, "書き込み失敗");
    EXPECT_EQ(r.Find("free")->word, "新しいファイル");
    EXPECT_EQ(t.Read("dst/locked"), "old content");
    EXPECT_EQ(t.LastWrite("dst/locked"), kBase - kSecond);
    EXPECT_EQ(r.errors, 1);  // a failed copy is an error of the run, whatever its row says
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.statusChanges, 0);  // known before any try: the record is made as it ends
    EXPECT_EQ(r.summary,
              "1 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(CopyStatuses, AReadOnlySourcesReadOnlyCopyIsReplacedAndTakesTheSourcesModeAgain) {
    // Backed up while read-only, changed since (and made writable, or not): the backup follows.
    struct {
        const char* name;
        mode_t sourceMode;
        int status;
        mode_t copyMode;
    } cases[] = {
        {"still-read-only", 0444, StatusCode(CopyStatus::kUpdated), 0444},
        {"writable-again", 0644, StatusCode(CopyStatus::kWriteFailed), 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        t.WriteFile("src/" + name, "second version", kBase);
        t.WriteFile("dst/" + name, "first", kBase - kSecond);
        ASSERT_EQ(::chmod(t.Path("dst/" + name).c_str(), 0444), 0);
        ASSERT_EQ(::chmod(t.Path("src/" + name).c_str(), c.sourceMode), 0);
        auto r = Run();
        ASSERT_NE(r.Find(name), nullptr);
        EXPECT_EQ(r.Find(name)->status, c.status);
#ifndef _WIN32  // there the bits stand for the read-only attribute alone
        struct stat st {};
        ASSERT_EQ(::stat(t.Path("dst/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.copyMode);
#endif
        EXPECT_EQ(t.Read("dst/" + name),
                  c.status == StatusCode(CopyStatus::kUpdated) ? "second version" : "first");
        EXPECT_TRUE(t.TemporaryFiles().empty());
        ::chmod(t.Path("src/" + name).c_str(), 0644);
        t.Remove("src/" + name);
    }
}

#ifndef _WIN32
// Makes every source change while it is copied, so that every copy fails after its record was
// made.
void GrowTheSource(int in, int) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", in);
    const int fd = ::open(link, O_WRONLY | O_APPEND);
    if (fd >= 0) {
        (void)!::write(fd, "+", 1);
        ::close(fd);
    }
}
#endif

TEST_F(CopyStatuses, AWriteFailureForEveryFileDoesNotWaitForTheWindow) {
#ifdef _WIN32
    GTEST_SKIP() << "the copy's seams are those of the POSIX copy";
#else
    // Each failure found by the copy itself goes through the status-change slot; the harness
    // clears it as the window would, and the worker goes on with the next file.
    for (int i = 0; i < 5; ++i) {
        std::string n = "f" + std::to_string(i);
        t.WriteFile("src/" + n, "new", kBase);
        t.WriteFile("dst/" + n, "old", kBase - kSecond);
    }
    platform::CopyTestSeams().afterContent = &GrowTheSource;
    auto r = Run();
    platform::CopyTestSeams().afterContent = nullptr;
    ASSERT_EQ(r.records.size(), 5u);
    for (const auto& rec : r.records)
        EXPECT_EQ(rec.status, StatusCode(CopyStatus::kWriteFailed)) << rec.name;
    EXPECT_EQ(r.statusChanges, 5);
#endif
}

// A list that reads the queue while the copies go on, never waiting on the worker, sees a copy's
// record as settled only once its status is the one the run ends with: copies that succeed (new,
// updated, large ones that take a while) and, where the copy's seams reach, copies that fail
// after their record was made.
TEST_F(CopyStatuses, ARecordReadAsSettledKeepsItsStatusToTheEnd) {
    constexpr int kSmall = 200, kLarge = 3;
    for (int i = 0; i < kSmall; ++i)
        t.WriteFile("src/small/f" + std::to_string(i), "new " + std::to_string(i), kBase);
    for (int i = 0; i < kLarge; ++i)
        t.WriteFile("src/large/l" + std::to_string(i), std::string(4 << 20, 'a' + i), kBase);
    struct {
        const char* what;
        bool sourceGrows;
    } cases[] = {{"copies that succeed", false}, {"copies that fail after their record", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.sourceGrows) continue;  // the copy's seams are those of the POSIX copy
#else
        if (c.sourceGrows) platform::CopyTestSeams().afterContent = &GrowTheSource;
#endif
        // A third of the small files have an older copy: updated; the others are new.
        std::filesystem::remove_all(t.Path("dst"));
        for (int i = 0; i < kSmall; i += 3)
            t.WriteFile("dst/small/f" + std::to_string(i), "old", kBase - kSecond);
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("dst"));
        testing::SettledWatch watch;
        auto r = RunToEnd(list, nullptr, nullptr, [&](RunWorker& w) { watch.Look(w); });
#ifndef _WIN32
        platform::CopyTestSeams().afterContent = nullptr;
#endif
        EXPECT_EQ(r.records.size(), static_cast<std::size_t>(kSmall + kLarge));
        for (const auto& rec : r.records)
            EXPECT_EQ(rec.status == StatusCode(CopyStatus::kWriteFailed), c.sourceGrows)
                << rec.name << " " << rec.word;
        watch.Check(r);
    }
}

// ---- Folders at the destination ----

TEST(CopyFolders, MirrorsTheTreeAndMakesOnlyFoldersThatReceiveFiles) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/top.txt", "1");
    t.WriteFile("src/a/b/c/deep.txt", "2");
    t.WriteFile("src/a/skipped.log", "3");
    t.WriteFile("src/empty-of-copies/x.log", "4");
    t.MakeDir("src/really-empty");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"), "*.txt");
    auto r = RunToEnd(list);
    EXPECT_EQ(Sorted(r.Names()), (V{"deep.txt", "top.txt"}));
    EXPECT_EQ(t.Read("dst/top.txt"), "1");
    EXPECT_EQ(t.Read("dst/a/b/c/deep.txt"), "2");
    EXPECT_EQ(t.Names("dst"), (V{"a", "top.txt"}));
    EXPECT_EQ(t.Names("dst/a"), V{"b"});
    EXPECT_EQ(r.Find("deep.txt")->folder, t.Folder("src/a/b/c"));
}

// Only the last level of the destination is ever made, and only once a file is copied there; a
// destination whose parent is not there is an error of its entry, and the next entry runs.
TEST(CopyFolders, OnlyTheLastLevelOfTheDestinationIsMadeWhenAFileNeedsIt) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "1");
    t.MakeDir("empty");
    t.WriteFile("file", "in the way");
#ifndef _WIN32
    ASSERT_EQ(::symlink(t.Path("nowhere").c_str(), t.Path("dangling").c_str()), 0);
#endif
    struct {
        const char* what;
        std::string src, dst;
        std::string error;  // UTF-8; empty: none
        bool made;
    } cases[] = {
        {"a file to copy", t.Path("src"), t.Path("new/"), "", true},
        {"nothing to copy", t.Path("empty"), t.Path("new"), "", false},
        {"every source missing", t.Path("gone"), t.Path("new"),
         "コピー元 " + t.Path("gone") + " が存在しません。", false},
        {"no parent", t.Path("src"), t.Path("new/dst"),
         "コピー先 " + t.Path("new/dst") + " の親フォルダがありません。", false},
        {"a file as parent", t.Path("src"), t.Path("file/dst"),
         "コピー先 " + t.Path("file/dst") + " の親フォルダがありません。", false},
        {"a file as destination", t.Path("src"), t.Path("file"),
         "コピー先 " + t.Path("file") + " を開けません（Not a directory）。", false},
#ifndef _WIN32
        {"a dangling link as destination", t.Path("src"), t.Path("dangling"),
         "コピー先 " + t.Path("dangling") + " を開けません（No such file or directory）。", false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dry : {true, false}) {
            EntryList list;
            AddEntry(list, c.src, c.dst);
            AddEntry(list, t.Path("src"));  // the next entry runs in any case
            auto r = RunToEnd(list, nullptr, [&](RunWorker& w) { w.SetDryRun(dry); });
            EXPECT_EQ(r.error, c.error) << dry;
            EXPECT_EQ(r.entryErrors, c.error.empty() ? 0 : 1) << dry;
            ASSERT_FALSE(r.records.empty()) << dry;
            EXPECT_EQ(r.records.back().status, StatusCode(CopyStatus::kListed)) << dry;
            EXPECT_EQ(t.Exists("new"), c.made && !dry) << dry;
            std::filesystem::remove_all(testing::NativePath(t.Path("new")));
        }
    }
    EXPECT_EQ(t.Read("file"), "in the way");
}

TEST(CopyFolders, TheDestinationInsideTheSourceIsNotSearched) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a.txt", "1");
    t.WriteFile("src/sub/b.txt", "2");
    for (int run = 0; run < 2; ++run) {
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("src/backup"));
        auto r = RunToEnd(list);
        EXPECT_EQ(r.found, 2) << "run " << run;
    }
    EXPECT_EQ(t.Names("src/backup"), (V{"a.txt", "sub"}));
}

TEST(CopyFolders, SeveralSourcesMirrorTheirFullPaths) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("one/a.txt", "1");
    t.WriteFile("two/sub/b.txt", "2");
    EntryList list;
    AddEntry(list, t.Path("one") + ";" + t.Path("two/"), t.Path("dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.copied, 2);
    // /tmp/x/one gives the folder tmp/x/one below the destination, C:\x\one the folder C\x\one.
#ifdef _WIN32
    const std::string mirror = t.root().substr(0, 1) + t.root().substr(2);
#else
    const std::string mirror = t.root().substr(1);
#endif
    EXPECT_EQ(t.Read("dst/" + mirror + "/one/a.txt"), "1");
    EXPECT_EQ(t.Read("dst/" + mirror + "/two/sub/b.txt"), "2");
}

TEST(CopyFolders, RelativeSourcesAmongSeveralAreTakenAgainstTheWorkingFolder) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("one/a.txt", "1");
    t.WriteFile("two/b.txt", "2");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(testing::NativePath(t.root()));
    EntryList list;
    AddEntry(list, std::string("one;.") + platform::kPathSeparator + "two", "dst");
    auto r = RunToEnd(list);
    std::filesystem::current_path(saved);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.copied, 2);
#ifdef _WIN32
    const std::string mirror = t.root().substr(0, 1) + t.root().substr(2);
#else
    const std::string mirror = t.root().substr(1);
#endif
    EXPECT_EQ(t.Read("dst/" + mirror + "/one/a.txt"), "1");
    EXPECT_EQ(t.Read("dst/" + mirror + "/two/b.txt"), "2");
}

TEST(CopyFolders, AFolderThatCannotBeMadeGivesBadDestinationPerFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/sub/a", "1");
    t.WriteFile("src/sub/b", "2");
    t.WriteFile("src/c", "3");
    t.WriteFile("dst/sub", "a file where the folder should be");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    ASSERT_NE(r.Find("a"), nullptr);
    EXPECT_EQ(r.Find("a")->word, "コピー先が不正");
    EXPECT_EQ(r.Find("b")->word, "コピー先が不正");
    EXPECT_EQ(r.Find("c")->word, "新しいファイル");
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(r.entryErrors, 0);
    EXPECT_EQ(r.summary,
              "1 個のファイルをコピーしました。2 個のファイルはコピーできませんでした。");
}

TEST(CopyFolders, ThirtyTwoLevelsAreCopiedAndTheThirtyThirdIsListedAsBadDestination) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    std::string rel = "src";
    for (int level = 1; level <= 32; ++level) {
        rel += "/d" + std::to_string(level);
        t.WriteFile(rel + "/f" + std::to_string(level), "x");
    }
    t.WriteFile(rel + "/d33/f33", "too deep");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.copied, 32);
    EXPECT_EQ(r.found, 32);  // the folder record is no found file
    EXPECT_EQ(r.errors, 1);  // but a part of the tree not backed up
    const auto* deep = r.Find("d33");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->word, "コピー先が不正");
    EXPECT_TRUE(deep->attributes & platform::kAttrDirectory);
    EXPECT_EQ(deep->folder, t.Folder(rel));
    EXPECT_EQ(r.Find("f33"), nullptr);
    EXPECT_TRUE(t.Exists("dst" + rel.substr(3) + "/f32"));
    EXPECT_EQ(r.summary,
              "32 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。");

    // Without a destination there is no limit.
    EntryList listOnly;
    AddEntry(listOnly, t.Path("src"));
    EXPECT_EQ(RunToEnd(listOnly).found, 33);
}

// ---- Names ----

TEST(CopyNames, NamesOutsideCodePage932AndInvalidBytesKeepTheirExactBytes) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    V names = {"caf\xC3\xA9.txt",         // é
               "\xF0\xA0\xAE\xB7野家",    // a character beyond the BMP
               "smile \xF0\x9F\x98\x80",  // an emoji
               "表示.txt",                // the second byte of 表 is 0x5C
               "\xEE\x80\x80private"};    // a user-defined character
#ifndef _WIN32
    // Windows names are UTF-16: a byte that is not UTF-8 cannot be one.
    names.push_back("bad\xFFname");
#endif
    for (const std::string& n : names) t.WriteFile("src/" + n + "/" + n, n);
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(Sorted(r.Names()), Sorted(names));
    for (const std::string& n : names) {
        EXPECT_EQ(t.Read("dst/" + n + "/" + n), n) << n;
        const auto* rec = r.Find(n);
        ASSERT_NE(rec, nullptr) << n;
        EXPECT_EQ(rec->folder, t.Folder("src/" + n));
        EXPECT_EQ(rec->status, StatusCode(CopyStatus::kNew));
    }
    EXPECT_EQ(Sorted(t.Names("dst")), Sorted(names));
}

TEST(CopyNames, StaleTemporaryFilesAreNeitherListedNorCopied) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/.molk-QwErTy.tmp", "left by a crash");
    t.WriteFile("src/real", "x");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.Names(), V{"real"});
    EXPECT_EQ(t.Names("dst"), V{"real"});
}

}  // namespace
}  // namespace molk
