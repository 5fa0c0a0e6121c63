#pragma once
// Small services of the operating system that the helpers need: the current directory, whole-file
// reads, the existence and stored name of a path. Paths here are engine text (code page 932).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace molk::platform {

// The process's current directory, or the empty text when it cannot be read.
std::string CurrentDirectory();

// Makes a folder the process's current directory; 0 or the errno.
int ChangeCurrentDirectory(std::string_view folder);

// The user's home folder: $HOME, else the user database's entry, on Windows %USERPROFILE%; the
// empty text when none is known.
std::string HomeFolder();

// The system's reason text for an errno value, in engine text (for messages of a run).
std::string ErrorText(int error);

// The text of an error code for people, as UTF-8 on one line: the category's message, and for
// the system's own errors on Windows the system's message in the user's language (whose ANSI form
// would be code page 932, broken by CR LF and ended by one).
std::string ErrorCodeText(const std::error_code& error);

// open(2) for a native path (on Windows the C library's wide-character open, binary mode; flags
// it lacks, such as O_CLOEXEC, are to be given as 0 there). -1 and errno on failure.
int OpenNativeFd(const std::string& nativePath, int flags, int mode = 0);

// The whole content of a (small) file given by its native path, or none.
std::optional<std::string> ReadNativeFile(const char* nativePath);

// True when the path names an existing file system object (links followed).
bool PathExists(std::string_view path);

// The stored name (no folder) of the first directory entry matching the last component of the path;
// that component may hold "*" and "?". The empty text when nothing matches.
std::string FirstMatchingName(std::string_view path);

// The descriptors this process may hold open at once (the soft RLIMIT_NOFILE where there is one),
// and how many it holds now. Where handles have no such limit (Windows), the limit is SIZE_MAX and
// the count 0.
std::size_t OpenFileLimit();
std::size_t OpenFileCount();

}  // namespace molk::platform
