#pragma once
// The copy that never destroys the older backup.
//
// The content goes to a temporary file ".molk-XXXXXX.tmp" in the destination folder, gets the
// source's permission bits (without set-id and sticky bits) and its access and modification times
// to the nanosecond, and only then replaces the destination name. On any failure the temporary
// file is removed and the destination is as it was. A destination file its owner may not write is
// not replaced (a write failure, also for root). Content is cloned where the file system can
// (FICLONE), else copied in the kernel (copy_file_range), else read and written in large blocks.
// The content copied is the source's size when it was opened.
// There is no fsync per file: SyncFileSystem once per destination file system makes a run durable.
#include <cstdint>

namespace molk::platform {

enum class CopyOutcome : std::uint8_t {
    kCopied,
    kDiskFull,  // ENOSPC or EDQUOT from any step, closing included
    kFailed,    // any other error
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::kFailed;
    int error = 0;  // the errno behind a failure
};

// What the caller has just seen at the destination name (LookUpFile), so that the copy need not
// look again.
enum class DestinationSeen : std::uint8_t { kNotLooked, kAbsent, kWritable, kReadOnly };

// Which fast ways of copying the pair of file systems refused, so that later copies between them
// go straight to the way that works. One per destination file system, kept by the caller; it
// starts afresh by itself when the source file system changes.
struct CopyWays {
    std::uint64_t sourceDevice = ~0ULL;
    bool noClone = false;
    bool noKernelCopy = false;
};

// Copies the file `srcName` of the open folder srcFolderFd (a link is followed) to `dstName` in
// the open folder dstFolderFd. Only regular files are copied; anything else fails (EINVAL).
// May run on any thread; `ways` belongs to one thread at a time.
CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName,
                        DestinationSeen seen = DestinationSeen::kNotLooked,
                        CopyWays* ways = nullptr);

}  // namespace molk::platform
