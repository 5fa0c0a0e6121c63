#include "platform/fsops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace molk::platform {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
constexpr long kMsdosSuperMagic = 0x4d44;
constexpr long kExfatSuperMagic = 0x2011BAB0;

int OpenFollowing(int parentFd, const char* name, UniqueFd& out) {
    int fd = ::openat(parentFd, name, kFolderOpenFlags);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

}  // namespace

FsSeams& TestSeams() {
    static FsSeams seams;
    return seams;
}

int ForceDirectories(const std::string& nativePath, UniqueFd& out, bool create, bool* madeLast) {
    bool made = false;
    if (nativePath.empty()) return ENOENT;
    // Step down part by part with handles: no limit on the whole path's length, and no window in
    // which a relative step could land elsewhere.
    UniqueFd cur(::open(nativePath[0] == '/' ? "/" : ".", kFolderOpenFlags));
    if (!cur.valid()) return errno;
    std::size_t pos = 0;
    std::string part;
    while (pos < nativePath.size()) {
        std::size_t cut = nativePath.find('/', pos);
        if (cut == std::string::npos) cut = nativePath.size();
        part.assign(nativePath, pos, cut - pos);
        pos = cut + 1;
        if (part.empty() || part == ".") continue;
        UniqueFd next;
        int err = OpenFollowing(cur.get(), part.c_str(), next);
        made = false;
        if (err == ENOENT && create) {
            if (::mkdirat(cur.get(), part.c_str(), 0700) == 0)
                made = true;
            else if (errno != EEXIST)
                return errno;
            err = OpenFollowing(cur.get(), part.c_str(), next);
        }
        if (err != 0) return err;
        cur = std::move(next);
    }
    out = std::move(cur);
    if (madeLast != nullptr) *madeLast = made;
    return 0;
}

int FolderWriteAccess(int folderFd) {
    return ::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int MakeFolder(int parentFd, const char* name, unsigned mode, UniqueFd& out) {
    // Made closed and opened up only once it is ours: nobody else gets in meanwhile.
    if (::mkdirat(parentFd, name, 0700) != 0) return errno;
    UniqueFd made;
    if (int err = EnterFolder(parentFd, name, made); err != 0) return err;
    // A file system without permission bits (FAT, many network shares) refuses; the folder is
    // then as open as that file system makes everything.
    if (::fchmod(made.get(), static_cast<mode_t>(mode & 07777)) != 0 && errno != EPERM &&
        errno != EOPNOTSUPP)
        return errno;
    out = std::move(made);
    return 0;
}

int EnterFolder(int parentFd, const char* name, UniqueFd& out) {
    return OpenFolder(parentFd, name, out);
}

bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes) {
    struct statvfs vs {};
    auto query = TestSeams().statvfs != nullptr ? TestSeams().statvfs : &::statvfs;
    if (nativePath.empty() || query(nativePath.c_str(), &vs) != 0) return false;
    // f_frsize is the unit of the block counts; some file systems leave it 0 and mean f_bsize.
    const std::uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
    // A file system without a size (ramfs) says 0 blocks in all, and 0 free: it has no limit to
    // tell, not no room. Both stay without a value (all ones), as for a query that gives none.
    if (vs.f_blocks == 0) {
        freeBytes = totalBytes = ~0ULL;
        return true;
    }
    freeBytes = SaturatingProduct(vs.f_bavail, unit);
    totalBytes = SaturatingProduct(vs.f_blocks, unit);
    return true;
}

std::uint64_t VolumeAllocationUnit(const std::string& nativePath) {
    struct statvfs vs {};
    auto query = TestSeams().statvfs != nullptr ? TestSeams().statvfs : &::statvfs;
    if (nativePath.empty() || query(nativePath.c_str(), &vs) != 0) return 1;
    const std::uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
    return unit != 0 ? unit : 1;
}

bool KeepsTwoSecondTimes(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0) return false;
    return fs.f_type == kMsdosSuperMagic || fs.f_type == kExfatSuperMagic;
}

std::uint64_t FileSystemDevice(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

bool PathFileSystemDevice(const std::string& nativePath, std::uint64_t& device) {
    struct stat st {};
    if (nativePath.empty() || ::stat(nativePath.c_str(), &st) != 0) return false;
    device = st.st_dev;
    return true;
}

UniqueFd DuplicateHandle(int fd) {
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

int SyncFileSystem(int fd) {
    auto sync = TestSeams().syncfs != nullptr ? TestSeams().syncfs : &::syncfs;
    return sync(fd) == 0 ? 0 : errno;
}

bool FolderMode(int folderFd, const char* name, unsigned& mode) {
    struct stat st {};
    const int rc = name != nullptr ? ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW)
                                   : ::fstat(folderFd, &st);
    if (rc != 0 || !S_ISDIR(st.st_mode)) return false;
    mode = static_cast<unsigned>(st.st_mode) & 07777;
    return true;
}

int SetFolderMode(int folderFd, unsigned mode) {
    return ::fchmod(folderFd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

}  // namespace molk::platform
