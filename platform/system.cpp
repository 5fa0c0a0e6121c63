/*
 * Wraps POSIX calls for folders, error texts, file reading, name lookup and descriptor counts.
 * Functions that take or return engine text convert at the system call with AnsiToNative and
 * NativeToAnsi, while those with "Native" in their name pass the path on unchanged. The current
 * directory and the descriptor table belong to the whole process, so other threads can change the
 * answers.
 */
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/path.h"
#include "platform/copy_reason.h"
#include "platform/text.h"

namespace molk::platform {

std::string CurrentDirectory() {
    std::string buf(256, '\0');
    for (;;) {
        if (getcwd(buf.data(), buf.size()) != nullptr) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return NativeToAnsi(buf);
        }
        if (errno != ERANGE) return {};
        // ERANGE means the path did not fit, so the buffer doubles (256, 512, 1024) until it does;
        // any other error gives the empty text.
        buf.resize(buf.size() * 2);
    }
}

int ChangeCurrentDirectory(std::string_view folder) {
    return ::chdir(AnsiToNative(folder).c_str()) == 0 ? 0 : errno;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return NativeToAnsi(home);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings of the entry, pw_dir among them, lie in this buffer, so it must outlive their
    // use. An entry too large for it makes the call fail, and the result is empty.
    std::string buf(4096, '\0');
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return NativeToAnsi(found->pw_dir);
    return {};
}

std::string ErrorText(int error) {
    // The program's own wording for a code goes before the system's.
    if (const char* own = CopyReasonUtf8(error)) return Utf8ToAnsi(own);
    char buf[256];
    // The GNU form returns the text, which may or may not be in buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return NativeToAnsi(text != nullptr ? text : "");
}

std::string ErrorCodeText(const std::error_code& error) {
    return error.message();
}

int OpenNativeFd(const std::string& nativePath, int flags, int mode) {
    return ::open(nativePath.c_str(), flags, mode);
}

std::optional<std::string> ReadNativeFile(const char* nativePath) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(nativePath, "rb"), &std::fclose);
    if (!f) return std::nullopt;
    std::string out;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart, and a partly
    // read text is dropped.
    if (std::ferror(f.get())) return std::nullopt;
    return out;
}

bool PathExists(std::string_view path) {
    struct stat st{};
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return !path.empty() && stat(AnsiToNative(path).c_str(), &st) == 0;
}

std::string FirstMatchingName(std::string_view path) {
    std::string native = AnsiToNative(path);
    while (native.size() > 1 && native.back() == kPathSeparator) native.pop_back();
    size_t cut = native.rfind(kPathSeparator);
    // Splits at the last separator: "a/b*" gives "a" and "b*", "/b*" gives "/" and "b*", and "b*"
    // alone is looked up in ".". Wildcards therefore work in the last part only.
    std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : native.substr(0, cut);
    std::string name = cut == std::string::npos ? native : native.substr(cut + 1);
    if (name.empty()) return {};
    if (name.find_first_of("*?") == std::string::npos) {
        struct stat st{};
        // lstat looks at the link itself, so a dangling link is still found here, unlike in
        // PathExists.
        return lstat(native.c_str(), &st) == 0 ? NativeToAnsi(name) : std::string();
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
    if (!dir) return {};
    while (dirent* e = readdir(dir.get())) {
        if (std::string_view(e->d_name) == "." || std::string_view(e->d_name) == "..") continue;
        // FNM_NOESCAPE makes a backslash an ordinary character. The first match in readdir's order
        // wins, which is not sorted.
        if (fnmatch(name.c_str(), e->d_name, FNM_NOESCAPE) == 0) return NativeToAnsi(e->d_name);
    }
    return {};
}

std::size_t OpenFileLimit() {
    rlimit limit{};
    // SIZE_MAX stands for no limit and also for a limit that could not be read.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t OpenFileCount() {
    // The entries of /proc/self/fd, less the one that lists them; where there is no /proc, each
    // descriptor below the limit is asked (a few hundred calls at most where the limit is low,
    // which is when the count matters).
    if (DIR* dir = opendir("/proc/self/fd")) {
        std::size_t count = 0;
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++count;
        closedir(dir);
        // The open directory stream has a descriptor of its own in the list: with 0, 1 and 2 open,
        // four entries are counted and 3 returned. The test for 0 keeps the unsigned value from
        // wrapping.
        return count > 0 ? count - 1 : 0;
    }
    // The cap bounds the loop when the limit is huge or SIZE_MAX; descriptors from 4096 up are
    // then not counted.
    const std::size_t limit = std::min<std::size_t>(OpenFileLimit(), 4096);
    std::size_t count = 0;
    for (std::size_t fd = 0; fd < limit; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
    return count;
}

}  // namespace molk::platform
