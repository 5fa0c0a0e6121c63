// Destination folders by handle: creation of whole chains, entering, the existence test, the
// volume query and the 2-second rule's file-system test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs_test_tree.h"
#include "platform/fsops.h"

namespace molk::platform {
namespace {

using molk::testing::SmallTmpfs;
using molk::testing::TempTree;

// Exercises the folder operations of a copy's destination on real trees. A path is opened or
// created once, and the steps after it work through the descriptor with single names: making or
// entering a folder, reading and setting its mode, looking up a file. Failures are compared as
// errno values, with 0 for success, and results are often checked a second time by path. The
// volume tests cover free space, time precision, syncing and device numbers.
TEST(FsForceDirectories, CreatesEveryMissingPartAndOpensTheLast) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    struct {
        std::string path;
        int error;
    } cases[] = {
        {t.Path("a/b/c"), 0},
        {t.Path("a/b/c/"), 0},    // exists already, trailing separator
        {t.Path("a//b/./d"), 0},  // doubled separators and "." parts
        {t.Path("a/b/../e"), 0},  // ".." steps up
        {t.Path("file/below"), ENOTDIR},
        {"", ENOENT},
    };
    // Written before the loop so that "file/below" meets a regular file in the middle of its path
    // and gives ENOTDIR. The rows also run in order: the second finds the chain that the first has
    // made.
    t.WriteFile("file", "x");
    for (const auto& c : cases) {
        UniqueFd fd;
        EXPECT_EQ(ForceDirectories(c.path, fd), c.error) << c.path;
        // A descriptor comes back only on success; after an error the caller's handle stays
        // invalid.
        EXPECT_EQ(fd.valid(), c.error == 0) << c.path;
    }
    EXPECT_TRUE(t.Exists("a/b/c"));
    EXPECT_TRUE(t.Exists("a/b/d"));
    // The ".." is a real step up: "a/b/../e" ends as "a/e", not below "b".
    EXPECT_TRUE(t.Exists("a/e"));
}

TEST(FsForceDirectories, WorksBeyondThePathLengthLimit) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    std::string path = t.root();
    const std::string part(200, 'n');
    // Each part is within the usual 255-byte limit for a name, but the whole exceeds the 4,096
    // bytes Linux takes in one call, so the chain must be walked part by part.
    for (int i = 0; i < 30; ++i) path += "/" + part;  // about 6,000 bytes
    UniqueFd fd;
    ASSERT_EQ(ForceDirectories(path, fd), 0);
    UniqueFd leaf;
    // From here only the descriptor can reach the folder, as its full path is too long for a
    // system call.
    EXPECT_EQ(MakeFolder(fd.get(), "leaf", 0755, leaf), 0);
    EXPECT_TRUE(leaf.valid());
    EXPECT_EQ(platform::EnterFolder(fd.get(), "leaf", leaf), 0);
    // A name longer than the file system allows is an error, not a cut name.
    EXPECT_EQ(MakeFolder(fd.get(), std::string(300, 'x').c_str(), 0755, leaf), ENAMETOOLONG);
}

TEST(FsEnterFolder, NeverFollowsALinkAndRefusesAFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.MakeDir("real");
    t.WriteFile("file", "x");
    ::symlink("real", t.Path("link").c_str());
    ::symlink("file", t.Path("link-to-file").c_str());
    ::symlink("nothing", t.Path("dangling").c_str());
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    struct {
        const char* name;
        int error;
    } cases[] = {
        // O_DIRECTORY | O_NOFOLLOW reports a link as "not a folder".
        {"real", 0},           {"link", ENOTDIR}, {"link-to-file", ENOTDIR},
        {"dangling", ENOTDIR}, {"file", ENOTDIR}, {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        UniqueFd level;
        EXPECT_EQ(EnterFolder(root.get(), c.name, level), c.error) << c.name;
    }
    UniqueFd made;
    // An existing name is an error here even when it is a folder, and a link is not looked
    // through. A caller that accepts an existing folder has to enter it separately.
    EXPECT_EQ(MakeFolder(root.get(), "real", 0755, made), EEXIST);
    EXPECT_EQ(MakeFolder(root.get(), "link", 0755, made), EEXIST);
}

TEST(FsMakeFolder, GivesExactlyTheBitsAskedForWhateverTheMask) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    // The mask is strict enough to show: a bare mkdir would turn 0777 and 0755 into 0750 and 0711
    // into 0710. It belongs to the whole process, so it is put back after the loop.
    const mode_t oldMask = ::umask(027);
    for (unsigned mode : {0700u, 0755u, 0777u, 0711u}) {
        std::string name = "m" + std::to_string(mode);
        UniqueFd made;
        ASSERT_EQ(MakeFolder(root.get(), name.c_str(), mode, made), 0);
        struct stat st {};
        ASSERT_EQ(::stat(t.Path(name).c_str(), &st), 0);
        // Drops the file type but keeps the set-id and sticky bits, so an unwanted one would show
        // up too.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    ::umask(oldMask);
}

TEST(FsFolderMode, ReadsAFoldersOwnBitsWithoutFollowingAndSetsThem) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    struct {
        const char* name;
        unsigned bits;  // given to the folder; 0: not a folder made here
        bool found;
    } cases[] = {
        {"private", 0700, true},
        {"shared", 0755, true},
        {"set-id-and-sticky", 07751, true},  // read as they are: the caller decides what to keep
        {"link-to-private", 0, false},       // the link's own entry is not a folder
        {"file", 0, false},
        {"missing", 0, false},
    };
    for (const auto& c : cases)
        if (c.bits != 0) {
            // The mode is set in a second step because creation is subject to the process mask.
            t.MakeDir(c.name);
            ::chmod(t.Path(c.name).c_str(), c.bits);
        }
    ::symlink("private", t.Path("link-to-private").c_str());
    t.WriteFile("file", "x");
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    for (const auto& c : cases) {
        // A marker none of the folders has: when nothing is found, the variable must still hold 1.
        unsigned mode = 1;
        EXPECT_EQ(FolderMode(root.get(), c.name, mode), c.found) << c.name;
        EXPECT_EQ(mode, c.found ? c.bits : 1u) << c.name;
    }
    UniqueFd shared;
    ASSERT_EQ(EnterFolder(root.get(), "shared", shared), 0);
    unsigned mode = 0;
    // Without a name, the folder behind the descriptor itself is read.
    ASSERT_TRUE(FolderMode(shared.get(), nullptr, mode));
    EXPECT_EQ(mode, 0755u);
    EXPECT_EQ(SetFolderMode(shared.get(), 0710), 0);
    ASSERT_TRUE(FolderMode(shared.get(), nullptr, mode));
    EXPECT_EQ(mode, 0710u);
    EXPECT_EQ(SetFolderMode(-1, 0700), EBADF);
}

