// Windows only: the platform layer on a real Windows file system (under Wine in this build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/filetime.h"
#include "platform/fsops.h"
#include "platform/longpath.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "platform/win_tree.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

using testing::AnsiOfWide;
using testing::WinTree;

// Collects the native names of a folder. They are sorted because the order of a listing depends on
// the file system, and the tests compare whole vectors.
std::vector<std::string> ListNames(int folderFd) {
    // Declared before the listing that is given it, so it is destroyed after that listing.
    ListingBuffers buffers;
    DirListing listing(folderFd, buffers);
    DirItem item;
    std::vector<std::string> names;
    while (listing.Next(item)) names.emplace_back(item.name, item.length);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WinText, TheAnsiCodePageIs932) {
    // Every other Windows test means something only in a Japanese locale.
    EXPECT_EQ(GetACP(), 932u);
}

// The name is wide so that a row can hold any UTF-16 units, even a surrogate without its partner.
struct NameCase {
    const char* what;
    const wchar_t* name;
};

class WinNames : public ::testing::TestWithParam<NameCase> {};

// A name is listed, copied and named at the destination exactly as the system holds it,
// including characters code page 932 lacks and an unpaired surrogate.
TEST_P(WinNames, SurviveListingAndCopy) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"src"));
    ASSERT_TRUE(tree.MakeDir(L"dst"));
    const std::wstring name = GetParam().name;
    // The engine's text holds the name whatever the file system makes of it.
    const std::string asNative = win::NativeFromWide(name);
    // Runs the whole chain in memory, wide to native to engine text and back, before a file is
    // made. A name the file system refuses is therefore still checked this far, though the rest of
    // its test is skipped.
    EXPECT_EQ(win::WideFromNative(AnsiToNative(NativeToAnsi(asNative))), name);
    if (!tree.WriteFile(L"src\\" + name, "content"))
        GTEST_SKIP() << "this file system refuses the name (under Wine, names are kept as UTF-8 "
                        "on the host, which has no form for an unpaired surrogate)";

    UniqueFd src, dst;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"src")), src), 0);
    // The folder exists already, so this also requires ForceDirectories to accept an existing
    // folder and open it.
    ASSERT_EQ(ForceDirectories(win::NativeFromWide(tree.Path(L"dst")), dst), 0);
    const std::vector<std::string> listed = ListNames(src.get());
    // Exactly one entry: "." and ".." must not come out of the listing.
    ASSERT_EQ(listed.size(), 1u);
    const std::string native = listed[0];
    EXPECT_EQ(win::WideFromNative(native), name);
    // Through the engine's text and back: the same native name.
    EXPECT_EQ(AnsiToNative(NativeToAnsi(native)), native);

    // Uses the name as the listing gave it, not the one built from the parameter, so the output of
    // one call is proved good as the input of the next.
    CopyResult r = SafeCopyFile(src.get(), native.c_str(), dst.get(), native.c_str());
    ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
    EXPECT_EQ(tree.ReadFile(L"dst\\" + name), "content");
    // Equal listings show two things at once: the name arrived unchanged, and no temporary file
    // stayed beside it.
    EXPECT_EQ(ListNames(dst.get()), listed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WinNames,
    ::testing::Values(NameCase{"japanese", L"\u65e5\u672c\u8a9e.txt"},
                      NameCase{"hyou before a separator", L"\u8868"},
                      NameCase{"e acute", L"caf\u00e9.txt"},
                      NameCase{"astral kanji", L"\xD842\xDFB7\u91ce\u5bb6.txt"},
                      NameCase{"emoji", L"a\xD83D\xDE00z"},
                      NameCase{"yen sign", L"\u00a5100"},
                      NameCase{"unpaired surrogate", L"x\xDC80y"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so "e
        // acute" becomes "e_acute". The names must also stay unique after the change.
        std::string n = info.param.what;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

// The short (8.3) spelling the system keeps beside a long name, for a path typed that way.
std::string ShortSpelling(const std::wstring& path) {
    wchar_t out[MAX_PATH];
    // On success the result is the length without the closing NUL; with too small a buffer it is
    // the size needed, which is at least MAX_PATH here. The range check thus tells a filled buffer
    // from both failures, and the caller gets an empty string for those.
    const DWORD n = GetShortPathNameW(path.c_str(), out, MAX_PATH);
    return n > 0 && n < MAX_PATH ? AnsiOfWide(std::wstring(out, n)) : std::string();
}

TEST(WinLongNames, AShortSpellingHasTheLongFormPeopleRead) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    // This name and the file put in it are too long for the 8.3 form, so their short spelling has
    // to differ.
    ASSERT_TRUE(tree.MakeDir(L"longfoldername_test"));
    ASSERT_TRUE(tree.MakeDir(L"\u5199\u771f\u96c6"));  // 写真集
    ASSERT_TRUE(tree.WriteFile(L"longfoldername_test\\A Long File Name.text", "x"));
    ASSERT_TRUE(tree.MakeDir(L"\u5199\u771f\u96c6\\2026\u5e74"));  // 2026年
    for (const std::wstring& relative :
         {std::wstring(L"longfoldername_test\\A Long File Name.text"),
          std::wstring(L"\u5199\u771f\u96c6\\2026\u5e74")}) {
        // The last backslash of this text is later searched for by byte to cut off the final name.
        // That works only if the final name has no character whose second byte is 0x5C, such as 表
        // (95 5C); keep to this when adding paths.
        const std::string longPath = AnsiOfWide(tree.Path(relative));
        const std::string shortPath = ShortSpelling(tree.Path(relative));
        ASSERT_FALSE(shortPath.empty());
        ASSERT_NE(shortPath, longPath) << "the system keeps no short name here";
        EXPECT_EQ(LongPathName(shortPath), longPath);
        EXPECT_EQ(LongPathName(longPath), longPath);
        // The stored name of the short spelling is the long name.
        EXPECT_EQ(AnsiOfWide(tree.Path(relative)).substr(longPath.rfind('\\') + 1),
                  FirstMatchingName(shortPath));
    }
    // A folder's trailing separator is kept.
    const std::wstring folder = tree.Path(L"\u5199\u771f\u96c6\\2026\u5e74");
    EXPECT_EQ(LongPathName(ShortSpelling(folder) + "\\"), AnsiOfWide(folder) + "\\");
    // A path with nothing behind it yields no value instead of the text passed in, also when it
    // goes through ".." after a missing folder.
    EXPECT_FALSE(LongPathName(AnsiOfWide(tree.Path(L"missing.txt"))).has_value());
    EXPECT_FALSE(LongPathName(AnsiOfWide(tree.Path(L"missing\\..\\missing.txt"))).has_value());
}

TEST(WinCopy, AReadOnlyDestinationIsNotReplaced) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"src"));
    ASSERT_TRUE(tree.MakeDir(L"dst"));
    ASSERT_TRUE(tree.WriteFile(L"src\\f.txt", "new"));
    ASSERT_TRUE(tree.WriteFile(L"dst\\f.txt", "old"));
    // Set only after the file has its content, since a read-only file could not be written. The
    // tree's clean-up clears the attribute again.
    ASSERT_TRUE(SetFileAttributesW(tree.Path(L"dst\\f.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    UniqueFd src, dst;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"src")), src), 0);
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"dst")), dst), 0);
    ExistingFile existing;
    ASSERT_TRUE(LookUpFile(dst.get(), "f.txt", existing));
    EXPECT_FALSE(existing.seen.OwnerMayWrite());
    // Passes along what the lookup saw of the destination. The copy must then fail and leave both
    // the old content and the folder's listing as they were.
    CopyResult r = SafeCopyFile(src.get(), "f.txt", dst.get(), "f.txt", &existing.seen);
    EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
    EXPECT_EQ(tree.ReadFile(L"dst\\f.txt"), "old");
    // No temporary file is left behind.
    EXPECT_EQ(ListNames(dst.get()), std::vector<std::string>{"f.txt"});
}

