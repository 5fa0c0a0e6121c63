// Listing by directory handles: what is reported, what StatItem reads, links and pseudo mounts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

#include "platform/dirlist.h"
#include "platform/fs_test_tree.h"
#include "platform/volumes.h"

namespace molk::platform {
namespace {

using molk::testing::TempTree;

// Runs the listing layer against real files in temporary trees. A folder is opened to a descriptor
// first, and that descriptor then goes to the listing, to StatItem, to OpenFolder or to the mount
// check, so names are looked up relative to it. ListAll drains one listing into a map from name to
// kind, which lets a test compare a whole folder at once. Further tests match device numbers and
// mount points against the system's mount table, and check the name pattern of temporary files.
std::map<std::string, ItemKind> ListAll(const std::string& folder) {
    UniqueFd fd;
    EXPECT_EQ(OpenFolderPath(folder, fd), 0) << folder;
    std::map<std::string, ItemKind> items;
    // Declared before the listing that uses it, so it is destroyed after it.
    std::unique_ptr<char[]> buffer;
    DirListing listing(fd.get(), buffer);
    DirItem item;
    while (listing.Next(item)) {
        EXPECT_EQ(std::string(item.name).size(), item.length);
        items[item.name] = item.kind;
    }
    // The loop ends on a plain false, so the error is asked for afterwards; otherwise a listing
    // cut short by a failure would pass as a complete one.
    EXPECT_EQ(listing.error(), 0);
    return items;
}

TEST(FsListing, ReportsFilesFoldersAndLinksButNoSpecialFiles) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.WriteFile("file.txt", "x");
    t.MakeDir("sub");
    ASSERT_EQ(::symlink("file.txt", t.Path("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("sub", t.Path("link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", t.Path("dangling").c_str()), 0);
    // The fifo and the socket below are missing from the expected map on purpose: a listing that
    // reported either would make the maps differ.
    ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = t.Path("sock");
    // The address is zeroed and at most size - 1 bytes are copied, so the path stays terminated.
    std::strncpy(addr.sun_path, sockPath.c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket's entry in the folder, and closing the descriptor does not remove
    // it, so the listing still meets it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);

    auto items = ListAll(t.root());
    // ext4 and tmpfs report the type; a file system that does not would give kUnknown.
    std::map<std::string, ItemKind> expected = {{"file.txt", ItemKind::kFile},
                                                {"sub", ItemKind::kFolder},
                                                {"link-to-file", ItemKind::kLink},
                                                {"link-to-folder", ItemKind::kLink},
                                                {"dangling", ItemKind::kLink}};
    EXPECT_EQ(items, expected);
}

TEST(FsListing, ReadsAFolderLargerThanOneBuffer) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    const int n = 3000;  // about 100 KB of listing records
    for (int i = 0; i < n; ++i)
        t.WriteFile("a-rather-long-file-name-to-fill-the-buffer-" + std::to_string(i), "");
    // A record lost between two buffer fills lowers this count. A name reported twice would not
    // raise it, since the map keeps one entry for each name.
    EXPECT_EQ(ListAll(t.root()).size(), static_cast<size_t>(n));
}

// One row of the StatItem table. For kGone only the kind is compared, so the attributes and size
// of such a row are fillers.
struct StatCase {
    const char* name;  // item in the fixture tree
    // True reads a link as what it points to, false as the link itself.
    bool follow;
    StatKind kind;
    std::uint32_t attributes;
    std::uint64_t size;
};

// All rows share one tree, built once before the first and deleted after the last. The test body
// only reads it, so the rows may run in any order.
class FsStatItem : public ::testing::TestWithParam<StatCase> {
  protected:
    static void SetUpTestSuite() {
        tree_ = new TempTree;
        tree_->WriteFile("plain", "12345");
        tree_->WriteFile(".hidden", "1");
        tree_->WriteFile("readonly", "123");
        ::chmod(tree_->Path("readonly").c_str(), 0444);
        tree_->MakeDir("folder");
        tree_->MakeDir(".hiddenfolder");
        ::symlink("plain", tree_->Path("link").c_str());
        ::symlink("folder", tree_->Path("folderlink").c_str());
        ::symlink("missing", tree_->Path("dangling").c_str());
        ::mkfifo(tree_->Path("fifo").c_str(), 0600);
    }
    static void TearDownTestSuite() { delete tree_; }
    static TempTree* tree_;
};
TempTree* FsStatItem::tree_ = nullptr;

TEST_P(FsStatItem, ReadsKindAttributesAndSize) {
    const StatCase& c = GetParam();
    UniqueFd fd;
    ASSERT_EQ(OpenFolderPath(tree_->root(), fd), 0);
    FileData data;
    ASSERT_EQ(StatItem(fd.get(), c.name, c.follow, data), c.kind) << c.name;
    // Nothing is there to describe. A kOther row does go on: the link "link" read as itself must
    // give size 0, not 5, the length of its text "plain".
    if (c.kind == StatKind::kGone) return;
    EXPECT_EQ(data.attributes, c.attributes) << c.name;
    EXPECT_EQ(data.size, c.size) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Items, FsStatItem,
    ::testing::Values(
        StatCase{"plain", false, StatKind::kFile, kAttrNormal, 5},
        StatCase{".hidden", false, StatKind::kFile, kAttrNormal | kAttrHidden, 1},
        StatCase{"readonly", false, StatKind::kFile, kAttrNormal | kAttrReadOnly, 3},
        StatCase{"folder", false, StatKind::kFolder, kAttrDirectory, 0},
        StatCase{".hiddenfolder", false, StatKind::kFolder, kAttrDirectory | kAttrHidden, 0},
        // A link to a file is the file it points to; the name's own dot rule still applies.
        StatCase{"link", true, StatKind::kFile, kAttrNormal, 5},
        StatCase{"link", false, StatKind::kOther, 0, 0},
        StatCase{"folderlink", true, StatKind::kFolder, kAttrDirectory, 0},
        StatCase{"dangling", true, StatKind::kGone, 0, 0},
        StatCase{"fifo", true, StatKind::kOther, 0, 0},
        StatCase{"vanished", true, StatKind::kGone, 0, 0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so dots are replaced:
        // ".hidden" becomes "_hidden_own". The suffix also keeps the two "link" rows apart, as
        // names must be unique.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n + (info.param.follow ? "_followed" : "_own");
    });

TEST(FsStatItem, TimesAreNanosecondFileTimes) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    // The nanoseconds are a multiple of 100, the unit of a FILETIME, so the value survives the
    // round trip exactly and can be compared for equality below.
    FILETIME when = FileTimeFromUnix(1700000000, 123456700);
    t.WriteFile("f", "x", when);
    UniqueFd fd;
    ASSERT_EQ(OpenFolderPath(t.root(), fd), 0);
    FileData data;
    ASSERT_EQ(StatItem(fd.get(), "f", false, data), StatKind::kFile);
    EXPECT_EQ(data.lastWriteTime, when);
    // Skipping only here keeps the modification time checked on file systems without a birth time.
    if (!data.hasCreationTime) GTEST_SKIP() << "this file system reports no birth time";
    // Just made: its birth time is now, not the modification time set afterwards.
    EXPECT_GT(data.creationTime, when);
}

TEST(FsOpenFolder, RefusesALinkToAFolderAndAFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    t.MakeDir("real");
    t.WriteFile("file", "x");
    ::symlink("real", t.Path("link").c_str());
    UniqueFd root, child;
    ASSERT_EQ(OpenFolderPath(t.root(), root), 0);
    EXPECT_EQ(OpenFolder(root.get(), "real", child), 0);
    // Only the refusal is required for a link; the other failures must give the exact error code.
    EXPECT_NE(OpenFolder(root.get(), "link", child), 0);
    EXPECT_EQ(OpenFolder(root.get(), "file", child), ENOTDIR);
    EXPECT_EQ(OpenFolder(root.get(), "missing", child), ENOENT);
    EXPECT_EQ(OpenFolderPath("", child), ENOENT);
}

TEST(FsPseudoMounts, KnowsProcButNotTheRootDisk) {
    PseudoMounts pseudo(ReadMountTable());
    struct stat proc {
    }, tmp{};
    if (::stat("/proc/self", &proc) != 0) GTEST_SKIP() << "no /proc here";
    ASSERT_EQ(::stat("/tmp", &tmp), 0);
    EXPECT_TRUE(pseudo.Contains(proc.st_dev));
    // Ordinary temporary storage must not count as pseudo, whether /tmp lies on a disk or is a
    // tmpfs.
    EXPECT_FALSE(pseudo.Contains(tmp.st_dev));
    // Built without a mount table, the object knows no pseudo mounts, not even /proc.
    EXPECT_FALSE(PseudoMounts().Contains(proc.st_dev));
}

TEST(FsPseudoMounts, ToldWhetherAWalkCanMeetOne) {
    PseudoMounts pseudo(ReadMountTable());
    // The cases below need /proc to be known as a pseudo mount. If the stat fails, the zeroed
    // structure makes this ask about device 0.
    if (!PseudoMounts(ReadMountTable()).Contains([] {
            struct stat st {};
            ::stat("/proc/self", &st);
            return st.st_dev;
        }()))
        GTEST_SKIP() << "no /proc mount here";
    TempTree t;
    ASSERT_TRUE(t.ok());
    // What counts is a pseudo mount point at the folder or beneath it, not the file system the
    // folder lies on: "/" has /proc below it and "/proc" is one itself, while "/proc/self/fdinfo"
    // lies inside the mount with no further one below.
    struct {
        std::string folder;
        bool below;
    } cases[] = {{"/", true}, {"/proc", true}, {t.root(), false}, {"/proc/self/fdinfo", false}};
    for (const auto& c : cases) {
        UniqueFd fd;
        ASSERT_EQ(OpenFolderPath(c.folder, fd), 0) << c.folder;
        EXPECT_EQ(pseudo.AnyAtOrBelow(fd.get()), c.below) << c.folder;
    }
    UniqueFd fd;
    ASSERT_EQ(OpenFolderPath(t.root(), fd), 0);
    EXPECT_FALSE(PseudoMounts().AnyAtOrBelow(fd.get()));
}

// A match needs the lower-case prefix ".molk-", exactly six letters and ".tmp". Five or seven
// letters, a digit among them ("AbCdE1") or a cut ending fail, so a user's own file such as
// ".molk-meeting notes.tmp" is not taken for a leftover.
TEST(FsTemporaryName, OnlyTheCopysOwnPattern) {
    struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".molk-AbCdEf.tmp", true},         {".molk-zzzzzz.tmp", true},
        {".molk-x.tmp", false},             {".molk-.tmp", false},
        {".molk-meeting notes.tmp", false}, {".molk-AbCdE1.tmp", false},
        {".molk-AbCdEfG.tmp", false},       {".molk-AbCdE.tmp", false},
        {"molk-AbCdEf.tmp", false},         {".molk-AbCdEf.tm", false},
        {".MOLK-AbCdEf.tmp", false},        {"a.tmp", false},
        {".molk-abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCopyTemporaryName(c.name), c.temporary) << c.name;
}

}  // namespace
}  // namespace molk::platform
