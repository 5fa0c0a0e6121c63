#include "platform/longpath.h"

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <vector>

namespace molk::platform {
namespace {

// The full path by text: a relative path is joined to the current directory, runs of separators
// are joined, and "." and ".." are resolved. A ".." at the root stays at the root, as the kernel
// treats it. A trailing separator is kept.
std::string FullPathOf(std::string_view path) {
    std::string joined;
    if (path.front() != kPathSeparator) {
        joined = CurrentDirectory();
        if (joined.empty()) return {};
        joined += kPathSeparator;
    }
    joined += path;

    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
        size_t cut = rest.find(kPathSeparator);
        std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += kPathSeparator;
        out += part;
    }
    if (out.empty() || path.back() == kPathSeparator) out += kPathSeparator;
    return out;
}

}  // namespace

std::optional<std::string> LongPathName(std::string_view path) {
    if (path.empty()) return std::nullopt;
    // The text decides what ".." means, as on Windows, so the existence test is of the full path.
    std::string full = FullPathOf(path);
    if (full.empty()) return std::nullopt;
    struct stat st {};
    if (stat(AnsiToNative(full).c_str(), &st) != 0) return std::nullopt;
    return full;
}

}  // namespace molk::platform
