/*
 * Does the state folder work through the Win32 API, holding paths as native text and widening them
 * just before each system call. MakeStateFolder builds on StateFolder, and failures are reduced to
 * a few errno values, so callers handle the same kind of result as with POSIX calls.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/state_folder.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

// Paths and names are the platform's native text: the one lossless conversion of winfs_win.h.
std::wstring Wide(const std::string& native) {
    return win::WideFromNative(native);
}
std::string Utf8(const std::wstring& wide) {
    return win::NativeFromWide(wide);
}

}  // namespace

std::string StateFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0') return {};
    return Utf8(std::wstring(local) + L"\\MOLK");
}

int MakeStateFolder(std::string& nativePath) {
    nativePath = StateFolder();
    if (nativePath.empty()) return ENOENT;
    const std::wstring w = Wide(nativePath);
    // ERROR_ALREADY_EXISTS also comes back when a plain file has the name, so the attributes
    // decide whether a folder is really there.
    if (CreateDirectoryW(w.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD a = GetFileAttributesW(w.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    }
    nativePath.clear();
    return ENOENT;
}

int AppendWholeLine(const std::string& nativePath, std::string_view line, std::uint64_t& size) {
    // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
    HANDLE h = CreateFileW(Wide(nativePath).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure to open becomes EACCES, whatever GetLastError holds, and size is left untouched.
    if (h == INVALID_HANDLE_VALUE) return EACCES;
    DWORD written = 0;
    const bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                    written == line.size();
    // Asked after the write and on the same handle, so the size includes this line and whatever
    // other processes have appended by then; 0 means it could not be read.
    LARGE_INTEGER s{};
    size = GetFileSizeEx(h, &s) ? static_cast<std::uint64_t>(s.QuadPart) : 0;
    CloseHandle(h);
    return ok ? 0 : EIO;
}

void MarkHidden(const std::string& nativePath) {
    const std::wstring w = Wide(nativePath);
    const DWORD a = GetFileAttributesW(w.c_str());
    // The hidden bit is added to the attributes just read, because SetFileAttributesW replaces the
    // whole set.
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_HIDDEN))
        SetFileAttributesW(w.c_str(), a | FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace molk::platform
