// Where molk.ini lives on Windows: beside molk.exe when that folder may be written (an unpacked
// package), else in the user's roaming application data.
#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "platform/winfs_win.h"
#include "window/settings.h"

namespace molk::window {

namespace {

std::wstring Wide(std::string_view ansi) {
    return platform::win::WideFromNative(platform::AnsiToNative(ansi));
}

std::string Ansi(std::wstring_view wide) {
    return platform::NativeToAnsi(platform::win::NativeFromWide(wide));
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder's attributes and rights do not say whether a file may be made in it (Program Files
// is not read-only, yet closed to users): make one, and let it go at once.
bool FolderTakesNewFiles(const std::wstring& folder) {
    for (unsigned n = GetCurrentProcessId(), i = 0; i < 8; ++i, n = n * 31 + 7) {
        const std::wstring probe = folder + L"\\molk-" + std::to_wstring(n) + L".tmp";
        const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

}  // namespace

// "d:\backup" only where there is a D: to write to: a fixed or removable drive. A CD drive, a
// share or no drive at all would give "自動" a destination that fails; the user's own folder
// exists on every machine.
std::string DefaultDstPath() {
    const UINT type = GetDriveTypeW(L"D:\\");
    if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) return "d:\\backup";
    PWSTR profile = nullptr;
    std::string home;
    if (SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &profile) == S_OK)
        home = Ansi(profile);
    CoTaskMemFree(profile);
    if (home.empty()) return "d:\\backup";
    if (home.back() != '\\') home += '\\';
    return home + "backup";
}

std::string SettingsFilePath(std::string_view appDir) {
    const DWORD forcedSize = GetEnvironmentVariableW(L"MOLK_INI", nullptr, 0);
    if (forcedSize > 1) {
        std::vector<wchar_t> forced(forcedSize);
        const DWORD n = GetEnvironmentVariableW(L"MOLK_INI", forced.data(), forcedSize);
        if (n > 0 && n < forcedSize) return Ansi(std::wstring_view(forced.data(), n));
    }

    std::string besideApp(appDir);
    if (!besideApp.empty() && besideApp.back() != platform::kPathSeparator)
        besideApp += platform::kPathSeparator;
    besideApp += kSettingsFileName;
    std::wstring folder = Wide(appDir);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (Exists(Wide(besideApp)) || FolderTakesNewFiles(folder)) return besideApp;

    PWSTR roaming = nullptr;
    std::string config;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming) == S_OK)
        config = Ansi(roaming);
    CoTaskMemFree(roaming);
    if (config.empty()) return besideApp;  // nowhere else to go: writing it may fail, silently
    return config + "\\MOLK\\" + kSettingsFileName;
}

}  // namespace molk::window
