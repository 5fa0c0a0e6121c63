#include <optional>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/run_output.h"
#include "engine/entry.h"
#include "engine/jobfile.h"
#include "engine/last_success.h"
#include "engine/time_window.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// One field of an entry: its value, and a note when the file had no such key, so that the reader
// sees which values are the new-entry defaults a run would use, or another note (UTF-8).
void Field(Io& io, const IniFile& ini, const std::string& section, const char* key,
           const std::string& value, std::string note = {}) {
    const bool inFile = ini.Read(section, key).has_value();
    if (!inFile && note.empty()) note = "(not in the file)";
    std::string line = "  " + std::string(key);
    if (!value.empty() || !note.empty()) line.resize(12, ' ');  // no blank at the end of a line
    line += platform::AnsiToUtf8(value);
    if (!note.empty()) line += value.empty() ? note : "  " + note;
    io.out << line << '\n';
}

}  // namespace

int CmdShow(const Args& args, Io& io) {
    // No options of its own, but the common conventions: "--" ends the options, so that a job
    // file whose name starts with "-" can be shown.
    std::vector<ParsedOption> parsed;
    std::string error = ParseOptions(args, {}, parsed);
    if (!error.empty()) return UsageError(io, "show", error);
    Args files;
    for (const ParsedOption& p : parsed) {
        if (p.id == kHelp) return PrintCommandHelp(io, "show");
        files.push_back(p.value);
    }
    if (files.size() != 1 || files[0].empty())
        return UsageError(io, "show", "one JOB.molk argument");
    const std::string& file = files[0];
    const std::string path = platform::NativeToAnsi(file);

    IniFile ini;
    std::error_code loadError;
    IniFile::LoadStatus status = ini.Load(path, &loadError);
    if (status != IniFile::LoadStatus::kRead) {
        if (status == IniFile::LoadStatus::kMissing)
            io.err << "molk-cli: no such job file: " << file << "\n";
        else
            io.err << "molk-cli: cannot read the job file " << file << ": "
                   << platform::ErrorCodeText(loadError) << "\n";
        return kExitUsage;
    }
    EntryList entries;
    bool exitOnSuccess = ReadJob(ini, entries);

    io.out << "ExitOnSuccess " << (exitOnSuccess ? 1 : 0) << '\n';
    io.out << "entries       " << entries.Count() << '\n';
    // After the two lines that came first, so a script reading those finds them where they were.
    io.out << "encoding      " << EncodingName(ini.Encoding()) << '\n';
    // Only when the job says it, so that the lines of a job without it stay as they were.
    if (std::optional<std::string> w = ini.Read(kDefaultSection, "WhenFull"))
        io.out << "WhenFull      " << TerminalText(platform::AnsiToUtf8(*w)) << '\n';
    for (int i = 0; i < entries.Count(); ++i) {
        const MolkEntry& e = *entries.EntryAt(i);
        const std::string section = std::to_string(i + 1);
        io.out << "\n[" << section << "]\n";
        Field(io, ini, section, "src", e.src);
        Field(io, ini, section, "dst", e.dst);
        Field(io, ini, section, "select", e.select);
        Field(io, ini, section, "ignore", e.ignore);
        // A run refuses an entry whose text is no time window; say so where the text stands.
        Field(io, ini, section, "time", e.time,
              IsAcceptedTimeText(e.time)
                  ? std::string()
                  : "(refused: " + platform::AnsiToUtf8(RefusedTimeTextMessage(e.time)) + ")");
        io.out << "  overwrite " << int(e.overwrite) << '\n';
        io.out << "  modified  " << int(e.modified) << '\n';
    }
    return kExitOk;
}

}  // namespace molk::cli
