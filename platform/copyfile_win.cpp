#include "platform/copyfile.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/dirlist.h"
#include "platform/filetime.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

constexpr DWORD kCopyBlockSize = 1 << 20;

CopyResult Failure(DWORD error) {
    if (error == 0xE0000001) return {CopyOutcome::kFailed, kErrorCopyInterrupted};
    if (error == 0xE0000002) return {CopyOutcome::kFailed, kErrorChangedWhileCopied};
    return {win::IsDiskFullError(error) ? CopyOutcome::kDiskFull : CopyOutcome::kFailed,
            win::ErrnoFromWin32(error)};
}

std::uint64_t NextRandom() {
    thread_local std::mt19937_64 gen{std::random_device{}() ^
                                     (static_cast<std::uint64_t>(GetCurrentThreadId()) << 32) ^
                                     GetTickCount64()};
    return gen();
}

// Creates ".molk-" + six random letters + ".tmp" in the folder, opened for writing only by us.
HANDLE CreateTemporary(const std::wstring& folder, std::wstring& path) {
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t r = NextRandom();
        std::wstring name = L".molk-";
        for (int i = 0; i < 6; ++i, r >>= 8) name.push_back(kLetters[(r & 0xFF) % (sizeof kLetters / sizeof(wchar_t) - 1)]);
        name += L".tmp";
        path = win::JoinPath(folder, name);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// The stop request seen between blocks: abandons the copy.
constexpr DWORD kInterrupted = 0xE0000001;
constexpr DWORD kChanged = 0xE0000002;

// Copies `size` bytes (the size when the source was opened); 0 or the Win32 error.
DWORD CopyContent(HANDLE in, HANDLE out, std::uint64_t size, const CopyControl* control) {
    thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
    std::uint64_t left = size;
    while (left > 0) {
        if (control != nullptr && control->stopRequested != nullptr &&
            control->stopRequested(control->stopContext))
            return kInterrupted;
        DWORD want = left < kCopyBlockSize ? static_cast<DWORD>(left) : kCopyBlockSize;
        DWORD got = 0;
        if (!ReadFile(in, block.get(), want, &got, nullptr)) return GetLastError();
        if (got == 0) break;  // the source shrank: what there is was copied
        DWORD done = 0;
        while (done < got) {
            DWORD put = 0;
            if (!WriteFile(out, block.get() + done, got - done, &put, nullptr)) return GetLastError();
            if (put == 0) return ERROR_WRITE_FAULT;
            done += put;
        }
        left -= got;
    }
    return 0;
}

constexpr std::uint32_t kModeRegular = 0100000;  // the POSIX type bits the engine reads
constexpr std::uint32_t kModeFolder = 0040000;
constexpr std::uint32_t kModeLink = 0120000;
constexpr std::uint32_t kOwnerWrite = 0200;
constexpr std::uint64_t kUnitsPerSecond = 10'000'000;

void SetSeenTime(DestinationSeen& out, const ::FILETIME& t) {
    std::int64_t s = 0, ns = 0;
    FileTimeToUnix(win::FromFileTime(t), s, ns);
    out.mtimeSeconds = s;
    out.mtimeNanoseconds = ns;
}

bool SameAsSeen(const DestinationSeen& now, const DestinationSeen& seen) {
    return now.present && now.device == seen.device && now.inode == seen.inode &&
           now.mtimeSeconds == seen.mtimeSeconds && now.mtimeNanoseconds == seen.mtimeNanoseconds &&
           now.mode == seen.mode;
}

bool LookUpPath(const std::wstring& path, DestinationSeen& out) {
    out = DestinationSeen{};
    // The name itself: a link or junction is opened as itself, never followed.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
        out.present = true;  // mode 0: not a regular file, never replaced
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    out.present = true;
    // The name as the folder stores it: the system found it regardless of letter case.
    WIN32_FIND_DATAW stored;
    const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &stored,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        const std::wstring_view asked = std::wstring_view(path).substr(path.find_last_of(L'\\') + 1);
        out.otherCase = asked != std::wstring_view(stored.cFileName);
    }
    if (!ok) return true;
    out.device = info.dwVolumeSerialNumber;
    out.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    SetSeenTime(out, info.ftLastWriteTime);
    out.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    const DWORD a = info.dwFileAttributes;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        out.mode = kModeLink | 0777;
    else if (a & FILE_ATTRIBUTE_DIRECTORY)
        out.mode = kModeFolder | 0755;
    else if (a & FILE_ATTRIBUTE_DEVICE)
        out.mode = 0;
    else
        out.mode = kModeRegular | ((a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
    return true;
}

}  // namespace

bool DestinationSeen::IsRegular() const { return (mode & 0170000) == kModeRegular; }

bool DestinationSeen::OwnerMayWrite() const { return (mode & kOwnerWrite) != 0; }

bool LookUpDestination(int folderFd, const char* name, DestinationSeen& out) {
    out = DestinationSeen{};
    std::wstring folder;
    if (!win::FolderPath(folderFd, folder)) {
        out.present = true;
        return true;
    }
    return LookUpPath(win::JoinPath(folder, win::WideFromNative(name)), out);
}

CopySeams& CopyTestSeams() {
    static CopySeams seams;
    return seams;
}

// Windows keeps no ACL a backup could widen (a new folder takes its parent's inherited rules);
// what people see of a folder is its hidden attribute.
std::uint8_t CopyFolderAttributes(int sourceParentFd, const char* sourceName, int madeFolderFd) {
    std::wstring source, made;
    if (!win::FolderPath(sourceParentFd, source) || !win::FolderPath(madeFolderFd, made)) return 0;
    if (sourceName != nullptr) source = win::JoinPath(source, win::WideFromNative(sourceName));
    const DWORD from = GetFileAttributesW(source.c_str());
    const DWORD to = GetFileAttributesW(made.c_str());
    if (from == INVALID_FILE_ATTRIBUTES || to == INVALID_FILE_ATTRIBUTES) return 0;
    if ((from & FILE_ATTRIBUTE_HIDDEN) && !(to & FILE_ATTRIBUTE_HIDDEN))
        SetFileAttributesW(made.c_str(), to | FILE_ATTRIBUTE_HIDDEN);
    return 0;
}

// Windows keeps no POSIX bits nor owner a backup could be out of step with.
int MatchSourceRights(int, const char*, int, const char*) {
    return 0;
}

CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        const DestinationSeen* seenByCaller, CopyWays* ways,
                        const CopyControl* control) {
    std::wstring srcFolder, dstFolder;
    if (!win::FolderPath(srcFolderFd, srcFolder) || !win::FolderPath(dstFolderFd, dstFolder))
        return {CopyOutcome::kFailed, EBADF};
    const std::wstring srcPath = win::JoinPath(srcFolder, win::WideFromNative(srcName));
    const std::wstring dstPath = win::JoinPath(dstFolder, win::WideFromNative(dstName));

    DestinationSeen seen;
    if (seenByCaller != nullptr)
        seen = *seenByCaller;
    else
        LookUpPath(dstPath, seen);
    // Anything but a regular file at the name (a folder, a junction, a link) is left as it is;
    // a read-only file is replaced only when the caller says its source is read-only too.
    if (seen.present && !seen.IsRegular()) return {CopyOutcome::kFailed, EEXIST};
    const bool replaceReadOnly = control != nullptr && control->replaceReadOnly;
    if (seen.present && !seen.OwnerMayWrite() && !replaceReadOnly)
        return {CopyOutcome::kFailed, EACCES};

    // A link is followed: its target's content and times are copied.
    HANDLE in = CreateFileW(srcPath.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        CopyResult r = Failure(e);
        r.sourceGone = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return r;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(in, &info)) {
        DWORD e = GetLastError();
        CloseHandle(in);
        return Failure(e);
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        CloseHandle(in);
        return {CopyOutcome::kFailed, EINVAL};
    }
    if (control != nullptr && control->sourceOpened != nullptr)
        control->sourceOpened(control->openedContext);
    if (ways != nullptr && ways->sourceDevice != info.dwVolumeSerialNumber) {
        *ways = CopyWays{};
        ways->sourceDevice = info.dwVolumeSerialNumber;
    }

    // The temporary file is opened without sharing while it is written: another run's clean-up
    // cannot remove it meanwhile.
    std::wstring tmpPath;
    HANDLE out = CreateTemporary(dstFolder, tmpPath);
    if (out == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        CloseHandle(in);
        return Failure(e);
    }
    // Copied as it is at one moment: a source whose size or time moved during the copy is copied
    // once more, and a second move fails the copy.
    DWORD err = kChanged;
    for (int attempt = 0; attempt < 2 && err == kChanged; ++attempt) {
        LARGE_INTEGER zero{};
        if (attempt > 0 && (!SetFilePointerEx(in, zero, nullptr, FILE_BEGIN) ||
                            !SetFilePointerEx(out, zero, nullptr, FILE_BEGIN) ||
                            !SetEndOfFile(out))) {
            err = GetLastError();
            break;
        }
        const std::uint64_t size =
            static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        err = CopyContent(in, out, size, control);
        BY_HANDLE_FILE_INFORMATION after;
        if (err == 0 && !GetFileInformationByHandle(in, &after)) err = GetLastError();
        if (err == 0 && (after.nFileSizeHigh != info.nFileSizeHigh ||
                         after.nFileSizeLow != info.nFileSizeLow ||
                         CompareFileTime(&after.ftLastWriteTime, &info.ftLastWriteTime) != 0)) {
            info = after;
            err = kChanged;
        }
    }
    CloseHandle(in);
    if (err == 0 && !SetFileTime(out, nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime))
        err = GetLastError();
    // Closing reports late write errors (a full disk on network shares among them).
    if (!CloseHandle(out) && err == 0) err = GetLastError();
    // The copy keeps the source's read-only, hidden and system attributes, as the system's own
    // copy does; set on the temporary file, the rename carries them to the final name.
    const DWORD keep = info.dwFileAttributes &
                       (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (err == 0 && keep != 0 && !SetFileAttributesW(tmpPath.c_str(), keep | FILE_ATTRIBUTE_ARCHIVE))
        err = GetLastError();
    if (err == 0) {
        if (!seen.present) {
            // Named without replacing: a file that appeared meanwhile stays.
            if (!MoveFileExW(tmpPath.c_str(), dstPath.c_str(), 0)) err = GetLastError();
        } else {
            DestinationSeen now;
            LookUpPath(dstPath, now);
            if (!SameAsSeen(now, seen))
                err = ERROR_FILE_EXISTS;
            else {
                // A read-only destination refuses to be replaced: it loses the attribute first
                // (it goes in a moment) and gets it back when the rename fails.
                if (!seen.OwnerMayWrite())
                    SetFileAttributesW(dstPath.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!MoveFileExW(tmpPath.c_str(), dstPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                    err = GetLastError();
                    if (!seen.OwnerMayWrite())
                        SetFileAttributesW(dstPath.c_str(), FILE_ATTRIBUTE_READONLY);
                }
            }
        }
    }
    if (err != 0) {
        SetFileAttributesW(tmpPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(tmpPath.c_str());
        return Failure(err);
    }
    return {CopyOutcome::kCopied, 0};
}

int RemoveStaleTemporaries(int folderFd) {
    std::wstring folder;
    if (!win::FolderPath(folderFd, folder)) return 0;
    ListingBuffers buffers;
    DirListing listing(folderFd, buffers);
    DirItem item;
    int removed = 0;
    ::FILETIME nowFt;
    GetSystemTimeAsFileTime(&nowFt);
    const std::uint64_t now = win::FromFileTime(nowFt);
    while (listing.Next(item)) {
        if (item.kind != ItemKind::kFile) continue;
        if (!IsCopyTemporaryName(std::string_view(item.name, item.length))) continue;
        const std::wstring path = win::JoinPath(folder, win::WideFromNative(item.name));
        // A writer that is alive holds its file without sharing, so this open fails; one that
        // has just let it go is left for a later run: it was made or changed within the last
        // minute. Its last-write time says nothing: it is the source's, carried over before the
        // rename, and may be years old. A time ahead of the clock is no age at all.
        HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        FILE_BASIC_INFO times{};
        bool remove = GetFileInformationByHandle(h, &info) &&
                      GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times) &&
                      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        if (remove) {
            const auto lastSign = static_cast<std::uint64_t>(
                std::max(times.CreationTime.QuadPart, times.ChangeTime.QuadPart));
            remove = lastSign <= now && now - lastSign >= 60 * kUnitsPerSecond;
        }
        if (remove && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
        }
        // Deleted through the handle: the very file that was looked at, not one put there since.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (remove && SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
            ++removed;
        CloseHandle(h);
    }
    return removed;
}

std::uint64_t DestinationTimeStep(int folderFd, bool mayWrite) {
    std::wstring folder;
    if (!win::FolderPath(folderFd, folder)) return 0;
    std::wstring root = folder;
    if (root.back() != L'\\') root.push_back(L'\\');
    wchar_t volume[MAX_PATH + 1];
    wchar_t fsName[MAX_PATH + 1];
    // Only the FAT family is believed by its name. A share or a mapped volume that calls itself
    // NTFS may keep whole seconds (many NAS shares do), and a copy compared at 100 ns there would
    // be made again on every run: what the volume keeps is learned from what it stores.
    if (GetVolumePathNameW(root.c_str(), volume, MAX_PATH + 1) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH + 1)) {
        const std::wstring_view fs(fsName);
        if (fs == L"FAT" || fs == L"FAT32" || fs == L"exFAT") return 2 * kUnitsPerSecond;
    }
    if (!mayWrite) {
        // The folder's own time, which the system set: a fraction of a second in it shows fine
        // times, whole seconds tell nothing for sure.
        BY_HANDLE_FILE_INFORMATION info;
        const HANDLE h = win::FolderHandle(folderFd);
        return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileInformationByHandle(h, &info) &&
                       win::FromFileTime(info.ftLastWriteTime) % kUnitsPerSecond != 0
                   ? 1
                   : 0;
    }
    // An odd time to the 100 ns: what comes back shows what the file system keeps.
    constexpr std::uint64_t kProbe = 133444444441234567ULL;
    std::wstring path;
    HANDLE h = CreateTemporary(folder, path);
    if (h == INVALID_HANDLE_VALUE) return 0;
    const ::FILETIME set = win::ToFileTime(kProbe);
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = SetFileTime(h, nullptr, nullptr, &set) && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    DeleteFileW(path.c_str());
    if (!read) return 0;
    const std::uint64_t kept = win::FromFileTime(info.ftLastWriteTime);
    if (kept == kProbe) return 1;
    std::uint64_t step = 10;
    while (step < 2 * kUnitsPerSecond && kProbe / step * step != kept) step *= 10;
    return kProbe / step * step == kept ? step : 2 * kUnitsPerSecond;
}

// A sparse or compressed file needs no more room than the system says it occupies.
std::uint64_t BytesToStore(int folderFd, const char* name, std::uint64_t size) {
    std::wstring folder;
    if (!win::FolderPath(folderFd, folder)) return size;
    const std::wstring path = win::JoinPath(folder, win::WideFromNative(name));
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)))
        return size;
    DWORD high = 0;
    DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return size;
    const std::uint64_t stored = static_cast<std::uint64_t>(high) << 32 | low;
    return stored < size ? stored : size;
}

}  // namespace molk::platform
