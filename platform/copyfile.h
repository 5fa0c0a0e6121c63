#pragma once
// The copy that never destroys the older backup.
//
// The content goes to a temporary file ".molk-XXXXXX.tmp" in the destination folder, gets the
// source's permission bits (without set-id and sticky bits) and its access and modification times
// to the nanosecond, and only then replaces the destination name. On any failure the temporary
// file is removed and the destination is as it was. A destination file its owner may not write is
// not replaced (a write failure, also for root). Content is cloned where the file system can
// (FICLONE), else copied in the kernel (copy_file_range), else read and written in large blocks.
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

// Copies the file `srcName` of the open folder srcFolderFd (a link is followed) to `dstName` in
// the open folder dstFolderFd. Only regular files are copied; anything else fails (EINVAL).
// May run on any thread.
CopyResult SafeCopyFile(int srcFolderFd, const char* srcName, int dstFolderFd, const char* dstName);

}  // namespace molk::platform
