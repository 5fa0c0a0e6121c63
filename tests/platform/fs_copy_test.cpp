// The safe copy: content, mode and times; the older file kept on every failure; no temporary
// file left behind; a full disk told apart from other failures.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <random>

#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/fs_loop_image.h"
#include "platform/fs_test_tree.h"
#include "platform/fsops.h"

namespace molk::platform {
namespace {

using molk::testing::SmallTmpfs;
using molk::testing::TempTree;
using molk::testing::LoopImage;

// The seed fixes the sequence, so a failed comparison can be repeated with the same bytes. One
// generator step is spent per byte, and the narrowing cast keeps its low 8 bits.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Owns the two folder handles a copy works between. The copy borrows them through get(), so a
// Folders must outlive every call that uses it.
struct Folders {
    UniqueFd src, dst;
};

// EXPECT and not ASSERT, because ASSERT returns without a value and so fits only void functions. A
// folder that does not open is recorded as a failure, and the test still goes on with the handle
// it got.
Folders Open(const std::string& src, const std::string& dst) {
    Folders f;
    EXPECT_EQ(OpenFolderPath(src, f.src), 0) << src;
    EXPECT_EQ(OpenFolderPath(dst, f.dst), 0) << dst;
    return f;
}

// The mask drops the file type and keeps the set-id and sticky bits, so a set-id bit that survived
// a copy would show. It follows links, and a path that cannot be looked up gives 0 because the
// struct starts zeroed.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class FsSafeCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.MakeDir("src");
        t.MakeDir("dst");
        f = Open(t.Path("src"), t.Path("dst"));
    }
    // The plain call: same name on both sides, no state of the destination seen beforehand and no
    // ways preset. Tests that need either call SafeCopyFile themselves.
    CopyResult Copy(const char* name) { return SafeCopyFile(f.src.get(), name, f.dst.get(), name); }

    // Declared before the handles: members are destroyed in reverse order, so the folders are
    // closed before the tree goes.
    TempTree t;
    Folders f;
};

TEST_F(FsSafeCopy, CopiesContentModeAndNanosecondTimes) {
    // Sizes around the block size of the read/write path and an empty file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(1 << 20) + 17}}) {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so each round has its own content. The largest, 1048593
        // bytes, is one full block of 1 MiB and a rest of 17 bytes.
        std::string content = RandomBytes(size, static_cast<unsigned>(size));
        // A FILETIME counts units of 100 ns. 987654300 is a multiple of 100, so nothing is lost in
        // the conversion and the copy's time can be compared for equality.
        FILETIME when = FileTimeFromUnix(1600000000, 987654300);
        t.WriteFile("src/f", content, when);
        ::chmod(t.Path("src/f").c_str(), 0640);
        ::unlink(t.Path("dst/f").c_str());
        CopyResult r = Copy("f");
        ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
        EXPECT_EQ(t.Read("dst/f"), content);
        EXPECT_EQ(t.LastWrite("dst/f"), when);
        EXPECT_EQ(ModeOf(t.Path("dst/f")), 0640u);
    }
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(FsSafeCopy, ReplacesAnOlderFileAndDropsSetIdBits) {
    t.WriteFile("dst/f", "old old old");
    t.WriteFile("src/f", "new");
    ::chmod(t.Path("src/f").c_str(), 04755);
    ASSERT_EQ(Copy("f").outcome, CopyOutcome::kCopied);
    EXPECT_EQ(t.Read("dst/f"), "new");
    // The source has 04755: the permission bits come across, the set-user-id bit does not. ModeOf
    // would show it if it did.
    EXPECT_EQ(ModeOf(t.Path("dst/f")), 0755u);
}

