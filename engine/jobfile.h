#pragma once
// Job files (".molk", older ".mlk"): the entries of a job and its exit-on-success mark, stored as
// INI text (engine/inifile.h): code page 932 as the window writes a new job, or UTF-8 (with or
// without its mark) or UTF-16LE as an editor may have saved it; a job is saved again in the
// encoding it was read in.
//
//   [default]            only when the exit-on-success mark is set
//   ExitOnSuccess=1
//   WhenFull=skip        molk-cli's only (ask, skip or stop), written when given; the window
//                        neither reads nor keeps it
//   [1]                  one section per entry, named by its position counted from 1
//   src=...              src, dst, select, ignore, time always (also when empty), in this order
//   dst=...
//   select=...
//   ignore=...
//   time=...
//   overwrite=1          only when set
//   modified=1           only when set
//
// Reading takes sections "1", "2", ... up to the first missing number (sections 1, 2 and 4 give
// two entries). Each section is read into a fresh EntryList::NewEntry(), so a missing key keeps
// the new-entry value (the list's defaultIgnoreFilter and driveRoots decide those). ExitOnSuccess
// and the flags are decimal whole numbers: nonzero sets, zero clears, anything else (a missing
// key, "yes") leaves the fallback. Other sections and keys are ignored. A value ends at a NUL.
// Only a regular file of at most kMaxIniFileSize bytes is read; anything else (a FIFO, a device,
// a folder, a larger file) is kUnreadable with the reason in `error`.
//
// Writing builds the whole file anew: a save over a longer job leaves nothing of it behind. The
// file is replaced only once the new one is complete (IniFile::Save).
//
// Plain functions, no state: any thread may call them on its own EntryList. The list must not be
// in use by a run while ReadJob* fills it.
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/entry.h"
#include "engine/inifile.h"

namespace molk {

inline constexpr const char* kDefaultSection = "default";  // shared with the settings file
inline constexpr const char* kJobExtension = ".molk";
inline constexpr const char* kOldJobExtension = ".mlk";

enum class JobReadStatus {
    kRead,        // the file was read; a garbage or binary file reads as a job without entries
    kMissing,     // no such file: the list is empty and exitOnSuccess false
    kUnreadable,  // the file exists but is refused or could not be read (a folder, a FIFO or a
                  // device, larger than 16 MiB, no permission, an I/O error)
};

struct JobReadResult {
    JobReadStatus status = JobReadStatus::kMissing;
    bool exitOnSuccess = false;
    TextEncoding encoding = TextEncoding::kCp932;  // what the file was read in, to save it so
    std::error_code error;                         // the reason when status is not kRead
    // The value of WhenFull= in [default] (what a runner does when the destination is full: ask,
    // skip or stop), as written; empty when the key is missing. The window does not use it.
    std::string whenFull;
    // The lowest entry section beyond a gap in the numbers ([1], [3]: 3), which is not read; 0
    // when there is none.
    int firstEntryAfterGap = 0;
    // Sections named like an entry that are not read as one, in the file's order: "0", a number
    // written with a leading zero ("01"), and a second section of a number already read (the
    // first of duplicate sections wins). Those beyond a gap are in firstEntryAfterGap instead.
    std::vector<std::string> unreadEntrySections;
    bool ok() const { return status == JobReadStatus::kRead; }
};

// Empties `entries` and reads the job file at `path` (engine text) into it. Whatever the status,
// the list holds exactly the entries read (none unless kRead). The window starts a new entry when
// the list comes back empty; the runner refuses a job that is not kRead.
JobReadResult ReadJobFile(std::string_view path, EntryList& entries);

// The same from an IniFile already in memory; returns the exit-on-success mark.
bool ReadJob(const IniFile& ini, EntryList& entries);

// Makes the folder of a job file (engine text, as given) the current directory, so that the
// job's relative sources, destinations and path patterns are taken against the job file's own
// folder wherever the program was started (a cron job, a scheduled task, a double click). 0, also
// for a name without a folder part; else the errno, and the current directory stays.
int EnterJobFileFolder(std::string_view jobFile);

// The INI text of a job, exactly as WriteJobFile stores it.
IniFile JobIni(const EntryList& entries, bool exitOnSuccess,
               TextEncoding encoding = TextEncoding::kCp932, std::string_view whenFull = {});

// The name a save really writes for the name the user chose: a name longer than 4 characters
// ending exactly in ".mlk" (this letter case) ends in ".molk" instead; ".MLK", ".Mlk" and the
// bare ".mlk" stay as typed.
std::string JobSaveName(std::string_view chosen);

// Writes the job to exactly `path` (no renaming) in `encoding`, replacing any file there. Returns
// false with `error` (optional) set when the file could not be written, or when a text of an entry
// holds a line break or a NUL (it could not be read back); the old file is then left as it was.
// A non-empty whenFull is written as WhenFull= in [default] (the window passes none).
bool WriteJobFile(std::string_view path, const EntryList& entries, bool exitOnSuccess,
                  std::error_code* error = nullptr, TextEncoding encoding = TextEncoding::kCp932,
                  std::string_view whenFull = {});

// Save as: JobSaveName(chosen), then WriteJobFile to it. Returns the name written (the new current
// job file name) on success, the empty text on failure.
std::string SaveJobAs(std::string_view chosen, const EntryList& entries, bool exitOnSuccess,
                      std::error_code* error = nullptr,
                      TextEncoding encoding = TextEncoding::kCp932);

}  // namespace molk
