// The search run on real trees: what the select, ignore and time tests take, the sources of an
// entry, the messages and counts of missing sources, the summary texts, and abort.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "engine/run_worker_harness.h"
#include "engine/temp_dir.h"
#include "platform/fs_test_tree.h"
#include "platform/path.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::ReadBytes;
using testing::RunToEnd;
using testing::Sorted;
using testing::TempTree;
using V = std::vector<std::string>;

// ---- Select and ignore ----

class WalkFilters : public ::testing::Test {
  protected:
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
    std::vector<std::string> Found(const std::string& select, const std::string& ignore) {
        EntryList list;
        AddEntry(list, t.Path("src"), "", select, ignore);
        return Sorted(RunToEnd(list).Names());
    }
    TempTree t;
};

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
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.select, c.ignore), c.names) << c.select << " / " << c.ignore;
}

TEST_F(WalkFilters, RecordsCarryTheFolderSizeAndAttributes) {
    ASSERT_TRUE(t.MakeReadOnly("src/a.txt"));
    t.WriteFile("src/.hidden", "123");
    ASSERT_TRUE(t.MakeHidden("src/.hidden"));
    EntryList list;
    AddEntry(list, t.Path("src/"), "", "*.*", "");
    auto r = RunToEnd(list);
    const auto* a = r.Find("a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->folder, t.Folder("src"));
    EXPECT_EQ(a->attributes, platform::kAttrNormal | platform::kAttrReadOnly);
    EXPECT_EQ(a->status, StatusCode(CopyStatus::kListed));
    EXPECT_EQ(a->word, "");
    EXPECT_EQ(a->lastWrite, t.LastWrite("src/a.txt"));
    const auto* d = r.Find("d.txt");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->folder, t.Folder("src/sub/deeper"));
    const auto* h = r.Find(".hidden");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 3u);
    EXPECT_EQ(h->attributes, platform::kAttrNormal | platform::kAttrHidden);
}

TEST_F(WalkFilters, DepthFirstInListingOrder) {
    EntryList list;
    AddEntry(list, t.Path("src"));
    auto r = RunToEnd(list);
    // Every record of a folder comes before the records of the folder's next sibling.
    for (size_t i = 1; i < r.records.size(); ++i) {
        const std::string& prev = r.records[i - 1].folder;
        const std::string& cur = r.records[i].folder;
        if (prev == cur || cur.rfind(prev + platform::kPathSeparator, 0) == 0) continue;
        // Back up from a subfolder: its folder is never seen again.
        for (size_t j = i; j < r.records.size(); ++j)
            EXPECT_NE(r.records[j].folder, prev) << "folder revisited after leaving it";
    }
}

TEST(WalkLinksAndSpecialFiles, FileLinksCountAsTheirFileAndNothingElseIsListed) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: it has no FIFOs, and symbolic links need a privilege there "
                    "(junctions in a source are tested with the Windows listing)";
