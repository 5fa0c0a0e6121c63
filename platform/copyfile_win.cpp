#include "platform/copyfile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/dirlist.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

constexpr DWORD kCopyBlockSize = 1 << 20;

CopyResult Failure(DWORD error) {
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
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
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

// Copies `size` bytes (the size when the source was opened); 0 or the Win32 error.
DWORD CopyContent(HANDLE in, HANDLE out, std::uint64_t size) {
    thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
    std::uint64_t left = size;
    while (left > 0) {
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

}  // namespace

CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        DestinationSeen seen, CopyWays* ways) {
    std::wstring srcFolder, dstFolder;
    if (!win::FolderPath(srcFolderFd, srcFolder) || !win::FolderPath(dstFolderFd, dstFolder))
        return {CopyOutcome::kFailed, EBADF};
    const std::wstring srcPath = win::JoinPath(srcFolder, win::WideFromNative(srcName));
    const std::wstring dstPath = win::JoinPath(dstFolder, win::WideFromNative(dstName));

    if (seen == DestinationSeen::kNotLooked) {
        DWORD a = GetFileAttributesW(dstPath.c_str());
        if (a != INVALID_FILE_ATTRIBUTES)
            seen = (a & FILE_ATTRIBUTE_READONLY) ? DestinationSeen::kReadOnly : DestinationSeen::kWritable;
        else
            seen = DestinationSeen::kAbsent;
    }
    // A read-only file is not replaced, although a rename could.
    if (seen == DestinationSeen::kReadOnly) return {CopyOutcome::kFailed, EACCES};

    // A link is followed: its target's content and times are copied.
    HANDLE in = CreateFileW(srcPath.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (in == INVALID_HANDLE_VALUE) return Failure(GetLastError());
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
    if (ways != nullptr && ways->sourceDevice != info.dwVolumeSerialNumber) {
        *ways = CopyWays{};
        ways->sourceDevice = info.dwVolumeSerialNumber;
    }

    std::wstring tmpPath;
    HANDLE out = CreateTemporary(dstFolder, tmpPath);
    if (out == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        CloseHandle(in);
        return Failure(e);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    DWORD err = CopyContent(in, out, size);
    CloseHandle(in);
    if (err == 0 && !SetFileTime(out, nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime))
        err = GetLastError();
    // Closing reports late write errors (a full disk on network shares among them).
    if (!CloseHandle(out) && err == 0) err = GetLastError();
    // The copy keeps the source's read-only, hidden and system attributes, as the system's own
    // copy does; it is set on the temporary file, which a rename carries to the final name.
    const DWORD keep = info.dwFileAttributes &
                       (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (err == 0 && keep != 0 && !SetFileAttributesW(tmpPath.c_str(), keep | FILE_ATTRIBUTE_ARCHIVE))
        err = GetLastError();
    if (err == 0 && !MoveFileExW(tmpPath.c_str(), dstPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        err = GetLastError();
    if (err != 0) {
        SetFileAttributesW(tmpPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(tmpPath.c_str());
        return Failure(err);
    }
    return {CopyOutcome::kCopied, 0};
}

}  // namespace molk::platform
