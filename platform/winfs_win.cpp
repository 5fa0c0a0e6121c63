/*
 * Converts text, error codes and paths between the Win32 and native forms, and keeps the
 * process-wide table through which open folders are passed around as int numbers. A path is
 * normally made full by FullWidePath, opened by OpenFolderEntry and from then on named by its
 * number; children are named by FolderPath plus JoinPath. One mutex guards the table, and the
 * functions that use it take that mutex themselves, so none may call another while holding it. The
 * table owns the handles until CloseFolderEntry removes the entry.
 */
#include "platform/winfs_win.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/utf8.h"

namespace molk::platform::win {
namespace {

struct FolderEntry {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

struct FolderTable {
    std::mutex lock;
    std::unordered_map<int, FolderEntry> entries;
    int next = 3;  // numbers look like descriptors: 0 is a valid one, -1 is none
};

// Built on first use, which C++ makes thread-safe, so callers during static initialisation also
// find a ready table.
FolderTable& Table() {
    static FolderTable table;
    return table;
}

// Takes over the handle. Numbers count upwards, so a closed one is not handed out again at once:
// after 3 is opened and closed, the next folder gets 4.
int Register(std::wstring path, HANDLE handle) {
    FolderTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (;;) {
        int id = t.next;
        // Wraps before the int can overflow. After a wrap, old entries may still hold low numbers,
        // hence the lookup and the loop.
        t.next = t.next == 0x7FFFFFFF ? 3 : t.next + 1;
        if (t.entries.find(id) == t.entries.end()) {
            t.entries.emplace(id, FolderEntry{std::move(path), handle});
            return id;
        }
    }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::wstring WideFromNative(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned b = p[i];
        // The lead byte gives the length; 0 marks a byte that cannot start a sequence (80 to C1,
        // F5 and up). E3 81 82 has length 3 and builds 0x3, 0xC1, then 0x3042.
        size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms (E0 80 80) and values past the Unicode range (F4 90 80 80 gives
        // 0x110000). Surrogate values pass on purpose: ED A0 80 must become the single unit D800
        // again.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Skips one byte, not the whole sequence, so a valid character after a broken lead
            // survives: E3 41 gives U+FFFD and "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200, so D83D DE00 is written.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string NativeFromWide(std::wstring_view w) {
    std::string out;
    out.reserve(w.size() * 3 / 2);
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t u = static_cast<char16_t>(w[i]);
        // Joins a high surrogate only with a low one right after it; a lone half goes on as its
        // own value, which WideFromNative accepts.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8CodePoint(out, u);
    }
    return out;
}

// Many to one, so the Win32 code cannot be recovered from the result. Unlisted errors become EIO,
// never 0.
int ErrnoFromWin32(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        default:
            return EIO;
    }
}

std::wstring FullWidePath(const std::wstring& path) {
    if (path.empty()) return {};
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. "C:\a" gives 5, then 4, so a second result of 5 or more means the
    // path changed in between.
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return {};
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return {};
    full.resize(got);
    // Below MAX_PATH the plain form works everywhere (and keeps the spelling short in messages).
    if (full.size() < 240) return full;
    // Shares go first, since they need their two leading backslashes replaced: \\server\share\x
    // becomes \\?\UNC\server\share\x.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring JoinPath(const std::wstring& folder, std::wstring_view name) {
    std::wstring out = folder;
    if (out.empty() || out.back() != L'\\') out.push_back(L'\\');
    out.append(name);
    // A short folder can cross the limit through the name: 235 characters, a separator and a name
    // of 10 make 246. A folder already prefixed stays as it is.
    if (out.size() >= 240 && out.rfind(L"\\\\?\\", 0) != 0) {
        if (out.size() > 2 && out[1] == L':') {
            out.insert(0, L"\\\\?\\");
        } else if (out.rfind(L"\\\\", 0) == 0) {
            out.replace(0, 2, L"\\\\?\\UNC\\");  // a share: \\server\share\...
        }
    }
    return out;
}

int OpenFolderEntry(const std::wstring& fullPath, bool followLinks, int& id) {
    // CreateFileW opens a directory only with the backup flag. The reparse flag opens the link
    // itself, so that its attributes can be tested below.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(fullPath.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrnoFromWin32(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        // Read before CloseHandle, which may overwrite the last error.
        int err = ErrnoFromWin32(GetLastError());
        CloseHandle(h);
        return err;
    }
    // Must come before the directory test, because a link to a folder carries the directory
    // attribute too.
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        return ELOOP;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return ENOTDIR;
    }
    // The root keeps its separator ("C:\"); every other folder is kept without one.
    std::wstring path = fullPath;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // The table owns h from here on; the error paths above close it themselves and leave id
    // untouched.
    id = Register(std::move(path), h);
    return 0;
}

int DuplicateFolderEntry(int id) {
    std::wstring path;
    HANDLE copy = INVALID_HANDLE_VALUE;
    {
        // This scope must end before Register, which locks the same non-recursive mutex.
        // Duplicating under the lock keeps CloseFolderEntry from closing the source handle
        // meanwhile.
        FolderTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(id);
        if (it == t.entries.end()) return -1;
        if (!::DuplicateHandle(GetCurrentProcess(), it->second.handle, GetCurrentProcess(), &copy, 0,
                               FALSE, DUPLICATE_SAME_ACCESS))
            return -1;
        path = it->second.path;
    }
    return Register(std::move(path), copy);
}

// An unknown number is ignored. The entry goes under the lock, the handle is closed after it, so a
// slow close does not hold up other threads.
void CloseFolderEntry(int id) {
    HANDLE h = INVALID_HANDLE_VALUE;
    {
        FolderTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(id);
        if (it == t.entries.end()) return;
        h = it->second.handle;
        t.entries.erase(it);
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

bool FolderPath(int id, std::wstring& path) {
    FolderTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(id);
    if (it == t.entries.end()) return false;
    path = it->second.path;
    return true;
}

// Lends the handle: the caller must not close it, and it is good only until CloseFolderEntry is
// called for this number.
HANDLE FolderHandle(int id) {
    FolderTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(id);
    return it == t.entries.end() ? INVALID_HANDLE_VALUE : it->second.handle;
}

}  // namespace molk::platform::win