#else
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("outside/target.txt", "twelve bytes");
    t.WriteFile("outside/inner/x.txt", "x");
    t.WriteFile("src/plain.txt", "p");
    t.WriteFile("src/.molk-AbCdEf.tmp", "a stale temporary file");
    ASSERT_EQ(::symlink(t.Path("outside/target.txt").c_str(), t.Path("src/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(t.Path("outside").c_str(), t.Path("src/folderlink").c_str()), 0);
    ASSERT_EQ(::symlink("missing", t.Path("src/dangling.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.Path("src/fifo.txt").c_str(), 0600), 0);
    EntryList list;
    AddEntry(list, t.Path("src"));
    auto r = RunToEnd(list);
    EXPECT_EQ(Sorted(r.Names()), (V{"link.txt", "plain.txt"}));
    ASSERT_NE(r.Find("link.txt"), nullptr);
    EXPECT_EQ(r.Find("link.txt")->size, 12u);
#endif
}

TEST(WalkLinksAndSpecialFiles, PseudoFileSystemsAreNotEntered) {
    // The root of the machine holds /proc and /sys; walking a source that is such a mount
    // itself lists nothing, while an ordinary folder beside it is walked.
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: it has no /proc or other pseudo file systems";
#else
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "x");
    EntryList list;
    AddEntry(list, "/proc;" + t.Path("src"), "", "*.*", "");
    auto r = RunToEnd(list);
    EXPECT_EQ(r.Names(), V{"a"});
    EXPECT_EQ(r.errors, 0);
#endif
}

// ---- Time test ----

FILETIME Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SystemTime f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    FILETIME t = 0;
    EXPECT_TRUE(platform::LocalTimeToFileTime(f, t));
    return t;
}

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
    EXPECT_EQ(Sorted(RunToEnd(list).Names()), Sorted(expected));
}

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
    ASSERT_EQ(data.lastWriteTime, timeTo);
    if (!data.hasCreationTime) GTEST_SKIP() << "this file system reports no birth time";
    // Only the last-write time was set: a creation time equal to it is no birth time of its own
    // (Wine on a Linux file system gives the last-write time as the creation time).
    if (data.creationTime == data.lastWriteTime)
        GTEST_SKIP() << "this file system reports the last-write time as the creation time";
    for (int modified : {0, 1}) {
        EntryList list;
        MolkEntry& e = AddEntry(list, t.Path("src"), "", "*.*", "", "2000/1/1--2099/12/31");
        e.modified = static_cast<std::uint8_t>(modified);
        // "old" was created now, inside the window, and passes on that alone unless
        // only the last-write time counts.
        V expected = modified ? V{} : V{"at-time-to", "old"};
        EXPECT_EQ(Sorted(RunToEnd(list).Names()), expected) << "modified=" << modified;
    }
}

TEST(WalkTimeWindow, FoldersAreNotTimeTested) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/old-folder/new.txt", "x", Local(2000, 1, 1, 12));
    t.SetLastWrite("src/old-folder", Local(1980, 1, 1));
    EntryList list;
    AddEntry(list, t.Path("src"), "", "*.*", "", "2000/1/1");
    EXPECT_EQ(RunToEnd(list).Names(), V{"new.txt"});
}

