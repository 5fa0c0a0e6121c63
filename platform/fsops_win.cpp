#include "platform/fsops.h"

#include <cerrno>

#include "platform/winfs_win.h"

namespace molk::platform {

FsSeams& TestSeams() {
    static FsSeams seams;
    return seams;
}

// On Windows the parts made here get the folder's inherited access rules, not permission bits.
int ForceDirectories(const std::string& nativePath, UniqueFd& out, bool create, bool* madeLast) {
    if (madeLast != nullptr) *madeLast = false;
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
    bool made = false;
    for (std::size_t pos = start; pos <= full.size(); ++pos) {
        if (pos != full.size() && full[pos] != L'\\') continue;
        std::wstring part = full.substr(0, pos);
        if (part.size() <= start || part.back() == L'\\') continue;
        made = false;
        DWORD a = GetFileAttributesW(part.c_str());
        if (a != INVALID_FILE_ATTRIBUTES) continue;
        if (!create) return ENOENT;
        if (CreateDirectoryW(part.c_str(), nullptr)) {
            made = true;
            continue;
        }
        DWORD e = GetLastError();
        if (e != ERROR_ALREADY_EXISTS) return win::ErrnoFromWin32(e);
    }
    if (madeLast != nullptr) *madeLast = made;
    int id = -1;
    int err = win::OpenFolderEntry(full, true, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

// The mode has no meaning on Windows: a new folder takes the access rules its parent hands down.
int FolderWriteAccess(int folderFd) {
    return win::FolderHandle(folderFd) == INVALID_HANDLE_VALUE ? EBADF : 0;
}

int MakeFolder(int parentFd, const char* name, unsigned /*mode*/, UniqueFd& out) {
    std::wstring parent;
    if (!win::FolderPath(parentFd, parent)) return EBADF;
    const std::wstring path = win::JoinPath(parent, win::WideFromNative(name));
    if (!CreateDirectoryW(path.c_str(), nullptr)) return win::ErrnoFromWin32(GetLastError());
    int id = -1;
    int err = win::OpenFolderEntry(path, false, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

int EnterFolder(int parentFd, const char* name, UniqueFd& out) {
    const int err = OpenFolder(parentFd, name, out);
    return err == ELOOP ? ENOTDIR : err;  // a junction or link below the destination root
}

bool FolderMode(int folderFd, const char* name, unsigned& mode) {
    std::wstring path;
    if (!win::FolderPath(folderFd, path)) return false;
    if (name != nullptr) path = win::JoinPath(path, win::WideFromNative(name));
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    mode = 0755;
    return true;
}

int SetFolderMode(int folderFd, unsigned) {
    return win::FolderHandle(folderFd) == INVALID_HANDLE_VALUE ? EBADF : 0;
}

bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes) {
    if (nativePath.empty()) return false;
    std::wstring full = win::FullWidePath(win::WideFromNative(nativePath));
    if (full.empty()) return false;
    if (full.back() != L'\\') full.push_back(L'\\');
    ULARGE_INTEGER avail, total, freeAll;
    if (!GetDiskFreeSpaceExW(full.c_str(), &avail, &total, &freeAll)) return false;
    freeBytes = avail.QuadPart > kSaturated ? kSaturated : avail.QuadPart;
    totalBytes = total.QuadPart > kSaturated ? kSaturated : total.QuadPart;
    return true;
}

std::uint64_t VolumeAllocationUnit(const std::string& nativePath) {
    if (nativePath.empty()) return 1;
    std::wstring full = win::FullWidePath(win::WideFromNative(nativePath));
    if (full.empty()) return 1;
    if (full.back() != L'\\') full.push_back(L'\\');
    wchar_t volume[MAX_PATH + 1];
    if (!GetVolumePathNameW(full.c_str(), volume, MAX_PATH + 1)) return 1;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 1;
    const std::uint64_t unit = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    return unit != 0 ? unit : 1;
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

bool PathFileSystemDevice(const std::string& nativePath, std::uint64_t& device) {
    if (nativePath.empty()) return false;
    const std::wstring wide = win::WideFromNative(nativePath);
    const std::wstring full = win::FullWidePath(wide);
    // Backup semantics so that a folder opens too; a link is followed to what it names.
    HANDLE h = CreateFileW((full.empty() ? wide : full).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    device = info.dwVolumeSerialNumber;  // the number FileSystemDevice gives for the same volume
    return true;
}

UniqueFd DuplicateHandle(int fd) {
    return UniqueFd(win::DuplicateFolderEntry(fd));
}

// Flushing a whole volume needs administrator rights on Windows; the system writes its cache
// back by itself, so there is nothing an ordinary user's run can do here.
int SyncFileSystem(int fd) {
    if (TestSeams().syncfs != nullptr) return TestSeams().syncfs(fd) == 0 ? 0 : errno;
    return win::FolderHandle(fd) == INVALID_HANDLE_VALUE ? EBADF : 0;
}

}  // namespace molk::platform
