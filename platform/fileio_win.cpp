#include "platform/fileio.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

FileSyncFunction fileSync = nullptr;  // null: FlushFileBuffers

std::error_code SystemError(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category());
}

std::error_code LastError() {
    return SystemError(GetLastError());
}

// The wide path the calls take: full, with the long-path prefix where needed; the text as it
// stands when the system cannot make it full (the call then fails with the system's reason).
std::wstring WidePath(const std::string& nativePath) {
    std::wstring wide = win::WideFromNative(nativePath);
    std::wstring full = win::FullWidePath(wide);
    return full.empty() ? wide : full;
}

struct HandleCloser {
    HANDLE h;
    ~HandleCloser() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Flushes an open file, or lets the test hook stand in for it with the same path.
std::error_code Sync(HANDLE h, const std::wstring& path) {
    if (fileSync != nullptr) return fileSync(win::NativeFromWide(path));
    return FlushFileBuffers(h) ? std::error_code() : LastError();
}

// What lies at a path, looked at on a handle that reads no data, so that neither a device nor a
// pipe is touched: a device or pipe is kOther, a folder kFolder; a link is followed.
enum class PathKind { kMissing, kFile, kFolder, kOther, kFailed };

PathKind KindOf(const std::wstring& path, DWORD& attributes, DWORD& error) {
    attributes = 0;
    error = 0;
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                              : PathKind::kFailed;
    }
    HandleCloser closer{h};
    if (GetFileType(h) != FILE_TYPE_DISK) return PathKind::kOther;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        error = GetLastError();
        return PathKind::kFailed;
    }
    attributes = info.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
    return PathKind::kFile;
}

// The path a link at `path` leads to (the path itself when it is no link or cannot be followed,
// which the write then reports).
std::wstring Resolved(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    HandleCloser closer{h};
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                            FILE_NAME_NORMALIZED);
        if (n == 0) return path;
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n + 1);
    }
}

}  // namespace

void SetFileSyncForTesting(FileSyncFunction sync) {
    fileSync = sync;
}

ReadFileResult ReadRegularFile(const std::string& nativePath, std::uint64_t maxBytes,
                               std::string& out) {
    out.clear();
    if (nativePath.empty()) return {ReadFileOutcome::kMissing, SystemError(ERROR_PATH_NOT_FOUND)};
    const std::wstring path = WidePath(nativePath);
    // The type first, on a handle that reads nothing: a console or a pipe is never read from.
    DWORD attributes = 0, error = 0;
    switch (KindOf(path, attributes, error)) {
        case PathKind::kMissing:
            return {ReadFileOutcome::kMissing, SystemError(error)};
        case PathKind::kFailed:
            return {ReadFileOutcome::kFailed, SystemError(error)};
        case PathKind::kFolder:
            return {ReadFileOutcome::kFailed, std::make_error_code(std::errc::is_a_directory)};
        case PathKind::kOther:
            return {ReadFileOutcome::kNotARegularFile, {}};
        case PathKind::kFile:
            break;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;  // gone meanwhile
        return {missing ? ReadFileOutcome::kMissing : ReadFileOutcome::kFailed, SystemError(e)};
    }
    HandleCloser closer{h};
    // Checked again on what was opened, in case the name was replaced in between.
    if (GetFileType(h) != FILE_TYPE_DISK) return {ReadFileOutcome::kNotARegularFile, {}};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return {ReadFileOutcome::kFailed, LastError()};
    if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes)
        return {ReadFileOutcome::kTooLarge, {}};
    std::string text;
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr))
            return {ReadFileOutcome::kFailed, LastError()};
        if (n == 0) break;
        text.append(buf, n);
        if (text.size() > maxBytes) return {ReadFileOutcome::kTooLarge, {}};  // it grew meanwhile
    }
    out = std::move(text);
    return {ReadFileOutcome::kRead, {}};
}

std::error_code WriteFileReplacing(const std::string& nativePath, std::string_view bytes) {
    if (nativePath.empty()) return SystemError(ERROR_PATH_NOT_FOUND);
    const std::wstring target = Resolved(WidePath(nativePath));
    DWORD oldAttributes = 0, error = 0;
    const PathKind kind = KindOf(target, oldAttributes, error);
    if (kind == PathKind::kFolder || kind == PathKind::kOther)
        return std::make_error_code(std::errc::is_a_directory);
    if (kind == PathKind::kFailed) return SystemError(error);
    const bool hadFile = kind == PathKind::kFile;
    // The attributes the old file keeps; the replace itself needs them off the old file.
    const DWORD kept = hadFile ? oldAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_ATTRIBUTE_SYSTEM)
                               : 0;

    // The temporary file sits in the target's folder, so the rename never crosses volumes.
    const std::size_t cut = target.find_last_of(L"\\/");
    const std::wstring folder =
        cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    std::random_device seed;
    std::mt19937 rng(seed());
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz";
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD createError = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 20 && h == INVALID_HANDLE_VALUE; ++attempt) {
        std::wstring name = L".molk-";
        for (int i = 0; i < 8; ++i) name += letters[rng() % 26];
        name += L".tmp";
        temp = folder + name;
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            createError = GetLastError();
            if (createError != ERROR_FILE_EXISTS && createError != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (h == INVALID_HANDLE_VALUE) return SystemError(createError);
    std::error_code writeError;
    for (std::size_t done = 0; done < bytes.size() && !writeError;) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr))
            writeError = LastError();
        else if (n == 0)
            writeError = std::make_error_code(std::errc::io_error);
        done += n;
    }
    // On the disk before it takes the name, so that a power cut never leaves an empty file there.
    if (!writeError) writeError = Sync(h, temp);
    if (!CloseHandle(h) && !writeError) writeError = LastError();
    if (!writeError && kept != 0 && !SetFileAttributesW(temp.c_str(), kept))
        writeError = LastError();
    bool cleared = false;
    if (!writeError && kept != 0) {
        if (SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL))
            cleared = true;
        else
            writeError = LastError();
    }
    // Write-through: the rename is on the disk when the call returns.
    if (!writeError && !MoveFileExW(temp.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        writeError = LastError();
    if (writeError) {
        if (cleared) SetFileAttributesW(target.c_str(), oldAttributes);
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        return writeError;
    }
    return {};
}

}  // namespace molk::platform
