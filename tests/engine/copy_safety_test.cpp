// What a run promises at the destination's edges: the dry run changes nothing and tells what a
// run would do; folders it makes are no more open than their sources; nothing below the
// destination root is followed; stale temporary files go; times are compared at the step the
// destination keeps; a failed sync and a huge free space are told right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>

#include "engine/run_worker_harness.h"
#include "platform/fs_loop_image.h"
#include "platform/fs_test_tree.h"
#include "platform/fsops.h"
#include "platform/system.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunResult;
using testing::RunToEnd;
using testing::TempTree;
using V = std::vector<std::string>;

// FILETIME is used as a plain number here, so a file one second older or newer is written as kBase
// - kSecond or kBase + kSecond.
constexpr FILETIME kSecond = platform::kFileTimeUnitsPerSecond;
// A fixed moment on a whole second: which file is older is then set by the test and not by the
// clock at the time it runs.
const FILETIME kBase = platform::FileTimeFromUnix(1700000000, 0);

// Every object below a folder with its kind, mode, size, time and content, to see that a run
// changed nothing at all.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // Keyed by path and held in order, so two snapshots compare equal whatever order the folder
    // gives its entries in, and a path present in just one of them shows as a difference.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code forms do not throw: a root that cannot be read gives an empty map, and an
    // error on the way ends the walk. Links to folders are listed but not entered, which is the
    // iterator's default.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // lstat records a link as itself rather than as what it points to. The access time is left
        // out of the line, since reading the contents below may move it.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        // Content is read for regular files alone; opening a link would read something else, and
        // opening a pipe could block.
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            line += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[it->path().string()] = line;
    }
    return out;
}

// A whole large file at once (the tree's Read goes byte by byte).
std::string ReadWhole(const std::string& path) {
    // Opening at the end makes tellg give the size. If the open fails tellg gives -1, which the
    // max turns into 0, so the result is an empty string instead of a huge allocation.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    // The stream still stands at the end after the size was taken; without going back the read
    // would get nothing.
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Gives the permission bits with set-id and sticky, without the file type, so a stray special bit
// fails a comparison too. The struct starts zeroed, so a path that does not exist gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs the list with the dry-run switch on and hands out what RunResult is not asked for here: the
// warnings, converted for comparison, and the byte count. Either pointer may be null.
RunResult DryRun(const EntryList& list, std::vector<std::string>* warnings = nullptr,
                 std::uint64_t* bytes = nullptr) {
    return RunToEnd(
        list, nullptr, [](RunWorker& w) { w.SetDryRun(true); },
        [&](RunWorker& w) {
            // The observer is also called while the worker is still going, so the values are taken
            // only once finished is seen. The acquire load comes before the reads that depend on
            // it.
            if (!w.finished.load(std::memory_order_acquire)) return;
            if (warnings != nullptr) {
                // Clearing first keeps the list free of duplicates should the observer be called
                // again after the end.
                warnings->clear();
                for (const auto& text : w.dryRunWarnings) warnings->push_back(testing::U(text));
            }
            if (bytes != nullptr) *bytes = w.copiedBytes.load();
        });
}

// ---- The dry run ----

class DryRunTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("src/new.txt", "new!", kBase);
        t.WriteFile("src/older.txt", "newer source", kBase);
        t.WriteFile("dst/older.txt", "old", kBase - kSecond);
        t.WriteFile("src/newer.txt", "source", kBase);
        // "source" and "newer!" both have six bytes, so the size cannot tell them apart and the
        // decision rests on the time alone.
        t.WriteFile("dst/newer.txt", "newer!", kBase + kSecond);  // the source's size
        t.WriteFile("src/same.txt", "same", kBase);
        t.WriteFile("dst/same.txt", "same", kBase);
        t.WriteFile("src/fresh/deep/a.txt", "in a folder not yet made", kBase);
        t.WriteFile("src/blocked/b.txt", "a file is where its folder should be", kBase);
        // A regular file with the name of a source folder: blocked/b.txt has nowhere to go. The
        // link dst/linked does the same for linked/c.txt, but points to a real, empty folder that
        // a careless run could write into.
        t.WriteFile("dst/blocked", "a file");
        t.WriteFile("src/linked/c.txt", "a link is where its folder should be", kBase);
        t.MakeDir("elsewhere");
        ::symlink(t.Path("elsewhere").c_str(), t.Path("dst/linked").c_str());
        // A real run would remove this one, so its presence afterwards shows that the dry run
        // skips the cleanup as well.
        t.WriteFile("dst/.molk-StAlEx.tmp", "left by a killed run");
        t.WriteFile("plain/listed.txt", "no destination", kBase);
    }
    TempTree t;
};

