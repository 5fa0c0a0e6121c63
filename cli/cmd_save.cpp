// molk-cli save: writes a job file with one entry made of the entry options, or adds the entry to
// an existing job, through the same job-file writer the window uses.
#include <ostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/entry.h"
#include "engine/jobfile.h"
#include "engine/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

enum SaveId { kAppend = 1, kExitOnSuccess, kWhenFull };

}  // namespace

int CmdSave(const Args& args, Io& io) {
    std::vector<OptionDef> defs = EntryOptionDefs();
    defs.push_back({"append", 0, false, kAppend});
    defs.push_back({"exit-on-success", 0, false, kExitOnSuccess});
    defs.push_back({"when-full", 0, true, kWhenFull});
    std::vector<ParsedOption> parsed;
    std::string error = ParseOptions(args, defs, parsed);
    if (!error.empty()) return UsageError(io, "save", error);

    std::optional<std::string> job;
    EntryOptions entry;
    bool append = false, exitOnSuccess = false;
    std::string whenFull;  // as written to the job; empty: none
    for (const ParsedOption& p : parsed) {
        if (p.id == kHelp) return PrintCommandHelp(io, "save");
        if (TakeEntryOption(p, entry, error)) {
            if (!error.empty()) return UsageError(io, "save", error);
            continue;
        }
        if (p.id == kAppend) {
            append = true;
        } else if (p.id == kExitOnSuccess) {
            exitOnSuccess = true;
        } else if (p.id == kWhenFull) {
            if (!ParseWhenFull(p.value))
                return UsageError(io, "save", "--when-full takes ask, skip or stop");
            whenFull = p.value;
        } else if (job) {
            return UsageError(io, "save", "one job file only");
        } else {
            job = p.value;
        }
    }
    if (!job || job->empty()) return UsageError(io, "save", "JOB.molk is missing");
    if (!entry.src) return UsageError(io, "save", "--src is missing");
    error = CheckEntryOptions(entry);
    if (!error.empty()) return UsageError(io, "save", error);

    const std::string path = platform::NativeToAnsi(*job);
    EntryList entries;
    entries.driveRoots = nullptr;
    // A new job is code page 932, as the window writes it; an appended one keeps its encoding.
    TextEncoding encoding = TextEncoding::kCp932;
    if (append) {
        JobReadResult read = ReadJobFile(path, entries);
        if (read.status == JobReadStatus::kUnreadable) {
            io.err << "molk-cli: " << *job << ": the job file cannot be read"
                   << (read.error ? " (" + platform::ErrorCodeText(read.error) + ")"
                                  : std::string())
                   << "\n";
            return kExitUsage;
        }
        exitOnSuccess = exitOnSuccess || read.exitOnSuccess;
        // The job's own answer to a full disk stays unless a new one is given.
        if (whenFull.empty()) whenFull = read.whenFull;
        if (read.ok()) encoding = read.encoding;
    }
    MolkEntry& added = entries.NewEntry();
    ApplyEntryOptions(entry, added);
    // Stored as full paths: the job is later run from elsewhere (cron, the window), where a
    // relative path of the command line would mean another folder.
    added.src = FullSourcesText(added.src);
    if (!added.dst.empty()) {
        const std::string full = EntryFolderFullPath(added.dst);
        if (!full.empty()) added.dst = full;
    }
    std::error_code writeError;
    if (!WriteJobFile(path, entries, exitOnSuccess, &writeError, encoding, whenFull)) {
        io.err << "molk-cli: cannot write the job file " << *job << ": "
               << (writeError ? platform::ErrorCodeText(writeError)
                              : std::string("a text holds a line break"))
               << "\n";
        return kExitErrors;
    }
    return kExitOk;
}

}  // namespace molk::cli