TEST(WalkTimeWindow, TimesBefore1601AndAfterTheLatestTimeStayInTheirPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: a FILETIME cannot hold a time before 1601, and there is no "
                    "tmpfs to keep one";
#else
    TempTree t;
    ASSERT_TRUE(t.ok());
    // ext4 cuts times to 1901..2446; a tmpfs keeps whatever it is given.
    testing::SmallTmpfs fs(t, "m", 1 << 20);
    if (!fs.mounted()) GTEST_SKIP() << fs.why();
    struct {
        const char* name;
        std::int64_t seconds;
        FILETIME listed;
    } files[] = {
        {"year-1500", -14831769600, 0},
        {"year-2020", 1600000000, platform::FileTimeFromUnix(1600000000, 0)},
        {"year-40000", 1200000000000, platform::kLatestFileTime},
    };
    for (const auto& f : files) {
        t.WriteFile(std::string("m/") + f.name, "x");
        const struct timespec times[2] = {{f.seconds, 0}, {f.seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(std::string("m/") + f.name).c_str(), times, 0), 0);
    }
    struct {
        const char* time;
        int modified;
        V names;
    } cases[] = {
        {"すべての日時", 0, {"year-1500", "year-2020", "year-40000"}},
        {"すべての日時", 1, {"year-1500", "year-2020", "year-40000"}},
        // A first date with nothing valid after it is no time window: the entry does not run.
        {"2000/1/1--", 1, {}},
        {"2000/1/1--2026/12/31", 1, {"year-2020"}},
        {"--2001/12/31", 1, {"year-1500"}},
    };
    for (const auto& c : cases) {
        EntryList list;
        MolkEntry& e = AddEntry(list, t.Path("m"), "", "*.*", "", c.time);
        e.modified = static_cast<std::uint8_t>(c.modified);
        auto r = RunToEnd(list);
        EXPECT_EQ(Sorted(r.Names()), c.names) << c.time << " modified=" << c.modified;
        for (const auto& f : files)
            if (const auto* rec = r.Find(f.name)) {
                EXPECT_EQ(rec->lastWrite, f.listed) << f.name;
            }
    }
#endif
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

TEST_F(WalkSources, SeparatorCasesAndMissingSources) {
    const std::string one = t.Path("one"), two = t.Path("two"), gone = t.Path("gone");
    struct {
        std::string src;
        V names;
        std::string error;
        int errors;
    } cases[] = {
        {one, {"a"}, "", 0},
        {one + ";" + two, {"a", "b"}, "", 0},
        {one + ";", {"a"}, "", 0},  // a separator at the end adds no source
        // An empty first source is missing, and ends the entry's sources; the message names the
        // ones it leaves unsearched.
        {";" + one,
         {},
         "コピー元  が存在しません。残りのコピー元 " + one + " は検索しませんでした。",
         1},
        {one + ";;" + two,
         {"a"},
         "コピー元  が存在しません。残りのコピー元 " + two + " は検索しませんでした。",
         1},
        {gone + ";" + two + ";",
         {},
         "コピー元 " + gone + " が存在しません。残りのコピー元 " + two + " は検索しませんでした。",
         1},
        {one + ";" + gone + ";" + two + ";" + one,
         {"a"},
         "コピー元 " + gone + " が存在しません。残りのコピー元 " + two + ";" + one +
             " は検索しませんでした。",
         1},
        {one + ";" + gone + ";", {"a"}, "コピー元 " + gone + " が存在しません。", 1},
        {t.Path("one/a"), {}, "コピー元 " + t.Path("one/a") + " が存在しません。", 1},  // a file
        // A src that names no folder is an error of the entry, never a run that found nothing.
        {"", {}, "エントリ 1: コピー元が指定されていません。", 1},
        {";;", {}, "エントリ 1: コピー元が指定されていません。", 1},
    };
    for (const auto& c : cases) {
        EntryList list;
        AddEntry(list, c.src);
        auto r = RunToEnd(list);
        EXPECT_EQ(r.Names(), c.names) << c.src;
        EXPECT_EQ(r.error, c.error) << c.src;
        EXPECT_EQ(r.errors, c.errors) << c.src;
        EXPECT_EQ(r.entryErrors, c.errors) << c.src;
    }
}

TEST_F(WalkSources, AMissingSourceEndsItsEntryOnlyAndTheLastMessageStays) {
    EntryList list;
    AddEntry(list, t.Path("gone1") + ";" + t.Path("one"));
    AddEntry(list, t.Path("two"));
    AddEntry(list, t.Path("gone2"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.Names(), V{"b"});
    EXPECT_EQ(r.error, "コピー元 " + t.Path("gone2") + " が存在しません。");
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(r.entryErrors, 2);
    EXPECT_EQ(r.summary, "1 個のファイルが見つかりました。エラーがあります。");
}

TEST_F(WalkSources, ARelativeSourceMeansTheFolderBelowTheCurrentDirectory) {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(testing::NativePath(t.root()));
    const std::filesystem::path at = std::filesystem::current_path();
    EntryList list;
    AddEntry(list, "one;./two");
    auto r = RunToEnd(list);
    const std::filesystem::path after = std::filesystem::current_path();
    std::filesystem::current_path(saved);
    EXPECT_EQ(after, at) << "the run must not move the current directory";
    EXPECT_EQ(r.Names(), (V{"a", "b"}));
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].folder, t.Folder("one"));
    EXPECT_EQ(r.records[1].folder, t.Folder("two"));
}

// ---- The destination inside its source ----