TEST_F(DryRunTree, GivesTheStatusesARunWouldGiveAndWritesNothing) {
    // Taken once, before both passes, so the second pass is also measured against the untouched
    // tree and not against what the first one left.
    const auto before = Snapshot(t.root());
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "plain");
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("dst")).overwrite = overwrite;
        AddEntry(list, t.Path("plain"));  // no destination
        std::uint64_t bytes = 0;
        auto r = DryRun(list, nullptr, &bytes);
        // The two entries that depend on the overwrite flag are newer.txt and same.txt: without it
        // they get no record, with it they count as overwritten.
        struct {
            const char* name;
            int status;  // -1: not listed (up to date)
        } cases[] = {
            {"new.txt", StatusCode(CopyStatus::kNew)},
            {"older.txt", StatusCode(CopyStatus::kUpdated)},
            {"newer.txt", overwrite ? StatusCode(CopyStatus::kOverwritten) : -1},
            {"same.txt", overwrite ? StatusCode(CopyStatus::kOverwritten) : -1},
            {"a.txt", StatusCode(CopyStatus::kNew)},  // below folders a run would make
            {"b.txt", StatusCode(CopyStatus::kBadDestination)},
            {"c.txt", StatusCode(CopyStatus::kBadDestination)},
        };
        // Adds up what a run would copy. By the source contents that is 4 for new.txt, 12 for
        // older.txt and 24 for a.txt, so 40; with overwrite newer.txt adds 6 and same.txt 4,
        // making 50.
        std::uint64_t expectedBytes = 0;
        for (const auto& c : cases) {
            const auto* rec = r.Find(c.name);
            if (c.status < 0) {
                EXPECT_EQ(rec, nullptr) << c.name;
                continue;
            }
            ASSERT_NE(rec, nullptr) << c.name;
            EXPECT_EQ(rec->status, c.status) << c.name;
            // A file whose folder cannot be made is not copied, so its size must stay out of the
            // total.
            if (c.status != StatusCode(CopyStatus::kBadDestination)) expectedBytes += rec->size;
        }
        // Counted by a loop over the records, because Find gives a single record and would not
        // show the file listed twice.
        int listedWithoutDestination = 0;
        for (const auto& rec : r.records)
            if (rec.name == "listed.txt" && rec.status == StatusCode(CopyStatus::kListed))
                ++listedWithoutDestination;
        EXPECT_EQ(listedWithoutDestination, 1);
        // Without overwrite: new.txt, older.txt and a.txt. With it newer.txt and same.txt join
        // them. The file listed without a destination is not a copy and does not count.
        EXPECT_EQ(r.copied, overwrite ? 5 : 3);
        EXPECT_EQ(bytes, expectedBytes);
        EXPECT_EQ(r.errors, 2);  // the two folders that cannot be made, as in a real run
        // Byte for byte and time for time: no file, folder or temporary file made or removed.
        EXPECT_EQ(Snapshot(t.root()), before);
    }
}

TEST_F(DryRunTree, AgreesWithTheRealRunThatFollows) {
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    // The dry run has to come first: the real one brings the destination up to date, after which
    // there would be nothing left to compare.
    auto dry = DryRun(list);
    auto real = RunToEnd(list);
    std::map<std::string, int> dryStatus, realStatus;
    // The key holds the folder as well as the name, so files of the same name in different folders
    // do not hide each other.
    for (const auto& rec : dry.records) dryStatus[rec.folder + "/" + rec.name] = rec.status;
    for (const auto& rec : real.records) realStatus[rec.folder + "/" + rec.name] = rec.status;
    // Comparing whole maps also catches a file that has a record in one run and none in the other.
    EXPECT_EQ(dryStatus, realStatus);
    EXPECT_EQ(dry.copied, real.copied);
    EXPECT_EQ(t.Read("dst/fresh/deep/a.txt"), "in a folder not yet made");
    // dst/linked points here; c.txt in this folder would mean that the real run wrote through the
    // link.
    EXPECT_TRUE(t.Names("elsewhere").empty());
}

