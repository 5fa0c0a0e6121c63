#include "platform/volumes.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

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
