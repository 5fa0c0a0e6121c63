// The search run on real trees: what the select, ignore and time tests take, the sources of an
// entry, the messages and counts of missing sources, the summary texts, and abort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/finddir_harness.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunWorker;
using testing::Sorted;
using testing::TempTree;
using V = std::vector<std::string>;

// ---- Select and ignore ----

class WalkFilters : public ::testing::Test {
  protected:
    // Each file's content has its own digit, and the names differ across folders, so a bare name
    // is enough to tell which files a run listed.
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("src/a.txt", "1");
        t.WriteFile("src/b.doc", "22");
        t.WriteFile("src/skip-me.txt", "3");
        t.WriteFile("src/sub/c.txt", "4");
        t.WriteFile("src/sub/deeper/d.txt", "5");
        t.WriteFile("src/cache/e.txt", "6");  // below an ignored folder
        t.WriteFile("src/notes.dat/f.txt",
                    "7");  // a folder whose name the select list would refuse
    }
    // The empty dst makes the entry list without copying. The names are sorted because a folder's
    // listing order is up to the file system.
    std::vector<std::string> Found(const std::string& select, const std::string& ignore) {
        EntryList list;
        AddEntry(list, t.Path("src"), "", select, ignore);
        return Sorted(RunWorker(list).Names());
    }
    // Google Test builds a new fixture for each test, so a file that one test adds to this tree
    // does not show up in another.
    TempTree t;
};

// The select list is applied to files, not to folders: with "*.txt", notes.dat is still entered
// and f.txt is found. The ignore list is applied to both: "skip*;cache" drops skip-me.txt by its
// own name and e.txt because cache is not entered.
TEST_F(WalkFilters, SelectTakesNamesAndIgnoreSkipsFilesAndWholeFolders) {
    struct {
        const char* select;
        std::string ignore;
        V names;
    } cases[] = {
        {"*.*", "", {"a.txt", "b.doc", "c.txt", "d.txt", "e.txt", "f.txt", "skip-me.txt"}},
        {"*.txt", "", {"a.txt", "c.txt", "d.txt", "e.txt", "f.txt", "skip-me.txt"}},
        // An ignored folder is not entered, so nothing below it is listed.
        {"*.txt", "skip*;cache", {"a.txt", "c.txt", "d.txt", "f.txt"}},
        {"*.txt", "sub", {"a.txt", "e.txt", "f.txt", "skip-me.txt"}},
        // A path pattern skips one folder or file by its full path.
        {"*.*",
         t.Path("src/sub/deeper"),
         {"a.txt", "b.doc", "c.txt", "e.txt", "f.txt", "skip-me.txt"}},
        {"*.*",
         t.Path("src/sub/c.txt"),
         {"a.txt", "b.doc", "d.txt", "e.txt", "f.txt", "skip-me.txt"}},
        {"*.doc;a.*", "", {"a.txt", "b.doc"}},
        {"nothing", "", {}},
    };
    // Each case gets a new list and a new run over the same tree, so no case depends on an earlier
    // one.
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.select, c.ignore), c.names) << c.select << " / " << c.ignore;
}

// Mode 0444 has no write bits, which the record reports as read-only; a leading dot is reported as
// hidden. Both come on top of the normal attribute.
TEST_F(WalkFilters, RecordsCarryTheFolderSizeAndAttributes) {
    ::chmod(t.Path("src/a.txt").c_str(), 0444);
    t.WriteFile("src/.hidden", "123");
    EntryList list;
    // The source is given with a slash at its end, yet the records must carry the folder without
    // it.
    AddEntry(list, t.Path("src") + "/", "", "*.*", "");
    auto r = RunWorker(list);
    const auto* a = r.Find("a.txt");
    // Find gives null for a name that was not listed, so this has to stop the test before the
    // fields are read.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->folder, t.Path("src"));
    EXPECT_EQ(a->attributes, platform::kAttrNormal | platform::kAttrReadOnly);
    EXPECT_EQ(a->status, csNone);
    EXPECT_EQ(a->word, "");
    EXPECT_EQ(a->lastWrite, t.LastWrite("src/a.txt"));
    const auto* d = r.Find("d.txt");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->folder, t.Path("src/sub/deeper"));
    const auto* h = r.Find(".hidden");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 3u);
    EXPECT_EQ(h->attributes, platform::kAttrNormal | platform::kAttrHidden);
}

