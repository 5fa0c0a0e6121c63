#pragma once
// Destination-side folder operations: the worker's own cursor is a chain of open folder handles,
// so the process's current directory is never changed and folder paths of any length work.
// Names and paths are native bytes. Every function returns 0 or the errno unless it says otherwise;
// all may run on any thread.
#include <cstdint>
#include <string>

#include "platform/dirlist.h"
#include "platform/filetime.h"

namespace molk::platform {

// Creates a folder and every missing parent (relative paths against the current directory), then
// opens it into out. A part that exists as a link to a folder is followed.
int ForceDirectories(const std::string& nativePath, UniqueFd& out);

// Creates the folder `name` in an open folder.
int MakeFolder(int parentFd, const char* name);
// Opens the folder `name` of an open folder as a destination level (a link to a folder is
// followed, as entering a folder by its path would).
int EnterFolder(int parentFd, const char* name, UniqueFd& out);

// What the existence test found of a destination name.
struct ExistingFile {
    FILETIME lastWriteTime = 0;
    bool readOnly = false;  // the owner may not write it: a copy must not replace it
};

// Whether `name` exists in an open folder; when it does, its modification time and whether it is
// read-only. A link is followed; a dangling link counts as present with time 0 (the copy then
// replaces the link).
bool LookUpFile(int folderFd, const char* name, ExistingFile& out);

// Bytes free for the caller and total bytes of the volume holding a path; false (both left
// alone) when the query fails.
bool QueryVolumeSpace(const std::string& nativePath, std::uint64_t& freeBytes,
                      std::uint64_t& totalBytes);

// Whether the file system of an open folder keeps modification times in 2-second steps (FAT,
// exFAT), so that an up-to-date test must allow for the rounding.
bool KeepsTwoSecondTimes(int folderFd);

// The device of the file system holding an open handle, or 0.
std::uint64_t FileSystemDevice(int fd);

// A second handle to the same open file or folder; an invalid one when the system refuses.
UniqueFd DuplicateHandle(int fd);

// Writes everything cached for the file system of an open handle to its disk.
int SyncFileSystem(int fd);

}  // namespace molk::platform
