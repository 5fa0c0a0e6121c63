// Size, digit, separator, folder, date and drive-root texts.
#include "engine/display_text.h"
#include "engine/paths.h"
#include "platform/longpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/volumes.h"

namespace molk {
namespace {

// Sizes round up to a whole unit, so a file that isn't empty never shows as 0KB. The unit changes
// at 4294967296 bytes (2^32): one byte less is 4,194,304KB, exactly that is 4GB, and one byte more
// is already 5GB.
struct SizeRow {
    std::uint64_t bytes;
    const char* text;
    // GoogleTest finds this friend by argument-dependent lookup and uses it to name the row in its
    // output. Without it the struct would be printed as raw bytes, pointer value included.
    friend void PrintTo(const SizeRow& r, std::ostream* os) { *os << r.bytes; }
};

class SizeTextTable : public testing::TestWithParam<SizeRow> {};

TEST_P(SizeTextTable, GivesKilobytesBelowFourGibibytesAndGigabytesFromThere) {
    EXPECT_EQ(SizeText(GetParam().bytes), GetParam().text) << GetParam().bytes;
}

// The last row guards the rounding. Adding 2^30 - 1 to ~0ULL before dividing would wrap around 64
// bits and give 0GB instead of 17,179,869,184GB.
INSTANTIATE_TEST_SUITE_P(Examples, SizeTextTable,
                         testing::Values(SizeRow{0, "0KB"}, SizeRow{1, "1KB"}, SizeRow{1024, "1KB"},
                                         SizeRow{1025, "2KB"}, SizeRow{1048576, "1,024KB"},
                                         SizeRow{4294967295ULL, "4,194,304KB"},
                                         SizeRow{4294967296ULL, "4GB"},
                                         SizeRow{4294967297ULL, "5GB"},
                                         // Past 4 Gi gigabytes the count still fits.
                                         SizeRow{1ULL << 62, "4,294,967,296GB"},
                                         SizeRow{9223372036854775807ULL, "8,589,934,592GB"},
                                         SizeRow{~0ULL, "17,179,869,184GB"}));

struct DigitsRow {
    std::uint64_t value;
    const char* text;
    friend void PrintTo(const DigitsRow& r, std::ostream* os) { *os << r.value; }
};

class GroupDigitsTable : public testing::TestWithParam<DigitsRow> {};

TEST_P(GroupDigitsTable, GroupsByThree) {
    // The text starts with "x" to show that GroupDigits appends to what the string holds and
    // doesn't replace it.
    std::string out = "x";
    GroupDigits(GetParam().value, out);
    EXPECT_EQ(out, std::string("x") + GetParam().text);
}

// 999 and 1000 lie on either side of the first comma, and 12345 has a first group shorter than
// three digits. The largest value has six commas and an inner group "073", whose leading zero must
// stay.
INSTANTIATE_TEST_SUITE_P(Examples, GroupDigitsTable,
                         testing::Values(DigitsRow{0, "0"}, DigitsRow{999, "999"},
                                         DigitsRow{1000, "1,000"},
                                         DigitsRow{123456789, "123,456,789"},
                                         DigitsRow{12345, "12,345"},
                                         DigitsRow{4294967295u, "4,294,967,295"},
                                         DigitsRow{~0ULL, "18,446,744,073,709,551,615"}));

// The separator is part of the row, so the backslash and the slash rules are both checked on
// whichever platform runs the test.
struct SeparatorRow {
    const char* what;
    std::string path;
    char separator;
    std::string expected;
    friend void PrintTo(const SeparatorRow& r, std::ostream* os) { *os << r.what; }
};

class AppendBackslashTable : public testing::TestWithParam<SeparatorRow> {};

TEST_P(AppendBackslashTable, AppendsOnlyWhenThePathDoesNotEndWithARealSeparator) {
    std::string path = GetParam().path;
    // The return value is the length of the path afterwards, whether or not a separator was added.
    size_t end = AppendBackslash(path, GetParam().separator);
    EXPECT_EQ(path, GetParam().expected) << GetParam().what;
    EXPECT_EQ(end, path.size());
}

// A final 0x5C is a separator only if it isn't the second byte of a double-byte character, and the
// byte before it can't settle that alone. In 81 81 5C the first two bytes pair up and 5C stands
// alone, so nothing is added. In 81 81 81 5C the third 81 takes the 5C as its second byte, so a
// separator is still needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendBackslashTable,
    testing::Values(
        SeparatorRow{"plain folder", "C:\\DATA", '\\', "C:\\DATA\\"},
        SeparatorRow{"already ends with one", "C:\\DATA\\", '\\', "C:\\DATA\\"},
        SeparatorRow{"empty", "", '\\', "\\"},
        SeparatorRow{"ends in hyou, second byte 0x5C", "C:\\\x95\x5C", '\\', "C:\\\x95\x5C\\"},
        SeparatorRow{"separator after a whole double-byte character", "C:\\\x81\x81\\", '\\',
                     "C:\\\x81\x81\\"},
        SeparatorRow{"odd run of lead bytes", "\x81\x81\x81\\", '\\', "\x81\x81\x81\\\\"},
        SeparatorRow{"linux folder", "/home/user", '/', "/home/user/"},
        SeparatorRow{"linux root", "/", '/', "/"},
        SeparatorRow{"linux hyou at the end", "/\x95\x5C", '/', "/\x95\x5C/"}));

TEST(AppendBackslash, UsesThePlatformSeparator) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test body, so the lines after the #endif must still compile on
    // Windows but don't run there.
    GTEST_SKIP()
        << "Linux paths; the Windows separator and lead bytes are rows of paths_win_test.cpp";
#endif
    std::string path = "/tmp";
    AppendBackslash(path);
    EXPECT_EQ(path, "/tmp/");
}

