// The job file type in the registry of the Windows (or Wine) the tests run on: the user's classes,
// seen by the shell through HKEY_CLASSES_ROOT. Each test leaves the registry as it found it.
#include "platform/shellreg.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/text.h"
#include "platform/user_classes_lock.h"

namespace molk::platform {
namespace {

std::wstring Wide(std::string_view ansi) {
    const std::u16string u = AnsiToUtf16(ansi);
    return std::wstring(u.begin(), u.end());
}

std::optional<std::wstring> DefaultValue(HKEY root, const std::wstring& key) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

// The names of the user's classes: what a registration may add to and must take away from.
std::set<std::wstring> UserClassNames() {
    std::set<std::wstring> names;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ, &h) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = 256;
        if (RegEnumKeyExW(h, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(name);
    }
    RegCloseKey(h);
    return names;
}

// Wine's HKEY_CLASSES_ROOT shows the machine's classes only, not the user's over them.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const std::string kApp = Utf8ToAnsi("C:\\Program Files\\MOLK テスト\\molk.exe");

class ShellRegWin : public ::testing::Test {
  protected:
    void SetUp() override {
        before_ = UserClassNames();
        for (const std::string& k : JobFileTypeRegistryKeys())
            ASSERT_EQ(before_.count(Wide(k)), 0u) << "a job file type is registered already";
    }
    void TearDown() override { UnregisterJobFileType(); }
    molk::testing::UserClassesLock lock_;
    std::set<std::wstring> before_;
};

TEST_F(ShellRegWin, RegisteringWritesTheEightValuesWhereTheShellSeesThem) {
    const std::optional<std::wstring> txtBefore = DefaultValue(HKEY_CLASSES_ROOT, L".txt");
    ASSERT_TRUE(RegisterJobFileType(kApp));
    for (const RegistryValue& v : JobFileTypeRegistryValues(kApp)) {
        const std::wstring key = Wide(v.key);
        EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, L"Software\\Classes\\" + key), Wide(v.value)) << v.key;
        if (!UnderWine()) {
            EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, key), Wide(v.value)) << v.key;
        }
    }
    // The commands the shell runs: the whole path quoted, the switch, the quoted file.
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, L"Software\\Classes\\molk.cmd\\shell\\open\\command"),
              L"\"" + Wide(kApp) + L"\" /run \"%1\"");
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, L"Software\\Classes\\molk.cmd\\shell\\edit\\command"),
              L"\"" + Wide(kApp) + L"\" \"%1\"");
    EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, L".txt"), txtBefore) << "another type changed";
}

TEST_F(ShellRegWin, RegisteringTwiceThenUnregisteringLeavesTheRegistryAsItWas) {
    ASSERT_TRUE(RegisterJobFileType(kApp));
    ASSERT_TRUE(RegisterJobFileType(kApp));
    std::set<std::wstring> added = UserClassNames();
    for (const std::wstring& n : before_) added.erase(n);
    EXPECT_EQ(added, (std::set<std::wstring>{L".mlk", L".molk", L"molk.cmd"}));

    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_EQ(UserClassNames(), before_);
    for (const std::string& k : JobFileTypeRegistryKeys())
        EXPECT_FALSE(DefaultValue(HKEY_CURRENT_USER, L"Software\\Classes\\" + Wide(k)).has_value()) << k;
    // With nothing registered, unregistering again is no error and changes nothing.
    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_EQ(UserClassNames(), before_);
}

TEST_F(ShellRegWin, UnregisteringRemovesWhatOthersAddedBelowTheKeys) {
    ASSERT_TRUE(RegisterJobFileType(kApp));
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\molk.cmd\\shell\\print\\command",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_EQ(UserClassNames(), before_);
}

bool SetUserValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return status == ERROR_SUCCESS;
}

bool HasUserValue(const std::wstring& key, const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), name,
                        RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Another program owns ".molk" (its default) and has offered itself for it: registering leaves
// both alone and offers MOLK beside it; unregistering takes away only MOLK's part.
TEST_F(ShellRegWin, AnotherProgramsValuesOfAnExtensionStay) {
    ASSERT_TRUE(SetUserValue(L".molk", nullptr, L"Other.Program"));
    ASSERT_TRUE(SetUserValue(L".molk\\OpenWithProgids", L"Other.Program", L""));
    ASSERT_TRUE(RegisterJobFileType(kApp));
    const std::wstring classes = L"Software\\Classes\\";
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L".molk"), L"Other.Program");
    EXPECT_TRUE(HasUserValue(L".molk\\OpenWithProgids", L"Other.Program"));
    EXPECT_TRUE(HasUserValue(L".molk\\OpenWithProgids", L"molk.cmd"));
    // The extension nobody else owns is MOLK's.
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L".mlk"), L"molk.cmd");

    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L".molk"), L"Other.Program");
    EXPECT_TRUE(HasUserValue(L".molk\\OpenWithProgids", L"Other.Program"));
    EXPECT_FALSE(HasUserValue(L".molk\\OpenWithProgids", L"molk.cmd"));
    EXPECT_FALSE(UserClassNames().count(L".mlk"));
    EXPECT_FALSE(UserClassNames().count(L"molk.cmd"));
    RegDeleteTreeW(HKEY_CURRENT_USER, (classes + L".molk").c_str());
    EXPECT_EQ(UserClassNames(), before_);
}

// A default another program wrote after MOLK's registration is its own now: unregistering
// leaves it.
TEST_F(ShellRegWin, ADefaultTakenOverLaterStays) {
    ASSERT_TRUE(RegisterJobFileType(kApp));
    ASSERT_TRUE(SetUserValue(L".mlk", nullptr, L"Later.Program"));
    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, L"Software\\Classes\\.mlk"), L"Later.Program");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.mlk");
    EXPECT_EQ(UserClassNames(), before_);
}

}  // namespace
}  // namespace molk::platform
