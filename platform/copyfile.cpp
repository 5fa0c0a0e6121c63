#include "platform/copyfile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/dirlist.h"
#include "platform/system.h"

namespace molk::platform {
namespace {

constexpr std::size_t kCopyBlockSize = 1 << 20;
// ".molk-" + six letters + ".tmp" and the terminating zero.
constexpr std::size_t kTemporaryNameSize = 6 + 6 + 4 + 1;

bool IsDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

// Errors that mean "this way of copying is not available here", not "the copy failed".
bool MeansTryAnotherWay(int err) {
    return err == EXDEV || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS || err == ENOTTY;
}

CopyResult Failure(int err) {
    return {IsDiskFull(err) ? CopyOutcome::kDiskFull : CopyOutcome::kFailed, err};
}

// The process's file-creation mask, read once without changing it; none when it cannot be read.
std::optional<mode_t> ProcessUmask() {
    static const std::optional<mode_t> mask = []() -> std::optional<mode_t> {
        auto status = ReadNativeFile("/proc/self/status");
        if (!status) return std::nullopt;
        std::size_t at = status->find("\nUmask:");
        if (at == std::string::npos) return std::nullopt;
        return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
    }();
    return mask;
}

// A per-thread generator for the temporary names, seeded once.
std::uint64_t NextRandom() {
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            seed = static_cast<std::uint64_t>(ts.tv_nsec) ^
                   (static_cast<std::uint64_t>(::getpid()) << 32) ^
                   reinterpret_cast<std::uintptr_t>(&ts);
        }
        return seed;
    }();
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Creates ".molk-" + six random letters + ".tmp" in the folder; returns the handle or -1 (errno).
int CreateTemporary(int folderFd, mode_t mode, char (&name)[kTemporaryNameSize]) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t r = NextRandom();
        std::memcpy(name, ".molk-", 6);
        for (int i = 0; i < 6; ++i, r >>= 8)
            name[6 + i] = kLetters[(r & 0xFF) % (sizeof kLetters - 1)];
        std::memcpy(name + 12, ".tmp", 5);
        int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int ReadWriteCopy(int in, int out) {
    thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
    bool blocking = false;
    for (;;) {
        ssize_t n = ::read(in, block.get(), kCopyBlockSize);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && !blocking) {
                // Opened without blocking (see SafeCopyFile); a file system that honours that
                // for regular files gets a blocking handle from here on.
                int flags = ::fcntl(in, F_GETFL);
                if (flags >= 0 && ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                    blocking = true;
                    continue;
                }
            }
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, block.get() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

// Copies the content, `size` bytes as the source reported when opened; 0 or the errno.
int CopyContent(int in, int out, std::uint64_t size, CopyWays& ways) {
    if (size == 0) return ReadWriteCopy(in, out);  // a file may report no size and have content
    if (!ways.noClone) {
        if (::ioctl(out, FICLONE, in) == 0) return 0;
        if (!MeansTryAnotherWay(errno) && errno != EPERM) return errno;
        ways.noClone = true;
    }
    if (!ways.noKernelCopy) {
        std::uint64_t left = size;
        while (left > 0) {
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
            if (n > 0) {
                left -= static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0) {
                if (left == size) break;  // nothing at all: a file system that only pretends
                return 0;                 // the file became shorter meanwhile
            }
            if (errno == EINTR) continue;
            if (!MeansTryAnotherWay(errno)) return errno;
            if (left == size) ways.noKernelCopy = true;
            break;
        }
        if (left == 0) return 0;
    }
    return ReadWriteCopy(in, out);
}

}  // namespace

namespace {

// Sets the permission bits where the creation did not, and the times; 0 or the errno.
int FinishContent(int out, mode_t mode, bool modeNeedsSetting, const struct stat& st) {
    if (modeNeedsSetting && ::fchmod(out, mode) != 0) return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    return 0;
}

}  // namespace

CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        DestinationSeen seen, CopyWays* ways) {
    if (seen == DestinationSeen::kNotLooked) {
        struct stat existing {};
        if (::fstatat(dstFolderFd, dstName, &existing, 0) == 0)
            seen = (existing.st_mode & S_IWUSR) ? DestinationSeen::kWritable
                                                : DestinationSeen::kReadOnly;
        else if (errno == ENOENT)
            seen = DestinationSeen::kAbsent;
    }
    if (seen == DestinationSeen::kReadOnly) return {CopyOutcome::kFailed, EACCES};

    // O_NONBLOCK: a name that turned into a FIFO since it was listed must not block the run.
    UniqueFd in(::openat(srcFolderFd, srcName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return Failure(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return Failure(errno);
    if (!S_ISREG(st.st_mode)) return {CopyOutcome::kFailed, EINVAL};

    CopyWays localWays;
    CopyWays& w = ways != nullptr ? *ways : localWays;
    if (w.sourceDevice != static_cast<std::uint64_t>(st.st_dev)) {
        w = CopyWays{};
        w.sourceDevice = st.st_dev;
    }

    // Created with its final permission bits where the creation mask leaves them alone.
    const mode_t mode = st.st_mode & 0777;
    const std::optional<mode_t> mask = ProcessUmask();
    const bool modeNeedsSetting = !mask || (mode & *mask) != 0;

    char tmpName[kTemporaryNameSize];
    int out = CreateTemporary(dstFolderFd, modeNeedsSetting ? 0600 : mode, tmpName);
    if (out < 0) return Failure(errno);
    int err = CopyContent(in.get(), out, static_cast<std::uint64_t>(st.st_size), w);
    if (err == 0) err = FinishContent(out, mode, modeNeedsSetting, st);
    // Closing reports late write errors (a full disk on network file systems among them).
    if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::renameat(dstFolderFd, tmpName, dstFolderFd, dstName) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dstFolderFd, tmpName, 0);
        return Failure(err);
    }
    return {CopyOutcome::kCopied, 0};
}

}  // namespace molk::platform
