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

}  // namespace

int ForceDirectories(const std::string& nativePath, UniqueFd& out) {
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
        int err = EnterFolder(cur.get(), part.c_str(), next);
        if (err == ENOENT) {
            err = MakeFolder(cur.get(), part.c_str());
            if (err != 0 && err != EEXIST) return err;
            err = EnterFolder(cur.get(), part.c_str(), next);
        }
        if (err != 0) return err;
        cur = std::move(next);
    }
    out = std::move(cur);
    return 0;
}

int MakeFolder(int parentFd, const char* name) {
    return ::mkdirat(parentFd, name, 0777) == 0 ? 0 : errno;
}

int EnterFolder(int parentFd, const char* name, UniqueFd& out) {
    int fd = ::openat(parentFd, name, kFolderOpenFlags);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

bool LookUpFile(int folderFd, const char* name, ExistingFile& out) {
    struct stat st {};
    // The usual answers (nothing there, or a plain file) take one call.
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode) && ::fstatat(folderFd, name, &st, 0) != 0) {
        out = ExistingFile{};
        return true;
    }
    out.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.readOnly = (st.st_mode & S_IWUSR) == 0;
    return true;
}

bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes) {
    struct statvfs vs {};
    if (nativePath.empty() || ::statvfs(nativePath.c_str(), &vs) != 0) return false;
    freeBytes = static_cast<std::uint64_t>(vs.f_bavail) * vs.f_frsize;
    totalBytes = static_cast<std::uint64_t>(vs.f_blocks) * vs.f_frsize;
    return true;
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

UniqueFd DuplicateHandle(int fd) {
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

int SyncFileSystem(int fd) {
    return ::syncfs(fd) == 0 ? 0 : errno;
}

}  // namespace molk::platform
