#pragma once
// Destination-side folder operations: the worker's own cursor is a chain of open folder handles,
// so the process's current directory is never changed and folder paths of any length work.
// Names and paths are native bytes. Every function returns 0 or the errno unless it says otherwise;
// all may run on any thread.
//
// Below the destination root a link is never followed: a link planted in a backup tree cannot
// send a run (one of root's among them) anywhere else.
#ifndef _WIN32
#include <sys/statvfs.h>
#else
struct statvfs;  // Windows has no such call: there the seam is never consulted
#endif

#include <cstdint>
#include <string>

#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/filetime.h"

namespace molk::platform {

// Opens the folder of a path, creating every missing part first when `create` is set (relative
// paths against the current directory); parts it makes are closed to all but their owner
// (0700), for the caller to open up. Without `create`, a missing part gives ENOENT. madeLast
// tells whether the last part was made here. This is the destination root the user named: a
// part of it that is a link to a folder is followed, as the user's own spelling means.
int ForceDirectories(const std::string& nativePath, UniqueFd& out, bool create = true,
                     bool* madeLast = nullptr);

// Creates the folder `name` in an open folder with the permission bits `mode` exactly (the
// creation mask does not narrow them, and it is never more open meanwhile), and opens it.
// EEXIST when something is at the name already.
int MakeFolder(int parentFd, const char* name, unsigned mode, UniqueFd& out);
// Opens the folder `name` of an open folder as a destination level, never following a link:
// ENOTDIR for a link (the system may say ELOOP) and for anything else that is not a folder.
int EnterFolder(int parentFd, const char* name, UniqueFd& out);

// Whether the caller may make files and folders in an open folder: 0, or the errno that making
// one would give (EACCES for a folder the user may not write, EROFS on a read-only file system).
// Asked of the system with the caller's effective identity; it does not write anything. Windows
// answers 0 for a folder that is there (its access rules are found out by the copy itself).
int FolderWriteAccess(int folderFd);

// The permission bits (07777) of the folder `name` in an open folder, a link not followed, or of
// the open folder itself when name is nullptr; false when it cannot be looked at or is not a
// folder. Windows keeps no such bits: there every folder reads as 0755.
bool FolderMode(int folderFd, const char* name, unsigned& mode);
// Sets the permission bits of an open folder; 0 or the errno. Nothing to set on Windows.
int SetFolderMode(int folderFd, unsigned mode);

// What the existence test found of a destination name.
struct ExistingFile {
    FILETIME lastWriteTime = 0;
    DestinationSeen seen;  // what is at the name itself; a link is not followed
};

// Whether anything is at `name` in an open folder (a link, dangling or not, counts as there and
// is not followed); when something is, its modification time and what was seen.
bool LookUpFile(int folderFd, const char* name, ExistingFile& out);

// Bytes free for the caller and total bytes of the volume holding a path; false (both left
// alone) when the query fails. Products that do not fit in 64 bits give all ones but one, never
// a wrapped small number.
bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes);
// The unit in which the volume holding a path gives out space (its block or cluster size), so
// that a file of one byte is known to take one whole unit; 1 when the query fails.
std::uint64_t VolumeAllocationUnit(const std::string& nativePath);
// What a count of bytes that does not fit becomes: 2^64 - 2 (all ones stands for "no value" with
// the callers).
inline constexpr std::uint64_t kSaturated = ~std::uint64_t{0} - 1;
// a × b, or kSaturated when it does not fit.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b);
// a + b, or kSaturated when it does not fit.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b);

// Whether the file system of an open folder keeps modification times in 2-second steps (FAT,
// exFAT), so that an up-to-date test must allow for the rounding.
bool KeepsTwoSecondTimes(int folderFd);

// The device of the file system holding an open handle, or 0.
std::uint64_t FileSystemDevice(int fd);
// The same number for the file or folder a path names (a link followed); false when nothing can
// be looked at there.
bool PathFileSystemDevice(const std::string& nativePath, std::uint64_t& device);

// A second handle to the same open file or folder; an invalid one when the system refuses.
UniqueFd DuplicateHandle(int fd);

// Writes everything cached for the file system of an open handle to its disk.
int SyncFileSystem(int fd);

// Seams for tests: replacements of the system calls behind SyncFileSystem and QueryVolumeSpace
// (nullptr: the real ones). Set them only while no run goes on.
struct FsSeams {
    int (*syncfs)(int fd) = nullptr;
    int (*statvfs)(const char* path, struct statvfs* out) = nullptr;
};
FsSeams& TestSeams();

}  // namespace molk::platform
