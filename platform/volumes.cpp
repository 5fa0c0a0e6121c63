#include "platform/volumes.h"

#include <algorithm>
#include <array>

#include "platform/system.h"

namespace molk::platform {
namespace {

std::string UnescapeMountField(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
            s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool IsBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

bool IsNetworkFileSystem(std::string_view t) {
    static constexpr std::array<std::string_view, 14> kinds = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs",
        "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.rclone", "virtiofs"};
    return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

bool IsRamFileSystem(std::string_view t) { return t == "tmpfs" || t == "ramfs"; }

bool IsFixedFileSystem(const MountEntry& m) {
    // A disk file system mounted from a block device; overlay stands for a container's root disk.
    return m.source.rfind("/dev/", 0) == 0 || m.fsType == "overlay" || m.fsType == "btrfs" ||
           m.fsType == "zfs";
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        auto fields = SplitBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3 ||
            dash - fields.begin() < 6)
            continue;
        table.push_back({UnescapeMountField(fields[4]), std::string(dash[1]), UnescapeMountField(dash[2])});
    }
    return table;
}

std::vector<MountEntry> ReadMountTable() {
    auto text = ReadNativeFile("/proc/self/mountinfo");
    return text ? ParseMountInfo(*text) : std::vector<MountEntry>{};
}

bool IsPseudoFileSystem(std::string_view t) {
    static constexpr std::array<std::string_view, 21> kinds = {
        "proc",    "sysfs",  "devtmpfs",  "devpts",      "cgroup",   "cgroup2",     "securityfs",
        "debugfs", "tracefs", "pstore",   "bpf",         "configfs", "fusectl",     "mqueue",
        "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "selinuxfs", "nsfs",     "rpc_pipefs"};
    return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

std::vector<std::string> DriveRootMounts(const std::vector<MountEntry>& table) {
    std::vector<std::string> roots;
    for (const MountEntry& m : table) {
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        if (IsBelow(m.mountPoint, "/proc") || IsBelow(m.mountPoint, "/sys") ||
            IsBelow(m.mountPoint, "/dev") || IsBelow(m.mountPoint, "/run"))
            continue;
        if (IsPseudoFileSystem(m.fsType)) continue;
        if (!IsFixedFileSystem(m) && !IsNetworkFileSystem(m.fsType) && !IsRamFileSystem(m.fsType))
            continue;
        roots.push_back(m.mountPoint);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    std::vector<std::string> top;
    for (const std::string& r : roots) {
        bool nested = std::any_of(top.begin(), top.end(),
                                  [&](const std::string& t) { return IsBelow(r, t) && r != t; });
        if (!nested) top.push_back(r);
    }
    for (std::string& r : top)
        if (r.back() != '/') r.push_back('/');
    return top;
}

}  // namespace molk::platform
