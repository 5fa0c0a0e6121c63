#include "platform/volumes.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace molk::platform {

// The logical drives in drive-letter order, each as a mount entry whose kind is the drive type:
// "fixed", "remote", "ramdisk", "removable", "cdrom" or "unknown".
std::vector<MountEntry> ReadMountTable() {
    std::vector<MountEntry> table;
    DWORD need = GetLogicalDriveStringsW(0, nullptr);
    if (need == 0) return table;
    std::wstring buf(need + 1, L'\0');
    DWORD got = GetLogicalDriveStringsW(need, buf.data());
    if (got == 0 || got > need) return table;
    for (const wchar_t* p = buf.c_str(); *p != 0; p += std::wcslen(p) + 1) {
        MountEntry m;
        for (const wchar_t* c = p; *c != 0; ++c) m.mountPoint.push_back(static_cast<char>(*c));
        switch (GetDriveTypeW(p)) {
            case DRIVE_FIXED: m.fsType = "fixed"; break;
            case DRIVE_REMOTE: m.fsType = "remote"; break;
            case DRIVE_RAMDISK: m.fsType = "ramdisk"; break;
            case DRIVE_REMOVABLE: m.fsType = "removable"; break;
            case DRIVE_CDROM: m.fsType = "cdrom"; break;
            default: m.fsType = "unknown"; break;
        }
        table.push_back(std::move(m));
    }
    return table;
}

// No pseudo file systems live in folders on Windows.
bool IsPseudoFileSystem(std::string_view) { return false; }

// The roots of the fixed, network and RAM drives, in drive-letter order ("C:\", "Z:\").
std::vector<std::string> DriveRootMounts(const std::vector<MountEntry>& table) {
    std::vector<std::string> roots;
    for (const MountEntry& m : table) {
        if (m.fsType != "fixed" && m.fsType != "remote" && m.fsType != "ramdisk") continue;
        std::string r = m.mountPoint;
        if (r.empty()) continue;
        if (r.back() != '\\') r.push_back('\\');
        roots.push_back(std::move(r));
    }
    return roots;
}

}  // namespace molk::platform
