#include "platform/shortpath.h"

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <vector>

namespace molk::platform {
namespace {

#ifndef _WIN32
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
#endif

}  // namespace

std::optional<std::string> ShortPathName(std::string_view path) {
    if (path.empty()) return std::nullopt;
#ifdef _WIN32
    std::u16string wide = AnsiToUtf16(path);
    const wchar_t* in = reinterpret_cast<const wchar_t*>(wide.c_str());
    DWORD need = GetShortPathNameW(in, nullptr, 0);
    if (need == 0) return std::nullopt;
    std::u16string out(need, u'\0');
    DWORD got = GetShortPathNameW(in, reinterpret_cast<wchar_t*>(out.data()), need);
    if (got == 0 || got >= need) return std::nullopt;
    out.resize(got);
    return Utf16ToAnsi(out);
#else
    // The text decides what ".." means, as on Windows, so the existence test is of the full path.
    std::string full = FullPathOf(path);
    if (full.empty()) return std::nullopt;
    struct stat st {};
    if (stat(AnsiToNative(full).c_str(), &st) != 0) return std::nullopt;
    return full;
#endif
}

}  // namespace molk::platform
