#include "platform/state_folder.h"

#include <sys/stat.h>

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
    for (std::size_t cut = 1; cut <= nativePath.size(); ++cut) {
        if (cut != nativePath.size() && nativePath[cut] != '/') continue;
        const std::string part = nativePath.substr(0, cut);
        if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const int error = errno;
        nativePath.clear();
        return error;
    }
    struct stat st;
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        nativePath.clear();
        return ENOTDIR;
    }
    return 0;
}

void MarkHidden(const std::string&) {}

}  // namespace molk::platform