TEST(WinCopy, TheCopyKeepsTheLastWriteTimeAndReplacesAWritableFile) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"src"));
    ASSERT_TRUE(tree.MakeDir(L"dst"));
    ASSERT_TRUE(tree.WriteFile(L"src\\f.txt", "new"));
    ASSERT_TRUE(tree.WriteFile(L"dst\\f.txt", "old"));
    UniqueFd src, dst;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"src")), src), 0);
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"dst")), dst), 0);
    // Taken before the copy, so the later comparison is against the source's time as it was when
    // the copy began.
    FileData before;
    ASSERT_EQ(StatItem(src.get(), "f.txt", true, before), StatKind::kFile);
    EXPECT_TRUE(before.hasCreationTime);
    CopyResult r = SafeCopyFile(src.get(), "f.txt", dst.get(), "f.txt");
    ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
    EXPECT_EQ(tree.ReadFile(L"dst\\f.txt"), "new");
    FileData after;
    ASSERT_EQ(StatItem(dst.get(), "f.txt", true, after), StatKind::kFile);
    EXPECT_EQ(after.lastWriteTime, before.lastWriteTime);
    // "old" and "new" are both three bytes, so the size alone would not show a replacement; the
    // content check above does that.
    EXPECT_EQ(after.size, 3u);
}

