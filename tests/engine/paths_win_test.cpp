// Windows only: the engine's path rules with drive letters, "\" and code page 932 lead bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/fnmatch.h"
#include "engine/paths.h"
#include "platform/longpath.h"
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
    ::testing::Values(
        FullPathCase{"root", "C:\\", "C:\\"}, FullPathCase{"walk folder", "C:\\A\\B\\", "C:\\A\\B"},
        // 表 is 0x95 0x5C: its second byte is no separator.
        FullPathCase{"hyou then separator", "C:\\\x95\x5C\\", "C:\\\x95\x5C"},
        FullPathCase{"hyou alone", "C:\\\x95\x5C", "C:\\\x95\x5C"},
        FullPathCase{"doubled separators", "C:\\t\\\\S\\\\bk", "C:\\t\\S\\bk"},
        FullPathCase{"dots", "C:\\t\\S\\.\\bk\\.", "C:\\t\\S\\bk"},
        FullPathCase{"dot-dots", "C:\\t\\S\\x\\..\\bk", "C:\\t\\S\\bk"},
        FullPathCase{"dot-dots past the root", "C:\\t\\..\\..\\..", "C:\\"},
        FullPathCase{"forward slashes", "C:/t/S/bk/", "C:\\t\\S\\bk"},
        // A share's root is never collapsed and never climbed above.
        FullPathCase{"share", "\\\\nas\\share\\bk", "\\\\nas\\share\\bk"},
        FullPathCase{"share root", "\\\\nas\\share", "\\\\nas\\share\\"},
        FullPathCase{"share root with separator", "\\\\nas\\share\\", "\\\\nas\\share\\"},
        FullPathCase{"share dot-dots", "\\\\nas\\share\\a\\..\\..\\..\\bk", "\\\\nas\\share\\bk"},
        FullPathCase{"share doubled and dots", "\\\\nas\\share\\\\a\\.\\b\\",
                     "\\\\nas\\share\\a\\b"},
        FullPathCase{"share in slashes", "//nas/share/bk/", "\\\\nas\\share\\bk"},
        // 表 (0x95 0x5C) in a server name: its second byte ends nothing.
        FullPathCase{"share hyou", "\\\\\x95\x5C\\s\\x", "\\\\\x95\x5C\\s\\x"},
        FullPathCase{"server without share", "\\\\nas", ""},
        FullPathCase{"server without share name", "\\\\nas\\", ""},
        FullPathCase{"no server", "\\\\\\share\\x", ""},
        // The long-path forms name the same places.
        FullPathCase{"long drive", "\\\\?\\C:\\t\\..\\bk", "C:\\bk"},
        FullPathCase{"long share", "\\\\?\\UNC\\nas\\share\\bk", "\\\\nas\\share\\bk"},
        FullPathCase{"long share lower case", "\\\\?\\unc\\nas\\share\\..", "\\\\nas\\share\\"},
        FullPathCase{"drive-relative stays", "C:name", "C:name"}));

// Root-relative and relative folders are taken against the current directory: its drive's root,
// or itself; a current directory on a share keeps the share as the root.
TEST(WinFolderFullPath, RootRelativeAndRelativeFoldersUseTheCurrentDirectory) {
    wchar_t saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    testing::WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"cur"));
    ASSERT_TRUE(SetCurrentDirectoryW(tree.Path(L"cur").c_str()));
    const std::string cur = testing::AnsiOfWide(tree.Path(L"cur"));
    const std::string drive = cur.substr(0, 2);
    EXPECT_EQ(FolderFullPath("\\dir\\x\\.."), drive + "\\dir");
    EXPECT_EQ(FolderFullPath("/dir"), drive + "\\dir");
    EXPECT_EQ(FolderFullPath("\\"), drive + "\\");
    EXPECT_EQ(FolderFullPath("sub\\..\\x"), cur + "\\x");
    EXPECT_EQ(FolderFullPath("."), cur);
    EXPECT_EQ(FolderFullPath("..\\..\\..\\..\\..\\..\\.."), drive + "\\");
    SetCurrentDirectoryW(saved);
}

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

// Patterns typed with the short names of existing folders are compiled in the long form the
// walk uses, so both spellings of a folder leave out the same files.
TEST(WinPathPatterns, AShortPathPatternIsComparedInTheLongFormTheWalkUses) {
    testing::WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"longfoldername_test"));
    ASSERT_TRUE(tree.WriteFile(L"longfoldername_test\\A Long File Name.text", "x"));
    const std::string longFolder = testing::AnsiOfWide(tree.Path(L"longfoldername_test"));
    wchar_t out[MAX_PATH];
    const DWORD n = GetShortPathNameW(tree.Path(L"longfoldername_test").c_str(), out, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::string shortFolder = testing::AnsiOfWide(std::wstring(out, n));
    ASSERT_NE(shortFolder, longFolder);
    struct {
        std::string pattern;
        std::string path;
        bool hit;
    } rows[] = {
        {shortFolder + "\\*.text", longFolder + "\\A Long File Name.text", true},
        {longFolder + "\\*.text", longFolder + "\\A Long File Name.text", true},
        {shortFolder + "\\*.text", longFolder + "\\a.doc", false},
        {shortFolder, longFolder, true},
    };
    for (const auto& row : rows) {
        FileNameMatch list;
        list.AddPatterns(row.pattern);
        EXPECT_EQ(list.MatchPath(row.path), row.hit) << row.pattern << " against " << row.path;
    }
}

TEST(WinDriveRoots, TheDefaultSourceHoldsTheFixedDrives) {
    const std::string roots = DriveRoots();
    EXPECT_NE(roots.find("C:\\"), std::string::npos) << roots;
}

}  // namespace
}  // namespace molk
