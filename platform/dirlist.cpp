/*
 * Reads folders with getdents64 and describes their items with statx. Next hands out records one
 * at a time and calls Fill when its own run out; the listings of a walk share one read buffer, so
 * Fill first has the listing that read last save its remaining records on a stack. The reader_
 * pointer tells whose records the buffer holds, which makes the order of nesting matter: an inner
 * listing must end before the outer one goes on. Folders are opened and items looked at relative
 * to an open descriptor.
 */
#include "platform/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace molk::platform {
namespace {

// Large enough that most folders are read in one call; a walk holds one.
constexpr std::size_t kListingBufferSize = 32 * 1024;

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// The layout of the records getdents64 returns (the kernel's struct linux_dirent64).
struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    // Length of the whole record, name and padding included; Next adds it to pos_ to reach the
    // following record.
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

FILETIME FromStatx(const struct statx_timestamp& t) {
    return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

// Resets out first, so whatever the file system or the kind of item does not supply stays at its
// default, such as a size of 0 for a folder.
StatKind FillFromStatx(const struct statx& sx, const char* name, FileData& out) {
    out = FileData{};
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.lastWriteTime = FromStatx(sx.stx_mtime);
    // The mask tells which of the requested times the file system really supplied; an unsupplied
    // change time stays 0.
    if (sx.stx_mask & STATX_CTIME) out.changeTime = FromStatx(sx.stx_ctime);
    if (sx.stx_mask & STATX_BTIME) {
        out.creationTime = FromStatx(sx.stx_btime);
        out.hasCreationTime = true;
    }
    // Drops the file type bits: 0100644 becomes 0644.
    out.mode = sx.stx_mode & 07777;
    out.owner = sx.stx_uid;
    out.group = sx.stx_gid;
    // Judges by the owner's write bit alone, whoever runs the program: 0444 is read-only, 0644 is
    // not.
    if ((sx.stx_mode & S_IWUSR) == 0) out.attributes |= kAttrReadOnly;
    if (name != nullptr && name[0] == '.') out.attributes |= kAttrHidden;
    if (S_ISREG(sx.stx_mode)) {
        out.attributes |= kAttrNormal;
        out.size = sx.stx_size;
        return StatKind::kFile;
    }
    if (S_ISDIR(sx.stx_mode)) {
        out.attributes |= kAttrDirectory;
        return StatKind::kFolder;
    }
    return StatKind::kOther;
}

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME |
                               STATX_CTIME | STATX_BTIME | STATX_UID | STATX_GID;

}  // namespace

// Closes the held descriptor before taking the new one, so fd must not be the one already held.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int OpenFolderPath(const std::string& nativePath, UniqueFd& out) {
    if (nativePath.empty()) return ENOENT;
    int fd = ::open(nativePath.c_str(), kFolderOpenFlags);
    if (fd < 0) return errno;
    // Reached only on success: after a failed open, out still owns the folder it had.
    out.reset(fd);
    return 0;
}

int OpenFolder(int parentFd, const char* name, UniqueFd& out) {
    int fd = ::openat(parentFd, name, kFolderOpenFlags | O_NOFOLLOW);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

DirListing::DirListing(int folderFd, ListingBuffers& buffers) : fd_(folderFd), buffers_(buffers) {}

DirListing::~DirListing() {
    // Otherwise the next Fill of another listing would call Keep on a destroyed object.
    if (buffers_.reader_ == this) buffers_.reader_ = nullptr;
    // Cuts the stack back to where this listing's records began, which would also drop those of
    // any listing kept later; hence the reverse order of ending.
    if (kept_) buffers_.kept_.resize(keptAt_);
}

void DirListing::Keep() {
    // Records of getdents64 are multiples of 8 bytes long, so the kept ones stay aligned.
    if (pos_ < used_) {
        // With used_ 400 and pos_ 120, the last 280 bytes go onto the stack, and used_ becomes 280
        // and pos_ 0, now counted from keptAt_.
        keptAt_ = buffers_.kept_.size();
        buffers_.kept_.insert(buffers_.kept_.end(), buffers_.read_.get() + pos_,
                              buffers_.read_.get() + used_);
        used_ -= pos_;
        pos_ = 0;
        kept_ = true;
    } else {
        used_ = pos_ = 0;
    }
    buffers_.reader_ = nullptr;
}

bool DirListing::Fill() {
    if (kept_) {  // done with the kept items
        buffers_.kept_.resize(keptAt_);
        kept_ = false;
    }
    if (!buffers_.read_)
        buffers_.read_ = std::make_unique_for_overwrite<char[]>(kListingBufferSize);
    // The listing that read last still has items in the buffer: it is an outer level of the walk.
    if (buffers_.reader_ != nullptr && buffers_.reader_ != this) buffers_.reader_->Keep();
    for (;;) {
        // The place in the folder belongs to the open descriptor, so each call continues after the
        // last one, whatever other listings did to the buffer meanwhile.
        ssize_t n = ::getdents64(fd_, buffers_.read_.get(), kListingBufferSize);
        if (n > 0) {
            used_ = static_cast<std::size_t>(n);
            pos_ = 0;
            buffers_.reader_ = this;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is the plain end and leaves error_ at 0; both cases set atEnd_, so later
        // calls of Next return false without reading again.
        if (n < 0) error_ = errno;
        used_ = pos_ = 0;
        atEnd_ = true;
        return false;
    }
}

bool DirListing::Next(DirItem& item) {
    for (;;) {
        if (atEnd_) return false;
        // An inner level read since this listing's last item: its items were kept on the stack.
        if (!kept_ && buffers_.reader_ != this) used_ = pos_ = 0;
        if (pos_ >= used_ && !Fill()) return false;
        // Worked out anew for each record: inner levels may have made the stack reallocate, and
        // Fill may just have moved this listing from the stack back to the read buffer.
        const char* base = kept_ ? buffers_.kept_.data() + keptAt_ : buffers_.read_.get();
        const char* record = base + pos_;
        unsigned short length;
        unsigned char type;
        std::memcpy(&length, record + offsetof(Dirent64, d_reclen), sizeof length);
        std::memcpy(&type, record + offsetof(Dirent64, d_type), sizeof type);
        if (length == 0 || length > used_ - pos_) {  // never from a sound kernel; do not spin
            atEnd_ = true;
            error_ = EIO;
            return false;
        }
        // Advances before the filters below, so that each continue goes on to the next record.
        pos_ += length;
        const char* name = record + offsetof(Dirent64, d_name);
        // Only the exact names "." and ".." are skipped; ".a" and "..a" go through.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        switch (type) {
            case DT_REG:
                item.kind = ItemKind::kFile;
                break;
            case DT_DIR:
                item.kind = ItemKind::kFolder;
                break;
            case DT_LNK:
                item.kind = ItemKind::kLink;
                break;
            case DT_UNKNOWN:
                item.kind = ItemKind::kUnknown;
                break;
            default:
                continue;  // FIFOs, sockets, devices
        }
        item.name = name;
        item.length = std::strlen(name);
        return true;
    }
}

// Hidden is judged by the name given here, even when a link is followed: a link ".x" to "report"
// reads as hidden. On failure out is left unchanged.
StatKind StatItem(int folderFd, const char* name, bool followLink, FileData& out) {
    struct statx sx {};
    int flags = AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(folderFd, name, flags, kStatMask, &sx) != 0) return StatKind::kGone;
    return FillFromStatx(sx, name, out);
}