// Every path below a folder, relative to it, sorted; folders end with "/".
V TreeBelow(const std::string& folder) {
    V out;
    std::error_code ec;
    const std::filesystem::path top = testing::NativePath(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::u8string u = std::filesystem::relative(it->path(), top).generic_u8string();
        std::string rel(u.begin(), u.end());
        out.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return Sorted(out);
}

TEST(WalkDestinationInsideSource, NoSpellingNestsTheBackupAndNothingIsIgnoredForIt) {
    struct {
        const char* what;
        std::string src, dst;   // relative to the tree; "//" etc. kept as written
        std::string dstFolder;  // where the destination really is
        V namesLikeIt;          // files named like parts of the destination, copied too
    } cases[] = {
        {"a doubled separator", "S", "//S/bk", "S/bk", {"bk"}},
        {"a dot", "S", "/S/./bk", "S/bk", {"bk", "."}},
        {"a dot-dot", "S", "/S/x/../bk", "S/bk", {"bk", "x"}},
        {"a source through a link", "L", "/S/bk", "S/bk", {"bk"}},
        {"a loosely spelled source", "S/sub/..", "/S/bk", "S/bk", {"bk"}},
        {"brackets and a semicolon", "S", "/S/b[k];x", "S/b[k];x", {"b[k];x", "x", "bk"}},
        {"a destination reached through a link", "S", "/S/to-bk", "S/bk", {"bk", "to-bk"}},
    };
#ifdef _WIN32
    (void)cases;
    GTEST_SKIP() << "not on Windows: half of its spellings go through symbolic links, which need "
                    "a privilege there";
#else
    for (const auto& c : cases) {
        TempTree t;
        ASSERT_TRUE(t.ok());
        t.WriteFile("S/a.txt", "a");
        t.WriteFile("S/sub/b.txt", "b");
        V expected = {"a.txt", "sub/", "sub/b.txt"};
        for (const std::string& n : c.namesLikeIt) {
            if (n == ".") continue;
            t.WriteFile("S/sub/" + n, n);
            expected.push_back("sub/" + n);
        }
        expected = Sorted(expected);
        ASSERT_EQ(::symlink(t.Path("S").c_str(), t.Path("L").c_str()), 0);
        t.MakeDir("S/bk");
        ASSERT_EQ(::symlink("bk", t.Path("S/to-bk").c_str()), 0);
        const std::string src = t.Path(c.src), dst = t.root() + c.dst;
        for (int run = 1; run <= 3; ++run) {
            EntryList list;
            AddEntry(list, src, dst, "*.*", "");
            auto r = RunToEnd(list);
            EXPECT_EQ(r.errors, 0) << c.what << " run " << run << ": " << r.error;
            // The first run copies every file once; later runs find them up to date.
            EXPECT_EQ(r.copied, run == 1 ? static_cast<int>(expected.size()) - 1 : 0)
                << c.what << " run " << run;
            EXPECT_EQ(TreeBelow(t.Path(c.dstFolder)), expected) << c.what << " run " << run;
        }
    }
#endif
}

TEST(WalkDestinationInsideSource, ASourceWithDotDotsMirrorsBelowTheDestination) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("S/a.txt", "a");
    t.WriteFile("T/b.txt", "b");
    // Several sources: each is mirrored below the destination by its full path, so ".." in it
    // can climb no higher than the root.
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: a path that begins with \"/..\" has no drive to climb to; "
                    "the Windows mirror of drive-letter paths is tested with the copies";
#else
    EntryList list;
    AddEntry(list, "/../.." + t.Path("S") + ";" + t.Path("T/x/.."), t.Path("out"), "*.*", "");
    auto r = RunToEnd(list);
    EXPECT_EQ(r.errors, 0) << r.error;
    EXPECT_EQ(r.copied, 2);
    const std::string mirror = t.Path("out") + t.root();
    EXPECT_EQ(ReadBytes(mirror + "/S/a.txt"), "a");
    EXPECT_EQ(ReadBytes(mirror + "/T/b.txt"), "b");
    EXPECT_EQ(Sorted(t.Names("")), (V{"S", "T", "out"}));
#endif
}

TEST(WalkDestinationInsideSource, AnotherEntrysDestinationIsNotWalkedEither) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("S/a.txt", "a");
    t.WriteFile("S/bk/old.txt", "already in the backup");
    EntryList list;
    AddEntry(list, t.Path("S"));                         // lists only
    AddEntry(list, t.Path("S"), t.root() + "//S/./bk");  // its destination exists from the start
    auto r = RunToEnd(list);
    EXPECT_EQ(r.errors, 0) << r.error;
    EXPECT_EQ(Sorted(r.Names()), (V{"a.txt", "a.txt"}));
}

