#include "engine/paths.h"

#include <algorithm>
#include <cstdio>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {

using platform::kPathSeparator;

namespace {

bool IsDriveSeparator(char c) {
    return c == '\\' || c == '/';
}

// The components of a drive path's text after its root, "." and ".." resolved and empty ones
// dropped. A separator byte may be the second byte of a double-byte character: such a pair is
// part of a name. ".." at the root stays at the root, so nothing climbs above a drive or a share.
std::vector<std::string> DriveComponents(std::string_view text) {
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
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsTableLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            part += c;
            part += text[++i];
        } else if (IsDriveSeparator(c)) {
            endPart();
        } else {
            part += c;
        }
    }
    endPart();
    return parts;
}

// Splits a full drive path into its root ("C:\", "\\server\share\") and the rest. False when
// the text has no such root: a share without a server or share name, or no drive at all.
bool SplitDriveRoot(std::string_view path, std::string& root, std::string_view& rest) {
    if (path.size() >= 3 && path[1] == ':' && IsDriveSeparator(path[2])) {
        root = std::string(path.substr(0, 2)) + '\\';
        rest = path.substr(3);
        return true;
    }
    if (path.size() < 2 || !IsDriveSeparator(path[0]) || !IsDriveSeparator(path[1])) return false;
    // "\\server\share": the two names are the root; an empty one makes no share.
    std::vector<std::string> names;
    size_t i = 2;
    while (names.size() < 2) {
        size_t start = i;
        while (i < path.size() && !IsDriveSeparator(path[i])) {
            if (IsTableLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) ++i;
            ++i;
        }
        if (i == start) return false;
        names.emplace_back(path.substr(start, i - start));
        if (i < path.size())
            ++i;  // the separator after the name
        else if (names.size() < 2)
            return false;
    }
    root = "\\\\" + names[0] + '\\' + names[1] + '\\';
    rest = path.substr(i);
    return true;
}

// The long-path forms name the same places as the plain ones: "\\?\C:\..." is "C:\...", and
// "\\?\UNC\server\share\..." is "\\server\share\...". The platform layer puts the prefix back
// where a path needs it.
std::string WithoutLongPrefix(std::string_view folder) {
    if (folder.size() < 4 || folder.substr(0, 4) != "\\\\?\\") return std::string(folder);
    std::string_view rest = folder.substr(4);
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
        (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') && rest[3] == '\\')
        return "\\\\" + std::string(rest.substr(4));
    return std::string(rest);
}

// Full paths with drive letters and shares, as the system's full-path call makes them: a root
// ("C:\", "\\server\share\") that keeps its separator and is never collapsed or climbed above,
// a root-relative "\dir" on the current directory's root, and a relative path against the
// current directory.
std::string DriveFullPath(std::string_view typed) {
    const std::string folder = WithoutLongPrefix(typed);
    std::string root;
    std::string_view rest;
    std::string joined;
    if (folder.size() >= 2 && folder[1] == ':' &&
        (folder.size() == 2 || !IsDriveSeparator(folder[2])))
        return folder;  // "C:name", relative to that drive's own current folder
    if (!SplitDriveRoot(folder, root, rest)) {
        if (folder.size() >= 2 && IsDriveSeparator(folder[0]) && IsDriveSeparator(folder[1]))
            return {};  // a share path without its server or share name
        const std::string current = platform::CurrentDirectory();
        std::string_view currentRest;
        if (!SplitDriveRoot(current, root, currentRest)) return {};
        if (!folder.empty() && IsDriveSeparator(folder[0])) {
            rest = folder;  // "\dir": on the current drive's root
        } else {
            joined = std::string(currentRest) + '\\' + folder;
            rest = joined;
        }
    }
    std::string out = root;
    const std::vector<std::string> parts = DriveComponents(rest);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string FolderFullPath(std::string_view folder) {
    if constexpr (platform::kHasDriveLetters) return DriveFullPath(folder);
    std::string full;
    bool absolute = !folder.empty() && folder[0] == kPathSeparator;
    if (absolute) {
        full = std::string(folder);
    } else {
        full = platform::CurrentDirectory();
        if (full.empty()) return {};
        AppendBackslash(full);
        full += folder;
    }
    // Resolve "." and ".." by text, component by component. The separator never occurs as a
    // second byte here ('/' is below every trail byte's range).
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
