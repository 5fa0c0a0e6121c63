// Windows only: the worker over a real Windows tree (under Wine in this build): names outside
// code page 932, short names in the walk path, a read-only destination, a folder link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_worker_harness.h"
#include "platform/win_tree.h"
#include "platform/winfs_win.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunToEnd;
using testing::Sorted;
using testing::WinTree;
using V = std::vector<std::string>;

// The tree's paths as the harness takes them: native text (UTF-8 of the wide names).
std::string N(const WinTree& t, const std::wstring& relative) {
    return platform::win::NativeFromWide(t.Path(relative));
}

class WinWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.MakeDir(L"src"));
        ASSERT_TRUE(t.MakeDir(L"src\\longfoldername_test"));
        ASSERT_TRUE(t.WriteFile(L"src\\\u65e5\u672c\u8a9e.txt", "ja"));
        ASSERT_TRUE(t.WriteFile(L"src\\caf\u00e9.txt", "fr"));
        ASSERT_TRUE(t.WriteFile(
            L"src\\longfoldername_test\\\xD842\xDFB7\u91ce\u5bb6 \xD83D\xDE00.txt", "astral"));
        ASSERT_TRUE(t.WriteFile(L"src\\longfoldername_test\\A Long File Name.text", "long"));
    }
    WinTree t;
};

TEST_F(WinWalk, CopiesEveryNameExactlyAndASecondRunNothing) {
    EntryList list;
    AddEntry(list, N(t, L"src"), N(t, L"dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.copied, 4) << r.summary << r.error;
    EXPECT_EQ(Sorted(r.Names()),
              Sorted(V{"日本語.txt", "café.txt", "𠮷野家 😀.txt", "A Long File Name.text"}));
    EXPECT_EQ(t.ReadFile(L"dst\\\u65e5\u672c\u8a9e.txt"), "ja");
    EXPECT_EQ(t.ReadFile(L"dst\\caf\u00e9.txt"), "fr");
    EXPECT_EQ(t.ReadFile(L"dst\\longfoldername_test\\\xD842\xDFB7\u91ce\u5bb6 \xD83D\xDE00.txt"),
              "astral");
    EXPECT_EQ(t.ReadFile(L"dst\\longfoldername_test\\A Long File Name.text"), "long");
    auto again = RunToEnd(list);
    EXPECT_EQ(again.copied, 0);
    EXPECT_TRUE(again.records.empty());
}

std::string ShortSpelling(const std::wstring& path) {
    wchar_t out[MAX_PATH];
    const DWORD n = GetShortPathNameW(path.c_str(), out, MAX_PATH);
    return n > 0 && n < MAX_PATH ? platform::win::NativeFromWide(std::wstring(out, n)) : std::string();
}

// Records show the long names people read, even for a source typed with short names.
TEST_F(WinWalk, FoldersAreWalkedByTheirLongNames) {
    ASSERT_TRUE(t.MakeDir(L"src\\\u5199\u771f\u96c6"));             // 写真集
    ASSERT_TRUE(t.MakeDir(L"src\\\u5199\u771f\u96c6\\2026\u5e74"));  // 2026年
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f\u96c6\\2026\u5e74\\p.jpg", "jpg"));
    const std::string shortSource = ShortSpelling(t.Path(L"src\\\u5199\u771f\u96c6"));
    ASSERT_FALSE(shortSource.empty());
    for (const std::string& source : {N(t, L"src"), shortSource}) {
        EntryList list;
        AddEntry(list, source);
        auto r = RunToEnd(list);
        const testing::Record* photo = r.Find("p.jpg");
        ASSERT_NE(photo, nullptr) << source;
        EXPECT_EQ(photo->folder, N(t, L"src\\\u5199\u771f\u96c6\\2026\u5e74")) << source;
        if (const testing::Record* deep = r.Find("A Long File Name.text")) {
            EXPECT_EQ(deep->folder, N(t, L"src\\longfoldername_test"));
        }
    }
}

// Path patterns typed in either spelling leave out the same files: a long folder's short form,
// a wildcard folder before a Japanese name.
TEST_F(WinWalk, IgnoredPathsMatchInLongAndShortSpelling) {
    ASSERT_TRUE(t.MakeDir(L"src\\\u5199\u771f"));                 // 写真
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f\\\u8868", "hyou"));  // 写真\表
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f\\keep.txt", "keep"));
    const std::string shortFolder = ShortSpelling(t.Path(L"src\\longfoldername_test"));
    ASSERT_FALSE(shortFolder.empty());
    EntryList list;
    AddEntry(list, N(t, L"src"), {}, "*.*",
             shortFolder + "\\*.text;" + N(t, L"src") + "\\*\\\u8868");
    auto r = RunToEnd(list);
    EXPECT_EQ(Sorted(r.Names()), Sorted(V{"日本語.txt", "café.txt", "𠮷野家 😀.txt", "keep.txt"}));
}

TEST_F(WinWalk, AnIgnoredFolderGivenInItsLongFormIsNotWalked) {
    EntryList list;
    AddEntry(list, N(t, L"src"), {}, "*.*", N(t, L"src\\longfoldername_test"));
    auto r = RunToEnd(list);
    EXPECT_EQ(Sorted(r.Names()), Sorted(V{"日本語.txt", "café.txt"}));
}

TEST_F(WinWalk, AReadOnlyDestinationFileIsAWriteFailureAndStaysUnchanged) {
    ASSERT_TRUE(t.MakeDir(L"dst"));
    ASSERT_TRUE(t.WriteFile(L"dst\\caf\u00e9.txt", "old"));
    // Older than the source, so that the run wants to replace it.
    HANDLE h = CreateFileW(t.Path(L"dst\\caf\u00e9.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::FILETIME old = platform::win::ToFileTime(platform::FileTimeFromUnix(1000000000, 0));
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(t.Path(L"dst\\caf\u00e9.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EntryList list;
    AddEntry(list, N(t, L"src"), N(t, L"dst"));
    auto r = RunToEnd(list);
    ASSERT_NE(r.Find("café.txt"), nullptr);
    EXPECT_EQ(r.Find("café.txt")->word, "書き込み失敗");
    EXPECT_EQ(t.ReadFile(L"dst\\caf\u00e9.txt"), "old");
    EXPECT_EQ(r.copied, 3);
}

}  // namespace
}  // namespace molk
