#pragma once
// Real temporary trees for the file-system, worker and runner tests: a fresh folder in the system's
// temporary folder, removed with everything in it, helpers that write files with chosen times, and
// a small tmpfs for the disk-full cases (needs the right to mount; tests skip where it is missing,
// and on Windows, which has no such mount).
//
// Paths are native text: UTF-8 bytes on Linux, and on Windows UTF-16 carried as UTF-8 with "\"
// between the parts, as the platform layer reports them.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"

namespace molk::testing {

// Why a test that needs POSIX file modes (rights taken away from a folder, an unreadable file)
// cannot mean anything on Windows, for its skip message.
inline constexpr const char* kNoPosixModes =
    "not on Windows: it has no POSIX file modes (rights are ACLs, and a folder cannot be made "
    "unreadable with a mode)";

#ifdef _WIN32
inline std::filesystem::path NativePath(const std::string& native) {
    return std::filesystem::path(std::u8string(native.begin(), native.end()));
}
inline std::string PathNative(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}
#else
inline std::filesystem::path NativePath(const std::string& native) {
    return std::filesystem::path(native);
}
inline std::string PathNative(const std::filesystem::path& p) {
    return p.string();
}
#endif

class TempTree {
  public:
    explicit TempTree(const char* tag = "molk-fs") {
#ifdef _WIN32
        // GetTempPath plus a name of our own: there is no mkdtemp.
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        if (n == 0 || n > MAX_PATH) return;
        std::wstring base(temp, n);
        if (!base.empty() && base.back() == L'\\') base.pop_back();
        auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            std::wstring tagW(tag, tag + std::char_traits<char>::length(tag));
            std::wstring p = base + L"\\" + tagW + L"-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(seed >> 40);
            if (CreateDirectoryW(p.c_str(), nullptr)) root_ = PathNative(std::filesystem::path(p));
        }
#else
        std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
#endif
    }
    ~TempTree() {
        if (root_.empty()) return;
        // Read-only folders (and on Windows read-only files) made by a test would stop the removal.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(NativePath(root_), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
#endif
        }
        std::filesystem::remove_all(NativePath(root_), ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    bool ok() const {
        return !root_.empty();
    }
    const std::string& root() const {
        return root_;
    }
    // Relative paths are written with "/"; on Windows they come out with "\\".
    std::string Path(std::string_view relative) const {
        if (relative.empty()) return root_;
        std::string p = root_ + kSeparator + std::string(relative);
#ifdef _WIN32
        std::replace(p.begin(), p.end(), '/', '\\');
#endif
        return p;
    }

    // A folder as the worker reports it: on Windows it walks the long names, so the path is the
    // long form of the existing folder (the temporary folder itself may be given in short form).
    std::string Folder(std::string_view relative) const {
#ifdef _WIN32
        const std::wstring p = NativePath(Path(relative)).wstring();
        const DWORD n = GetLongPathNameW(p.c_str(), nullptr, 0);
        if (n == 0) return Path(relative);
        std::wstring out(n, L'\0');
        const DWORD got = GetLongPathNameW(p.c_str(), out.data(), n);
        if (got == 0 || got >= n) return Path(relative);
        out.resize(got);
        return PathNative(std::filesystem::path(out));
#else
        return Path(relative);
#endif
    }

    void MakeDir(std::string_view relative) const {
        std::filesystem::create_directories(NativePath(Path(relative)));
    }
    bool Remove(std::string_view relative) const {
        std::error_code ec;
        return std::filesystem::remove(NativePath(Path(relative)), ec);
    }
    // A file that cannot be written: mode 0444, or the read-only attribute on Windows.
    // A hidden file: on Linux its leading dot is the mark, on Windows the hidden attribute.
    bool MakeHidden(std::string_view relative) const {
#ifdef _WIN32
        const std::wstring p = NativePath(Path(relative)).wstring();
        const DWORD a = GetFileAttributesW(p.c_str());
        return a != INVALID_FILE_ATTRIBUTES &&
               SetFileAttributesW(p.c_str(), a | FILE_ATTRIBUTE_HIDDEN) != 0;
#else
        const std::size_t slash = relative.rfind('/');
        return relative.substr(slash == std::string_view::npos ? 0 : slash + 1).rfind('.', 0) == 0;
#endif
    }
    bool MakeReadOnly(std::string_view relative) const {
#ifdef _WIN32
        const std::wstring p = NativePath(Path(relative)).wstring();
        const DWORD a = GetFileAttributesW(p.c_str());
        return a != INVALID_FILE_ATTRIBUTES &&
               SetFileAttributesW(p.c_str(), a | FILE_ATTRIBUTE_READONLY) != 0;
#else
        return ::chmod(Path(relative).c_str(), 0444) == 0;
#endif
    }
    // Writes a file (creating its folders); with a time, sets its modification time.
    void WriteFile(std::string_view relative, std::string_view content,
                   platform::FILETIME lastWrite = 0) const {
        const std::filesystem::path p = NativePath(Path(relative));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(content.data(), static_cast<long>(content.size()));
        if (lastWrite != 0) SetLastWrite(relative, lastWrite);
    }
    void SetLastWrite(std::string_view relative, platform::FILETIME t) const {
#ifdef _WIN32
        // Folders open only with backup semantics.
        HANDLE h = CreateFileW(NativePath(Path(relative)).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        ::FILETIME ft{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
        SetFileTime(h, nullptr, &ft, &ft);
        CloseHandle(h);
#else
        std::int64_t s, ns;
        platform::FileTimeToUnix(t, s, ns);
        const struct timespec times[2] = {{s, static_cast<long>(ns)}, {s, static_cast<long>(ns)}};
        ::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
#endif
    }
    platform::FILETIME LastWrite(std::string_view relative) const {
#ifdef _WIN32
        WIN32_FILE_ATTRIBUTE_DATA d{};
        if (!GetFileAttributesExW(NativePath(Path(relative)).wstring().c_str(),
                                  GetFileExInfoStandard, &d))
            return 0;
        return (static_cast<platform::FILETIME>(d.ftLastWriteTime.dwHighDateTime) << 32) |
               d.ftLastWriteTime.dwLowDateTime;
#else
        struct stat st {};
        if (::stat(Path(relative).c_str(), &st) != 0) return 0;
        return platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
#endif
    }
    // The whole content ("" for a file that cannot be read), in large reads: some tests read
    // files of tens of megabytes, which byte by byte take a minute under the sanitizers.
    std::string Read(std::string_view relative) const {
        std::string out;
#ifdef _WIN32
        std::ifstream in(NativePath(Path(relative)), std::ios::binary);
        if (!in) return out;
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
        const int fd = ::open(Path(relative).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return out;
        constexpr std::size_t kChunk = 1 << 20;
        for (;;) {
            const std::size_t had = out.size();
            out.resize(had + kChunk);
            const ssize_t n = ::read(fd, out.data() + had, kChunk);
            if (n < 0 && errno == EINTR) {
                out.resize(had);
                continue;
            }
            out.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n <= 0) break;
        }
        ::close(fd);
#endif
        return out;
    }
    // The identity of a file (inode, or the file index on Windows), 0 when it cannot be read: a
    // file written anew by a replace gets another.
    std::uint64_t FileId(std::string_view relative) const {
#ifdef _WIN32
        HANDLE h = CreateFileW(NativePath(Path(relative)).wstring().c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow
                  : 0;
#else
        struct stat st {};
        return ::stat(Path(relative).c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
#endif
    }
    bool Exists(std::string_view relative) const {
        std::error_code ec;
        return std::filesystem::symlink_status(NativePath(Path(relative)), ec).type() !=
                   std::filesystem::file_type::not_found &&
               !ec;
    }
    // The names in a folder, sorted; "" for a folder that cannot be read.
    std::vector<std::string> Names(std::string_view relative) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(NativePath(Path(relative)), ec))
            names.push_back(PathNative(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every file below a folder whose name is a copy's temporary name.
    std::vector<std::string> TemporaryFiles(std::string_view relative = {}) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it =
                 std::filesystem::recursive_directory_iterator(NativePath(Path(relative)), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string name = PathNative(it->path().filename());
            if (name.rfind(".molk-", 0) == 0) found.push_back(PathNative(it->path()));
        }
        return found;
    }

  private:
#ifdef _WIN32
    static constexpr const char* kSeparator = "\\";
#else
    static constexpr const char* kSeparator = "/";
#endif
    std::string root_;
};

// A tmpfs of a given size mounted on a fresh folder below the tree, unmounted at the end.
class SmallTmpfs {
  public:
    SmallTmpfs(const TempTree& tree, std::string_view relative, std::size_t bytes)
        : dir_(tree.Path(relative)) {
        std::filesystem::create_directories(NativePath(dir_));
#ifdef _WIN32
        (void)bytes;
        error_ = "not on Windows: it has no tmpfs to mount as a small full disk";
#else
        std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ =
                "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + "); needs root";
#endif
    }
    ~SmallTmpfs() {
#ifndef _WIN32
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
#endif
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const {
        return mounted_;
    }
    // Why the mount failed, for the skip message.
    const std::string& why() const {
        return error_;
    }
    const std::string& dir() const {
        return dir_;
    }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace molk::testing