TEST(DryRun, ADestinationThatDoesNotExistYetMakesEverythingNew) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "1");
    t.WriteFile("src/sub/b", "2");
    // One source is copied straight into the destination, several are mirrored below it under
    // their full paths, so the missing destination is met along both ways. The second source here
    // lies inside the first.
    for (const char* sources : {"one", "several"}) {
        SCOPED_TRACE(sources);
        EntryList list;
        const std::string src =
            std::string(sources) == "one" ? t.Path("src") : t.Path("src") + ";" + t.Path("src/sub");
        AddEntry(list, src, t.Path("notyet"));
        auto r = DryRun(list);
        // Without this check an empty result would pass the loop below without testing anything.
        ASSERT_FALSE(r.records.empty());
        for (const auto& rec : r.records)
            EXPECT_EQ(rec.status, StatusCode(CopyStatus::kNew)) << rec.name;
        EXPECT_EQ(r.errors, 0);
        EXPECT_FALSE(t.Exists("notyet"));
    }
}

TEST(DryRun, WarnsOfADestinationWithTooLittleFreeSpace) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // A disk of its own with a known size makes the amounts in the warning predictable. Mounting
    // needs rights the test may not have, hence the skip.
    testing::SmallTmpfs disk(t, "disk", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("big/a.bin", std::string(200 * 1024, 'a'));
    t.WriteFile("big/b.bin", std::string(200 * 1024, 'b'));
    t.WriteFile("small/c.txt", "c");
    // Each 200 KB file would fit in 256 KB alone; only their sum does not, so the warning must
    // come from the total for the destination. The cases can share the disk because a dry run
    // leaves its free space as it was.
    struct {
        std::string src, dst;
        std::size_t warnings;
    } cases[] = {
        {t.Path("big"), t.Path("disk/dst"), 1},    // 400 KB into 256 KB
        {t.Path("small"), t.Path("disk/dst"), 0},  // fits
        {t.Path("big"), t.Path("roomy"), 0},       // the test tree's own disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src + " -> " + c.dst);
        EntryList list;
        AddEntry(list, c.src, c.dst);
        std::vector<std::string> warnings;
        auto r = DryRun(list, &warnings);
        ASSERT_EQ(warnings.size(), c.warnings);
        // Lack of space is reported as a warning; a dry run must not stop to ask.
        EXPECT_TRUE(r.prompts.empty());
        if (c.warnings == 1) {
            // The folder disk/dst does not exist, yet the free space named is that of the small
            // disk it would be made on. The destination is shown with an end separator although
            // the entry was given without one.
            EXPECT_EQ(warnings[0],
                      "コピー先 " + c.dst + "/ の空き容量が足りません (必要 400KB、空き 256KB)。");
        }
    }
}

// ---- A destination that appears while the copy runs ----

TEST(CopyRace, AFileCreatedAtTheDestinationWhileTheCopyRunsIsNeverReplaced) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // 96 MiB keeps the copy busy long enough for the watcher to step in before it ends.
    t.WriteFile("src/big.bin", std::string(std::size_t{96} << 20, 'b'), kBase);
    t.MakeDir("dst");
    const std::string target = t.Path("dst/big.bin");
    int made = -1;  // the errno of the watcher's creation, 0 when it made the file
    // The watcher creates the destination file as soon as the record is queued, that is once
    // the up-to-date test has found no file there and the copy has begun.
    auto r = RunToEnd(
        [&] {
            EntryList list;
            AddEntry(list, t.Path("src"), t.Path("dst"));
            return list;
        }(),
        nullptr, nullptr,
        [&](RunWorker& w) {
            // Acts once: made leaves -1 at the first try, whether it succeeded or not. A
            // queuedCount of 0 means that it is still too early.
            if (made >= 0 || w.queuedCount.load(std::memory_order_acquire) == 0) return;
            // With O_EXCL the watcher never opens a file the copy has already put in place; it
            // gets EEXIST instead, which is how a lost race is told from a won one.
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            made = fd >= 0 ? 0 : errno;
            if (fd >= 0) {
                (void)!::write(fd, "another program's file", 22);
                ::close(fd);
            }
        });
    // Losing the race proves nothing about the copy, so the test is skipped; another errno is a
    // real failure and is caught by the next check.
    if (made == EEXIST) GTEST_SKIP() << "the copy was done before the watcher came";
    ASSERT_EQ(made, 0);
    ASSERT_EQ(r.records.size(), 1u);
    // The copy must end as a failed write with the other program's bytes intact, which rules out a
    // final step that replaces whatever holds the name.
    EXPECT_EQ(r.records[0].word, "書き込み失敗");
    EXPECT_EQ(t.Read("dst/big.bin"), "another program's file");
    EXPECT_EQ(r.copied, 0);
    EXPECT_TRUE(t.TemporaryFiles("dst").empty());
}

