// The system registry as the file-type registry: read from the registry of the Windows (or Wine)
// the tests run on, with a few keys of the user's classes made for the test and removed after it.
#include "list/win_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "list/filetype.h"
#include "list/imagelist.h"
#include "platform/text.h"
#include "platform/user_classes_lock.h"

namespace molk {
namespace {

std::wstring W(std::string_view utf8) {
    const std::u16string u = platform::AnsiToUtf16(platform::Utf8ToAnsi(utf8));
    return std::wstring(u.begin(), u.end());
}

// A file type written through HKEY_CLASSES_ROOT (Wine's shows the machine's classes only, so the
// user's would stay unseen there), removed again when the object goes.
class UserType {
  public:
    UserType(const wchar_t* extension, const wchar_t* identifier) : ext_(extension), id_(identifier) {
        Set(ext_, nullptr, REG_SZ, id_);
    }
    ~UserType() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, ext_.c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, id_.c_str());
    }
    void Set(const std::wstring& key, const wchar_t* name, DWORD type, const std::wstring& value) {
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &h, nullptr) != ERROR_SUCCESS) {
            written_ = false;
            return;
        }
        RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
    const std::wstring& id() const { return id_; }
    bool written() const { return written_; }

  private:
    std::wstring ext_, id_;
    bool written_ = true;
};

std::string SystemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return platform::Utf16ToAnsi(std::u16string(buf, buf + n));
}

TEST(WinRegistryTest, ReadsTheSystemRegistry) {
    WinRegistry registry;
    // ".ini" is in the registry of Windows and of a new Wine prefix (which has no ".txt").
    const std::optional<std::string> ini = registry.DefaultValue(RegistryRoot::ClassesRoot, ".ini");
    ASSERT_TRUE(ini.has_value()) << "HKEY_CLASSES_ROOT\\.ini has no default value";
    EXPECT_FALSE(ini->empty());
    EXPECT_TRUE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", *ini));
    EXPECT_TRUE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", ".ini"));
    EXPECT_TRUE(registry.DefaultValue(RegistryRoot::ClassesRoot, *ini).has_value());
    EXPECT_FALSE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", ".qqzxq-none"));
    EXPECT_FALSE(registry.DefaultValue(RegistryRoot::ClassesRoot, ".qqzxq-none").has_value());
    EXPECT_FALSE(registry.NamedValue(RegistryRoot::ClassesRoot, ".txt", "no such value").has_value());
    // A folder the registry has (Windows' own key) with no value of that name.
    EXPECT_FALSE(registry.NamedValue(RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows",
                                     "qqzxq").has_value());
}

struct TypeCase {
    const char* what;
    const char* fileName;
    const char* expectedName;  // UTF-8; null: the registry's name, not the fallback
    int icon;                  // the image position; kOwnIcon: one after the three stock icons
};
constexpr int kOwnIcon = -1;
constexpr int kAnyIcon = -2;  // whatever the system's type has

class WinFileTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(WinFileTypes, NamesAndIcons) {
    const TypeCase& c = GetParam();
    const molk::testing::UserClassesLock lock;  // the rows run side by side, each with these keys
    // A type of the user's with a display name outside code page 932 and an icon location that
    // names the system folder by an environment variable, as Windows' own types do.
    UserType user(L".molkwintest", L"molkwintest.file");
    user.Set(user.id(), nullptr, REG_SZ, W("試験 ☃ 型"));
    user.Set(user.id() + L"\\DefaultIcon", nullptr, REG_EXPAND_SZ, L"%SystemRoot%\\system32\\shell32.dll,3");
    UserType percent(L".molkwinpct", L"molkwinpct.file");
    percent.Set(percent.id() + L"\\DefaultIcon", nullptr, REG_SZ, L"%1");
    if (!user.written() || !percent.written())
        GTEST_SKIP() << "no right to write the machine's classes (HKEY_CLASSES_ROOT)";

    WinRegistry registry;
    QtImageList images;
    FileTypeManager types(registry);
    types.LoadStandardTypes(&images);
    ASSERT_EQ(images.Count(), 3) << "the shell's stock icons of a file, an application, a folder";

    const FileType* type = types.GetFileType(platform::Utf8ToAnsi(c.fileName));
    ASSERT_NE(type, nullptr);
    if (c.expectedName != nullptr) {
        EXPECT_EQ(platform::AnsiToUtf8(type->name), c.expectedName) << c.what;
    } else {
        EXPECT_FALSE(type->name.empty()) << c.what;
        EXPECT_EQ(type->name.find(platform::Utf8ToAnsi(" ファイル")), std::string::npos) << c.what;
    }
    if (c.icon == kOwnIcon) {
        EXPECT_GE(type->icon, 3) << c.what;
    } else if (c.icon != kAnyIcon) {
        EXPECT_EQ(type->icon, c.icon) << c.what;
    }
    EXPECT_FALSE(images.At(type->icon).isNull()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinFileTypes,
    ::testing::Values(
        TypeCase{"a type the system registry knows is named by it", "setup.ini", nullptr, kAnyIcon},
        TypeCase{"an unknown extension gets the fallback name and no icon", "data.qqzxq",
                 "QQZXQ ファイル", 0},
        TypeCase{"a user's type: its name survives outside code page 932, %SystemRoot% is expanded",
                 "a.molkwintest", "試験 ☃ 型", kOwnIcon},
        TypeCase{"an identifier without a default value: the fallback name", "b.MolkWinPct",
                 "MOLKWINPCT ファイル", 0},
        TypeCase{"the executable type comes from the standard types, whatever the case", "x.Exe",
                 nullptr, 1},
        TypeCase{"a folder record gets the folder type", ".*", "", 2}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::to_string(info.index); });

TEST(WinRegistryTest, SmallIconsFromFiles) {
    WinRegistry registry;
    EXPECT_NE(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 0), nullptr);
    EXPECT_NE(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 3), nullptr);
    EXPECT_EQ(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 100000), nullptr);
    EXPECT_EQ(registry.SmallIcon("C:\\qqzxq\\none.dll", 0), nullptr);
    // Quotes are not removed from a location: such a file does not exist.
    EXPECT_EQ(registry.SmallIcon("\"" + SystemFolder() + "\\shell32.dll\"", 0), nullptr);
}

// molk.exe carries the icons the registration names: the application's (0) and the job file's (1).
TEST(WinRegistryTest, MolkExeCarriesItsIcons) {
    std::string exe = MOLK_CLI_PATH;
    for (char& ch : exe)
        if (ch == '/') ch = '\\';
    exe = exe.substr(0, exe.find_last_of('\\') + 1) + "molk.exe";
    WinRegistry registry;
    for (int index : {0, 1, 2}) EXPECT_NE(registry.SmallIcon(exe, index), nullptr) << exe << "," << index;
    EXPECT_EQ(registry.SmallIcon(exe, 3), nullptr);
}

TEST(WinRegistryTest, StockIconLocations) {
    WinRegistry registry;
    for (const char* name : {"0", "2", "3"}) {
        const auto location = StockIconLocation(name);
        ASSERT_TRUE(location.has_value()) << name;
        const size_t comma = location->rfind(',');
        ASSERT_NE(comma, std::string::npos) << *location;
        EXPECT_NE(registry.SmallIcon(location->substr(0, comma), std::stoi(location->substr(comma + 1))),
                  nullptr)
            << *location;
    }
    EXPECT_FALSE(StockIconLocation("1").has_value());
}

}  // namespace
}  // namespace molk
