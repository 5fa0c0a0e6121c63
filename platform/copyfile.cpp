#include "platform/copyfile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/dirlist.h"
#include "platform/system.h"

namespace molk::platform {
namespace {

constexpr std::size_t kCopyBlockSize = 1 << 20;
// The most one call of copy_file_range is asked for: small enough that a stop request is seen
// within a fraction of a second even on a slow disk (half a second at 30 MB/s, once the page
// cache is full), large enough that the calls cost nothing.
constexpr std::uint64_t kKernelCopyChunk = 16ULL << 20;
constexpr std::uint64_t kNoLimit = ~0ULL;

int Flock(int fd, int operation) {
    auto call = CopyTestSeams().flock != nullptr ? CopyTestSeams().flock : &::flock;
    return call(fd, operation);
}

bool StopRequested(const CopyControl* control) {
    return control != nullptr && control->stopRequested != nullptr &&
           control->stopRequested(control->stopContext);
}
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

void RandomTemporaryName(char (&name)[kTemporaryNameSize]) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uint64_t r = NextRandom();
    std::memcpy(name, ".molk-", 6);
    for (int i = 0; i < 6; ++i, r >>= 8) name[6 + i] = kLetters[(r & 0xFF) % (sizeof kLetters - 1)];
    std::memcpy(name + 12, ".tmp", 5);
}

// Creates ".molk-" + six random letters + ".tmp" in the folder, locked (flock) for as long as a
// handle to it is open, so that a cleaner of another run leaves it alone; the handle or -1.
int CreateTemporary(int folderFd, mode_t mode, char (&name)[kTemporaryNameSize]) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        RandomTemporaryName(name);
        int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // A cleaner that came between the creation and the lock holds the file, or has removed
        // it already: that name is lost, take another one. Where the file system keeps no locks
        // at all (ENOLCK on a share), no cleaner can take the file either (it removes only what
        // it could lock), so it is used unlocked rather than left behind as one more stray file.
        struct stat st {};
        const bool contended = Flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!contended && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Creates an unnamed file in the folder, locked as a named temporary file is (it may get a
// temporary name before its own); the handle or -1 (errno).
int CreateUnnamed(int folderFd, mode_t mode) {
    if (CopyTestSeams().noUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) Flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Errors of O_TMPFILE that mean "not on this file system".
bool MeansNoUnnamedFile(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT || err == ENOSYS;
}

// Gives an unnamed file a name; fails with EEXIST when the name is taken (nothing is replaced).
int NameUnnamed(int fd, int folderFd, const char* name) {
    if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    // AT_EMPTY_PATH needs a privilege an ordinary user lacks; the process's own handle link
    // names the same file.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, link, folderFd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Reads and writes from the current offsets, `limit` bytes at most (kNoLimit: up to the end).
int ReadWriteCopy(int in, int out, std::uint64_t limit, const CopyControl* control) {
    thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
    bool blocking = false;
    for (std::uint64_t left = limit; left > 0;) {
        if (StopRequested(control)) return kErrorCopyInterrupted;
        const std::size_t want =
            left < kCopyBlockSize ? static_cast<std::size_t>(left) : kCopyBlockSize;
        ssize_t n = ::read(in, block.get(), want);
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
        if (limit != kNoLimit) left -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

// Copies [from, from + length) at the same offsets, in the kernel where it can, else by blocks;
// 0 or the errno. A source that ends early ends the range.
int CopyRange(int in, int out, std::uint64_t from, std::uint64_t length, CopyWays& ways,
              const CopyControl* control) {
    off_t inPos = static_cast<off_t>(from), outPos = static_cast<off_t>(from);
    std::uint64_t left = length;
    while (left > 0 && !ways.noKernelCopy) {
        if (StopRequested(control)) return kErrorCopyInterrupted;
        ssize_t n = ::copy_file_range(in, &inPos, out, &outPos,
                                      left < kKernelCopyChunk ? left : kKernelCopyChunk, 0);
        if (n > 0) {
            left -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (!MeansTryAnotherWay(errno)) return errno;
        ways.noKernelCopy = true;
    }
    thread_local std::unique_ptr<char[]> block;
    if (left > 0 && !block) block = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
    while (left > 0) {
        if (StopRequested(control)) return kErrorCopyInterrupted;
        std::size_t want = left < kCopyBlockSize ? static_cast<std::size_t>(left) : kCopyBlockSize;
        ssize_t n = ::pread(in, block.get(), want, inPos);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(out, block.get() + done, static_cast<std::size_t>(n - done),
                                 outPos + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
        inPos += n;
        outPos += n;
        left -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

// Copies only the data ranges of a sparse source and gives the copy the full size, so that the
// holes stay holes; 0, the errno, or -1 when the file system cannot tell its holes.
int CopySparse(int in, int out, std::uint64_t size, CopyWays& ways, const CopyControl* control) {
    off_t pos = 0;
    const off_t end = static_cast<off_t>(size);
    while (pos < end) {
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            return pos == 0 ? -1 : errno;
        }
        if (data >= end) break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return errno;
        if (hole > end) hole = end;
        int err = CopyRange(in, out, static_cast<std::uint64_t>(data),
                            static_cast<std::uint64_t>(hole - data), ways, control);
        if (err != 0) return err;
        pos = hole;
    }
    return ::ftruncate(out, end) == 0 ? 0 : errno;
}

// Copies the content, `size` bytes as the source reported when opened (never more, whatever it
// has grown to since); 0, the errno or kErrorCopyInterrupted.
int CopyContent(int in, int out, const struct stat& st, CopyWays& ways,
                const CopyControl* control) {
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // A file may report no size and have content (a pseudo file); a regular file that grows
    // from nothing while it is read is caught by the look after the copy.
    if (size == 0) return ReadWriteCopy(in, out, kNoLimit, control);
    if (!ways.noClone) {
        if (::ioctl(out, FICLONE, in) == 0) {
            // A clone takes the whole file as it is now: cut it back to the size seen.
            struct stat now {};
            if (::fstat(out, &now) != 0) return errno;
            if (static_cast<std::uint64_t>(now.st_size) > size &&
                ::ftruncate(out, static_cast<off_t>(size)) != 0)
                return errno;
            return 0;
        }
        if (!MeansTryAnotherWay(errno) && errno != EPERM) return errno;
        ways.noClone = true;
    }
    // Fewer blocks than the size needs: holes, which a plain copy would fill.
    if (static_cast<std::uint64_t>(st.st_blocks) < size / 512) {
        int err = CopySparse(in, out, size, ways, control);
        if (err != -1) return err;
        if (::ftruncate(out, 0) != 0) return errno;
    }
    std::uint64_t left = size;
    if (!ways.noKernelCopy) {
        while (left > 0) {
            if (StopRequested(control)) return kErrorCopyInterrupted;
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                          left < kKernelCopyChunk ? left : kKernelCopyChunk, 0);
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
    // From where the kernel copy stopped (the offsets moved with it), up to the size seen.
    return ReadWriteCopy(in, out, left, control);
}

}  // namespace

namespace {

// Gives a new copy the source's owner and group where the process may, else at least the group;
// a group that cannot be set (a set-gid folder gives its own) must not read what the source's
// group read, so its bits are cleared from `mode`.
void TakeOwner(int out, const struct stat& source, mode_t& mode) {
    if (::fchown(out, source.st_uid, source.st_gid) == 0) return;
    if (::fchown(out, static_cast<uid_t>(-1), source.st_gid) == 0) return;
    struct stat now {};
    if (::fstat(out, &now) != 0 || now.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(070);
}

int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
    auto call = CopyTestSeams().fsetxattr != nullptr ? CopyTestSeams().fsetxattr : &::fsetxattr;
    return call(fd, name, value, size, 0);
}

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";  // what a folder hands down

// An ACL the copy got from its folder's default ACL and the source does not have: it could
// grant a user more than the source does. Gone; true when there was one.
bool DropInheritedAcl(int out, const char* name) {
    return ::fremovexattr(out, name) == 0;
}

// What CopyAttributes did with the ACLs.
struct AclOutcome {
    bool lost = false;     // the source's ACL was not carried over: narrow the copy to its owner
    bool dropped = false;  // an inherited ACL was removed: the bits need setting again
};

// Copies the source's ACLs and its user.* and security.* attributes to the copy, noting in
// `notes` what the copy refused. `folder`: the default ACL counts too.
AclOutcome CopyAttributes(int in, int out, std::uint8_t& notes, bool folder = false) {
    AclOutcome acls;
    std::string names;
    ssize_t length = ::flistxattr(in, nullptr, 0);
    if (length > 0) {
        names.resize(static_cast<std::size_t>(length));
        length = ::flistxattr(in, names.data(), names.size());
        names.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    // A source file system that keeps no attributes has no ACL either.
    const auto listed = [&](const char* wanted) {
        for (std::size_t pos = 0; pos < names.size(); pos += std::strlen(names.c_str() + pos) + 1)
            if (std::strcmp(names.c_str() + pos, wanted) == 0) return true;
        return false;
    };
    if (!listed(kAccessAcl)) acls.dropped = DropInheritedAcl(out, kAccessAcl);
    if (folder && !listed(kDefaultAcl)) DropInheritedAcl(out, kDefaultAcl);
    bool aclLost = false;
    std::string value;
    for (std::size_t pos = 0; pos < names.size();) {
        const char* name = names.c_str() + pos;
        pos += std::strlen(name) + 1;
        const bool acl = std::strcmp(name, kAccessAcl) == 0 || std::strcmp(name, kDefaultAcl) == 0;
        if (!acl && std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "security.", 9) != 0)
            continue;
        ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (size >= 0 && SetAttribute(out, name, value.data(), static_cast<std::size_t>(size)) == 0)
            continue;
        if (acl) {
            aclLost = true;
            notes |= kNoteAclDropped;
        } else {
            notes |= kNoteXattrDropped;
        }
    }
    acls.lost = aclLost;
    return acls;
}

// The attributes, the permission bits and the times of a finished copy; 0 or the errno.
int FinishContent(int in, int out, mode_t mode, bool modeNeedsSetting, const struct stat& st,
                  std::uint8_t& notes) {
    const AclOutcome acls = CopyAttributes(in, out, notes);
    if (acls.lost) mode &= 0700;
    modeNeedsSetting = modeNeedsSetting || acls.lost || acls.dropped;
    // A file system without permission bits (FAT, many network shares) refuses; the copy then
    // keeps the closed bits it was created with, or what that file system gives every file.
    if (modeNeedsSetting && ::fchmod(out, mode) != 0 && errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    return 0;
}

bool SameContentTimes(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Copies the content as it is at one moment: the source is looked at again after the copy, and
// a source that moved meanwhile is copied once more from the start; `st` ends as what the copy
// holds. 0, the errno, kErrorCopyInterrupted or kErrorChangedWhileCopied.
int CopySteadyContent(int in, int out, struct stat& st, CopyWays& ways,
                      const CopyControl* control) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0 ||
                            ::lseek(in, 0, SEEK_SET) != 0))
            return errno;
        if (CopyTestSeams().beforeContent != nullptr) CopyTestSeams().beforeContent(in, out);
        if (int err = CopyContent(in, out, st, ways, control); err != 0) return err;
        if (CopyTestSeams().afterContent != nullptr) CopyTestSeams().afterContent(in, out);
        struct stat after {};
        if (::fstat(in, &after) != 0) return errno;
        if (SameContentTimes(after, st)) return 0;
        st = after;
    }
    return kErrorChangedWhileCopied;
}

}  // namespace

bool DestinationSeen::IsRegular() const {
    return S_ISREG(static_cast<mode_t>(mode));
}

bool DestinationSeen::OwnerMayWrite() const {
    return (mode & S_IWUSR) != 0;
}

bool LookUpDestination(int folderFd, const char* name, DestinationSeen& out) {
    out = DestinationSeen{};
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        out.present = true;  // mode 0: not a regular file, never replaced
        return true;
    }
    out.present = true;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.mtimeSeconds = st.st_mtim.tv_sec;
    out.mtimeNanoseconds = st.st_mtim.tv_nsec;
    out.mode = st.st_mode;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.owner = st.st_uid;
    out.group = st.st_gid;
    out.changeTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    return true;
}

namespace {

bool SameAsSeen(const DestinationSeen& now, const DestinationSeen& seen) {
    return now.present && now.device == seen.device && now.inode == seen.inode &&
           now.mtimeSeconds == seen.mtimeSeconds && now.mtimeNanoseconds == seen.mtimeNanoseconds &&
           now.mode == seen.mode;
}

// Names the finished temporary file `tmpName` (or, without one, the unnamed file `fd`) as
// `dstName`: without replacing anything for a destination seen absent, and only over the very
// file that was seen otherwise. 0 or the errno (EEXIST: the destination is not what was seen).
int GiveName(int fd, const char* tmpName, int folderFd, const char* dstName,
             const DestinationSeen& seen) {
    if (!seen.present) {
        if (tmpName == nullptr) return NameUnnamed(fd, folderFd, dstName);
        if (::renameat2(folderFd, tmpName, folderFd, dstName, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // No RENAME_NOREPLACE here: a hard link does not replace either.
        if (::linkat(folderFd, tmpName, folderFd, dstName, 0) != 0) return errno;
        ::unlinkat(folderFd, tmpName, 0);
        return 0;
    }
    DestinationSeen now;
    LookUpDestination(folderFd, dstName, now);
    if (!SameAsSeen(now, seen)) return EEXIST;
    return ::renameat(folderFd, tmpName, folderFd, dstName) == 0 ? 0 : errno;
}

}  // namespace

CopySeams& CopyTestSeams() {
    static CopySeams seams;
    return seams;
}

CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        const DestinationSeen* seenByCaller, CopyWays* ways,
                        const CopyControl* control) {
    DestinationSeen seen;
    if (seenByCaller != nullptr)
        seen = *seenByCaller;
    else
        LookUpDestination(dstFolderFd, dstName, seen);
    // Anything but a regular file at the name (a folder, a link, a device) is left as it is.
    if (seen.present && !seen.IsRegular()) return {CopyOutcome::kFailed, EEXIST};
    if (seen.present && !seen.OwnerMayWrite() && (control == nullptr || !control->replaceReadOnly))
        return {CopyOutcome::kFailed, EACCES};

    // O_NONBLOCK: a name that turned into a FIFO since it was listed must not block the run.
    UniqueFd in(::openat(srcFolderFd, srcName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) {
        CopyResult gone = Failure(errno);
        gone.sourceGone = errno == ENOENT || errno == ENOTDIR;
        return gone;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return Failure(errno);
    if (!S_ISREG(st.st_mode)) return {CopyOutcome::kFailed, EINVAL};
    if (control != nullptr && control->sourceOpened != nullptr)
        control->sourceOpened(control->openedContext);

    CopyWays localWays;
    CopyWays& w = ways != nullptr ? *ways : localWays;
    if (w.sourceDevice != static_cast<std::uint64_t>(st.st_dev)) {
        const bool noUnnamed = w.noUnnamedFile;
        w = CopyWays{};
        w.sourceDevice = st.st_dev;
        w.noUnnamedFile = noUnnamed;  // a matter of the destination alone
    }

    // Created with its final permission bits where the creation mask leaves them alone.
    mode_t mode = st.st_mode & 0777;
    const std::optional<mode_t> mask = ProcessUmask();
    bool modeNeedsSetting = !mask || (mode & *mask) != 0;
    const mode_t createMode = modeNeedsSetting ? 0600 : mode;

    char tmpName[kTemporaryNameSize];
    bool named = false;  // tmpName names the file
    int out = -1;
    if (!w.noUnnamedFile) {
        out = CreateUnnamed(dstFolderFd, createMode);
        if (out < 0) {
            if (!MeansNoUnnamedFile(errno)) return Failure(errno);
            w.noUnnamedFile = true;
        }
    }
    if (out < 0) {
        out = CreateTemporary(dstFolderFd, createMode, tmpName);
        if (out < 0) return Failure(errno);
        named = true;
    }
    // A second handle keeps the writer's lock, and an unnamed file alive, while `out` is closed
    // before the naming so that late write errors are seen.
    UniqueFd lockHolder(::fcntl(out, F_DUPFD_CLOEXEC, 0));
    if (!lockHolder.valid()) {
        const int dupErr = errno;
        ::close(out);
        if (named) ::unlinkat(dstFolderFd, tmpName, 0);
        return Failure(dupErr);
    }
    // Owner and group before any content: a copy that got the folder's group must not be
    // readable by that group for as long as it is written.
    const mode_t ownMode = mode;
    TakeOwner(out, st, mode);
    int err = 0;
    if (mode != ownMode) {
        modeNeedsSetting = true;
        if (::fchmod(out, mode & createMode) != 0 && errno != EPERM && errno != EOPNOTSUPP)
            err = errno;
    }
    if (err == 0) err = CopySteadyContent(in.get(), out, st, w, control);
    std::uint8_t notes = 0;
    if (err == 0) {
        // The source may have been narrowed between the tries: the bits of the content copied.
        const mode_t finalMode = (st.st_mode & 0777) & (mode != ownMode ? ~070 : 0777);
        modeNeedsSetting = modeNeedsSetting || finalMode != mode;
        err = FinishContent(in.get(), out, finalMode, modeNeedsSetting, st, notes);
    }
    bool namingFailed = false;  // the content is complete, but the unnamed file got no name
    if (err == 0 && !named && seen.present) {
        // A replacement needs a name to rename from: a short-lived temporary one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            RandomTemporaryName(tmpName);
            err = NameUnnamed(out, dstFolderFd, tmpName);
            if (err != EEXIST) break;
        }
        named = err == 0;
        namingFailed = !named;
    }
    // Closing reports late write errors (a full disk on network file systems among them).
    if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0) {
        err = GiveName(lockHolder.get(), named ? tmpName : nullptr, dstFolderFd, dstName, seen);
        namingFailed = namingFailed || (err != 0 && !named && err != EEXIST);
    }
    if (err != 0 && named) ::unlinkat(dstFolderFd, tmpName, 0);
    if (namingFailed && !IsDiskFull(err)) {
        // An unnamed file that cannot be linked (no privilege for AT_EMPTY_PATH and no /proc):
        // this file and the later ones take the named temporary file.
        w.noUnnamedFile = true;
        lockHolder.reset();
        CopyControl again = control != nullptr ? *control : CopyControl{};
        again.sourceOpened = nullptr;  // told already
        return SafeCopyFile(srcFolderFd, srcName, dstFolderFd, dstName, &seen, &w, &again);
    }
    if (err != 0) return Failure(err);
    CopyResult done{CopyOutcome::kCopied, 0};
    done.notes = notes;
    return done;
}

std::uint8_t CopyFolderAttributes(int sourceParentFd, const char* sourceName, int madeFolderFd) {
    UniqueFd own;
    int source = sourceParentFd;
    if (sourceName != nullptr) {
        own.reset(::openat(sourceParentFd, sourceName,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        source = own.get();
    }
    if (source < 0) return 0;
    std::uint8_t notes = 0;
    struct stat made {};
    if (CopyAttributes(source, madeFolderFd, notes, true).lost)
        ::fchmod(madeFolderFd, 0700);
    else if (::fstat(madeFolderFd, &made) == 0 && (made.st_mode & 0700) != 0700)
        // The ACL brought the source's owner bits; the run must still fill the folder.
        ::fchmod(madeFolderFd, (made.st_mode & 07777) | 0700);
    return notes;
}

int MatchSourceRights(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName) {
    UniqueFd in(::openat(srcFolderFd, srcName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) return errno;
    UniqueFd out(
        ::openat(dstFolderFd, dstName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!out.valid()) return errno;
    struct stat src {
    }, dst{};
    if (::fstat(in.get(), &src) != 0 || ::fstat(out.get(), &dst) != 0) return errno;
    if (!S_ISREG(src.st_mode) || !S_ISREG(dst.st_mode)) return EINVAL;
    mode_t mode = src.st_mode & 0777;
    if (dst.st_uid != src.st_uid || dst.st_gid != src.st_gid) TakeOwner(out.get(), src, mode);
    // The ACLs and attributes go with the bits, as for a new copy: a source without an ACL leaves
    // none on the copy, one the copy cannot take narrows the copy to its owner.
    std::uint8_t notes = 0;
    if (CopyAttributes(in.get(), out.get(), notes).lost) mode &= 0700;
    // Set even when the bits are equal: the copy's change time then passes the source's, so a
    // source whose rights were looked at is not looked at again on every run.
    if (::fchmod(out.get(), mode) != 0 && errno != EPERM && errno != EOPNOTSUPP) return errno;
    // Bits the destination does not keep (FAT, many shares): the caller need not try again
    // there. An owner the process may not give is no such sign: other files may be its own.
    struct stat now {};
    if (::fstat(out.get(), &now) != 0) return errno;
    return (now.st_mode & 07777) == mode ? 0 : EPERM;
}

int RemoveStaleTemporaries(int folderFd) {
    UniqueFd listFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd.valid()) return 0;
    ListingBuffers buffers;
    DirListing listing(listFd.get(), buffers);
    DirItem item;
    int removed = 0;
    while (listing.Next(item)) {
        if (!IsCopyTemporaryName(std::string_view(item.name, item.length))) continue;
        UniqueFd f(::openat(folderFd, item.name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!f.valid()) continue;
        struct stat st {};
        if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that is alive holds its lock (one that has not taken it yet gives the name up
        // when it sees it held or gone).
        if (Flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was locked, not one a writer put at that name since.
        struct stat again {};
        if (::fstatat(folderFd, item.name, &again, AT_SYMLINK_NOFOLLOW) != 0 ||
            again.st_dev != st.st_dev || again.st_ino != st.st_ino)
            continue;
        if (::unlinkat(folderFd, item.name, 0) == 0) ++removed;
    }
    return removed;
}

std::uint64_t DestinationTimeStep(int folderFd, bool mayWrite) {
    constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
    constexpr long kMsdosSuperMagic = 0x4d44;
    constexpr long kExfatSuperMagic = 0x2011BAB0;
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) == 0 &&
        (fs.f_type == kMsdosSuperMagic || fs.f_type == kExfatSuperMagic))
        return 2 * kUnitsPerSecond;
    if (!mayWrite) {
        // The folder's own time, which the system set: a fraction of a second in it shows fine
        // times, whole seconds tell nothing for sure.
        struct stat folder {};
        return ::fstat(folderFd, &folder) == 0 && folder.st_mtim.tv_nsec != 0 ? 1 : 0;
    }
    // An odd second and odd nanoseconds: what comes back shows what the file system keeps.
    constexpr std::int64_t kSeconds = 1700000001;
    constexpr long kNanoseconds = 123456789;
    char name[kTemporaryNameSize];
    bool named = false;
    int fd = CreateUnnamed(folderFd, 0600);
    if (fd < 0) {
        fd = CreateTemporary(folderFd, 0600, name);
        if (fd < 0) return 0;
        named = true;
    }
    UniqueFd probe(fd);
    const struct timespec times[2] = {{kSeconds, kNanoseconds}, {kSeconds, kNanoseconds}};
    struct stat st {};
    const bool read = ::futimens(fd, times) == 0 && ::fstat(fd, &st) == 0;
    if (named) ::unlinkat(folderFd, name, 0);
    if (!read) return 0;
    if (st.st_mtim.tv_sec != kSeconds) return 2 * kUnitsPerSecond;
    const long kept = st.st_mtim.tv_nsec;
    if (kept == kNanoseconds) return 1;
    // The power of ten the stored nanoseconds were cut to (whole seconds when none fits).
    long stepNs = 10;
    while (stepNs < 1'000'000'000 && kNanoseconds / stepNs * stepNs != kept) stepNs *= 10;
    return stepNs <= 100 ? 1 : static_cast<std::uint64_t>(stepNs) / 100;
}

std::uint64_t BytesToStore(int folderFd, const char* name, std::uint64_t size) {
    struct stat st {};
    if (::fstatat(folderFd, name, &st, 0) != 0 || st.st_blocks < 0) return size;
    const std::uint64_t blocks = static_cast<std::uint64_t>(st.st_blocks);
    // st_blocks counts 512-byte units; more than 2^55 of them cannot be a real file.
    if (blocks > (~0ULL >> 9)) return size;
    const std::uint64_t stored = blocks * 512;
    return stored < size ? stored : size;
}

}  // namespace molk::platform