// ---- Folders the run makes ----

TEST(CopyFolderModes, AMadeFolderTakesItsSourceFoldersBitsAndAnExistingOneIsLeftAlone) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    struct {
        const char* folder;
        mode_t source;
        mode_t copy;
    } cases[] = {
        {"private", 0700, 0700},
        {"shared", 0755, 0755},
        {"group", 0750, 0750},
        {"set-id-and-sticky", 07775, 0775},      // no set-id or sticky bit at the destination
        {"no-write-for-the-owner", 0555, 0755},  // the run must be able to fill it
    };
    // The files are written before the modes are set: a folder with 0555 would refuse its file to
    // an ordinary user.
    for (const auto& c : cases) t.WriteFile(std::string("src/") + c.folder + "/f", "x");
    t.WriteFile("src/existing/f", "x");
    // This folder exists before the run and gets 0751, a mode different from its source, so a run
    // that adjusted existing folders would be noticed.
    t.MakeDir("dst/existing");
    ::chmod(t.Path("dst/existing").c_str(), 0751);
    for (const auto& c : cases) ::chmod(t.Path(std::string("src/") + c.folder).c_str(), c.source);
    ::chmod(t.Path("src").c_str(), 0710);
    // The mask is set so that the result does not depend on the caller's. A plain mkdir with 0775
    // under 022 would give 0755, so the expected 0775 shows that the bits are applied in spite of
    // the mask. It belongs to the whole process and is put back before the checks.
    const mode_t oldMask = ::umask(022);
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    // In the first run dst already existed. This one makes its destination root itself, which
    // should then take the 0710 of src.
    EntryList fresh;
    AddEntry(fresh, t.Path("src"), t.Path("new-dst"));
    RunToEnd(fresh);
    ::umask(oldMask);
    EXPECT_EQ(r.errors, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(ModeOf(t.Path(std::string("dst/") + c.folder)), c.copy) << c.folder;
        EXPECT_EQ(t.Read(std::string("dst/") + c.folder + "/f"), "x") << c.folder;
    }
    EXPECT_EQ(ModeOf(t.Path("dst/existing")), 0751u);
    // A destination the run made for a single source stands for the source root.
    EXPECT_EQ(ModeOf(t.Path("new-dst")), 0710u);
}

TEST(CopyFolderModes, EachFolderOfASourcesMirroredPathTakesTheBitsOfTheFolderItStandsFor) {
    // With several sources each is copied below the destination under its full path; the folder
    // made for "srv" of /srv/shared must be as closed as /srv, not as the source root.
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("srv/shared/f", "x");
    t.WriteFile("other/g", "y");
    ::chmod(t.Path("srv/shared").c_str(), 0750);
    ::chmod(t.Path("srv").c_str(), 0711);
    // The mask 022 takes nothing away from 0750 or 0711, while a folder made with the usual 0777
    // would come out as 0755 and fail both checks.
    const mode_t oldMask = ::umask(022);
    EntryList list;
    // The semicolon separates two sources in one entry, which is what switches the copy to
    // mirrored paths.
    AddEntry(list, t.Path("srv/shared") + ";" + t.Path("other"), t.Path("dst"));
    auto r = RunToEnd(list);
    ::umask(oldMask);
    EXPECT_EQ(r.errors, 0) << r.error;
    // The absolute source path is appended to the destination: with a tree at /tmp/x, the folder
    // for /tmp/x/srv is /tmp/x/dst/tmp/x/srv.
    const std::string mirror = t.Path("dst") + t.Path("srv");
    EXPECT_EQ(ModeOf(mirror), 0711u);
    EXPECT_EQ(ModeOf(mirror + "/shared"), 0750u);
    EXPECT_EQ(t.Read("dst" + t.Path("srv/shared/f")), "x");
}

// ---- Nothing below the destination root is followed ----