TEST(FsLookUpFile, SeesTheNameItselfWithoutFollowing) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    FILETIME when = FileTimeFromUnix(1500000000, 500);
    t.WriteFile("f", "x", when);
    t.WriteFile("locked", "x", when);
    ::chmod(t.Path("locked").c_str(), 0444);
    ::symlink("locked", t.Path("link-to-locked").c_str());
    ::symlink("nothing", t.Path("dangling").c_str());
    t.MakeDir("folder");
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    struct {
        const char* name;
        // The last of these is compared for regular files only, so its value in the link and
        // folder rows has no effect.
        bool present, regular, writable;
        FILETIME time;  // 0: not checked
    } cases[] = {
        {"f", true, true, true, when},
        {"locked", true, true, false, when},
        {"link-to-locked", true, false, true, 0},  // the link, not what it points to
        {"dangling", true, false, true, 0},
        {"folder", true, false, true, 0},
        {"missing", false, false, false, 0},
    };
    for (const auto& c : cases) {
        ExistingFile got;
        EXPECT_EQ(LookUpFile(root.get(), c.name, got), c.present) << c.name;
        // The return value and the flag in the result must agree, for a missing name as well.
        EXPECT_EQ(got.seen.present, c.present) << c.name;
        EXPECT_EQ(got.seen.IsRegular(), c.regular) << c.name;
        if (c.regular) {
            // For "locked" this must be false even when the tests run as root, who could write the
            // file despite mode 0444.
            EXPECT_EQ(got.seen.OwnerMayWrite(), c.writable) << c.name;
        }
        if (c.time != 0) {
            EXPECT_EQ(got.lastWriteTime, c.time) << c.name;
        }
    }
}

TEST(FsVolume, SpaceOfASmallDiskAndNoValueForAMissingPath) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // Starts at a value that a failed query must leave alone, as the missing path shows.
    std::uint64_t freeBytes = 7, totalBytes = 7;
    EXPECT_FALSE(QueryVolumeSpace(t.Path("missing"), freeBytes, totalBytes));
    EXPECT_EQ(freeBytes, 7u);
    // Declared after the tree, so it is unmounted before the tree is removed.
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(QueryVolumeSpace(disk.dir(), freeBytes, totalBytes));
    EXPECT_EQ(totalBytes, 1024u * 1024u);
    EXPECT_EQ(freeBytes, 1024u * 1024u);
    t.WriteFile("disk/f", std::string(100 * 1024, 'x'));
    ASSERT_TRUE(QueryVolumeSpace(disk.dir(), freeBytes, totalBytes));
    // 1024 KiB less the 100 KiB just written. With 4 KiB pages the file fills exactly 25, so no
    // rounding enters the figure.
    EXPECT_EQ(freeBytes, 924u * 1024u);
}

TEST(FsVolume, OrdinaryFileSystemsKeepFineTimesAndSync) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    EXPECT_FALSE(KeepsTwoSecondTimes(root.get()));
    EXPECT_EQ(SyncFileSystem(root.get()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(t.root().c_str(), &st), 0);
    // Both ways of asking, by descriptor and by path, must give the same number as stat, so that
    // their results can be compared with each other.
    EXPECT_EQ(FileSystemDevice(root.get()), st.st_dev);
    std::uint64_t device = 0;
    EXPECT_TRUE(PathFileSystemDevice(t.root(), device));
    EXPECT_EQ(device, st.st_dev);
    EXPECT_FALSE(PathFileSystemDevice(t.Path("missing"), device));
    EXPECT_FALSE(PathFileSystemDevice("", device));
    UniqueFd copy = DuplicateHandle(root.get());
    ASSERT_TRUE(copy.valid());
    // The copy must be a descriptor of its own, since each UniqueFd closes the one it holds.
    EXPECT_NE(copy.get(), root.get());
}

}  // namespace
}  // namespace molk::platform