// The records are left unsorted here, since their order is what is tested. No fixed order is
// expected, because listing order differs between file systems.
TEST_F(WalkFilters, DepthFirstInListingOrder) {
    EntryList list;
    AddEntry(list, t.Path("src"));
    auto r = RunWorker(list);
    // Every record of a folder comes before the records of the folder's next sibling.
    for (size_t i = 1; i < r.records.size(); ++i) {
        const std::string& prev = r.records[i - 1].folder;
        const std::string& cur = r.records[i].folder;
        // Staying in a folder or going deeper proves nothing about leaving it. The added "/"
        // matters: without it "src/sub2" would pass as lying below "src/sub".
        if (prev == cur || cur.rfind(prev + "/", 0) == 0) continue;
        // Back up from a subfolder: its folder is never seen again.
        for (size_t j = i; j < r.records.size(); ++j)
            EXPECT_NE(r.records[j].folder, prev) << "folder revisited after leaving it";
    }
}

// The link targets lie in "outside", beside the source, so they can be reached only through the
// links. If folderlink were followed, target.txt and x.txt would appear in the list.
TEST(WalkLinksAndSpecialFiles, FileLinksCountAsTheirFileAndNothingElseIsListed) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("outside/target.txt", "twelve bytes");
    t.WriteFile("outside/inner/x.txt", "x");
    t.WriteFile("src/plain.txt", "p");
    t.WriteFile("src/.molk-AbCdEf.tmp", "a stale temporary file");
    ASSERT_EQ(::symlink(t.Path("outside/target.txt").c_str(), t.Path("src/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(t.Path("outside").c_str(), t.Path("src/folderlink").c_str()), 0);
    ASSERT_EQ(::symlink("missing", t.Path("src/dangling.txt").c_str()), 0);
    // Opening a fifo for reading blocks until someone opens the writing end, and nobody does here,
    // so a run that opened it would hang.
    ASSERT_EQ(::mkfifo(t.Path("src/fifo.txt").c_str(), 0600), 0);
    EntryList list;
    AddEntry(list, t.Path("src"));
    auto r = RunWorker(list);
    EXPECT_EQ(Sorted(r.Names()), (V{"link.txt", "plain.txt"}));
    ASSERT_NE(r.Find("link.txt"), nullptr);
    // The size is that of the target's text, "twelve bytes", 12 characters, and not the length of
    // the path stored in the link.
    EXPECT_EQ(r.Find("link.txt")->size, 12u);
}

TEST(WalkLinksAndSpecialFiles, PseudoFileSystemsAreNotEntered) {
    // The root of the machine holds /proc and /sys; walking a source that is such a mount
    // itself lists nothing, while an ordinary folder beside it is walked.
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "x");
    EntryList list;
    // /proc comes first, so finding "a" also shows that the walk goes on to the next source. The
    // error count of 0 shows that a skipped mount is not treated as a missing source.
    AddEntry(list, "/proc;" + t.Path("src"), "", "*.*", "");
    auto r = RunWorker(list);
    EXPECT_EQ(r.Names(), V{"a"});
    EXPECT_EQ(r.errors, 0);
}

// ---- Time test ----

FILETIME Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The fields are local time, as are the dates in an entry's time text, so the boundaries agree
    // whatever time zone the machine uses.
    SystemTime f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    FILETIME t = 0;
    // ASSERT_TRUE returns without a value and would not compile in a function that returns one, so
    // a failed conversion is recorded and the test goes on.
    EXPECT_TRUE(platform::LocalTimeToFileTime(f, t));
    return t;
}

// "2000/1/1" covers local midnight of January 1 up to, but not including, midnight of January 2.
// One unit before the end is taken, the end itself is not, and one unit before the start is not.
TEST(WalkTimeWindow, LastWriteTimeInsideTheHalfOpenWindow) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // The files were just made, so their creation time (now) lies outside a window in 2000.
    struct {
        const char* name;
        FILETIME lastWrite;
        bool taken;
    } files[] = {
        {"at-start", Local(2000, 1, 1), true},      {"inside", Local(2000, 1, 1, 13, 30), true},
        {"last-unit", Local(2000, 1, 2) - 1, true}, {"at-end", Local(2000, 1, 2), false},
        {"before", Local(2000, 1, 1) - 1, false},   {"much-later", Local(2020, 5, 5), false},
    };
    V expected;
    for (const auto& f : files) {
        t.WriteFile(std::string("src/") + f.name, "x", f.lastWrite);
        if (f.taken) expected.push_back(f.name);
    }
    EntryList list;
    AddEntry(list, t.Path("src"), "", "*.*", "", "2000/1/1");
    EXPECT_EQ(Sorted(RunWorker(list).Names()), Sorted(expected));
}

