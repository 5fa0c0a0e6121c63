// Windows only: the worker over a real Windows tree (under Wine in this build): names outside
// code page 932, short names in the walk path, a read-only destination, a folder link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_worker_harness.h"
#include "platform/copyfile.h"
#include "platform/fsops.h"
#include "platform/system.h"
#include "platform/text.h"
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
    return n > 0 && n < MAX_PATH ? platform::win::NativeFromWide(std::wstring(out, n))
                                 : std::string();
}

// Records show the long names people read, even for a source typed with short names.
TEST_F(WinWalk, FoldersAreWalkedByTheirLongNames) {
    ASSERT_TRUE(t.MakeDir(L"src\\\u5199\u771f\u96c6"));              // 写真集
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
    ASSERT_TRUE(t.MakeDir(L"src\\\u5199\u771f"));                    // 写真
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

// A share under Wine: a folder below the prefix's dosdevices\unc\SERVER\SHARE is the share
// \\SERVER\SHARE. Removed with everything in it.
class WineShare {
  public:
    WineShare() {
        wchar_t prefix[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        std::wstring unc = L"Z:" + std::wstring(prefix, n) + L"/dosdevices/unc";
        for (wchar_t& c : unc)
            if (c == L'/') c = L'\\';
        server_ = L"molk-nas-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(unc.c_str(), nullptr);
        if (!CreateDirectoryW((unc + L"\\" + server_).c_str(), nullptr)) return;
        serverFolder_ = unc + L"\\" + server_;
        if (CreateDirectoryW((serverFolder_ + L"\\share").c_str(), nullptr)) ok_ = true;
    }
    ~WineShare() {
        if (!serverFolder_.empty()) testing::WinTree::Remove(serverFolder_);
    }
    bool ok() const { return ok_; }
    // \\SERVER\share\relative, native text.
    std::string Path(const std::wstring& relative) const {
        return platform::win::NativeFromWide(L"\\\\" + server_ + L"\\share\\" + relative);
    }
    std::wstring Wide(const std::wstring& relative) const {
        return L"\\\\" + server_ + L"\\share\\" + relative;
    }

  private:
    std::wstring server_, serverFolder_;
    bool ok_ = false;
};

std::string ReadWide(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buf[256];
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    return std::string(buf, got);
}

// A share is a root of its own: a backup to it lands on it (not on the local disk below a
// collapsed "\\"), a source on it is walked and copied, ".." never climbs above it, and the
// long-path forms name the same places.
TEST(WinShares, SourcesAndDestinationsOnAShare) {
    const WineShare share;
    if (!share.ok()) GTEST_SKIP() << "needs a share: Wine's dosdevices\\unc (WINEPREFIX)";
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src"));
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f.txt", "local"));  // 写真.txt
    ASSERT_TRUE(CreateDirectoryW(share.Wide(L"in").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(share.Wide(L"in\\sub").c_str(), nullptr));
    {
        HANDLE h = CreateFileW(share.Wide(L"in\\sub\\b.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        WriteFile(h, "shared", 6, &put, nullptr);
        CloseHandle(h);
    }
    struct {
        const char* what;
        std::string src, dst;
        std::wstring copy;    // where the copy must be
        const char* content;  // and what it holds
        std::string folder;   // the record's folder
    } rows[] = {
        {"to a share", N(t, L"src"), share.Path(L"bk"), share.Wide(L"bk\\\u5199\u771f.txt"),
         "local", N(t, L"src")},
        {"to a share, climbing", N(t, L"src"), share.Path(L"..\\..\\bk2"),
         share.Wide(L"bk2\\\u5199\u771f.txt"), "local", N(t, L"src")},
        {"to a share, long form", N(t, L"src"), "\\\\?\\UNC\\" + share.Path(L"bk3").substr(2),
         share.Wide(L"bk3\\\u5199\u771f.txt"), "local", N(t, L"src")},
        {"from a share", share.Path(L"in"), N(t, L"out"), t.Path(L"out\\sub\\b.txt"), "shared",
         share.Path(L"in\\sub")},
        {"from a share, long form", "\\\\?\\UNC\\" + share.Path(L"in").substr(2), N(t, L"out2"),
         t.Path(L"out2\\sub\\b.txt"), "shared", share.Path(L"in\\sub")},
        {"from a drive, long form", "\\\\?\\" + N(t, L"src"), N(t, L"out3"),
         t.Path(L"out3\\\u5199\u771f.txt"), "local", N(t, L"src")},
    };
    for (const auto& row : rows) {
        EntryList list;
        AddEntry(list, row.src, row.dst);
        auto r = RunToEnd(list);
        EXPECT_EQ(r.copied, 1) << row.what << ": " << r.summary << r.error;
        EXPECT_EQ(ReadWide(row.copy), row.content) << row.what;
        // Records name a share by its plain full path, its root kept.
        ASSERT_EQ(r.records.size(), 1u) << row.what;
        EXPECT_EQ(r.records[0].folder, row.folder) << row.what;
    }
    // Nothing went to the local disk below a collapsed share path.
    wchar_t drive[4] = L"C:\\";
    EXPECT_EQ(GetFileAttributesW((std::wstring(drive) + share.Wide(L"bk").substr(2)).c_str()),
              INVALID_FILE_ATTRIBUTES);
    // The free space of a share is known.
    std::uint64_t freeBytes = 0, totalBytes = 0;
    EXPECT_TRUE(platform::QueryVolumeSpace(share.Path(L"bk"), freeBytes, totalBytes));
    EXPECT_GT(totalBytes, 0u);
}

// A volume that keeps whole seconds, whatever it calls itself (Wine shows a mounted ext4 image
// with 128-byte inodes on a drive letter as NTFS): scripts/windows.sh mounts one where it may and
// names its folder in MOLK_WHOLE_SECOND_DIR.
std::wstring WholeSecondFolder() {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"MOLK_WHOLE_SECOND_DIR", folder, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

TEST(WinWholeSeconds, AVolumeThatKeepsWholeSecondsCopiesOnceAndNotAgain) {
    const std::wstring volume = WholeSecondFolder();
    if (volume.empty())
        GTEST_SKIP() << "needs a whole-second volume (scripts/windows.sh mounts one)";
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src"));
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f.jpg", "jpg"));  // 写真.jpg
    // A time with a fraction of a second, which the volume cannot keep.
    HANDLE h = CreateFileW(t.Path(L"src\\\u5199\u771f.jpg").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const ::FILETIME odd =
        platform::win::ToFileTime(platform::FileTimeFromUnix(1700000001, 123456700));
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &odd));
    CloseHandle(h);
    const std::wstring dst = volume + L"\\molk-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(dst.c_str(), nullptr));
    {
        platform::UniqueFd folder;
        ASSERT_EQ(platform::OpenFolderPath(platform::win::NativeFromWide(dst), folder), 0);
        EXPECT_EQ(platform::DestinationTimeStep(folder.get(), true), 10'000'000u);
    }
    EntryList list;
    AddEntry(list, N(t, L"src"), platform::win::NativeFromWide(dst));
    auto first = RunToEnd(list);
    EXPECT_EQ(first.copied, 1) << first.summary << first.error;
    auto second = RunToEnd(list);
    EXPECT_EQ(second.copied, 0) << "copied again: " << second.summary;
    EXPECT_TRUE(second.records.empty());
    WinTree::Remove(dst);
}

// A destination that ignores letter case holds "PHOTO.JPG" (another file's copy, or an older
// spelling): the source's "photo.jpg" is not written over it but fails, naming the collision.
TEST(WinCaseCollisions, ANameInAnotherCaseAtTheDestinationIsNotWrittenOver) {
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src") && t.MakeDir(L"dst"));
    ASSERT_TRUE(t.WriteFile(L"src\\photo.jpg", "new photo"));
    ASSERT_TRUE(t.WriteFile(L"src\\same.txt", "same"));
    ASSERT_TRUE(t.WriteFile(L"dst\\PHOTO.JPG", "another file"));
    EntryList list;
    AddEntry(list, N(t, L"src"), N(t, L"dst"));
    auto r = RunToEnd(list);
    const testing::Record* photo = r.Find("photo.jpg");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->word, "書き込み失敗");
    EXPECT_EQ(photo->reason, platform::kErrorNameCaseCollision);
    EXPECT_EQ(platform::AnsiToUtf8(platform::ErrorText(photo->reason)),
              "同じ名前のファイルがコピー先にあります");
    EXPECT_EQ(t.ReadFile(L"dst\\PHOTO.JPG"), "another file");
    EXPECT_EQ(t.ReadFile(L"dst\\same.txt"), "same");
    EXPECT_EQ(r.copied, 1);
}

// Two source names that differ only in case (a folder of a case-sensitive system, which
// scripts/windows.sh makes on the host and names in MOLK_CASE_PAIR_DIR): the first is copied, the
// second fails naming the collision, never a second copy over the first.
TEST(WinCaseCollisions, TheSecondOfTwoNamesThatDifferOnlyInCaseFails) {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"MOLK_CASE_PAIR_DIR", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "needs MOLK_CASE_PAIR_DIR (scripts/windows.sh)";
    WinTree t;
    ASSERT_TRUE(t.ok());
    EntryList list;
    AddEntry(list, platform::win::NativeFromWide(std::wstring(folder, n)), N(t, L"dst"));
    auto r = RunToEnd(list);
    ASSERT_EQ(r.records.size(), 2u) << r.summary;
    EXPECT_EQ(r.records[0].word, "新しいファイル");
    EXPECT_EQ(r.records[1].word, "書き込み失敗");
    EXPECT_EQ(r.records[1].reason, platform::kErrorNameCaseCollision);
    // The copy is the first file's.
    const std::string first = r.records[0].name == "a.txt" ? "lower" : "upper";
    EXPECT_EQ(t.ReadFile(L"dst\\a.txt"), first);
    EXPECT_EQ(r.copied, 1);
}

bool Hidden(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN) != 0;
}

void Hide(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_HIDDEN);
}

// A hidden source folder's copy is hidden too, as the source root's is when the destination
// stands for it; a visible one stays visible.
TEST(WinHiddenFolders, AHiddenFoldersCopyIsHidden) {
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src") && t.MakeDir(L"src\\\u79d8\u5bc6") &&
                t.MakeDir(L"src\\open"));  // 秘密
    ASSERT_TRUE(t.WriteFile(L"src\\\u79d8\u5bc6\\a.txt", "a"));
    ASSERT_TRUE(t.WriteFile(L"src\\open\\b.txt", "b"));
    Hide(t.Path(L"src\\\u79d8\u5bc6"));
    EntryList list;
    AddEntry(list, N(t, L"src"), N(t, L"dst"));
    auto r = RunToEnd(list);
    EXPECT_EQ(r.copied, 2) << r.summary << r.error;
    EXPECT_TRUE(Hidden(t.Path(L"dst\\\u79d8\u5bc6")));
    EXPECT_FALSE(Hidden(t.Path(L"dst\\open")));
    EXPECT_FALSE(Hidden(t.Path(L"dst")));

    Hide(t.Path(L"src\\open"));
    EntryList root;
    AddEntry(root, N(t, L"src\\open"), N(t, L"dst2"));
    auto r2 = RunToEnd(root);
    EXPECT_EQ(r2.copied, 1);
    EXPECT_TRUE(Hidden(t.Path(L"dst2"))) << "the destination stands for a hidden source root";
}

}  // namespace
}  // namespace molk