TEST(FullPathsByText, SeparatorsDotsAndDotDotsAsTheFullPathCallResolvesThem) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux paths; the drive-letter forms are rows of paths_win_test.cpp";
#endif
    // These folders need not exist, as the paths are resolved purely as text. A ".." at the root
    // stays at the root, and brackets and semicolons are ordinary characters here, not pattern or
    // list syntax.
    struct {
        const char* path;
        const char* full;
    } cases[] = {
        {"//t//S/bk", "/t/S/bk"},    {"/t/S/./bk/.", "/t/S/bk"}, {"/t/S/x/../bk", "/t/S/bk"},
        {"/t/S/bk/../../..", "/"},   {"/../../etc", "/etc"},     {"///", "/"},
        {"/t/b[k];x/", "/t/b[k];x"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderFullPath(c.path), c.full) << c.path;
    // The short form of an existing path is its full path by text, a trailing separator kept.
    EXPECT_EQ(platform::LongPathName("//tmp/./"), "/tmp/");
    // Asking the file system to walk through a missing folder and back would fail. By text, the
    // folder and the ".." after it simply cancel out.
    EXPECT_EQ(platform::LongPathName("/tmp/no-such-folder/../"), "/tmp/");
    EXPECT_EQ(platform::LongPathName("/no-such-folder/../tmp"), "/tmp");
}

TEST(FolderFullPath, HasNoTrailingSeparatorExceptForTheRoot) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux paths; the drive-letter forms are rows of paths_win_test.cpp";
#endif
    EXPECT_EQ(FolderFullPath("/"), "/");
    EXPECT_EQ(FolderFullPath("/data/"), "/data");
    EXPECT_EQ(FolderFullPath("/a/./b/../c"), "/a/c");
    EXPECT_EQ(FolderFullPath("/.."), "/");
    std::string cwd = platform::CurrentDirectory();
    // The case of "/" is split off because joining would otherwise expect "//sub" when the tests
    // run from the root folder.
    EXPECT_EQ(FolderFullPath("sub/"), cwd == "/" ? "/sub" : cwd + "/sub");
    EXPECT_EQ(FolderFullPath("."), cwd);
}

