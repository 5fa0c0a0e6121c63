#include <ostream>
#include <string>

#include "cli/commands.h"
#include "engine/entry.h"
#include "engine/jobfile.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// One field of an entry: its value, and a note when the file had no such key, so that the reader
// sees which values are the new-entry defaults a run would use.
void Field(Io& io, const IniFile& ini, const std::string& section, const char* key,
           const std::string& value) {
    const bool inFile = ini.Read(section, key).has_value();
    std::string line = "  " + std::string(key);
    if (!value.empty() || !inFile) line.resize(12, ' ');  // no blanks at the end of an empty value
    line += platform::AnsiToUtf8(value);
    if (!inFile) line += value.empty() ? "(not in the file)" : "  (not in the file)";
    io.out << line << '\n';
}

}  // namespace

int CmdShow(const Args& args, Io& io) {
    if (args.size() != 1 || args[0].empty()) return UsageError(io, "show", "one JOB.molk argument");
    if (args[0].front() == '-' && args[0] != "-")
        return UsageError(io, "show", "unknown option: " + args[0]);
    const std::string path = platform::NativeToAnsi(args[0]);

    IniFile ini;
    std::error_code error;
    IniFile::LoadStatus status = ini.Load(path, &error);
    if (status != IniFile::LoadStatus::kRead) {
        if (status == IniFile::LoadStatus::kMissing)
            io.err << "molk-cli: no such job file: " << args[0] << "\n";
        else
            io.err << "molk-cli: cannot read the job file " << args[0] << ": " << error.message()
                   << "\n";
        return kExitUsage;
    }
    EntryList entries;
    bool exitOnSuccess = ReadJob(ini, entries);

    io.out << "ExitOnSuccess " << (exitOnSuccess ? 1 : 0) << '\n';
    io.out << "entries       " << entries.Count() << '\n';
    // After the two lines that came first, so a script reading those finds them where they were.
    io.out << "encoding      " << EncodingName(ini.Encoding()) << '\n';
    for (int i = 0; i < entries.Count(); ++i) {
        const MolkEntry& e = *entries.EntryAt(i);
        const std::string section = std::to_string(i + 1);
        io.out << "\n[" << section << "]\n";
        Field(io, ini, section, "src", e.src);
        Field(io, ini, section, "dst", e.dst);
        Field(io, ini, section, "select", e.select);
        Field(io, ini, section, "ignore", e.ignore);
        Field(io, ini, section, "time", e.time);
        io.out << "  overwrite " << int(e.overwrite) << '\n';
        io.out << "  modified  " << int(e.modified) << '\n';
    }
    return kExitOk;
}

}  // namespace molk::cli
