#pragma once
// Whole small files read and written safely, for job files and the settings file: a read never
// blocks on a FIFO or swallows a device's endless data, and a write never leaves a half-written
// file under the name. Paths are native text. All functions may run on any thread; the test hook
// is process-wide (see SetFileSyncForTesting).
//
// Errors are std::error_code values carrying the system's own reason: errno values in
// std::generic_category on POSIX, GetLastError values in std::system_category on Windows. Where
// the contract below names a std::errc, that code is given in std::generic_category on both
// systems, so that callers may compare it exactly.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace molk::platform {

enum class ReadFileOutcome {
    kRead,             // `out` holds the whole file
    kMissing,          // no file of that name: it, or a folder on its path, does not exist, or a
                       // part of the path is no folder; `error` is the system's reason
    kNotARegularFile,  // a FIFO, a socket or a device; nothing was read from it; no `error`
    kTooLarge,         // more than maxBytes, before or while being read (it grew); no `error`
    kFailed,           // anything else; `error` is the reason: std::errc::is_a_directory for a
                       // folder on both systems, the system's reason otherwise
};

struct ReadFileResult {
    ReadFileOutcome outcome = ReadFileOutcome::kFailed;
    std::error_code error;
};

// Reads the whole file at `nativePath` into `out` when it is a regular file of at most `maxBytes`
// bytes. Opening never waits: a FIFO without a writer is refused at once (on POSIX it is opened
// non-blocking, then its type is checked on the open handle; on Windows the type is checked
// before any byte is read). `out` is empty on every outcome but kRead. A link is followed.
ReadFileResult ReadRegularFile(const std::string& nativePath, std::uint64_t maxBytes,
                               std::string& out);

// Replaces the file at `nativePath` by `bytes`, so that after a power cut it is either the old
// file or the new one, whole: the bytes go to a temporary file ".molk-" + letters + ".tmp" in the
// same folder (the rename never crosses file systems), which is flushed to the disk, then renamed
// over the target; then the rename itself is made durable: on POSIX the folder is flushed (a file
// system that cannot flush a folder, std::errc::invalid_argument from that flush, is no failure),
// on Windows the rename is made write-through. An existing file keeps its permission bits (on
// Windows its read-only attribute) and, on POSIX, its owner and group where the process may set
// them (root saving another user's file); the temporary file has those bits from its creation,
// so the bytes are never readable by more users than the old file's. A symbolic link at the name is followed: its target is
// replaced and the link stays.
//
// Returns an empty error_code on success. On failure: std::errc::is_a_directory when something
// other than a regular file is at the name (a folder, a FIFO, a device), the system's reason for
// anything else. Every failure before the rename leaves the old file as it was and no temporary
// file behind. A failure to flush the folder after the rename is reported too: the new file is
// in place then, but might not survive a power cut.
std::error_code WriteFileReplacing(const std::string& nativePath, std::string_view bytes);

// For tests: a function called instead of the system's flush (fsync, FlushFileBuffers) with the
// native path of what is being flushed: the temporary file before the rename, then on POSIX the
// target's folder after it (its path as derived from `nativePath`, "." for a bare name; Windows
// flushes no folder, so the hook sees only the temporary file there). What it returns
// stands for the flush's result (empty: flushed). Null restores the system's flush. Not
// thread-safe: set it only while nothing is being written.
using FileSyncFunction = std::error_code (*)(const std::string& nativePath);
void SetFileSyncForTesting(FileSyncFunction sync);

}  // namespace molk::platform
