#pragma once
// The copy that never destroys the older backup, and never replaces what it did not see.
//
// The content is written to an unnamed file (O_TMPFILE) in the destination folder where the file
// system allows, else to a temporary file ".molk-" + six letters + ".tmp" there. It gets the
// source's permission bits (without set-id and sticky bits) and its access and modification times
// to the nanosecond, and only then a name: a destination seen absent is named without replacing
// anything (linkat, or renameat2 with RENAME_NOREPLACE), so a file that appeared meanwhile stays;
// a destination seen present is replaced only when it is still the very file that was seen
// (device, inode, modification time, mode). On any failure the temporary file is removed and the
// destination is as it was. A destination file its owner may not write is not replaced (a write
// failure, also for root), nor is anything at the name but a regular file. Content is cloned
// where the file system can (FICLONE), else copied in the kernel (copy_file_range), else read and
// written in large blocks; a sparse source has only its data ranges copied, so its copy stays
// sparse. The content copied is the source's size when it was opened, on every way of copying,
// so that a file that grows meanwhile (a log being written) is not followed for ever. A source
// whose size, modification or change time moved while it was copied is copied once more; when it
// moves again, the copy fails with kErrorChangedWhileCopied and the temporary file goes: a backup
// that is half the old file and half the new one would be a version that never existed.
//
// Access rights are never wider in the copy than in the source: the copy takes the source's
// POSIX ACLs and its user.* and security.* extended attributes where the destination takes them;
// an ACL the destination refuses leaves the copy with the owner's bits only (CopyResult says so,
// and which attributes were refused). Owner and group are the source's where the process may set
// them; a group it may not set (a set-gid folder gives its own) leaves the group bits cleared.
//
// While a named temporary file exists, its writer holds an flock on it; RemoveStaleTemporaries
// removes only temporary files nobody holds, so runs on the same destination never remove each
// other's files.
// There is no fsync per file: SyncFileSystem once per destination file system makes a run durable.
#include <cstddef>
#include <cstdint>

namespace molk::platform {

enum class CopyOutcome : std::uint8_t {
    kCopied,
    kDiskFull,  // ENOSPC or EDQUOT from any step, closing included
    kFailed,    // any other error
};

// Reasons of a failed copy that are no errno value; ErrorText gives their texts.
inline constexpr int kErrorChangedWhileCopied = -1001;  // the source changed during both tries
inline constexpr int kErrorCopyInterrupted = -1002;     // the run was asked to stop mid-copy
// The destination folder holds the name in another letter case (DestinationSeen::otherCase).
inline constexpr int kErrorNameCaseCollision = -1003;

// What a copy that succeeded could not carry over, for the caller to say once.
enum CopyNote : std::uint8_t {
    kNoteAclDropped = 1,    // the ACL was refused; the copy has the owner's bits only
    kNoteXattrDropped = 2,  // an extended attribute was refused
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::kFailed;
    int error = 0;            // the errno behind a failure (or one of the kError* reasons)
    std::uint8_t notes = 0;   // CopyNote bits, for a copy made
    bool sourceGone = false;  // the source was not there any more when it was to be opened
};

// What the caller has just seen at the destination name, without following a link
// (LookUpDestination), so that the copy need not look again and can tell that it changed.
struct DestinationSeen {
    bool present = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint32_t mode = 0;  // st_mode: the file type and the permission bits
    std::uint64_t size = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // The status change time (FILETIME units); 0 where the system gives none to compare (Windows).
    std::uint64_t changeTime = 0;
    // The folder holds the name in another letter case (a file system that ignores case, such as
    // Windows'): another source file's copy, or an older spelling; never written over, so that two
    // source names that differ only in case cannot both go onto one file.
    bool otherCase = false;