TEST(WalkDestinationInsideSource, AFileThatIsItsOwnDestinationIsNeverWrittenOntoItself) {
    // The destination name is the source file itself: a hard link to it, or the target of a
    // source link. With overwrite too, nothing is copied and the file keeps its inode.
    struct {
        const char* what;
        bool sourceIsLink;
    } cases[] = {{"a hard link", false}, {"a source link to the destination file", true}};
#ifdef _WIN32
    (void)cases;
    GTEST_SKIP() << "not on Windows: the source link needs a privilege there, and the check of "
                    "the file's identity is by inode";
#else
    for (const auto& c : cases) {
        for (bool overwrite : {false, true}) {
            TempTree t;
            ASSERT_TRUE(t.ok());
            t.WriteFile("D/a.txt", "a");
            ASSERT_EQ(::mkdir(t.Path("S").c_str(), 0755), 0);
            if (c.sourceIsLink)
                ASSERT_EQ(::symlink(t.Path("D/a.txt").c_str(), t.Path("S/a.txt").c_str()), 0);
            else
                ASSERT_EQ(::link(t.Path("D/a.txt").c_str(), t.Path("S/a.txt").c_str()), 0);
            struct stat before {};
            ASSERT_EQ(::lstat(t.Path("D/a.txt").c_str(), &before), 0);
            EntryList list;
            MolkEntry& e = AddEntry(list, t.Path("S"), t.Path("D"), "*.*", "");
            e.overwrite = overwrite;
            auto r = RunToEnd(list);
            EXPECT_EQ(r.errors, 0) << c.what;
            EXPECT_EQ(r.found, 1) << c.what;
            EXPECT_EQ(r.copied, 0) << c.what;
            EXPECT_TRUE(r.records.empty()) << c.what << ", overwrite " << overwrite;
            struct stat after {};
            ASSERT_EQ(::lstat(t.Path("D/a.txt").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": the file was written anew";
            EXPECT_EQ(t.Read("D/a.txt"), "a") << c.what;
        }
    }
#endif
}

TEST(WalkDestinationInsideSource, ASourceThatIsTheDestinationOfSeveralNeverWalksTheirBackups) {
    // With several sources each is mirrored below the destination by its full path; when one of
    // them is the destination, the backups of the others, and its own, lie inside its walk.
    struct {
        const char* what;
        const char* sources;  // in order, separated by ";"
    } cases[] = {
        {"the destination first: the other's backup is there from the second run on", "B;A"},
        {"the destination last: the other's backup is made before its walk", "A;B"},
    };
    for (const auto& c : cases) {
        TempTree t;
        ASSERT_TRUE(t.ok());
        t.WriteFile("A/a.txt", "a");
        t.WriteFile("B/b.txt", "b");
        std::string src;
        for (std::string_view rest = c.sources; !rest.empty();) {
            const std::size_t cut = std::min(rest.find(';'), rest.size());
            src += (src.empty() ? "" : ";") + t.Path(rest.substr(0, cut));
            rest.remove_prefix(std::min(cut + 1, rest.size()));
        }
        // The mirror of a source below B: its full path without the leading separator (on
        // Windows, without the drive's colon), written with "/" as TreeBelow writes paths.
#ifdef _WIN32
        std::string m = t.root().substr(0, 1) + t.root().substr(2);
        std::replace(m.begin(), m.end(), '\\', '/');
#else
        const std::string m = t.root().substr(1);
#endif
        V expected = {"b.txt", m + "/A/a.txt", m + "/B/b.txt"};
        for (std::size_t cut = 0; (cut = m.find('/', cut + 1)) != std::string::npos;)
            expected.push_back(m.substr(0, cut) + "/");
        expected.insert(expected.end(), {m + "/", m + "/A/", m + "/B/"});
        expected = Sorted(expected);
        for (int run = 1; run <= 3; ++run) {
            EntryList list;
            AddEntry(list, src, t.Path("B"), "*.*", "");
            auto r = RunToEnd(list);
            EXPECT_EQ(r.errors, 0) << c.what << " run " << run << ": " << r.error;
            EXPECT_EQ(r.copied, run == 1 ? 2 : 0) << c.what << " run " << run;
            EXPECT_EQ(TreeBelow(t.Path("B")), expected) << c.what << " run " << run;
        }
    }
}

TEST(WalkDestinationInsideSource, AFolderThatIsItsOwnDestinationCopiesNothingOntoItself) {
    struct {
        const char* what;
        std::string dst;
        bool overwrite;
    } cases[] = {
        {"the same text", "S", false},
        {"the same text, overwrite", "S", true},
        {"another spelling, overwrite", "S/sub/..", true},
    };
    for (const auto& c : cases) {
        TempTree t;
        ASSERT_TRUE(t.ok());
        t.WriteFile("S/a.txt", "a");
        t.WriteFile("S/sub/b.txt", "b");
        const std::uint64_t before = t.FileId("S/sub/b.txt");
        ASSERT_NE(before, 0u);
        for (int run = 1; run <= 2; ++run) {
            EntryList list;
            MolkEntry& e = AddEntry(list, t.Path("S"), t.Path(c.dst), "*.*", "");
            e.overwrite = c.overwrite;
            auto r = RunToEnd(list);
            EXPECT_EQ(r.errors, 0) << c.what;
            EXPECT_EQ(r.found, 2) << c.what;
            EXPECT_EQ(r.copied, 0) << c.what;
            EXPECT_TRUE(r.records.empty()) << c.what;
        }
        EXPECT_EQ(t.FileId("S/sub/b.txt"), before) << c.what << ": the file was written anew";
        EXPECT_EQ(t.Read("S/sub/b.txt"), "b") << c.what;
        EXPECT_EQ(TreeBelow(t.Path("S")), (V{"a.txt", "sub/", "sub/b.txt"})) << c.what;
    }
}

// ---- Folders that cannot be read ----

#ifndef _WIN32

struct ChildRun {
    bool ran = false;
    std::string why;  // when it did not run
    std::string error;
    int errors = 0, entryErrors = 0;
    V names;
};

// Runs the entries as an unprivileged user (root reads every folder), in a child process that
// sends back what the run found.
ChildRun RunAsNobody(const EntryList& list) {
    ChildRun out;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        out.why = "no pipe";
        return out;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        RunWorker worker;
        worker.SetEntries(&list);
        worker.Resume();
        worker.WaitFor();
        std::string text = platform::AnsiToUtf8(worker.errorText) + "\n" +
                           std::to_string(worker.errorCount.load()) + " " +
                           std::to_string(worker.entryErrorCount.load()) + "\n";
        auto view = worker.results.Lock();
        for (size_t k = 0; k < view.size(); ++k) text += view[k]->name + "\n";
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0) ::_exit(4);
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.why = WIFEXITED(status) && WEXITSTATUS(status) == 3
                      ? "cannot become an unprivileged user here"
                      : "the child run failed";
        return out;
    }
    std::istringstream in(text);
    std::getline(in, out.error);
    in >> out.errors >> out.entryErrors;
    in.ignore();
    for (std::string line; std::getline(in, line);) out.names.push_back(line);
    out.names = Sorted(out.names);
    out.ran = true;
    return out;
}
#endif

