#pragma once
// Windows only: what the Windows forms of the platform files share.
//
// Native text on Windows is the UTF-16 of the wide-character calls, carried in the engine's native
// strings as UTF-8 in which an unpaired surrogate is written like any other code point, so every
// name the system hands over has exactly one native form and comes back unchanged.
//
// The engine passes open folders around as int handles. On Windows such a handle is the number of
// an entry in a table of open folders: the folder's full path (wide, "\\?\" form where needed) and
// an open handle to it, which keeps its identity (volume serial, file index) and keeps it from
// being removed while the walk is inside it. The table is thread-safe.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace molk::platform::win {

std::wstring WideFromNative(std::string_view native);
std::string NativeFromWide(std::wstring_view wide);

// The errno value that stands for a Win32 error, for the callers that report errno texts.
int ErrnoFromWin32(DWORD error);
inline bool IsDiskFullError(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The full form of a path (GetFullPathNameW), with the "\\?\" prefix ("\\?\UNC\" for a share)
// when it is long, so that the system takes paths of any length. Empty when the system refuses.
std::wstring FullWidePath(const std::wstring& path);
// Path + "\" + name, for a name inside an open folder's path.
std::wstring JoinPath(const std::wstring& folder, std::wstring_view name);

// Opens the folder at a full path into the table; followLinks false refuses a reparse point
// (ELOOP). Returns 0 or the errno, and the new number in id.
int OpenFolderEntry(const std::wstring& fullPath, bool followLinks, int& id);
// A second entry for the same folder; -1 when the system refuses.
int DuplicateFolderEntry(int id);
void CloseFolderEntry(int id);
// The path and handle of an open folder; false for a number that names none.
bool FolderPath(int id, std::wstring& path);
HANDLE FolderHandle(int id);

// FILETIME of the system as the engine's 64-bit value, and back.
inline std::uint64_t FromFileTime(const ::FILETIME& t) {
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}
inline ::FILETIME ToFileTime(std::uint64_t t) {
    ::FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(t);
    f.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return f;
}

}  // namespace molk::platform::win
