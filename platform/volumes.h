#pragma once
// The mount table: where file systems are mounted and of which kind. Used for the default source
// (drive roots) and by the walk, which does not enter pseudo file systems.
#include <string>
#include <string_view>
#include <vector>

namespace molk::platform {

struct MountEntry {
    std::string mountPoint;  // native bytes, octal escapes of mountinfo decoded
    std::string fsType;      // "ext4", "tmpfs", "fuse.sshfs", ...
    std::string source;      // "/dev/sda1", "server:/export", ...
};

// Parses the text of /proc/self/mountinfo; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The current process's mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

// Kernel pseudo file systems (proc, sysfs, ...), which the walk never enters.
bool IsPseudoFileSystem(std::string_view fsType);

// Native mount points, each ending with "/", of the fixed (block device), network and RAM file
// systems of the table, sorted, without those below /proc, /sys, /dev and /run and without those
// below another listed root.
std::vector<std::string> DriveRootMounts(const std::vector<MountEntry>& table);

}  // namespace molk::platform