TEST(WinLinks, AFolderLinkInASourceIsListedAsALinkAndNeverEntered) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.MakeDir(L"target"));
    ASSERT_TRUE(tree.WriteFile(L"target\\inside.txt", "x"));
    ASSERT_TRUE(tree.MakeDir(L"src"));
    // The unprivileged flag lets an ordinary account make the link where developer mode is on.
    // Elsewhere the call may fail, and the test is skipped.
    if (!CreateSymbolicLinkW(tree.Path(L"src\\link").c_str(), tree.Path(L"target").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system refuses to make a folder link (error " << GetLastError() << ")";
    if (GetFileAttributesW(tree.Path(L"src\\link").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the folder link was not made although the call said so (Wine's "
                        "CreateSymbolicLinkW does nothing)";
    UniqueFd src;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.Path(L"src")), src), 0);
    ListingBuffers buffers;
    DirListing listing(src.get(), buffers);
    DirItem item;
    ASSERT_TRUE(listing.Next(item)) << "listing error " << listing.error();
    EXPECT_EQ(std::string(item.name, item.length), "link");
    EXPECT_EQ(item.kind, ItemKind::kLink);
    FileData data;
    // With false as the third argument the link itself is described, so it is neither a file nor a
    // folder, even though its target is a folder.
    EXPECT_EQ(StatItem(src.get(), "link", false, data), StatKind::kOther);
    UniqueFd entered;
    // Both ways into a folder have to refuse the link, otherwise a walk could leave the source
    // tree or go round in a loop.
    EXPECT_NE(OpenFolder(src.get(), "link", entered), 0);
    EXPECT_NE(EnterFolder(src.get(), "link", entered), 0);
}

TEST(WinVolumes, DriveRootsAreTheFixedAndNetworkDrives) {
    const std::vector<std::string> roots = DriveRootMounts(ReadMountTable());
    ASSERT_FALSE(roots.empty());
    EXPECT_NE(std::find(roots.begin(), roots.end(), "C:\\"), roots.end());
    for (const std::string& r : roots) {
        // A root is a letter, a colon and a backslash. The size is asserted first because
        // substr(1) throws on an empty string.
        ASSERT_EQ(r.size(), 3u) << r;
        EXPECT_EQ(r.substr(1), ":\\");
    }
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    std::uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(QueryVolumeSpace("C:\\", freeBytes, totalBytes));
    EXPECT_GT(totalBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
}

TEST(WinTime, DateAndTimeTextsAreTheUsersShortForms) {
    SystemTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 20;
    // 0 stands for Sunday, which 20 December 2026 is.
    t.dayOfWeek = 0;
    t.hour = 9;
    t.minute = 5;
    // The Japanese locale's short forms.
    EXPECT_EQ(ShortDateText(t), "2026/12/20");
    // The hour has no leading zero but the minute does, so 9 and 5 give "9:05".
    EXPECT_EQ(ShortTimeText(t), "9:05");
    // 30 February does not exist: the text must be empty, not a date rolled over into March.
    t.month = 2;
    t.day = 30;
    EXPECT_EQ(ShortDateText(t), "");
}

TEST(WinTime, LocalTimeRoundTripsThroughTheZoneOfTheDate) {
    // One moment is in November 2023 and one in July 2024, so in a zone with summer time the two
    // need different offsets. Using today's offset for both would shift one of them by an hour.
    // FILETIME is the platform layer's own integer type here; the Windows structure is written
    // ::FILETIME.
    for (FILETIME t : {FileTimeFromUnix(1700000000, 0), FileTimeFromUnix(1719835200, 0)}) {
        SystemTime local;
        ASSERT_TRUE(FileTimeToLocalTime(t, local));
        FILETIME back = 0;
        ASSERT_TRUE(LocalTimeToFileTime(local, back));
        EXPECT_EQ(back, t);
    }
}

// The accepted form is ".molk-", exactly six letters, then ".tmp", with the case of both fixed
// parts significant. The rejected rows each break it in some way: a digit among the six, one
// letter or seven, a capitalised prefix or ending, no leading dot.
TEST(WinTemporaries, OnlyTheGeneratedFormIsTheCopysOwn) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".molk-AbCdEf.tmp", true},         {".molk-zzzzzz.tmp", true},
        {".molk-meeting notes.tmp", false}, {".molk-x.tmp", false},
        {".molk-AbCdE1.tmp", false},        {".molk-AbCdEfG.tmp", false},
        {".MOLK-AbCdEf.tmp", false},        {".molk-AbCdEf.TMP", false},
        {"molk-AbCdEf.tmp", false},         {".molk-abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCopyTemporaryName(c.name), c.temporary) << c.name;
}

// A null pointer leaves that time as it is. The function returns void because the ASSERT macros
// need it, and a failed one ends only this helper, not the test that called it.
void SetTimes(const std::wstring& path, const ::FILETIME* created, const ::FILETIME* written) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, created, nullptr, written));
    CloseHandle(h);
}