// At exactly timeTo the last-write time is already outside the half-open window, so with modified
// 0 the file can pass only on its creation time, which is the moment of the test.
TEST(WalkTimeWindow, AFileAtTimeToPassesOnItsCreationTimeUnlessOnlyLastWriteCounts) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // timeTo of this window is the local midnight that begins 2100-01-01.
    FILETIME timeTo = Local(2100, 1, 1);
    t.WriteFile("src/at-time-to", "x", timeTo);
    t.WriteFile("src/old", "x", Local(1990, 1, 1));
    platform::UniqueFd fd;
    ASSERT_EQ(platform::OpenFolderPath(t.Path("src"), fd), 0);
    platform::FileData data;
    ASSERT_EQ(platform::StatItem(fd.get(), "at-time-to", false, data), platform::StatKind::kFile);
    // A file system that cannot hold this date would store another one, and the file would no
    // longer sit exactly on the boundary.
    ASSERT_EQ(data.lastWriteTime, timeTo);
    if (!data.hasCreationTime) GTEST_SKIP() << "this file system reports no birth time";
    // With 0 either time may fall inside the window, so both files are taken. With 1 only 2100 and
    // 1990 count, both outside, so nothing is.
    for (int modified : {0, 1}) {
        EntryList list;
        MolkEntry& e = AddEntry(list, t.Path("src"), "", "*.*", "", "2000/1/1--2099/12/31");
        e.modified = static_cast<std::uint8_t>(modified);
        // "old" was created now, inside the window, and passes on that alone unless
        // only the last-write time counts.
        V expected = modified ? V{} : V{"at-time-to", "old"};
        EXPECT_EQ(Sorted(RunWorker(list).Names()), expected) << "modified=" << modified;
    }
}

TEST(WalkTimeWindow, FoldersAreNotTimeTested) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/old-folder/new.txt", "x", Local(2000, 1, 1, 12));
    // This has to come after the file is written, because creating an item in a folder updates the
    // folder's own last-write time.
    t.SetLastWrite("src/old-folder", Local(1980, 1, 1));
    EntryList list;
    AddEntry(list, t.Path("src"), "", "*.*", "", "2000/1/1");
    EXPECT_EQ(RunWorker(list).Names(), V{"new.txt"});
}

// ---- Sources ----

class WalkSources : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("one/a", "1");
        t.WriteFile("two/b", "2");
    }
    TempTree t;
};

// Sources are handled from left to right, and the first missing one ends the entry: names found
// before it stay, and sources after it are not searched. A file given as a source counts as
// missing.
TEST_F(WalkSources, SeparatorCasesAndMissingSources) {
    const std::string one = t.Path("one"), two = t.Path("two"), gone = t.Path("gone");
    struct {
        std::string src;
        V names;
        // The message puts the source between two blanks, so an empty source leaves the two blanks
        // side by side.
        std::string error;
        int errors;
    } cases[] = {
        {one, {"a"}, "", 0},
        {one + ";" + two, {"a", "b"}, "", 0},
        {one + ";", {"a"}, "", 0},  // a separator at the end adds no source
        // An empty first source is missing, and ends the entry's sources.
        {";" + one, {}, "コピー元  が存在しません。", 1},
        {one + ";;" + two, {"a"}, "コピー元  が存在しません。", 1},
        {gone + ";" + two, {}, "コピー元 " + gone + " が存在しません。", 1},
        {one + ";" + gone + ";" + two, {"a"}, "コピー元 " + gone + " が存在しません。", 1},
        {t.Path("one/a"), {}, "コピー元 " + t.Path("one/a") + " が存在しません。", 1},  // a file
        {"", {}, "", 0},  // an empty src searches nothing and reports nothing
    };
    for (const auto& c : cases) {
        EntryList list;
        AddEntry(list, c.src);
        auto r = RunWorker(list);
        EXPECT_EQ(r.Names(), c.names) << c.src;
        EXPECT_EQ(r.error, c.error) << c.src;
        EXPECT_EQ(r.errors, c.errors) << c.src;
        EXPECT_EQ(r.entryErrors, c.errors) << c.src;
    }
}

