#include "platform/copyfile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dirlist.h"

namespace molk::platform {
namespace {

constexpr std::size_t kCopyBlockSize = 1 << 20;
// ".molk-" + six letters + ".tmp" and the terminating zero.
constexpr std::size_t kTemporaryNameSize = 6 + 6 + 4 + 1;

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// Errors that mean "this way of copying is not available here", not "the copy failed".
bool MeansTryAnotherWay(int err) {
    return err == EXDEV || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS || err == ENOTTY ||
           err == EBADF;
}

CopyResult Failure(int err) {
    return {IsDiskFull(err) ? CopyOutcome::kDiskFull : CopyOutcome::kFailed, err};
}

// Creates ".molk-" + six random letters + ".tmp" in the folder; returns the handle or -1 (errno).
int CreateTemporary(int folderFd, char (&name)[kTemporaryNameSize]) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
            // Early boot without entropy: the address and the attempt are unique enough for
            // O_EXCL to settle the rest.
            auto seed = reinterpret_cast<std::uintptr_t>(&random) ^ static_cast<unsigned>(attempt * 7919) ^
                        static_cast<std::uintptr_t>(::getpid());
            for (unsigned char& r : random) r = static_cast<unsigned char>(seed >>= 5);
        }
        std::memcpy(name, ".molk-", 6);
        for (int i = 0; i < 6; ++i) name[6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        std::memcpy(name + 12, ".tmp", 5);
        int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Copies the whole content; 0 or the errno.
int CopyContent(int in, int out, std::uint64_t size) {
    if (size == 0) {
        // A file that reports no size may still have content (some virtual files); read it.
    } else if (::ioctl(out, FICLONE, in) == 0) {
        return 0;
    } else if (!MeansTryAnotherWay(errno) && errno != EPERM) {
        return errno;
    }
    bool useKernelCopy = size != 0;
    while (useKernelCopy) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyBlockSize * 16, 0);
        if (n > 0) continue;
        if (n == 0) {
            // The end, unless the file system only pretends to support the call: then the
            // output is still empty while the input has content.
            if (::lseek(out, 0, SEEK_CUR) != 0) return 0;
            useKernelCopy = false;
            break;
        }
        if (errno == EINTR) continue;
        if (!MeansTryAnotherWay(errno)) return errno;
        useKernelCopy = false;
    }
    thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique<char[]>(kCopyBlockSize);
    for (;;) {
        ssize_t n = ::read(in, block.get(), kCopyBlockSize);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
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

}  // namespace

CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName) {
    struct stat existing{};
    if (::fstatat(dstFolderFd, dstName, &existing, 0) == 0 && (existing.st_mode & S_IWUSR) == 0)
        return {CopyOutcome::kFailed, EACCES};

    // O_NONBLOCK: a name that turned into a FIFO since it was listed must not block the run.
    UniqueFd in(::openat(srcFolderFd, srcName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return Failure(errno);
    struct stat st{};
    if (::fstat(in.get(), &st) != 0) return Failure(errno);
    if (!S_ISREG(st.st_mode)) return {CopyOutcome::kFailed, EINVAL};
    int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    char tmpName[kTemporaryNameSize];
    int out = CreateTemporary(dstFolderFd, tmpName);
    if (out < 0) return Failure(errno);

    int err = CopyContent(in.get(), out, static_cast<std::uint64_t>(st.st_size));
    if (err == 0 && ::fchmod(out, st.st_mode & 0777) != 0) err = errno;
    if (err == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0) err = errno;
    }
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
