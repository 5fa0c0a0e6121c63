// The safe copy: content, mode and times; the older file kept on every failure; no temporary
// file left behind; a full disk told apart from other failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/fs_test_tree.h"

namespace molk::platform {
namespace {

using molk::testing::SmallTmpfs;
using molk::testing::TempTree;

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

struct Folders {
    UniqueFd src, dst;
};

Folders Open(const std::string& src, const std::string& dst) {
    Folders f;
    EXPECT_EQ(OpenFolderPath(src, f.src), 0) << src;
    EXPECT_EQ(OpenFolderPath(dst, f.dst), 0) << dst;
    return f;
}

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
    CopyResult Copy(const char* name) { return SafeCopyFile(f.src.get(), name, f.dst.get(), name); }

    TempTree t;
    Folders f;
};

TEST_F(FsSafeCopy, CopiesContentModeAndNanosecondTimes) {
    // Sizes around the block size of the read/write path and an empty file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(1 << 20) + 17}}) {
        SCOPED_TRACE(size);
        std::string content = RandomBytes(size, static_cast<unsigned>(size));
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
    EXPECT_EQ(ModeOf(t.Path("dst/f")), 0755u);
}

TEST_F(FsSafeCopy, FollowsALinkToAFile) {
    t.WriteFile("target", "through the link");
    ASSERT_EQ(::symlink(t.Path("target").c_str(), t.Path("src/link").c_str()), 0);
    ASSERT_EQ(Copy("link").outcome, CopyOutcome::kCopied);
    struct stat st {};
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
    EXPECT_EQ(r.error, EACCES);
    EXPECT_EQ(t.Read("dst/f"), "keep me");
    EXPECT_EQ(ModeOf(t.Path("dst/f")), 0444u);
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST_F(FsSafeCopy, SpecialFilesAndMissingSourcesFailWithoutBlocking) {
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
    t.WriteFile("dst/f/inside", "y");
    EXPECT_EQ(Copy("f").outcome, CopyOutcome::kFailed);
    EXPECT_EQ(t.Read("dst/f/inside"), "y");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

TEST(FsSafeCopyDiskFull, ReportsDiskFullAndKeepsTheOlderFile) {
    TempTree t;
    ASSERT_TRUE(t.ok());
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

}  // namespace
}  // namespace molk::platform
