#pragma once
// Real temporary trees for the file-system, worker and runner tests: a folder made by mkdtemp and
// removed with everything in it, helpers that write files with chosen times, and a small tmpfs for
// the disk-full cases (needs the right to mount; tests skip where it is missing).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"

namespace molk::testing {

class TempTree {
  public:
    explicit TempTree(const char* tag = "molk-fs") {
        std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~TempTree() {
        if (root_.empty()) return;
        // Read-only folders made by a test would stop the removal.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    std::string Path(std::string_view relative) const {
        return relative.empty() ? root_ : root_ + "/" + std::string(relative);
    }

    void MakeDir(std::string_view relative) const {
        std::filesystem::create_directories(Path(relative));
    }
    // Writes a file (creating its folders); with a time, sets its modification time.
    void WriteFile(std::string_view relative, std::string_view content,
                   platform::FILETIME lastWrite = 0) const {
        std::string p = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(content.data(), static_cast<long>(content.size()));
        if (lastWrite != 0) SetLastWrite(relative, lastWrite);
    }
    void SetLastWrite(std::string_view relative, platform::FILETIME t) const {
        std::int64_t s, ns;
        platform::FileTimeToUnix(t, s, ns);
        const struct timespec times[2] = {{s, static_cast<long>(ns)}, {s, static_cast<long>(ns)}};
        ::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    platform::FILETIME LastWrite(std::string_view relative) const {
        struct stat st {};
        if (::stat(Path(relative).c_str(), &st) != 0) return 0;
        return platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    // The whole content ("" for a file that cannot be read), in large reads: some tests read
    // files of tens of megabytes, which byte by byte take a minute under the sanitizers.
    std::string Read(std::string_view relative) const {
        std::string out;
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
        return out;
    }
    bool Exists(std::string_view relative) const {
        struct stat st {};
        return ::lstat(Path(relative).c_str(), &st) == 0;
    }
    // The names in a folder, sorted; "" for a folder that cannot be read.
    std::vector<std::string> Names(std::string_view relative) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Path(relative), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every file below a folder whose name is a copy's temporary name.
    std::vector<std::string> TemporaryFiles(std::string_view relative = {}) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(Path(relative), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.rfind(".molk-", 0) == 0) found.push_back(it->path().string());
        }
        return found;
    }

  private:
    std::string root_;
};

// A tmpfs of a given size mounted on a fresh folder below the tree, unmounted at the end.
class SmallTmpfs {
  public:
    SmallTmpfs(const TempTree& tree, std::string_view relative, std::size_t bytes)
        : dir_(tree.Path(relative)) {
        std::filesystem::create_directories(dir_);
        std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed, for the skip message.
    std::string why() const { return "cannot mount a tmpfs here (" + error_ + "); needs root"; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace molk::testing
