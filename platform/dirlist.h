#pragma once
// Directory listing for the tree walk, by directory handles: a folder is opened relative to its
// parent's handle, so the walk needs neither the current directory nor a full path, and paths of
// any length work. Names are native bytes.
//
// What the walk sees:
// - regular files and folders; FIFOs, sockets and devices are never reported;
// - a link is reported as a link; StatItem follows it, so a link to a file reads as that file and
//   a dangling link reads as gone; a link to a folder is never opened as a folder (OpenFolder
//   refuses links), so the walk cannot loop;
// - "." and ".." are not reported.
// Every call may run on any thread; a DirListing belongs to one thread at a time.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"
#include "platform/volumes.h"

namespace molk::platform {

// File attribute bits of a listed item.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;   // the owner may not write it
inline constexpr std::uint32_t kAttrHidden = 0x02;     // the name begins with "."
inline constexpr std::uint32_t kAttrDirectory = 0x10;  // a folder
inline constexpr std::uint32_t kAttrNormal = 0x20;     // a regular file

// An owned file descriptor (-1: none). Closing errors are ignored; a caller that must see them
// (a written file) closes by hand.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// The kind of a listed item as the listing reports it, before any stat.
enum class ItemKind : std::uint8_t {
    kFile,
    kFolder,
    kLink,
    kUnknown,  // the file system does not say; StatItem tells
};

struct DirItem {
    const char* name = nullptr;  // zero-terminated, valid until the next call of Next
    std::size_t length = 0;
    ItemKind kind = ItemKind::kUnknown;
    // A second, short name of the item to build the walk's paths from, valid like name. No
    // listing hands one out now (nullptr): the walk uses the long names people read, on Windows
    // too, where the system keeps 8.3 names beside them.
    const char* shortName = nullptr;
    std::size_t shortLength = 0;
};

// Opens a folder given by a native path (relative paths against the current directory) for
// listing. Returns 0 or the errno.
int OpenFolderPath(const std::string& nativePath, UniqueFd& out);
// Opens the folder `name` below an open folder; a link is refused (ELOOP). Returns 0 or the errno.
int OpenFolder(int parentFd, const char* name, UniqueFd& out);

// The storage of the listings of one walk. One read buffer serves whichever listing reads; a
// listing whose walk goes down into a subfolder keeps only the items of its last read that it
// has not handed out yet, on a stack below those of the listings above it. A walk thus holds one
// read buffer plus, for each open level, what is left of that level's last read (nothing in a
// chain of single folders), however deep the tree. The stack keeps its capacity for the next
// walk. One thread at a time.
class ListingBuffers {
  public:
    ListingBuffers() = default;
    ListingBuffers(const ListingBuffers&) = delete;
    ListingBuffers& operator=(const ListingBuffers&) = delete;

  private:
    friend class DirListing;
    std::unique_ptr<char[]> read_;        // allocated on first use
    class DirListing* reader_ = nullptr;  // whose items are in read_ now
    std::vector<char> kept_;              // the kept items, innermost level last
};

// Reads the items of an open folder in the order the file system keeps them. Does not own the
// handle, which must stay open while the listing is read. Listings of one ListingBuffers must end
// in the reverse order of their start (one walk, depth first).
class DirListing {
  public:
    DirListing(int folderFd, ListingBuffers& buffers);
    ~DirListing();
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    // The next item; false at the end, and when the folder cannot be read (then error() != 0).
    // The item's name is valid until the next call of Next of this listing, or until another
    // listing of the same buffers reads.
    bool Next(DirItem& item);
    int error() const { return error_; }

  private:
    bool Fill();
    void Keep();  // moves the items not yet handed out from the read buffer to the stack

    int fd_;
    ListingBuffers& buffers_;
    bool kept_ = false;  // the items are on the stack, from keptAt_ on
    std::size_t keptAt_ = 0;
    std::size_t used_ = 0;  // bytes of items, counted from the start of where they are
    std::size_t pos_ = 0;
    int error_ = 0;
    bool atEnd_ = false;
};

// What StatItem found.
enum class StatKind : std::uint8_t { kFile, kFolder, kOther, kGone };

struct FileData {
    std::uint32_t attributes = 0;
    FILETIME lastWriteTime = 0;
    FILETIME creationTime = 0;     // valid only when hasCreationTime
    bool hasCreationTime = false;  // the file system reports a birth time
    std::uint64_t size = 0;
    std::uint64_t device = 0;  // the file system it lives on
    std::uint64_t inode = 0;   // with device, the identity of the file or folder
    // The POSIX permission bits (07777), owner and group; 0 where the system keeps none
    // (Windows), which the callers take for "nothing to compare".
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // The status change time (moves with content, rights, ACLs and attributes); 0 where the
    // system gives none to compare (Windows).
    FILETIME changeTime = 0;
};

// Reads the data of the item `name` of an open folder. followLink: a link is followed (its target's
// data; a dangling link is kGone); otherwise a link reads as kOther. Mount points are not
// triggered. kGone also for a name that vanished or cannot be read; errno then says which.
StatKind StatItem(int folderFd, const char* name, bool followLink, FileData& out);
// The same for an open handle (a source root); kGone with errno set when it cannot be looked at.
StatKind StatOpenFolder(int folderFd, FileData& out);

// Seam for tests: called before StatOpenFolder looks (nullptr: nothing); a value other than 0
// makes that look fail with it as errno. Set it only while no run goes on.
struct DirSeams {
    int (*statOpenFolder)(int folderFd) = nullptr;
};
DirSeams& DirTestSeams();

// The devices of the pseudo file systems of a mount table (proc, sysfs, ...), which the walk
// never enters. Built once per run.
class PseudoMounts {
  public:
    PseudoMounts() = default;
    explicit PseudoMounts(const std::vector<MountEntry>& table);
    bool Contains(std::uint64_t device) const;
    // Whether one of them is mounted at or below the open folder, so that a walk of it must look
    // at each subfolder's device. True when the folder's path cannot be told.
    bool AnyAtOrBelow(int folderFd) const;

  private:
    std::vector<std::uint64_t> devices_;
    std::vector<std::string> mountPoints_;
};

// Whether a native name is one of the copy's temporary files (".molk-*.tmp"), which are never
// listed.
bool IsCopyTemporaryName(std::string_view name);

}  // namespace molk::platform