TEST(CopyLinks, ALinkOrAFilePlantedInTheDestinationIsNeverFollowed) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/sub/a.txt", "a", kBase);
    t.WriteFile("src/file-link.txt", "new", kBase);
    t.WriteFile("src/dangling.txt", "new", kBase);
    t.WriteFile("src/folder.txt", "new", kBase);
    t.WriteFile("src/plain.txt", "new", kBase);
    t.MakeDir("outside");
    // One second older than the source file, so a run that looked through the link would find a
    // file due for an update.
    t.WriteFile("outside-file", "not part of the backup", kBase - kSecond);
    t.MakeDir("dst");
    ::symlink(t.Path("outside").c_str(), t.Path("dst/sub").c_str());
    ::symlink(t.Path("outside-file").c_str(), t.Path("dst/file-link.txt").c_str());
    ::symlink("nothing", t.Path("dst/dangling.txt").c_str());
    t.MakeDir("dst/folder.txt");
    EntryList list;
    // Overwrite is on, so the refusals below cannot be explained by files passed over as up to
    // date.
    AddEntry(list, t.Path("src"), t.Path("dst")).overwrite = 1;
    auto r = RunToEnd(list);
    struct {
        const char* name;
        const char* word;
        int reason;
    } cases[] = {
        {"a.txt", "コピー先が不正", ENOTDIR},     {"file-link.txt", "書き込み失敗", EEXIST},
        {"dangling.txt", "書き込み失敗", EEXIST}, {"folder.txt", "書き込み失敗", EISDIR},
        {"plain.txt", "新しいファイル", 0},
    };
    for (const auto& c : cases) {
        const auto* rec = r.Find(c.name);
        ASSERT_NE(rec, nullptr) << c.name;
        EXPECT_EQ(rec->word, c.word) << c.name;
    }
    // Nothing arrived behind the folder link, and the content behind the file link is unchanged.
    EXPECT_TRUE(t.Names("outside").empty());
    EXPECT_EQ(t.Read("outside-file"), "not part of the backup");
    // lstat again, to see the link itself: replacing it by a regular file would also leave
    // outside-file untouched, but is not what is expected.
    struct stat st {};
    ASSERT_EQ(::lstat(t.Path("dst/file-link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(r.errors, 4);  // the folder that cannot be entered, and the three refused names
}

TEST(CopyLinks, EachFailedRecordCarriesItsReason) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/locked", "new", kBase);
    // Older than its source, so the run wants to replace it, and then made read-only: the record
    // must say EACCES rather than count an update.
    t.WriteFile("dst/locked", "old", kBase - kSecond);
    ::chmod(t.Path("dst/locked").c_str(), 0444);
    t.WriteFile("src/sub/f", "x", kBase);
    t.WriteFile("dst/sub", "a file in the way");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    std::map<std::string, int> reasons;
    RunToEnd(list, nullptr, nullptr, [&](RunWorker& w) {
        if (!w.finished.load(std::memory_order_acquire)) return;
        // The view is used while the results are locked, and the reasons are copied out, since the
        // worker is not at hand after RunToEnd returns.
        auto view = w.results.Lock();
        for (std::size_t k = 0; k < view.size(); ++k)
            reasons[platform::AnsiToNative(view[k]->name)] = view[k]->reason;
    });
    // A file without a record would read as 0 from the map and fail here, so this also checks that
    // the record exists.
    EXPECT_EQ(reasons["locked"], EACCES);
    EXPECT_EQ(reasons["f"], ENOTDIR);
    EXPECT_EQ(platform::ErrorText(EACCES), platform::NativeToAnsi(std::strerror(EACCES)));
}

// ---- Temporary files ----

TEST(CopyTemporaries, ARunRemovesStaleOnesInTheFoldersItWritesAndListsAUsersLookAlike) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/sub/a", "1");
    // The stale names in this test have six letters between ".molk-" and ".tmp"; "meeting notes"
    // has thirteen characters with a space, so this file must be copied like any other.
    t.WriteFile("src/.molk-meeting notes.tmp", "the user's own notes");
    t.WriteFile("src/.molk-QwErTy.tmp", "a stale temporary file in a source");
    t.WriteFile("dst/.molk-KiLlEd.tmp", "left by kill -9");
    t.WriteFile("dst/sub/.molk-AgAiNx.tmp", "left by kill -9");
    t.WriteFile("dst/untouched/.molk-OtHeRx.tmp", "in a folder this run does not write");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    // The stale file in the source is neither listed nor copied. Sorting removes any dependence on
    // the order in which the files were found.
    EXPECT_EQ(testing::Sorted(r.Names()), (V{".molk-meeting notes.tmp", "a"}));
    EXPECT_EQ(t.Read("dst/.molk-meeting notes.tmp"), "the user's own notes");
    // The user's file is no temporary file; a folder the run does not write is not looked into.
    EXPECT_EQ(testing::Sorted(t.TemporaryFiles("dst")),
              (V{t.Path("dst/.molk-meeting notes.tmp"), t.Path("dst/untouched/.molk-OtHeRx.tmp")}));
}