// Of three entries the first and last fail. "one" is lost because it follows gone1 in the same
// entry, while "two" is still walked. The error count adds up to 2, but the text holds only gone2.
TEST_F(WalkSources, AMissingSourceEndsItsEntryOnlyAndTheLastMessageStays) {
    EntryList list;
    AddEntry(list, t.Path("gone1") + ";" + t.Path("one"));
    AddEntry(list, t.Path("two"));
    AddEntry(list, t.Path("gone2"));
    auto r = RunWorker(list);
    EXPECT_EQ(r.Names(), V{"b"});
    EXPECT_EQ(r.error, "コピー元 " + t.Path("gone2") + " が存在しません。");
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(r.entryErrors, 2);
    EXPECT_EQ(r.summary, "エラーがあります。");
}

TEST_F(WalkSources, ARelativeSourceMeansTheFolderBelowTheCurrentDirectory) {
    // With a null buffer getcwd allocates the result, which is why both strings are freed below.
    char* saved = ::getcwd(nullptr, 0);
    // The current directory belongs to the whole process. It is restored before the later ASSERT,
    // which would otherwise leave the test early and pass the changed directory on to other tests.
    ASSERT_EQ(::chdir(t.root().c_str()), 0);
    EntryList list;
    AddEntry(list, "one;./two");
    auto r = RunWorker(list);
    char* after = ::getcwd(nullptr, 0);
    EXPECT_STREQ(after, t.root().c_str()) << "the run must not move the current directory";
    ::chdir(saved);
    std::free(saved);
    std::free(after);
    EXPECT_EQ(r.Names(), (V{"a", "b"}));
    ASSERT_EQ(r.records.size(), 2u);
    // Records hold full paths even for relative sources, and the "./" of the second source is
    // gone.
    EXPECT_EQ(r.records[0].folder, t.Path("one"));
    EXPECT_EQ(r.records[1].folder, t.Path("two"));
}

// ---- Summary texts ----

TEST(RunSummary, EveryTextAndTheLastEntryRule) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    for (const char* n : {"a", "b", "c"}) t.WriteFile(std::string("src/") + n, n);
    t.WriteFile("other/d", "d");
    const std::string src = t.Path("src"), other = t.Path("other");
    struct Entry {
        std::string src, dst;
    };
    // The rows share one tree and their order matters: "list, then copy" fills out2, so the last
    // row finds its three files already there and copies 0. In "copy, then list" the found count
    // is 3 + 1 = 4; in "list, then copy" only the 3 files of src were copied.
    struct {
        const char* what;
        std::vector<Entry> entries;
        std::string summary;
    } cases[] = {
        {"a job without entries", {}, "ファイルは見つかりませんでした。"},
        {"an empty source", {{"", ""}}, "ファイルは見つかりませんでした。"},
        {"a missing source", {{t.Path("not-there"), ""}}, "エラーがあります。"},
        {"three found", {{src, ""}}, "3 個のファイルが見つかりました。"},
        {"found with an error", {{src, ""}, {t.Path("gone"), ""}}, "エラーがあります。"},
        // The last entry decides between copied and found; the counts are the whole run's.
        {"copy, then list",
         {{src, t.Path("out1")}, {other, ""}},
         "4 個のファイルが見つかりました。"},
        {"list, then copy",
         {{other, ""}, {src, t.Path("out2")}},
         "3 個のファイルをコピーしました。"},
        {"nothing new to copy", {{src, t.Path("out2")}}, "0 個のファイルをコピーしました。"},
    };
    for (const auto& c : cases) {
        EntryList list;
        for (const Entry& e : c.entries) AddEntry(list, e.src, e.dst);
        EXPECT_EQ(RunWorker(list).summary, c.summary) << c.what;
    }
}

// ---- Abort ----

TEST(RunAbort, BeforeTheStartNothingIsDone) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "x");
    EntryList list;
    // A destination is given so that the check for "out" can show that the run did not even create
    // the folder.
    AddEntry(list, t.Path("src"), t.Path("out"));
    auto r = RunWorker(list, nullptr, [](TFindDirThread& w) { w.Terminate(); });
    EXPECT_EQ(r.summary, "中断しました。");
    EXPECT_TRUE(r.records.empty());
    EXPECT_FALSE(t.Exists("out"));
}

