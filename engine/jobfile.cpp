/*
 * Turns the INI text of a job into an EntryList and back. Reading goes from IniFile::Load through
 * ReadJob, which fills the list from consecutively numbered sections; the two scans for skipped
 * sections run after it because they need the final entry count. Writing fills an empty IniFile in
 * BuildJobIni, which JobIni returns as it is and WriteJobFile saves only if every value was
 * accepted. Both directions must spell section and key names alike.
 */
#include "engine/jobfile.h"

#include <cstring>
#include <string>

#include "engine/paths.h"
#include "platform/system.h"

namespace molk {
namespace {

constexpr const char* kExitOnSuccessKey = "ExitOnSuccess";
constexpr const char* kWhenFullKey = "WhenFull";

// The lowest section named by a whole number above count + 1, or 0.
int FirstEntryAfterGap(const IniFile& ini, int count) {
    int lowest = 0;
    for (const std::string& name : ini.SectionNames()) {
        // Nine digits at most keep std::stoi within 32 bits; a longer number would make it throw.
        if (name.empty() || name.size() > 9 ||
            name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int n = std::stoi(name);
        // With [1], [5] and [3], count is 1 and the result is 3, whatever the file order. Number
        // count + 1 can turn up only with a leading zero ("02"), which UnreadEntrySections
        // reports.
        if (n > count + 1 && (lowest == 0 || n < lowest)) lowest = n;
    }
    return lowest;
}

// Sections that look like entries but are not read as entries [1] to [count]; see JobReadResult.
std::vector<std::string> UnreadEntrySections(const IniFile& ini, int count) {
    std::vector<std::string> unread;
    // One slot more than count, so that a section number is its own index; slot 0 stays unused.
    std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
    for (const std::string& name : ini.SectionNames()) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const bool plain = name[0] != '0' && name.size() <= 9;
        const int n = plain ? std::stoi(name) : 0;
        if (plain && n > count) continue;  // beyond a gap: said by FirstEntryAfterGap
        // The first plain section of a number is the one ReadJob took. With count 2 and sections
        // 1, 2, 2, 01, 4 the result is "2", "01".
        if (plain && !seen[static_cast<std::size_t>(n)]) {
            seen[static_cast<std::size_t>(n)] = true;
            continue;
        }
        unread.push_back(name);
    }
    return unread;
}

// The flag's value on entry is the fallback, so it must be set before the call.
void ReadFlag(const IniFile& ini, const std::string& section, const char* key, std::uint8_t& flag) {
    flag = ini.ReadInteger(section, key, flag) != 0 ? 1 : 0;
}

}  // namespace

bool ReadJob(const IniFile& ini, EntryList& entries) {
    entries.Clear();
    bool exitOnSuccess = ini.ReadInteger(kDefaultSection, kExitOnSuccessKey, 0) != 0;
    for (int k = 1;; ++k) {
        std::string section = std::to_string(k);
        if (!ini.SectionExists(section)) break;
        MolkEntry& e = entries.NewEntry();
        // An entry without a src line (cut short, or edited by hand) names no folder: taking the
        // new-entry default would search, and with a dst back up, every disk of the machine.
        e.src = ini.ReadString(section, "src", "");
        // The entry's own value is the fallback: a missing key keeps it, while a key with an empty
        // value clears it.
        e.dst = ini.ReadString(section, "dst", e.dst);
        e.select = ini.ReadString(section, "select", e.select);
        e.ignore = ini.ReadString(section, "ignore", e.ignore);
        e.time = ini.ReadString(section, "time", e.time);
        ReadFlag(ini, section, "overwrite", e.overwrite);
        ReadFlag(ini, section, "modified", e.modified);
    }
    return exitOnSuccess;
}

JobReadResult ReadJobFile(std::string_view path, EntryList& entries) {
    // Needed although ReadJob clears too: a missing or failed file never gets that far.
    entries.Clear();
    JobReadResult result;
    IniFile ini;
    switch (ini.Load(path, &result.error)) {
        case IniFile::LoadStatus::kRead:
            result.status = JobReadStatus::kRead;
            result.encoding = ini.Encoding();
            result.exitOnSuccess = ReadJob(ini, entries);
            result.whenFull = ini.ReadString(kDefaultSection, kWhenFullKey, "");
            result.firstEntryAfterGap = FirstEntryAfterGap(ini, entries.Count());
            result.unreadEntrySections = UnreadEntrySections(ini, entries.Count());
            break;
        case IniFile::LoadStatus::kMissing:
            result.status = JobReadStatus::kMissing;
            break;
        case IniFile::LoadStatus::kFailed:
            result.status = JobReadStatus::kUnreadable;
            break;
    }
    return result;
}

// A relative jobFile no longer names the same file once this has succeeded, so read the job first
// or keep a full path.
int EnterJobFileFolder(std::string_view jobFile) {
    const std::string folder = FolderPart(jobFile);
    return folder.empty() ? 0 : platform::ChangeCurrentDirectory(folder);
}

namespace {

// Expects an empty ini, since sections already in it would stay. Each write stands left of "&&
// ok", so it still runs after an earlier one was refused.
bool BuildJobIni(const EntryList& entries, bool exitOnSuccess, std::string_view whenFull,
                 IniFile& ini) {
    bool ok = true;
    if (exitOnSuccess) ok = ini.WriteInteger(kDefaultSection, kExitOnSuccessKey, 1) && ok;
    if (!whenFull.empty()) ok = ini.WriteString(kDefaultSection, kWhenFullKey, whenFull) && ok;
    for (int i = 0; i < entries.Count(); ++i) {
        const MolkEntry& e = *entries.EntryAt(i);
        std::string section = std::to_string(i + 1);
        ok = ini.WriteString(section, "src", e.src) && ok;
        ok = ini.WriteString(section, "dst", e.dst) && ok;
        ok = ini.WriteString(section, "select", e.select) && ok;
        ok = ini.WriteString(section, "ignore", e.ignore) && ok;
        ok = ini.WriteString(section, "time", e.time) && ok;
        // A cleared flag writes no line, so reading it back gives the value of a new entry.
        if (e.overwrite) ok = ini.WriteInteger(section, "overwrite", 1) && ok;
        if (e.modified) ok = ini.WriteInteger(section, "modified", 1) && ok;
    }
    return ok;
}

}  // namespace

IniFile JobIni(const EntryList& entries, bool exitOnSuccess, TextEncoding encoding,
               std::string_view whenFull) {
    IniFile ini;
    ini.SetEncoding(encoding);
    // The result is dropped: a refused value is simply absent from the returned text.
    BuildJobIni(entries, exitOnSuccess, whenFull, ini);
    return ini;
}

std::string JobSaveName(std::string_view chosen) {
    std::string name(chosen);
    const size_t n = std::strlen(kOldJobExtension);
    // A "." is never the second byte of a double-byte character, so the last four bytes are the
    // last four characters here, and a longer name has at least one character before them.
    if (name.size() > n && name.compare(name.size() - n, n, kOldJobExtension) == 0) {
        name.resize(name.size() - n);
        name += kJobExtension;
    }
    return name;
}

bool WriteJobFile(std::string_view path, const EntryList& entries, bool exitOnSuccess,
                  std::error_code* error, TextEncoding encoding, std::string_view whenFull) {
    IniFile ini;
    ini.SetEncoding(encoding);
    // Refused values are caught before Save is called, so the target is not touched.
    if (!BuildJobIni(entries, exitOnSuccess, whenFull, ini)) {
        if (error) *error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    return ini.Save(path, error);
}

std::string SaveJobAs(std::string_view chosen, const EntryList& entries, bool exitOnSuccess,
                      std::error_code* error, TextEncoding encoding) {
    std::string name = JobSaveName(chosen);
    // No whenFull is passed on, so the saved job has no WhenFull line.
    if (!WriteJobFile(name, entries, exitOnSuccess, error, encoding)) return {};
    return name;
}

}  // namespace molk