TEST(CopyTemporaries, ARunKilledMidCopyLeavesNothingAndTheNextRunCopiesTheFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // 128 MiB, so that the copy lasts long enough to be seen and killed half way.
    const std::string content(std::size_t{128} << 20, 'k');
    t.WriteFile("src/big.bin", content, kBase);
    t.MakeDir("dst");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave by _exit: a normal return would run the destructors and the rest of the
    // tests in the child, and its TempTree would clean up the tree the parent still uses.
    if (child == 0) {
        RunToEnd(list);
        ::_exit(0);
    }
    // The copy is under way once the child holds a file of the destination folder open.
    const std::string dst = t.Path("dst/");
    bool seen = false;
    // At most 20000 looks with 200 microseconds between them, so about four seconds of waiting
    // before giving up.
    for (int i = 0; i < 20000 && !seen; ++i) {
        std::error_code ec;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
            // The child may close a descriptor between the listing and this read; the error then
            // gives an empty path, which does not match, instead of an exception.
            std::error_code lec;
            if (std::filesystem::read_symlink(fd.path(), lec).string().rfind(dst, 0) == 0)
                seen = true;
        }
        if (!seen) ::usleep(200);
    }
    ::kill(child, SIGKILL);
    // The child is reaped before the skip below, so no zombie is left whichever way the test ends.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!seen) GTEST_SKIP() << "the copy was done before it could be interrupted";
    // A child that finished just before the signal would have exited normally, and the checks
    // below would then say nothing about an interrupted copy.
    ASSERT_TRUE(WIFSIGNALED(status));
    // SIGKILL leaves a process no chance to clean up, so an empty list means that the unfinished
    // copy had no temporary name in the folder when it died.
    EXPECT_TRUE(t.TemporaryFiles("dst").empty());
    EXPECT_FALSE(t.Exists("dst/big.bin"));  // no half copy under the real name
    auto r = RunToEnd(list);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(ReadWhole(t.Path("dst/big.bin")), content);
    EXPECT_TRUE(t.TemporaryFiles("dst").empty());
}

// ---- Time resolution of the destination ----

TEST(CopyTimeStep, ACoarseTimeFileSystemIsCopiedOnceAndNotAgain) {
    struct {
        testing::LoopImage::Kind kind;
        const char* what;
        std::int64_t changedBy;  // seconds a source must move on to be copied again
    } kinds[] = {{testing::LoopImage::kWholeSecondExt4, "ext4, 128-byte inodes", 1},
                 {testing::LoopImage::kFat, "FAT", 2}};
    // Counts the images that could be mounted: the test is skipped as a whole only if neither
    // could, and otherwise runs with what there is.
    int tried = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        TempTree t;
        ASSERT_TRUE(t.ok());
        testing::LoopImage disk(t, "disk", k.kind);
        if (!disk.mounted()) {
            std::cout << "skipped " << k.what << ": " << disk.why() << "\n";
            continue;
        }
        ++tried;
        // The fractions are multiples of 100 ns, the unit of FILETIME. The last case is the hard
        // one: cut to a two-second step, 1700000001.9999999 becomes 1700000000, almost two seconds
        // older than its source, and must still count as up to date.
        struct {
            const char* name;
            std::int64_t seconds;
            long nanoseconds;
        } cases[] = {{"whole.txt", 1700000000, 0},
                     {"fraction.txt", 1700000000, 123456700},
                     {"odd-second.txt", 1700000001, 999999900}};
        for (const auto& c : cases)
            t.WriteFile(std::string("src/sub/") + c.name, c.name,
                        platform::FileTimeFromUnix(c.seconds, c.nanoseconds));
        // Bits FAT cannot keep must not fail the copy there.
        ::chmod(t.Path("src/sub/whole.txt").c_str(), 0666);
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("disk/dst"));
        auto first = RunToEnd(list);
        EXPECT_EQ(first.copied, 3);
        for (const auto& rec : first.records) EXPECT_EQ(rec.word, "新しいファイル") << rec.name;
        // The same list with nothing changed: comparing the full source time with the shortened
        // one at the destination would copy the files with fractions again.
        auto second = RunToEnd(list);
        EXPECT_EQ(second.copied, 0);
        EXPECT_TRUE(second.records.empty());
        // A change by the step the file system keeps is still seen.
        t.SetLastWrite("src/sub/fraction.txt",
                       platform::FileTimeFromUnix(1700000000 + k.changedBy, 0));
        // The source now stands a full step after the 1700000000 kept at the destination: one
        // second later on ext4, two on FAT. The other two files must stay unlisted.
        auto third = RunToEnd(list);
        EXPECT_EQ(third.Names(), V{"fraction.txt"});
        if (!third.records.empty()) {
            EXPECT_EQ(third.records[0].word, "更新しました");
        }
        EXPECT_TRUE(t.TemporaryFiles("disk").empty());
    }
    if (tried == 0) GTEST_SKIP() << "no file system image could be mounted here";
}