TEST(WalkUnreadable, AFolderThatCannotBeReadIsAnErrorAndTheRunGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << testing::kNoPosixModes << "; and no user to become without rights";
#else
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("S/ok.txt", "x");
    t.WriteFile("S/locked/secret.txt", "x");
    t.WriteFile("S/no-search/hidden.txt", "x");
    t.WriteFile("S/later/c.txt", "x");
    ::chmod(t.root().c_str(), 0755);
    ::chmod(t.Path("S/locked").c_str(), 0);
    ::chmod(t.Path("S/no-search").c_str(), 0644);  // listed, but nothing in it can be looked at
    const std::string denied = std::strerror(EACCES);
    struct {
        const char* what;
        std::string src;
        V names;
        std::string error;
        int errors;
    } cases[] = {
        {"a locked folder and a folder without search right",
         t.Path("S"),
         {"c.txt", "ok.txt"},
         "",
         2},
        {"a locked source root",
         t.Path("S/locked"),
         {},
         "コピー元 " + t.Path("S/locked") + " を読み込めません（" + denied + "）。",
         1},
        {"a missing source root still does not exist",
         t.Path("S/gone"),
         {},
         "コピー元 " + t.Path("S/gone") + " が存在しません。",
         1},
    };
    for (const auto& c : cases) {
        EntryList list;
        AddEntry(list, c.src, "", "*.*", "");
        ChildRun r = RunAsNobody(list);
        if (!r.ran) GTEST_SKIP() << r.why;
        EXPECT_EQ(r.names, c.names) << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
        EXPECT_EQ(r.entryErrors, c.errors) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(r.error, c.error) << c.what;
        }
    }
    // Each failure names what could not be read and why; the last one stays in the error text.
    EntryList one;
    AddEntry(one, t.Path("S/locked") + "/..", "", "*.*", "no-search");
    ChildRun r = RunAsNobody(one);
    ASSERT_TRUE(r.ran) << r.why;
    EXPECT_EQ(r.error, "フォルダ " + t.Path("S/locked") + " を読み込めません（" + denied + "）。");
    EntryList other;
    AddEntry(other, t.Path("S"), "", "*.*", "locked");
    r = RunAsNobody(other);
    ASSERT_TRUE(r.ran) << r.why;
    EXPECT_EQ(r.error, "フォルダ " + t.Path("S/no-search/hidden.txt") + " を読み込めません（" +
                           denied + "）。");
