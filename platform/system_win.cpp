/*
 * Carries out the small system services through the wide-character Windows calls. Engine paths go
 * in through Wide and results come back through Ansi, while the functions for native paths convert
 * with win::WideFromNative instead. Failure shows only in the return value: empty text, false, no
 * value, -1 or an errno number. The functions keep no state of their own between calls, but the
 * current directory belongs to the whole process.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/copy_reason.h"
#include "platform/text.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

// wchar_t is 16 bits here, so the units are copied one for one and surrogates, paired or lone,
// pass unchanged.
std::wstring Wide(std::string_view ansi) {
    std::u16string w = AnsiToUtf16(ansi);
    return std::wstring(w.begin(), w.end());
}

std::string Ansi(std::wstring_view w) {
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

}  // namespace

std::string CurrentDirectory() {
    // Without a buffer the call returns the size including the final null, with one the length
    // without it: for "C:\" 4, then 3. A second result not below the first means the directory
    // grew longer in between and the buffer was not filled.
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return {};
    std::wstring buf(need, L'\0');
    DWORD got = GetCurrentDirectoryW(need, buf.data());
    if (got == 0 || got >= need) return {};
    buf.resize(got);
    return Ansi(buf);
}

int ChangeCurrentDirectory(std::string_view folder) {
    return SetCurrentDirectoryW(Wide(folder).c_str()) ? 0 : win::ErrnoFromWin32(GetLastError());
}

std::string HomeFolder() {
    wchar_t buf[32768];
    DWORD got = GetEnvironmentVariableW(L"USERPROFILE", buf, 32768);
    // A result of 32768 or more would be the size needed, not a length, so buf must not be read
    // then.
    if (got == 0 || got >= 32768) return {};
    return Ansi(std::wstring_view(buf, got));
}

// The C library's text for an errno value (the Windows calls' own errors are mapped to errno
// values before they get here).
std::string ErrorText(int error) {
    if (const char* own = CopyReasonUtf8(error)) return Utf8ToAnsi(own);
    const char* text = std::strerror(error);
    return NativeToAnsi(text != nullptr ? text : "");
}

std::string ErrorCodeText(const std::error_code& error) {
    // Only a system-category value is a Win32 code; FormatMessageW would give an unrelated text
    // for an errno value.
    if (error.category() != std::system_category()) return error.message();
    wchar_t* text = nullptr;
    // The call allocates the buffer and stores its address in text, hence the cast. On failure n
    // is 0 and text stays null, which LocalFree accepts.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring line;
    for (DWORD i = 0; i < n; ++i) {
        const bool lineBreak = text[i] == L'\r' || text[i] == L'\n';
        if (!lineBreak) {
            line.push_back(text[i]);
        } else if (!line.empty() && line.back() != L' ') {
            // The CR of a CR LF adds the space and the LF then finds it there, so "a\r\nb" becomes
            // "a b".
            line.push_back(L' ');
        }
    }
    LocalFree(text);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    if (line.empty()) return "error " + std::to_string(error.value());
    return win::NativeFromWide(line);
}

int OpenNativeFd(const std::string& nativePath, int flags, int mode) {
    return _wopen(win::WideFromNative(nativePath).c_str(), flags | _O_BINARY, mode);
}

std::optional<std::string> ReadNativeFile(const char* nativePath) {
    HANDLE h = CreateFileW(win::WideFromNative(nativePath).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[8192];
    DWORD n = 0;
    bool ok = true;
    for (;;) {
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (n == 0) break;
        out.append(buf, n);
    }
    CloseHandle(h);
    // A read error drops what was already collected, so a caller never gets a partial file.
    if (!ok) return std::nullopt;
    return out;
}

bool PathExists(std::string_view path) {
    if (path.empty()) return false;
    const std::wstring w = Wide(path);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    // The attributes describe the link itself, so a link needs the open below, which follows it;
    // FILE_FLAG_BACKUP_SEMANTICS lets that open succeed on folders.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    // A link exists when what it leads to does.
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// The system's own matching: "*" and "?" as FindFirstFile reads them, without regard to case,
// short names included.
std::string FirstMatchingName(std::string_view path) {
    std::wstring w = Wide(path);
    while (w.size() > 1 && w.back() == L'\\') w.pop_back();
    // "C:\" has become "C:" by now and has no last component to look up.
    if (w.empty() || w.back() == L':') return {};
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string name;
    do {
        std::wstring_view n(data.cFileName);
        // A pattern such as "*" also yields these two; continue jumps to the FindNextFileW
        // condition, so the search moves on.
        if (n == L"." || n == L"..") continue;
        name = Ansi(n);
        break;
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return name;
}

// Handles are limited only by memory, far beyond what a run holds.
std::size_t OpenFileLimit() {
    return SIZE_MAX;
}

std::size_t OpenFileCount() {
    return 0;
}

}  // namespace molk::platform