// The test holds the queue's lock from the start, so the worker is caught at its first append
// whatever the speed of the machine; the terminate request comes while it waits there.
struct CaughtAtFirstRecord {
    // Optional, so that the lock can be taken in one call and given up in another.
    std::optional<ResultQueue::Locked> held;
    void Hold(TFindDirThread& w) { held.emplace(w.results.Lock()); }
    void Release(TFindDirThread& w) {
        // Once the lock is given up, further calls do nothing.
        if (!held) return;
        // The request must come before the lock is freed. The other way round, the worker could
        // append more records before it saw the request.
        w.Terminate();
        held.reset();
    }
};

TEST(RunAbort, DuringTheWalkItStopsBeforeTheNextItem) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // 5 folders of 20 files give 100 possible records per entry, so a worker that did not stop
    // would be far above the limit of one.
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 20; ++f)
            t.WriteFile("src/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
    EntryList list;
    AddEntry(list, t.Path("src"));
    AddEntry(list, t.Path("src"));  // never started
    CaughtAtFirstRecord catcher;
    auto r = RunWorker(
        list, nullptr, [&](TFindDirThread& w) { catcher.Hold(w); },
        [&](TFindDirThread& w) { catcher.Release(w); });
    EXPECT_EQ(r.summary, "中断しました。");
    // One record if the worker was already waiting at its append, none if the request came before
    // that.
    EXPECT_LE(r.records.size(), 1u);
    EXPECT_EQ(r.error, "");
}

TEST(RunAbort, TheErrorTextOfTheRunIsKept) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    for (int f = 0; f < 10; ++f) t.WriteFile("src/f" + std::to_string(f), "x");
    EntryList list;
    AddEntry(list, t.Path("gone"));
    AddEntry(list, t.Path("src"));
    CaughtAtFirstRecord catcher;
    auto r = RunWorker(
        list, nullptr, [&](TFindDirThread& w) { catcher.Hold(w); },
        [&](TFindDirThread& w) {
            // The abort waits until the missing source of the first entry has been counted, so
            // that there is an error text to keep. The lock stays held meanwhile, which stops the
            // worker at the first file of the second entry.
            if (w.errorCount.load() > 0) catcher.Release(w);
        });
    // An abort decides the summary even when the run has errors; the error text and count are kept
    // beside it.
    EXPECT_EQ(r.summary, "中断しました。");
    EXPECT_LE(r.records.size(), 1u);
    EXPECT_EQ(r.error, "コピー元 " + t.Path("gone") + " が存在しません。");
    EXPECT_EQ(r.errors, 1);
}

// ---- A worker fed by hand, as the window's tests use it ----

TEST(WorkerFeed, RecordsStatusChangesAndTheEndAsTheWindowReadsThem) {
    // No thread is started: the test plays the worker's part through the ForTest calls and then
    // reads the results as the window does.
    TFindDirThread w;
    for (const char* n : {"one", "two"}) {
        auto r = std::make_unique<FileListItemData>();
        r->name = n;
        r->status = csUpdated;
        w.QueueForTest(std::move(r));
    }
    EXPECT_EQ(w.queuedCount.load(), 2);
    w.ChangeLastStatusForTest(csWriteFailed);
    // The flag is read first, with acquire order, and the index after it. Index 1 is the record
    // queued last.
    ASSERT_TRUE(w.updatePending.load(std::memory_order_acquire));
    EXPECT_EQ(w.updateIndex.load(), 1);
    {
        // The view holds the queue's lock, and the braces end it before the worker is called
        // again.
        auto view = w.results.Lock();
        ASSERT_EQ(view.size(), 2u);
        EXPECT_EQ(view[0]->name, "one");
        EXPECT_EQ(view[0]->status.load(), csUpdated);
        EXPECT_EQ(view[1]->status.load(), csWriteFailed);
    }
    w.ClearUpdatePending();
    EXPECT_FALSE(w.updatePending.load());
    // Both records are still queued, but with the flag cleared and the run not finished there is
    // no news, so the wait times out.
    EXPECT_FALSE(w.WaitForNews(std::chrono::milliseconds(1)));
    w.FinishForTest("summary", "error");
    EXPECT_TRUE(w.WaitForNews(std::chrono::milliseconds(1)));
    // The finished flag is read with acquire order before the two texts, which are plain strings
    // without a lock of their own.
    EXPECT_TRUE(w.finished.load(std::memory_order_acquire));
    EXPECT_EQ(w.summaryText, "summary");
    EXPECT_EQ(w.errorText, "error");
}

}  // namespace
}  // namespace molk
