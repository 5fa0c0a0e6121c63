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

namespace molk {
namespace {

std::wstring W(std::string_view utf8) {
    const std::u16string u = platform::AnsiToUtf16(platform::Utf8ToAnsi(utf8));
    return std::wstring(u.begin(), u.end());
}

// A file type of the user's own classes, seen through HKEY_CLASSES_ROOT while the object lives.
class UserType {
  public:
    UserType(const wchar_t* extension, const wchar_t* identifier) : ext_(extension), id_(identifier) {
        Set(ext_, nullptr, REG_SZ, id_);
    }
    ~UserType() {
        RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + ext_).c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + id_).c_str());
    }
    void Set(const std::wstring& key, const wchar_t* name, DWORD type, const std::wstring& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kClasses + key).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
    const std::wstring& id() const { return id_; }

  private:
    static inline const std::wstring kClasses = L"Software\\Classes\\";
    std::wstring ext_, id_;
};

std::string SystemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return platform::Utf16ToAnsi(std::u16string(buf, buf + n));
}

TEST(WinRegistryTest, ReadsTheSystemRegistry) {
    WinRegistry registry;
    const std::optional<std::string> txt = registry.DefaultValue(RegistryRoot::ClassesRoot, ".txt");
    ASSERT_TRUE(txt.has_value()) << "HKEY_CLASSES_ROOT\\.txt has no default value";
    EXPECT_FALSE(txt->empty());
    EXPECT_TRUE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", *txt));
    EXPECT_TRUE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", ".txt"));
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

class WinFileTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(WinFileTypes, NamesAndIcons) {
    const TypeCase& c = GetParam();
    // A type of the user's with a display name outside code page 932 and an icon location that
    // names the system folder by an environment variable, as Windows' own types do.
    UserType user(L".molkwintest", L"molkwintest.file");
    user.Set(user.id(), nullptr, REG_SZ, W("試験 ☃ 型"));
    user.Set(user.id() + L"\\DefaultIcon", nullptr, REG_EXPAND_SZ, L"%SystemRoot%\\system32\\shell32.dll,3");
    UserType percent(L".molkwinpct", L"molkwinpct.file");
    percent.Set(percent.id() + L"\\DefaultIcon", nullptr, REG_SZ, L"%1");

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
        EXPECT_NE(platform::AnsiToUtf8(type->name), "TXT ファイル") << c.what;
    }
    if (c.icon == kOwnIcon) {
        EXPECT_GE(type->icon, 3) << c.what;
    } else {
        EXPECT_EQ(type->icon, c.icon) << c.what;
    }
    EXPECT_FALSE(images.At(type->icon).isNull()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinFileTypes,
    testing::Values(
        TypeCase{"a type the system registry knows is named by it", "memo.txt", nullptr, kOwnIcon},
        TypeCase{"an unknown extension gets the fallback name and no icon", "data.qqzxq",
                 "QQZXQ ファイル", 0},
        TypeCase{"a user's type: its name survives outside code page 932, %SystemRoot% is expanded",
                 "a.molkwintest", "試験 ☃ 型", kOwnIcon},
        TypeCase{"an identifier without a default value: the fallback name", "b.MolkWinPct",
                 "MOLKWINPCT ファイル", 0},
        TypeCase{"the executable type comes from the standard types, whatever the case", "x.Exe",
                 nullptr, 1},
        TypeCase{"a folder record gets the folder type", ".*", "", 2}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::to_string(info.index); });

TEST(WinRegistryTest, SmallIconsFromFiles) {
    WinRegistry registry;
    EXPECT_NE(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 0), nullptr);
    EXPECT_NE(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 3), nullptr);
    EXPECT_EQ(registry.SmallIcon(SystemFolder() + "\\shell32.dll", 100000), nullptr);
    EXPECT_EQ(registry.SmallIcon("C:\\qqzxq\\none.dll", 0), nullptr);
    // Quotes are not removed from a location: such a file does not exist.
    EXPECT_EQ(registry.SmallIcon("\"" + SystemFolder() + "\\shell32.dll\"", 0), nullptr);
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