// ---- Running out of inodes ----

TEST(CopyInodes, NoInodeForAFolderOrAFileIsADiskFull) {
    struct {
        const char* source;  // the one file below src
        const char* what;
    } cases[] = {{"sub/a", "a folder"}, {"b", "a file"}};
    // The first case runs out when the folder sub is to be made, the second when the file itself
    // is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        ASSERT_TRUE(t.ok());
        t.MakeDir("disk");
        if (::mount("tmpfs", t.Path("disk").c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        // Unmounts on every way out of the iteration, a failed ASSERT included. It is declared
        // after the tree and so destroyed before it, which takes the mount away before the tree
        // cleans up; MNT_DETACH works even if something there is still open.
        struct Unmount {
            std::string dir;
            ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
        } unmount{t.Path("disk")};
        // Every inode taken, with plenty of bytes left.
        t.MakeDir("disk/dst");
        // Sixteen files against a limit of eight inodes, some of which the root and dst already
        // hold: the later ones fail, and that is intended.
        for (int i = 0; i < 16; ++i) t.WriteFile("disk/dst/filler" + std::to_string(i), "");
        t.WriteFile(std::string("src/") + c.source, "x");
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("disk/dst"));
        // The prompt is answered with ignore so the run goes on to its end; it must ask exactly
        // once for the one file.
        auto r = RunToEnd(list, [](const DiskPromptTexts&) { return kPromptIgnore; });
        ASSERT_EQ(r.records.size(), 1u);
        EXPECT_EQ(r.records[0].word, "空き容量不足");
        EXPECT_EQ(r.prompts.size(), 1u);
        EXPECT_EQ(r.errors, 1);  // the file that was not copied
        EXPECT_TRUE(t.TemporaryFiles("disk").empty());
    }
}

// ---- The sync at the end ----

int FailingSync(int) {
    errno = EIO;
    return -1;
}

TEST(CopySync, AFailedSyncIsAnErrorOfTheRunNamingTheDestination) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "1");
    struct {
        bool fails;
        const char* summary;
    } cases[] = {{false, "1 個のファイルをコピーしました。"},
                 {true, "1 個のファイルをコピーしました。エラーがあります。"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fails);
        ::unlink(t.Path("dst/a").c_str());
        // The copy from the previous pass is removed first, so that both passes copy one file and
        // their summaries differ in the error part alone.
        platform::TestSeams().syncfs = c.fails ? &FailingSync : nullptr;
        EntryList list;
        AddEntry(list, t.Path("src"), t.Path("dst"));
        std::vector<std::string> messages;
        std::vector<RunWorker::RunMessage> parts;
        auto r = RunToEnd(list, nullptr, nullptr, [&](RunWorker& w) {
            // Messages are gathered over all calls of the observer. The text is converted before
            // the message is moved into parts, since it may be empty after that.
            for (auto& m : w.TakeMessages()) {
                messages.push_back(testing::U(m.text));
                parts.push_back(std::move(m));
            }
        });
        // Reset before the checks, so that an ASSERT that leaves the test early cannot pass the
        // failing sync on to later tests.
        platform::TestSeams().syncfs = nullptr;
        // The file still counts as copied when the sync fails; the error is added to the summary
        // and does not replace the count.
        EXPECT_EQ(r.summary, c.summary);
        if (c.fails) {
            const std::string text =
                "コピー先 " + t.Path("dst") +
                "/ をディスクに書き込めませんでした: " + testing::U(platform::ErrorText(EIO));
            EXPECT_EQ(r.error, text);
            EXPECT_EQ(messages, V{text});
            // Told apart for a runner: the destination without its end separator, the errno.
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].side, RunWorker::RunMessage::kDestination);
            EXPECT_EQ(testing::U(parts[0].path), t.Path("dst"));
            EXPECT_EQ(parts[0].error, EIO);
            EXPECT_EQ(r.errors, 1);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(r.errors, 0);
        }
    }
}

// ---- Sparse files and free space ----