#endif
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
    struct {
        const char* what;
        std::vector<Entry> entries;
        std::string summary;
    } cases[] = {
        {"a job without entries", {}, "ファイルは見つかりませんでした。"},
        {"an empty source", {{"", ""}}, "エラーがあります。"},
        {"a missing source", {{t.Path("not-there"), ""}}, "エラーがあります。"},
        {"three found", {{src, ""}}, "3 個のファイルが見つかりました。"},
        {"found with an error",
         {{src, ""}, {t.Path("gone"), ""}},
         "3 個のファイルが見つかりました。エラーがあります。"},
        {"copied with an error",
         {{t.Path("gone"), ""}, {src, t.Path("out3")}},
         "3 個のファイルをコピーしました。エラーがあります。"},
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
        EXPECT_EQ(RunToEnd(list).summary, c.summary) << c.what;
    }
}

// ---- Abort ----

TEST(RunAbort, BeforeTheStartNothingIsDone) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("src/a", "x");
    EntryList list;
    AddEntry(list, t.Path("src"), t.Path("out"));
    auto r = RunToEnd(list, nullptr, [](RunWorker& w) { w.Terminate(); });
    EXPECT_EQ(r.summary, "中断しました。");
    EXPECT_TRUE(r.records.empty());
    EXPECT_FALSE(t.Exists("out"));
}

// The test holds the queue's lock from the start, so the worker is caught at its first append
// whatever the speed of the machine; the terminate request comes while it waits there.
struct CaughtAtFirstRecord {
    std::optional<ResultQueue::Locked> held;
    void Hold(RunWorker& w) { held.emplace(w.results.Lock()); }
    void Release(RunWorker& w) {
        if (!held) return;
        w.Terminate();
        held.reset();
    }
};

TEST(RunAbort, DuringTheWalkItStopsBeforeTheNextItem) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 20; ++f)
            t.WriteFile("src/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
    EntryList list;
    AddEntry(list, t.Path("src"));
    AddEntry(list, t.Path("src"));  // never started
    CaughtAtFirstRecord catcher;
    auto r = RunToEnd(
        list, nullptr, [&](RunWorker& w) { catcher.Hold(w); },
        [&](RunWorker& w) { catcher.Release(w); });
    EXPECT_EQ(r.summary, "中断しました。");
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
    auto r = RunToEnd(
        list, nullptr, [&](RunWorker& w) { catcher.Hold(w); },
        [&](RunWorker& w) {
            if (w.errorCount.load() > 0) catcher.Release(w);
        });
    EXPECT_EQ(r.summary, "中断しました。");
    EXPECT_LE(r.records.size(), 1u);
    EXPECT_EQ(r.error, "コピー元 " + t.Path("gone") + " が存在しません。");
    EXPECT_EQ(r.errors, 1);
}

// ---- Deep trees ----