TEST_F(FsSafeCopy, FollowsALinkToAFile) {
    t.WriteFile("target", "through the link");
    ASSERT_EQ(::symlink(t.Path("target").c_str(), t.Path("src/link").c_str()), 0);
    ASSERT_EQ(Copy("link").outcome, CopyOutcome::kCopied);
    struct stat st {};
    // lstat, not stat: stat would follow a copied link and report the regular file behind it, so
    // the check below would pass for a link as well.
    ASSERT_EQ(::lstat(t.Path("dst/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(t.Read("dst/link"), "through the link");
}

TEST_F(FsSafeCopy, AReadOnlyDestinationIsNotReplacedEvenByRoot) {
    t.WriteFile("dst/f", "keep me");
    ::chmod(t.Path("dst/f").c_str(), 0444);
    t.WriteFile("src/f", "newer");
    CopyResult r = Copy("f");
    EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
    // The system would not give this error to root, and a rename over a file asks for write
    // permission on the folder, not on the file. The refusal therefore has to come from the copy
    // looking at the mode itself.
    EXPECT_EQ(r.error, EACCES);
    EXPECT_EQ(t.Read("dst/f"), "keep me");
    EXPECT_EQ(ModeOf(t.Path("dst/f")), 0444u);
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(FsSafeCopy, SpecialFilesAndMissingSourcesFailWithoutBlocking) {
    // Nobody ever writes to this fifo. A plain blocking open for reading would wait for a writer,
    // so a mistake here shows as a test that hangs, not as a failed check.
    ASSERT_EQ(::mkfifo(t.Path("src/fifo").c_str(), 0600), 0);
    EXPECT_EQ(Copy("fifo").outcome, CopyOutcome::kFailed);
    EXPECT_EQ(Copy("missing").outcome, CopyOutcome::kFailed);
    t.MakeDir("src/folder");
    EXPECT_EQ(Copy("folder").outcome, CopyOutcome::kFailed);
    EXPECT_FALSE(t.Exists("dst/fifo"));
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(FsSafeCopy, AFolderInTheWayIsAWriteFailure) {
    t.WriteFile("src/f", "x");
    // The path makes dst/f a folder with something in it, so the name the copy wants is taken by
    // something a file cannot replace.
    t.WriteFile("dst/f/inside", "y");
    EXPECT_EQ(Copy("f").outcome, CopyOutcome::kFailed);
    EXPECT_EQ(t.Read("dst/f/inside"), "y");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST(FsSafeCopyDiskFull, ReportsDiskFullAndKeepsTheOlderFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // 256 KiB against a source of 1 MiB: the copy cannot fit, whatever the file system needs for
    // itself.
    SmallTmpfs disk(t, "disk", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("disk/f", "the older backup");
    t.WriteFile("src/f", RandomBytes(1 << 20, 7));
    t.WriteFile("src/small", "fits");
    Folders f = Open(t.Path("src"), disk.dir());
    // Another file system: the clone and the in-kernel copy give way to read/write, which fills
    // the disk in the middle of the file.
    CopyResult r = SafeCopyFile(f.src.get(), "f", f.dst.get(), "f");
    EXPECT_EQ(r.outcome, CopyOutcome::kDiskFull);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(t.Read("disk/f"), "the older backup");
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
    // The space of the failed copy is free again.
    EXPECT_EQ(SafeCopyFile(f.src.get(), "small", f.dst.get(), "small").outcome,
              CopyOutcome::kCopied);
}

TEST(FsSafeCopyDiskFull, TheSameFileSystemUsesTheKernelCopyAndStillReportsDiskFull) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // The source of 700 KiB fits, a second one does not: 1400 KiB are needed and 1024 KiB are
    // there. The copy starts with room for at most 324 KiB and runs out part of the way.
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("disk/src/f", RandomBytes(700 * 1024, 3));
    t.MakeDir("disk/dst");
    Folders f = Open(disk.dir() + "/src", disk.dir() + "/dst");
    CopyResult r = SafeCopyFile(f.src.get(), "f", f.dst.get(), "f");
    EXPECT_EQ(r.outcome, CopyOutcome::kDiskFull);
    EXPECT_FALSE(t.Exists("disk/dst/f"));
    EXPECT_TRUE(t.TemporaryFiles("disk").empty());
}

// ---- The name is given only to what was seen ----

TEST_F(FsSafeCopy, ADestinationThatChangedSinceItWasSeenStays) {
    // What the caller saw, then what another program did before the copy got to the name.
    struct Case {
        const char* name;
        // Decides whether the older file is made before the look, and is also the answer expected
        // from LookUpDestination.
        bool existedWhenSeen;
        // A plain function pointer, so the lambdas below can capture nothing and get the tree and
        // the file name as arguments.
        void (*meanwhile)(const TempTree&, const std::string&);
        bool copied;
    };
    const Case cases[] = {
        {"appeared", false,
         [](const TempTree& t, const std::string& n) { t.WriteFile("dst/" + n, "theirs"); },
         false},
        {"replaced-by-another-file", true,
         [](const TempTree& t, const std::string& n) {
             // Written under a second name and renamed over the first, so the name now leads to a
             // different inode than the one seen.
             t.WriteFile("dst/" + n + ".new", "theirs");
             ::rename(t.Path("dst/" + n + ".new").c_str(), t.Path("dst/" + n).c_str());
         },
         false},
        {"written-meanwhile", true,
         [](const TempTree& t, const std::string& n) {
             // 100 s later than the file that was seen, yet still 100 s older than the source. A
             // newer source alone does not entitle the copy to replace what it finds.
             t.WriteFile("dst/" + n, "theirs", FileTimeFromUnix(1700000100, 0));
         },
         false},
        {"made-read-only", true,
         [](const TempTree& t, const std::string& n) {
             ::chmod(t.Path("dst/" + n).c_str(), 0444);
         },
         false},
        {"turned-into-a-link", true,
         [](const TempTree& t, const std::string& n) {
             ::unlink(t.Path("dst/" + n).c_str());
             ::symlink("elsewhere", t.Path("dst/" + n).c_str());
         },
         false},
        {"untouched-absent", false, [](const TempTree&, const std::string&) {}, true},
        {"untouched-present", true, [](const TempTree&, const std::string&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is also its file name, so the cases share one tree without meeting each
        // other's files.
        const std::string n = c.name;
        t.WriteFile("src/" + n, "mine", FileTimeFromUnix(1700000200, 0));
        if (c.existedWhenSeen) t.WriteFile("dst/" + n, "older", FileTimeFromUnix(1700000000, 0));
        DestinationSeen seen;
        // The order matters: look first, then let the other program act, then copy with the now
        // outdated state.
        EXPECT_EQ(LookUpDestination(f.dst.get(), n.c_str(), seen), c.existedWhenSeen);
        c.meanwhile(t, n);
        // Taken after the other program's change, since that is the state which must survive. For
        // the absent case lstat fails and this stays zero, which does no harm: only the refused
        // cases read it.
        struct stat before {};
        ::lstat(t.Path("dst/" + n).c_str(), &before);
        CopyResult r = SafeCopyFile(f.src.get(), n.c_str(), f.dst.get(), n.c_str(), &seen);
        if (c.copied) {
            EXPECT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
            EXPECT_EQ(t.Read("dst/" + n), "mine");
        } else {
            EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
            // The same error for each kind of change, also for the file made read-only: with a
            // seen state given, the mismatch is reported, not the EACCES that a copy without one
            // gets.
            EXPECT_EQ(r.error, EEXIST);
            struct stat after {};
            ASSERT_EQ(::lstat(t.Path("dst/" + n).c_str(), &after), 0);
            // A file put in place by a rename would have another inode, even with equal content
            // and time. lstat on both sides compares a link itself, not its target.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        }
        EXPECT_TRUE(t.TemporaryFiles().empty());
    }
}

TEST_F(FsSafeCopy, BothWaysOfNamingGiveTheSameResults) {
    // The unnamed file where the file system has it, and the named temporary file elsewhere.
    for (bool unnamed : {true, false}) {
        for (bool present : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") +
                         (present ? " over a file" : " new"));
            ::unlink(t.Path("dst/f").c_str());
            t.WriteFile("src/f", "content", FileTimeFromUnix(1700000200, 500));
            if (present) t.WriteFile("dst/f", "older");
            CopyWays ways;
            // Presetting what a copy would otherwise learn forces the named temporary file even
            // where the file system has unnamed ones.
            ways.noUnnamedFile = !unnamed;
            CopyResult r = SafeCopyFile(f.src.get(), "f", f.dst.get(), "f", nullptr, &ways);
            ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
            EXPECT_EQ(t.Read("dst/f"), "content");
            EXPECT_EQ(t.LastWrite("dst/f"), FileTimeFromUnix(1700000200, 500));
            // In the unnamed round the flag must still be false. Had it turned true, the copy
            // would have fallen back to a named file and both rounds would have tested the same
            // way.
            EXPECT_EQ(ways.noUnnamedFile, !unnamed);  // /tmp and tmpfs have O_TMPFILE
            EXPECT_TRUE(t.TemporaryFiles().empty());
        }
    }
}

TEST_F(FsSafeCopy, AnythingButARegularFileAtTheNameIsLeftAlone) {
    t.WriteFile("target", "outside the backup");
    t.MakeDir("dst/folder");
    ::symlink(t.Path("target").c_str(), t.Path("dst/link").c_str());
    ::symlink("nothing", t.Path("dst/dangling").c_str());
    ::mkfifo(t.Path("dst/fifo").c_str(), 0600);
    // The dangling link is the subtle one: a lookup that follows links finds nothing there and
    // would take the name for free.
    for (const char* name : {"folder", "link", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        // A regular file as the source each time, so only what stands at the destination can cause
        // the failure.
        t.WriteFile(std::string("src/") + name, "new");
        CopyResult r = Copy(name);
        EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
        EXPECT_EQ(r.error, EEXIST);
    }
    // A copy that opened the link for writing would have changed this file, which lies outside the
    // destination folder.
    EXPECT_EQ(t.Read("target"), "outside the backup");
    struct stat st {};
    ASSERT_EQ(::lstat(t.Path("dst/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(FsSafeCopy, AnOrdinaryUserNamesTheUnnamedFileToo) {
    // Naming an unnamed file by its handle needs a privilege; without it the copy goes through
    // the process's own handle link, and a destination seen absent is still never replaced.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    t.WriteFile("src/f", "content");
    t.WriteFile("src/g", "content");
    t.WriteFile("dst/g", "appeared");
    ::chmod(t.Path("src").c_str(), 0777);
    ::chmod(t.Path("dst").c_str(), 0777);
    ::chmod(t.root().c_str(), 0755);
    // Giving up root cannot be undone, so it happens in a child. The child inherits the folder
    // handles already opened as root.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid to a foreign group is
        // refused. _exit leaves without running destructors, so the child does not clean up the
        // tree the parent still uses. Exit code 10 means the change of user failed, 20 a wrong
        // result of the copies.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        CopyWays ways;
        // A default DestinationSeen stands for a name seen absent. That is true for f and false
        // for g, which exists by now and so must be refused with EEXIST.
        DestinationSeen absent;
        CopyResult fr = SafeCopyFile(f.src.get(), "f", f.dst.get(), "f", &absent, &ways);
        CopyResult g = SafeCopyFile(f.src.get(), "g", f.dst.get(), "g", &absent, &ways);
        ::_exit(fr.outcome == CopyOutcome::kCopied && !ways.noUnnamedFile &&
                        g.outcome == CopyOutcome::kFailed && g.error == EEXIST
                    ? 0
                    : 20);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(t.Read("dst/f"), "content");
    EXPECT_EQ(t.Read("dst/g"), "appeared");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

// ---- Sparse files ----

TEST_F(FsSafeCopy, ASparseFileStaysSparseWithItsFullSize) {
    const off_t size = off_t{64} << 20;  // 64 MiB, nearly all hole
    {
        UniqueFd out(::open(t.Path("src/sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(out.valid());
        ASSERT_EQ(::pwrite(out.get(), "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(out.get(), "middle", 6, size / 2), 6);
        // The last 4 bytes are data, so here the final write alone already gives the file its full
        // size.
        ASSERT_EQ(::pwrite(out.get(), "tail", 4, size - 4), 4);
    }
    // The hole at the end too: a file whose last bytes are a hole keeps its size.
    {
        UniqueFd out(::open(t.Path("src/sparse-end").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::pwrite(out.get(), "only", 4, 4096 * 3), 4);
        // Extends the file from 12292 bytes to 64 MiB without storing anything. A copy that only
        // wrote the data parts would end at 12292 bytes; the size has to be set separately.
        ASSERT_EQ(::ftruncate(out.get(), size), 0);
    }
    for (const char* name : {"sparse", "sparse-end"}) {
        SCOPED_TRACE(name);
        CopyWays ways;
        ways.noClone = true;  // the clone would keep the holes by itself
        CopyResult r = SafeCopyFile(f.src.get(), name, f.dst.get(), name, nullptr, &ways);
        ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
        struct stat src {}, dst {};
        ASSERT_EQ(::stat(t.Path(std::string("src/") + name).c_str(), &src), 0);
        ASSERT_EQ(::stat(t.Path(std::string("dst/") + name).c_str(), &dst), 0);
        EXPECT_EQ(dst.st_size, size);
        // What du shows: a few blocks, not 64 MiB.
        EXPECT_LE(dst.st_blocks * 512, 1 << 20) << dst.st_blocks;
        EXPECT_EQ(t.Read(std::string("dst/") + name), t.Read(std::string("src/") + name));
    }
}

TEST_F(FsSafeCopy, TheBytesToStoreOfASparseFileAreItsBlocks) {
    t.WriteFile("src/dense", std::string(100000, 'x'));
    {
        UniqueFd out(::open(t.Path("src/sparse").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::ftruncate(out.get(), off_t{1} << 30), 0);
    }
    // Whole blocks can take more than the content: with blocks of 4096 bytes, 100000 bytes fill 25
    // of them, 102400 bytes. The answer expected is still the size passed in, not the rounded one.
    EXPECT_EQ(BytesToStore(f.src.get(), "dense", 100000), 100000u);
    EXPECT_LT(BytesToStore(f.src.get(), "sparse", std::uint64_t{1} << 30), 1u << 20);
    // A file that cannot be looked up counts with the full size the caller gave, so the estimate
    // errs on the high side.
    EXPECT_EQ(BytesToStore(f.src.get(), "missing", 77), 77u);
}

// ---- Stale temporary files ----

TEST_F(FsSafeCopy, OnlyTemporaryFilesNobodyHoldsAreRemoved) {
    // Only this entry meets all the conditions: six letters between prefix and suffix, a regular
    // file, and no lock on it. The two user's files differ in the name, the folder and the link in
    // their type.
    t.WriteFile("dst/.molk-AbCdEf.tmp", "left by a killed run");
    t.WriteFile("dst/.molk-HeLdBy.tmp", "a live copy of another run");
    t.WriteFile("dst/.molk-meeting notes.tmp", "a user's file");
    t.WriteFile("dst/.molk-abc.tmp", "a user's file");
    t.MakeDir("dst/.molk-FoLdEr.tmp");
    ::symlink("nothing", t.Path("dst/.molk-LiNkXx.tmp").c_str());
    // Another run's writer holds its file locked for as long as it writes it.
    UniqueFd held(::open(t.Path("dst/.molk-HeLdBy.tmp").c_str(), O_RDWR));
    // An flock lock belongs to the open file, not to the process. The cleaner opens the file anew
    // and so meets this lock as if another run held it, though both are in one process.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_EQ(RemoveStaleTemporaries(f.dst.get()), 1);
    EXPECT_EQ(t.Names("dst"), (std::vector<std::string>{".molk-FoLdEr.tmp", ".molk-HeLdBy.tmp",
                                                        ".molk-LiNkXx.tmp", ".molk-abc.tmp",
                                                        ".molk-meeting notes.tmp"}));
    // Closing the only handle releases the lock, just as the system does for a process that dies.
    held.reset();  // the other run died
    EXPECT_EQ(RemoveStaleTemporaries(f.dst.get()), 1);
    EXPECT_FALSE(t.Exists("dst/.molk-HeLdBy.tmp"));
}

// ---- The time step of the destination ----

TEST(FsTimeStep, LearnedFromWhatTheFileSystemStores) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // The mounts are declared after the tree they lie in, so they are destroyed before it.
    SmallTmpfs ram(t, "ram", 1 << 20);
    LoopImage old(t, "ext4-128", LoopImage::kWholeSecondExt4);
    LoopImage fat(t, "fat", LoopImage::kFat);
    struct {
        std::string path;
        bool available;
        // In units of 100 ns, the finest a FILETIME can express: 1 stands for that or finer,
        // 10'000'000 for one second. In the next field 0 means that the step could not be told.
        std::uint64_t step;
        std::uint64_t stepWithoutWriting;
    } cases[] = {
        {t.root(), true, 1, 1},                          // ext4 with large inodes: nanoseconds
        {ram.dir(), ram.mounted(), 1, 1},                // tmpfs: nanoseconds
        {old.dir(), old.mounted(), 10'000'000, 0},       // 128-byte inodes: whole seconds
        {fat.dir(), fat.mounted(), 20'000'000, 20'000'000},  // FAT: two seconds
    };
    for (const auto& c : cases) {
        // Only this case is left out. GTEST_SKIP would return from the whole test and drop the
        // file systems that can be mounted.
        if (!c.available) {
            std::cout << "skipped " << c.path << ": cannot mount it here\n";
            continue;
        }
        UniqueFd dir;
        ASSERT_EQ(OpenFolderPath(c.path, dir), 0);
        EXPECT_EQ(DestinationTimeStep(dir.get(), true), c.step) << c.path;
        EXPECT_TRUE(t.TemporaryFiles().empty());  // nothing left by the probe
        // Without writing, the folder's own time shows fine times; whole seconds tell nothing.
        EXPECT_EQ(DestinationTimeStep(dir.get(), false), c.stepWithoutWriting) << c.path;
    }
}

}  // namespace
}  // namespace molk::platform