DirSeams& DirTestSeams() {
    static DirSeams seams;
    return seams;
}

StatKind StatOpenFolder(int folderFd, FileData& out) {
    if (DirTestSeams().statOpenFolder != nullptr) {
        if (int err = DirTestSeams().statOpenFolder(folderFd); err != 0) {
            errno = err;
            return StatKind::kGone;
        }
    }
    struct statx sx {};
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatMask, &sx) != 0)
        return StatKind::kGone;
    // Without a name the hidden bit is never set, even for a folder whose name begins with a dot.
    return FillFromStatx(sx, nullptr, out);
}

PseudoMounts::PseudoMounts(const std::vector<MountEntry>& table) {
    for (const MountEntry& m : table) {
        if (!IsPseudoFileSystem(m.fsType)) continue;
        struct statx sx {};
        if (::statx(AT_FDCWD, m.mountPoint.c_str(), AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE, &sx) != 0)
            continue;
        // Built the same way as FileData::device, so that Contains can compare the two. A mount
        // point that cannot be looked at is left out of both lists.
        devices_.push_back(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        mountPoints_.push_back(m.mountPoint);
    }
    // Contains searches by halves and needs this order.
    std::sort(devices_.begin(), devices_.end());
    devices_.erase(std::unique(devices_.begin(), devices_.end()), devices_.end());
}

bool PseudoMounts::Contains(std::uint64_t device) const {
    return std::binary_search(devices_.begin(), devices_.end(), device);
}

bool PseudoMounts::AnyAtOrBelow(int folderFd) const {
    if (mountPoints_.empty()) return false;
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    std::string path(4096, '\0');
    ssize_t n = ::readlink(link, path.data(), path.size());
    // A result that fills the buffer may have been cut short, so it counts as unknown, like a
    // failed read; true then makes the caller check devices rather than miss a mount.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/') return true;
    path.resize(static_cast<std::size_t>(n));
    if (path.back() != '/') path.push_back('/');
    for (const std::string& m : mountPoints_) {
        // The closing slash on both sides keeps the match to whole path parts: folder "/srv/a/"
        // matches mounts "/srv/a/" and "/srv/a/proc/" but not "/srv/ab/".
        std::string mount = m.back() == '/' ? m : m + "/";
        if (mount.compare(0, path.size(), path) == 0) return true;
    }
    return false;
}

bool IsCopyTemporaryName(std::string_view name) {
    // Exactly ".molk-" + six ASCII letters + ".tmp", the form the copy generates: a user's
    // ".molk-meeting notes.tmp" is an ordinary file.
    constexpr std::string_view kPrefix = ".molk-", kSuffix = ".tmp";
    constexpr std::size_t kLetters = 6;
    // 6 + 6 + 4 = 16 characters; checking this first keeps the substr calls below within the name.
    if (name.size() != kPrefix.size() + kLetters + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(kPrefix.size() + kLetters) != kSuffix) return false;
    for (char c : name.substr(kPrefix.size(), kLetters))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace molk::platform