TEST(CopySparse, ASparseFileLargerThanTheFreeSpaceFitsByItsBlocks) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    testing::SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const off_t size = off_t{32} << 20;  // 32 MiB on a 1 MiB disk, 8 KiB of it data
    t.MakeDir("src");
    {
        // The block closes the descriptor before the run reads the file. Writing only the first
        // and last 4096 bytes leaves a hole between them.
        platform::UniqueFd out(::open(t.Path("src/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_TRUE(out.valid());
        ASSERT_EQ(::pwrite(out.get(), std::string(4096, 'h').data(), 4096, 0), 4096);
        ASSERT_EQ(::pwrite(out.get(), std::string(4096, 't').data(), 4096, size - 4096), 4096);
    }
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("disk/dst"));
    auto r = RunToEnd(list);
    // Judged by its length of 32 MiB the file could not fit on 1 MiB and the run would ask; no
    // prompt means that the allocated blocks were compared.
    EXPECT_TRUE(r.prompts.empty());
    EXPECT_EQ(r.copied, 1);
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("disk/dst/sparse.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts units of 512 bytes. The limit of 64 KiB leaves room above the 8 KiB of
    // data, but is far below what a filled-in hole would take.
    EXPECT_LE(st.st_blocks * 512, 64 * 1024);  // du of the copy
    EXPECT_EQ(t.Read("disk/dst/sparse.img"), t.Read("src/sparse.img"));
}

// ---- Free space beyond 64 bits ----

int HugeVolume(const char*, struct statvfs* out) {
    *out = {};
    // The block counts are in units of f_frsize; f_bsize is given the same value, so the product
    // is the same whichever of the two is used.
    out->f_frsize = 1 << 20;
    out->f_bsize = 1 << 20;
    out->f_bavail = 1ULL << 50;  // 2^70 bytes: a product that wraps to 0
    out->f_blocks = 1ULL << 50;
    return 0;
}

// ramfs: no size at all, so 0 blocks and 0 free.
int SizelessVolume(const char*, struct statvfs* out) {
    *out = {};
    out->f_frsize = 4096;
    out->f_bsize = 4096;
    return 0;
}

TEST(CopyFreeSpace, AFileSystemWithoutASizeIsNotFull) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "1234567");
    std::uint64_t freeBytes = 0, totalBytes = 0;
    // The seam applies to the direct query and to the run, so both see the same volume, and it is
    // reset before the results are checked.
    platform::TestSeams().statvfs = &SizelessVolume;
    EXPECT_TRUE(platform::QueryVolumeSpace(t.root(), freeBytes, totalBytes));
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    platform::TestSeams().statvfs = nullptr;
    // All bits set stands for an unknown size, which the run must not mistake for a lack of space:
    // the copy goes through without a prompt.
    EXPECT_EQ(freeBytes, ~0ULL);  // no value
    EXPECT_EQ(totalBytes, ~0ULL);
    EXPECT_TRUE(r.prompts.empty());
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(t.Read("dst/a"), "1234567");
}

TEST(CopyFreeSpace, AHugeFileSystemIsNotFull) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "1");
    std::uint64_t freeBytes = 0, totalBytes = 0;
    platform::TestSeams().statvfs = &HugeVolume;
    EXPECT_TRUE(platform::QueryVolumeSpace(t.root(), freeBytes, totalBytes));
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("dst"));
    auto r = RunToEnd(list);
    platform::TestSeams().statvfs = nullptr;
    // The largest amount that can be reported is one below the "no value" mark, so a real but huge
    // volume stays distinct from one without a size.
    EXPECT_EQ(freeBytes, ~0ULL - 1);
    EXPECT_EQ(totalBytes, ~0ULL - 1);
    EXPECT_TRUE(r.prompts.empty());
    EXPECT_EQ(r.copied, 1);
    // 2^32 times 2^31 is 2^63 and still fits; 2^32 times 2^32 is 2^64, which would wrap to 0 and
    // is held at the limit instead. In the first row the sum would equal the "no value" mark and
    // is lowered by one; in the last, adding 1 to the limit stays at the limit.
    struct {
        std::uint64_t a, b, product, sum;
    } cases[] = {
        {0, ~0ULL, 0, ~0ULL - 1},
        {1ULL << 32, 1ULL << 31, 1ULL << 63, (1ULL << 32) + (1ULL << 31)},
        {1ULL << 32, 1ULL << 32, ~0ULL - 1, 1ULL << 33},
        {~0ULL - 1, 1, ~0ULL - 1, ~0ULL - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SaturatingProduct(c.a, c.b), c.product) << c.a << " " << c.b;
        EXPECT_EQ(platform::SaturatingSum(c.a, c.b), c.sum) << c.a << " " << c.b;
    }
}

}  // namespace
}  // namespace molk
