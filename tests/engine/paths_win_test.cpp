// Windows only: the engine's path rules with drive letters, "\" and code page 932 lead bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/fnmatch.h"
#include "engine/paths.h"
#include "platform/shortpath.h"
#include "platform/text.h"
#include "platform/win_tree.h"

namespace molk {
namespace {

struct FullPathCase {
    const char* what;
    std::string folder;
    std::string full;
};

class WinFolderFullPath : public ::testing::TestWithParam<FullPathCase> {};

TEST_P(WinFolderFullPath, DropsOnlyATrailingSeparatorOfItsOwn) {
    EXPECT_EQ(FolderFullPath(GetParam().folder), GetParam().full) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WinFolderFullPath,
    ::testing::Values(FullPathCase{"root", "C:\\", "C:\\"},
                      FullPathCase{"walk folder", "C:\\A\\B\\", "C:\\A\\B"},
                      // 表 is 0x95 0x5C: its second byte is no separator.
                      FullPathCase{"hyou then separator", "C:\\\x95\x5C\\", "C:\\\x95\x5C"},
                      FullPathCase{"hyou alone", "C:\\\x95\x5C", "C:\\\x95\x5C"},
                      FullPathCase{"doubled separators", "C:\\t\\\\S\\\\bk", "C:\\t\\S\\bk"},
                      FullPathCase{"dots", "C:\\t\\S\\.\\bk\\.", "C:\\t\\S\\bk"},
                      FullPathCase{"dot-dots", "C:\\t\\S\\x\\..\\bk", "C:\\t\\S\\bk"},
                      FullPathCase{"dot-dots past the root", "C:\\t\\..\\..\\..", "C:\\"},
                      FullPathCase{"forward slashes", "C:/t/S/bk/", "C:\\t\\S\\bk"}));

TEST(WinAppendBackslash, ALeadByteBeforeTheSeparatorNeedsOneMore) {
    std::string hyou = "C:\\\x95\x5C";
    AppendBackslash(hyou);
    EXPECT_EQ(hyou, "C:\\\x95\x5C\\");
    std::string plain = "C:\\A\\";
    AppendBackslash(plain);
    EXPECT_EQ(plain, "C:\\A\\");
}

struct PatternCase {
    const char* what;
    std::string pattern;
    std::string path;
    bool hit;
};

class WinPathPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(WinPathPatterns, MatchLikeTheWalkSpellsPaths) {
    FileNameMatch list;
    list.AddPatterns(GetParam().pattern);
    EXPECT_EQ(list.MatchPath(GetParam().path), GetParam().hit) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WinPathPatterns,
    ::testing::Values(
        // A rooted pattern without a drive, naming no folder here: any drive.
        PatternCase{"any drive C", "\\molk-no-such-folder\\*", "C:\\MOLK-NO-SUCH-FOLDER\\x.txt",
                    true},
        PatternCase{"any drive D", "\\molk-no-such-folder\\*", "D:\\molk-no-such-folder\\x.txt",
                    true},
        PatternCase{"other folder", "\\molk-no-such-folder\\*", "C:\\other\\x.txt", false},
        PatternCase{"drive letter", "Q:\\molk-no-such\\*.tmp", "Q:\\MOLK-NO-SUCH\\a.tmp", true},
        PatternCase{"drive letter other drive", "Q:\\molk-no-such\\*.tmp",
                    "R:\\MOLK-NO-SUCH\\a.tmp", false}));

TEST(WinPathPatterns, ALongPathPatternIsComparedInTheShortFormTheWalkUses) {
    testing::WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"longfoldername_test"));
    const std::string longFolder = testing::AnsiOfWide(tree.Path(L"longfoldername_test"));
    std::optional<std::string> shortFolder = platform::ShortPathName(longFolder);
    ASSERT_TRUE(shortFolder.has_value());
    ASSERT_NE(*shortFolder, longFolder);
    FileNameMatch list;
    list.AddPatterns(longFolder + "\\*.txt");
    EXPECT_TRUE(list.MatchPath(*shortFolder + "\\a.txt"));
    EXPECT_FALSE(list.MatchPath(*shortFolder + "\\a.doc"));
}

TEST(WinDriveRoots, TheDefaultSourceHoldsTheFixedDrives) {
    const std::string roots = DriveRoots();
    EXPECT_NE(roots.find("C:\\"), std::string::npos) << roots;
}

}  // namespace
}  // namespace molk
