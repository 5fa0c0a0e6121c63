// Windows only: the automatic destination proposes a folder that can exist: D:\backup only when
// D: is a drive one can write to, else below the user's own folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win_tree.h"
#include "window/settings.h"

namespace molk::window {
namespace {

using molk::testing::AnsiOfWide;

std::string ProfileBackup() {
    wchar_t profile[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    return n > 0 && n < MAX_PATH ? AnsiOfWide(std::wstring(profile, n)) + "\\backup" : "";
}

// (A fixed D: is not made here: Wine sees a new drive only after its mount manager restarts.)
TEST(DefaultDestinationWin, WithoutADriveDItIsBelowTheUsersFolder) {
    const UINT before = GetDriveTypeW(L"D:\\");
    if (before != DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "this machine has a D: already";
    ASSERT_FALSE(ProfileBackup().empty());
    EXPECT_EQ(DefaultDstPath(), ProfileBackup()) << "no D: at all";
}

}  // namespace
}  // namespace molk::window