TEST(StoredFileName, GivesTheStoredNameOfTheFirstMatch) {
    namespace fs = std::filesystem;
    // The random suffix keeps runs at the same time out of each other's folder. If the name is
    // taken all the same, create_directory returns false and the test stops before it touches
    // anything.
    fs::path dir =
        fs::temp_directory_path() / ("molk-stored-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir));
    std::ofstream(dir / "Job One.molk").close();
    const std::string sep(1, platform::kPathSeparator);
    const std::string folder = dir.string();
    // These checks are EXPECT and not ASSERT, so a failure still reaches the remove_all below. The
    // folder holds a single file, which makes the first match of the wildcard certain.
    EXPECT_EQ(StoredFileName(folder + sep + "Job One.molk"), "Job One.molk");
    EXPECT_EQ(StoredFileName(folder + sep + "*.molk"), "Job One.molk");
    EXPECT_EQ(StoredFileName(folder + sep + "missing.molk"), "");
    fs::remove_all(dir);
}

class InZone : public testing::Test {
  protected:
#ifndef _WIN32
    // TZ belongs to the whole process, so a zone set here would leak into later tests if TearDown
    // didn't remove it. The tzset call makes the C library take up the changed variable.
    void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
#else
    // Does nothing, but lets the test bodies that call it compile on Windows, where they are
    // skipped.
    void UseZone(const char*) {}
#endif
};

using FileTimeTextTest = InZone;

TEST_F(FileTimeTextTest, ShowsTheLocalDateAndTimeOfThatDate) {
#ifdef _WIN32
    GTEST_SKIP() << "the time zone comes from the system settings on Windows, not from TZ";
#endif
    UseZone("Europe/Berlin");
    // 2000-06-30 22:05 UTC is 1 July 00:05 in summer time; 2000-01-15 08:07 UTC is 09:07 in winter.
    EXPECT_EQ(FileTimeText(126068763000000000ULL), "2000/07/01 0:05");
    // The two dates have different offsets, UTC+2 and UTC+1. Applying the offset in force today to
    // both would put one of them an hour out, in whatever season the test runs.
    EXPECT_EQ(FileTimeText(125923972200000000ULL), "2000/01/15 9:07");
    // With just the hour and minute filled in, the text has no date part. The hour isn't padded,
    // but the minute is.
    SystemTime noDate;
    noDate.hour = 9;
    noDate.minute = 5;
    EXPECT_EQ(SystemTimeText(noDate), "9:05");
}

// The expected roots are one string, joined by ";" and each ending in "/". An empty string means
// that no volume qualifies.
struct MountRow {
    const char* what;
    const char* mountinfo;
    const char* roots;
    friend void PrintTo(const MountRow& r, std::ostream* os) { *os << r.what; }
};

class DriveRootsTable : public testing::TestWithParam<MountRow> {};

TEST_P(DriveRootsTable, ListsTopFixedNetworkAndRamVolumes) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux mount tables; Windows drive roots come from the logical drives "
                    "(winfs_win_test.cpp)";
#endif
    // The table comes from the row's text and not from the machine, so the result doesn't depend
    // on where the test runs.
    EXPECT_EQ(DriveRootsOf(platform::ParseMountInfo(GetParam().mountinfo)), GetParam().roots)
        << GetParam().what;
}

// A volume below one already listed is left out: "/" covers /home and /mnt/nfs in the first row,
// and /data covers /data/sub in the second. A tmpfs counts at /scratch but not at /run/lock or
// /dev/shm. The result is in path order, not table order, and \040 is read back as a space. Fields
// such as shared:1 before the lone "-" may be absent, so the file system type has to be found from
// that dash.
INSTANTIATE_TEST_SUITE_P(
    Tables, DriveRootsTable,
    testing::Values(MountRow{"a usual machine",
                             "21 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                             "22 21 0:20 / /proc rw,nosuid shared:12 - proc proc rw\n"
                             "23 21 0:21 / /sys rw shared:2 - sysfs sysfs rw\n"
                             "24 21 0:22 / /run rw shared:5 - tmpfs tmpfs rw,size=1630000k\n"
                             "25 24 0:23 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                             "26 21 0:44 / /mnt/nfs rw - nfs4 server:/export rw\n"
                             "27 21 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n",
                             "/"},
                    MountRow{"no root volume listed",
                             "30 1 0:50 / /proc rw - proc proc rw\n"
                             "31 1 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                             "32 31 8:2 / /data/sub rw - ext4 /dev/sda2 rw\n"
                             "33 1 0:44 / /mnt/nfs rw - nfs server:/x rw\n"
                             "34 1 0:45 / /scratch rw - tmpfs tmpfs rw\n"
                             "35 1 0:46 / /run/lock rw - tmpfs tmpfs rw\n"
                             "36 1 0:47 / /dev/shm rw - tmpfs tmpfs rw\n"
                             "37 1 0:48 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
                             "38 1 0:49 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                             "/data/;/media/usb stick/;/mnt/nfs/;/scratch/"},
                    MountRow{"nothing qualifies", "40 1 0:50 / /proc rw - proc proc rw\n", ""},
                    MountRow{"unreadable table", "", ""},
                    MountRow{"malformed lines are skipped",
                             "garbage\n1 2 3\n41 1 8:1 / /srv rw - xfs /dev/sdc rw\n", "/srv/"}));

// The roots differ from machine to machine, so only their presence can be checked here; the rows
// above check the choice itself.
TEST(DriveRoots, ThisMachineHasAtLeastOneRoot) {
    // Every machine this runs on has its root file system listed in its mount table.
    EXPECT_FALSE(DriveRoots().empty());
}

}  // namespace
}  // namespace molk
