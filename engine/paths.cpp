#include "engine/paths.h"

#include <algorithm>
#include <cstdio>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {

using platform::kPathSeparator;

std::string FolderFullPath(std::string_view folder) {
    std::string full;
    bool absolute = !folder.empty() && folder[0] == kPathSeparator;
    if constexpr (platform::kHasDriveLetters) {
        if (folder.size() >= 2 && folder[1] == ':') absolute = true;
    }
    if (absolute) {
        full = std::string(folder);
    } else {
        full = platform::CurrentDirectory();
        if (full.empty()) return {};
        AppendBackslash(full);
        full += folder;
    }
    if constexpr (platform::kHasDriveLetters) {
        // "C:\..." (or "C:/..."): "." and ".." resolved and doubled separators dropped, as the
        // full-path call does, so that no source's mirror part climbs out of the destination. A
        // separator byte may be the second byte of a double-byte character: such a pair is part
        // of a name. The root keeps its separator; no other path ends with one.
        if (full.size() >= 3 && full[1] == ':' && (full[2] == '\\' || full[2] == '/')) {
            std::vector<std::string> parts;
            std::string part;
            auto endPart = [&] {
                if (part == "..") {
                    if (!parts.empty()) parts.pop_back();
                } else if (!part.empty() && part != ".") {
                    parts.push_back(part);
                }
                part.clear();
            };
            for (size_t i = 3; i < full.size(); ++i) {
                const char c = full[i];
                if (IsTableLeadByte(static_cast<unsigned char>(c)) && i + 1 < full.size()) {
                    part += c;
                    part += full[++i];
                } else if (c == '\\' || c == '/') {
                    endPart();
                } else {
                    part += c;
                }
            }
            endPart();
            std::string out = full.substr(0, 2) + kPathSeparator;
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) out.push_back(kPathSeparator);
                out += parts[i];
            }
            return out;
        }
        if (full.size() >= 2 && full[1] == ':') return full;  // "C:name", relative to that drive
    }
    // Resolve "." and ".." by text, component by component. The separator never occurs as a
    // second byte on this platform's separator ('/' is below every trail byte's range) except on
    // Windows, where the walk's own paths hold no "." or ".." components.
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t cut = rest.find(kPathSeparator);
        std::string_view part = rest.substr(0, cut);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    std::string out(1, kPathSeparator);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back(kPathSeparator);
        out += parts[i];
    }
    return out;
}

std::string EntryFolderFullPath(std::string_view written) {
    if constexpr (!platform::kHasDriveLetters) {
        if (written == "~" || written.substr(0, 2) == "~/") {
            const std::string home = platform::HomeFolder();
            if (home.empty() || home[0] != kPathSeparator) return {};
            return FolderFullPath(home + std::string(written.substr(1)));
        }
    }
    return FolderFullPath(written);
}

std::string FolderPart(std::string_view path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (IsTableLeadByte(b) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == kPathSeparator) {
            end = i + 1;
        }
    }
    return std::string(path.substr(0, end));
}

size_t AppendBackslash(std::string& path) {
    return AppendBackslash(path, kPathSeparator);
}

size_t AppendBackslash(std::string& path, char separator) {
    if (path.empty() || path.back() != separator) {
        path.push_back(separator);
        return path.size();
    }
    // The final separator byte may be the second byte of a double-byte character: count the lead
    // bytes before it; an odd run means it is.
    size_t leads = 0;
    for (size_t i = path.size() - 1;
         i > 0 && IsTableLeadByte(static_cast<unsigned char>(path[i - 1])); --i)
        ++leads;
    if (leads % 2 == 1) path.push_back(separator);
    return path.size();
}

std::string DriveRootsOf(const std::vector<platform::MountEntry>& table) {
    std::string out;
    for (const std::string& root : platform::DriveRootMounts(table)) {
        if (!out.empty()) out.push_back(';');
        out += platform::NativeToAnsi(root);
    }
    return out;
}

std::string DriveRoots() {
    return DriveRootsOf(platform::ReadMountTable());
}

std::string StoredFileName(std::string_view path) {
    return platform::FirstMatchingName(path);
}
}  // namespace molk