#ifndef _WIN32
// A chain of folders "d/d/d/..." below a folder, made and removed by handles, since its paths
// are longer than the system takes.
class FolderChain {
  public:
    FolderChain(const std::string& top, int depth, bool removeAtEnd)
        : top_(top), depth_(depth), remove_(removeAtEnd) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            if (::mkdirat(fd, "d", 0755) != 0) break;
            int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            ++made_;
        }
        if (fd >= 0) {
            int f = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
            if (f >= 0) {
                ::close(f);
                leaf_ = true;
            }
            ::close(fd);
        }
    }
    ~FolderChain() {
        if (!remove_) return;
        std::vector<int> fds{::open(top_.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < made_ && fds.back() >= 0; ++i)
            fds.push_back(::openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
        if (fds.back() >= 0) ::unlinkat(fds.back(), "leaf.txt", 0);
        for (size_t i = fds.size() - 1; i-- > 0;) {
            if (fds[i + 1] >= 0) ::close(fds[i + 1]);
            if (fds[i] >= 0) ::unlinkat(fds[i], "d", AT_REMOVEDIR);
        }
        if (fds[0] >= 0) ::close(fds[0]);
    }
    bool ok() const { return made_ == depth_ && leaf_; }

  private:
    std::string top_;
    int depth_;
    bool remove_;
    int made_ = 0;
    bool leaf_ = false;
};

std::size_t HeapInUse() {
    struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}
#endif

TEST(WalkDeepTree, AChainOfNineteenThousandFoldersNeedsLittleMemoryPerLevel) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: no path there reaches 19,000 levels (32,767 characters at "
                    "most), and the folders cannot be made by handle";
#else
    // One open handle per level: make room for them.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int depth = static_cast<int>(std::min<rlim_t>(19000, limit.rlim_cur - 200));
    if (depth < 2000) GTEST_SKIP() << "too few file handles for a deep chain";
    TempTree t;
    ASSERT_TRUE(t.ok());
    // On a tmpfs where the test may mount one: removing 19,000 folders from a disk that discards
    // freed blocks takes long. The unmount takes the chain with it.
    testing::SmallTmpfs fs(t, "m", 64 << 20);
    const std::string top = fs.mounted() ? fs.dir() : t.root();
    FolderChain chain(top, depth, !fs.mounted());
    ASSERT_TRUE(chain.ok());
    std::string deepest = top;
    for (int i = 0; i < depth; ++i) deepest += "/d";

    EntryList list;
    AddEntry(list, top);
    // The walk alone, and the walk with a pool listing ahead, which keeps a small listing per
    // level instead of what is left of a read.
    struct {
        int threads;
        std::size_t bytesPerLevel;
    } const cases[] = {{1, 256}, {8, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads));
        // The test holds the queue, so the worker waits at the leaf's record with the whole chain
        // open; the heap is measured then.
        CaughtAtFirstRecord catcher;
        std::size_t before = 0, atTheBottom = 0;
        auto r = RunToEnd(
            list, nullptr,
            [&](RunWorker& w) {
                w.SetThreads(c.threads);
                before = HeapInUse();
                catcher.Hold(w);
            },
            [&](RunWorker& w) {
                if (!catcher.held || w.CurrentFolder().size() != deepest.size()) return;
                atTheBottom = HeapInUse();
                catcher.held.reset();
            });
        ASSERT_EQ(r.Names(), V{"leaf.txt"});
        EXPECT_EQ(r.records[0].folder, deepest);
        EXPECT_EQ(r.errors, 0) << r.error;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        continue;  // the heap figures of the sanitizer's allocator are not those of the walk
#else
        ASSERT_GT(atTheBottom, 0u);
        // Per level: a handle, a few words, and nothing left of a folder that held only the next.
        // A 32 KiB buffer or a path per level would be hundreds of megabytes here.
        const std::size_t grown = atTheBottom > before ? atTheBottom - before : 0;
        RecordProperty("bytesPerLevel", std::to_string(grown / static_cast<std::size_t>(depth)));
        EXPECT_LT(grown, static_cast<std::size_t>(depth) * c.bytesPerLevel + 256 * 1024)
            << grown / static_cast<std::size_t>(depth) << " bytes per level";
#endif
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap figures of the sanitizer's allocator are not those of the walk";
#endif
#endif
}

// ---- A worker fed by hand, as the window's tests use it ----

TEST(WorkerFeed, RecordsStatusChangesAndTheEndAsTheWindowReadsThem) {
    RunWorker w;
    for (const char* n : {"one", "two"}) {
        auto r = std::make_unique<FoundFile>();
        r->name = n;
        r->status = StatusCode(CopyStatus::kUpdated);
        w.QueueForTest(std::move(r));
    }
    EXPECT_EQ(w.queuedCount.load(), 2);
    w.ChangeLastStatusForTest(StatusCode(CopyStatus::kWriteFailed));
    ASSERT_TRUE(w.updatePending.load(std::memory_order_acquire));
    EXPECT_EQ(w.updateIndex.load(), 1);
    {
        auto view = w.results.Lock();
        ASSERT_EQ(view.size(), 2u);
        EXPECT_EQ(view[0]->name, "one");
        EXPECT_EQ(view[0]->status.load(), StatusCode(CopyStatus::kUpdated));
        EXPECT_EQ(view[1]->status.load(), StatusCode(CopyStatus::kWriteFailed));
    }
    w.ClearUpdatePending();
    EXPECT_FALSE(w.updatePending.load());
    EXPECT_FALSE(w.WaitForNews(std::chrono::milliseconds(1)));
    w.FinishForTest("summary", "error");
    EXPECT_TRUE(w.WaitForNews(std::chrono::milliseconds(1)));
    EXPECT_TRUE(w.finished.load(std::memory_order_acquire));
    EXPECT_EQ(w.summaryText, "summary");
    EXPECT_EQ(w.errorText, "error");
}

}  // namespace
}  // namespace molk
