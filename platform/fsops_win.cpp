#include "platform/fsops.h"

#include <cerrno>

#include "platform/winfs_win.h"

namespace molk::platform {

int ForceDirectories(const std::string& nativePath, UniqueFd& out) {
    if (nativePath.empty()) return ENOENT;
    std::wstring full = win::FullWidePath(win::WideFromNative(nativePath));
    if (full.empty()) return ENOENT;
    // Create each missing part from the root down; the first part that is not a drive or share
    // root is the first that may be created.
    std::size_t start = 0;
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        start = full.find(L'\\', full.find(L'\\', 8) + 1);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        start = 7;  // \\?\C:\ .
    } else if (full.rfind(L"\\\\", 0) == 0) {
        start = full.find(L'\\', full.find(L'\\', 2) + 1);
    } else {
        start = 3;  // C:\ .
    }
    if (start == std::wstring::npos || start > full.size()) start = full.size();
    for (std::size_t pos = start; pos <= full.size(); ++pos) {
        if (pos != full.size() && full[pos] != L'\\') continue;
        std::wstring part = full.substr(0, pos);
        if (part.size() <= start || part.back() == L'\\') continue;
        if (CreateDirectoryW(part.c_str(), nullptr)) continue;
        DWORD e = GetLastError();
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return win::ErrnoFromWin32(e);
    }
    int id = -1;
    int err = win::OpenFolderEntry(full, true, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

int MakeFolder(int parentFd, const char* name) {
    std::wstring parent;
    if (!win::FolderPath(parentFd, parent)) return EBADF;
    if (CreateDirectoryW(win::JoinPath(parent, win::WideFromNative(name)).c_str(), nullptr)) return 0;
    return win::ErrnoFromWin32(GetLastError());
}

int EnterFolder(int parentFd, const char* name, UniqueFd& out) {
    std::wstring parent;
    if (!win::FolderPath(parentFd, parent)) return EBADF;
    int id = -1;
    int err = win::OpenFolderEntry(win::JoinPath(parent, win::WideFromNative(name)), true, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

bool LookUpFile(int folderFd, const char* name, ExistingFile& out) {
    std::wstring parent;
    if (!win::FolderPath(folderFd, parent)) return false;
    const std::wstring path = win::JoinPath(parent, win::WideFromNative(name));
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to counts; a dangling one is present with time 0.
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) {
            out = ExistingFile{};
            return true;
        }
        data.dwFileAttributes = info.dwFileAttributes;
        data.ftLastWriteTime = info.ftLastWriteTime;
    }
    out.lastWriteTime = win::FromFileTime(data.ftLastWriteTime);
    out.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes) {
    if (nativePath.empty()) return false;
    std::wstring full = win::FullWidePath(win::WideFromNative(nativePath));
    if (full.empty()) return false;
    if (full.back() != L'\\') full.push_back(L'\\');
    ULARGE_INTEGER avail, total, freeAll;
    if (!GetDiskFreeSpaceExW(full.c_str(), &avail, &total, &freeAll)) return false;
    freeBytes = avail.QuadPart;
    totalBytes = total.QuadPart;
    return true;
}

bool KeepsTwoSecondTimes(int folderFd) {
    std::wstring path;
    if (!win::FolderPath(folderFd, path)) return false;
    if (path.back() != L'\\') path.push_back(L'\\');
    wchar_t volume[MAX_PATH + 1];
    if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) return false;
    wchar_t fsName[MAX_PATH + 1];
    if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH + 1))
        return false;
    const std::wstring_view fs(fsName);
    return fs == L"FAT" || fs == L"FAT32" || fs == L"exFAT" || fs == L"vfat";
}

std::uint64_t FileSystemDevice(int fd) {
    HANDLE h = win::FolderHandle(fd);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return 0;
    return info.dwVolumeSerialNumber;
}

UniqueFd DuplicateHandle(int fd) { return UniqueFd(win::DuplicateFolderEntry(fd)); }

// Flushing a whole volume needs administrator rights on Windows; the system writes its cache
// back by itself, so there is nothing an ordinary user's run can do here.
int SyncFileSystem(int fd) { return win::FolderHandle(fd) == INVALID_HANDLE_VALUE ? EBADF : 0; }

}  // namespace molk::platform
