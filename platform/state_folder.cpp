/*
 * Finds and creates the user's state folder through POSIX calls and appends lines to files.
 * MakeStateFolder takes its path from StateFolder, which only reads the environment;
 * AppendWholeLine creates a missing file but no folder, so the folder must exist first.
 */
#include "platform/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace molk::platform {

std::string StateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/molk";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/.local/state/molk";
}

int MakeStateFolder(std::string& nativePath) {
    nativePath = StateFolder();
    if (nativePath.empty()) return ENOENT;
    // Makes one level per pass, cutting before each later slash and at the end: "/home/u/.local"
    // gives "/home", "/home/u", "/home/u/.local". Starting at 1 skips the root.
    for (std::size_t cut = 1; cut <= nativePath.size(); ++cut) {
        if (cut != nativePath.size() && nativePath[cut] != '/') continue;
        const std::string part = nativePath.substr(0, cut);
        if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const int error = errno;
        nativePath.clear();
        return error;
    }
    // EEXIST is also reported for a plain file, so only this check proves that the last part is a
    // folder.
    struct stat st;
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        nativePath.clear();
        return ENOTDIR;
    }
    return 0;
}

int AppendWholeLine(const std::string& nativePath, std::string_view line, std::uint64_t& size) {
    const int fd = ::open(nativePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ssize_t n;
    do n = ::write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    // A short write counts as EIO and is not continued, since a second write could land after
    // another process's line.
    int error = n < 0 ? errno : (static_cast<std::size_t>(n) != line.size() ? EIO : 0);
    struct stat st;
    size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

void MarkHidden(const std::string&) {}

}  // namespace molk::platform
