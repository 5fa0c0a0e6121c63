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
    t.WriteFile("file", "x");
    for (const auto& c : cases) {
        UniqueFd fd;
        EXPECT_EQ(ForceDirectories(c.path, fd), c.error) << c.path;
        EXPECT_EQ(fd.valid(), c.error == 0) << c.path;
    }
    EXPECT_TRUE(t.Exists("a/b/c"));
    EXPECT_TRUE(t.Exists("a/b/d"));
    EXPECT_TRUE(t.Exists("a/e"));
}

TEST(FsForceDirectories, WorksBeyondThePathLengthLimit) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    std::string path = t.root();
    const std::string part(200, 'n');
    for (int i = 0; i < 30; ++i) path += "/" + part;  // about 6,000 bytes
    UniqueFd fd;
    ASSERT_EQ(ForceDirectories(path, fd), 0);
    EXPECT_EQ(MakeFolder(fd.get(), "leaf"), 0);
    UniqueFd leaf;
    EXPECT_EQ(platform::EnterFolder(fd.get(), "leaf", leaf), 0);
    // A name longer than the file system allows is an error, not a cut name.
    EXPECT_EQ(MakeFolder(fd.get(), std::string(300, 'x').c_str()), ENAMETOOLONG);
}

TEST(FsEnterFolder, FollowsALinkToAFolderAndRefusesAFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.MakeDir("real");
    t.WriteFile("file", "x");
    ::symlink("real", t.Path("link").c_str());
    UniqueFd root, level;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    EXPECT_EQ(EnterFolder(root.get(), "link", level), 0);
    EXPECT_EQ(EnterFolder(root.get(), "file", level), ENOTDIR);
    EXPECT_EQ(MakeFolder(root.get(), "real"), EEXIST);
}

TEST(FsLookUpFile, GivesTheTimeAndTheReadOnlyMarkOfWhatExists) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    FILETIME when = FileTimeFromUnix(1500000000, 500);
    t.WriteFile("f", "x", when);
    ::symlink("nothing", t.Path("dangling").c_str());
    UniqueFd root;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    t.WriteFile("locked", "x", when);
    ::chmod(t.Path("locked").c_str(), 0444);
    ::symlink("locked", t.Path("link-to-locked").c_str());
    ExistingFile got;
    EXPECT_TRUE(LookUpFile(root.get(), "f", got));
    EXPECT_EQ(got.lastWriteTime, when);
    EXPECT_FALSE(got.readOnly);
    EXPECT_TRUE(LookUpFile(root.get(), "link-to-locked", got));
    EXPECT_EQ(got.lastWriteTime, when);
    EXPECT_TRUE(got.readOnly);
    EXPECT_TRUE(LookUpFile(root.get(), "dangling", got));
    EXPECT_EQ(got.lastWriteTime, 0u);
    EXPECT_FALSE(got.readOnly);
    EXPECT_FALSE(LookUpFile(root.get(), "missing", got));
}

TEST(FsVolume, SpaceOfASmallDiskAndNoValueForAMissingPath) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    std::uint64_t freeBytes = 7, totalBytes = 7;
    EXPECT_FALSE(QueryVolumeSpace(t.Path("missing"), freeBytes, totalBytes));
    EXPECT_EQ(freeBytes, 7u);
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(QueryVolumeSpace(disk.dir(), freeBytes, totalBytes));
    EXPECT_EQ(totalBytes, 1024u * 1024u);
    EXPECT_EQ(freeBytes, 1024u * 1024u);
    t.WriteFile("disk/f", std::string(100 * 1024, 'x'));
    ASSERT_TRUE(QueryVolumeSpace(disk.dir(), freeBytes, totalBytes));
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
    EXPECT_EQ(FileSystemDevice(root.get()), st.st_dev);
    UniqueFd copy = DuplicateHandle(root.get());
    ASSERT_TRUE(copy.valid());
    EXPECT_NE(copy.get(), root.get());
}

}  // namespace
}  // namespace molk::platform