// The clean-up takes stale files of the generated form only, aged by when they were last made or
// changed: a copy whose file carries its source's old time already is no stale file, nor is a
// user's file. (Wine keeps no creation time of its own; the change time it keeps is enough. It
// cannot be set back either, so a stale file of a minute ago is not made here.)
TEST(WinTemporaries, TheCleanUpLeavesUsersFilesAndCopiesBeingMade) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    // One billion seconds after 1970 is September 2001, far past any age limit a clean-up would
    // use.
    const ::FILETIME old = win::ToFileTime(FileTimeFromUnix(1000000000, 0));
    ::FILETIME nowFt;
    GetSystemTimeAsFileTime(&nowFt);
    // File times count steps of 100 nanoseconds, 10,000,000 to the second, so 3600 seconds are
    // 36,000,000,000 steps: one hour ahead.
    const ::FILETIME future = win::ToFileTime(win::FromFileTime(nowFt) + 3600ULL * 10'000'000);
    // Three files, each to be kept for its own reason: this one is old but lacks the generated
    // form, the second has the form but was made just now, and the third has a creation time in
    // the future. The last guards against an age that wraps round to a huge number when now minus
    // created is below zero.
    ASSERT_TRUE(tree.WriteFile(L".molk-meeting notes.tmp", "user"));
    SetTimes(tree.Path(L".molk-meeting notes.tmp"), &old, &old);
    ASSERT_TRUE(tree.WriteFile(L".molk-ghijkl.tmp", "being written: made now, the source's time"));
    SetTimes(tree.Path(L".molk-ghijkl.tmp"), nullptr, &old);
    ASSERT_TRUE(tree.WriteFile(L".molk-mnopqr.tmp", "made ahead of the clock"));
    SetTimes(tree.Path(L".molk-mnopqr.tmp"), &future, &old);
    UniqueFd folder;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.root()), folder), 0);
    EXPECT_EQ(RemoveStaleTemporaries(folder.get()), 0);
    EXPECT_EQ(tree.ReadFile(L".molk-meeting notes.tmp"), "user");
    EXPECT_NE(tree.ReadFile(L".molk-ghijkl.tmp"), "<missing>");
    EXPECT_NE(tree.ReadFile(L".molk-mnopqr.tmp"), "<missing>");
    // The user's file is listed like any other.
    const std::vector<std::string> names = ListNames(folder.get());
    EXPECT_NE(std::find(names.begin(), names.end(), ".molk-meeting notes.tmp"), names.end());
}

// A vanished item says so in errno (ENOENT: skipped by the walk), whatever errno held before, so
// that it is never taken for an unreadable one (an error of the run).
TEST(WinStat, AVanishedItemSetsErrno) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    UniqueFd folder;
    ASSERT_EQ(OpenFolderPath(win::NativeFromWide(tree.root()), folder), 0);
    FileData data;
    // The second name fails at its folder, not at the file. Windows has separate error codes for
    // the two, and both must end up as ENOENT.
    for (const char* name : {"gone.txt", "gone\\deeper.txt"}) {
        // Set again on each pass: the first leaves ENOENT behind, which would hide a second call
        // that never touched errno.
        errno = EACCES;
        EXPECT_EQ(StatItem(folder.get(), name, true, data), StatKind::kGone) << name;
        EXPECT_EQ(errno, ENOENT) << name;
    }
}

}  // namespace
}  // namespace molk::platform
