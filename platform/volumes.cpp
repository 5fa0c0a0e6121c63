/*
 * Picks the folders that serve as drive roots on Linux. ReadMountTable supplies the entries, and
 * DriveRootMounts filters them by place and by file system kind, then reduces the rest to the
 * topmost mount points. The tests compare exact, case-sensitive text and touch no disk.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <array>

#include "platform/system.h"

namespace molk::platform {
namespace {

bool IsBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    // The slash after the prefix keeps whole components apart: "/proc/sys" is below "/proc",
    // "/process" is not. A folder counts as below itself.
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
        // A kind in none of the three groups is dropped, for example a FUSE type not listed whose
        // source does not begin with "/dev/".
        if (!IsFixedFileSystem(m) && !IsNetworkFileSystem(m.fsType) && !IsRamFileSystem(m.fsType))
            continue;
        roots.push_back(m.mountPoint);
    }
    // A folder sorts before everything below it, so the loop over roots meets each parent before
    // its children; unique needs the order too.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    std::vector<std::string> top;
    for (const std::string& r : roots) {
        // With "/", "/home" and "/mnt/a" only "/" stays; without "/", both others do.
        bool nested = std::any_of(top.begin(), top.end(),
                                  [&](const std::string& t) { return IsBelow(r, t) && r != t; });
        if (!nested) top.push_back(r);
    }
    // Added only now, since IsBelow expects folders without a final slash; "/" already has its
    // own.
    for (std::string& r : top)
        if (r.back() != '/') r.push_back('/');
    return top;
}

}  // namespace molk::platform