    bool IsRegular() const;
    bool OwnerMayWrite() const;
};

// Looks at the destination name without following a link; false (and an absent `out`) when
// nothing is there, true otherwise. Other errors than ENOENT count as present and not regular, so
// that nothing is replaced that could not be looked at.
bool LookUpDestination(int folderFd, const char* name, DestinationSeen& out);

// Which fast ways of copying the pair of file systems refused, so that later copies between them
// go straight to the way that works. One per destination file system, kept by the caller; it
// starts afresh by itself when the source file system changes.
struct CopyWays {
    std::uint64_t sourceDevice = ~0ULL;
    bool noClone = false;
    bool noKernelCopy = false;
    bool noUnnamedFile = false;  // O_TMPFILE refused: named temporary files from here on
};

// What the caller asks of one copy beyond the defaults. Every member may be left as it is.
struct CopyControl {
    // The caller has decided that a destination its owner may not write goes all the same (it is
    // read-only because its source is): the replacement is a rename in the folder.
    bool replaceReadOnly = false;
    // Polled between blocks of the content (a few a second at least): once it returns true, the
    // copy is abandoned with kErrorCopyInterrupted and its temporary file goes.
    bool (*stopRequested)(const void* context) = nullptr;
    const void* stopContext = nullptr;
    // Called once the source is open and before anything is written, so that a caller can make
    // its record only for a file that is really there.
    void (*sourceOpened)(void* context) = nullptr;
    void* openedContext = nullptr;
};

// Copies the file `srcName` of the open folder srcFolderFd (a link is followed) to `dstName` in
// the open folder dstFolderFd. Only regular files are copied; anything else fails (EINVAL).
// `seen` is what the caller saw at the destination name; without it the copy looks itself. A
// destination that is no longer what was seen fails with EEXIST and is left alone. A source that
// is no longer there (ENOENT, ENOTDIR) fails with sourceGone set.
// May run on any thread; `ways` belongs to one thread at a time.
CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        const DestinationSeen* seen = nullptr, CopyWays* ways = nullptr,
                        const CopyControl* control = nullptr);

// Sets the permission bits and owner of an existing copy (a link not followed) to the source's
// where they differ, without touching its content: a mode narrowed or an owner changed after the
// backup reaches the backup too. 0 (nothing to do counts), EPERM when the copy's bits still
// differ afterwards (a file system without permission bits), or the errno. An owner or group the
// process may not give is left as it is (and the group bits cleared, as for a new copy).
int MatchSourceRights(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName);

// Gives a folder the run has just made for a source folder (`sourceName` in sourceParentFd, or
// sourceParentFd itself when nullptr) the source's ACLs (access and default) and its user.* and
// security.* attributes; an ACL the destination refuses leaves the folder its owner's alone
// (0700). Returns the CopyNote bits of what was refused. On Windows the hidden attribute, so that
// a hidden folder's copy is hidden too (nothing is refused there).
std::uint8_t CopyFolderAttributes(int sourceParentFd, const char* sourceName, int madeFolderFd);

// Seams for tests (nullptr: the real calls). Set them only while no copy runs.
struct CopySeams {
    int (*flock)(int fd, int operation) = nullptr;
    bool noUnnamedFiles = false;  // as on a file system without O_TMPFILE
    // After the source was opened and looked at, before its content is copied; and after the
    // content of one try was copied, before the source is looked at again.
    void (*beforeContent)(int sourceFd, int copyFd) = nullptr;
    void (*afterContent)(int sourceFd, int copyFd) = nullptr;
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size,
                     int flags) = nullptr;
};
CopySeams& CopyTestSeams();

// Removes from an open destination folder the temporary files of the copy that no writer holds
// any more (left by a run that was killed); returns how many it removed.
int RemoveStaleTemporaries(int folderFd);

// The step in which the file system of an open destination folder keeps modification times, in
// FILETIME units (1 for nanoseconds, 10,000,000 for whole seconds, 20,000,000 for FAT's two
// seconds), learned by setting an odd time with odd nanoseconds on an unnamed (or at once
// removed) file and reading it back. mayWrite false: nothing is written; the kind of file system
// and the folder's own time are all there is to go by (0 when they tell nothing).
std::uint64_t DestinationTimeStep(int folderFd, bool mayWrite);

// The bytes a copy of a regular file occupies at most: its size, or less for a sparse file.
std::uint64_t BytesToStore(int folderFd, const char* name, std::uint64_t size);

}  // namespace molk::platform
