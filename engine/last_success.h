#pragma once
// The time window "前回の成功以降": files created or changed since the start of the last run of
// the entry that ended without error.
//
// Records. For an entry with a destination the start time lives on the destination itself, in
// kLastSuccessFileName in the destination root, so that each of several disks used in turn gets
// exactly what it has not had; it is keyed by the entry's sources, select and ignore lists (a
// changed list is another entry and starts again from every file). For an entry without a
// destination it lives in the user's state folder (kStateRecordFileName), keyed also by the job
// file's full path. A record file is replaced whole (platform::WriteFileReplacing: temporary file,
// flush, rename), so after a crash it is the old file or the new one; it ends with a checksum, and
// a file that fails it or is not in this form is never trusted: the entry then takes every file,
// with a warning.
//
// Texts are code page 932; file paths are native. Functions without state may run on any thread.
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/entry.h"
#include "engine/time_window.h"

namespace molk {

// "前回の成功以降", the time list's text for this window.
const std::string& SinceLastSuccessText();
bool IsSinceLastSuccess(std::string_view timeText);
// A time text that job files, --time, save and show accept: a plain window or this one.
bool IsAcceptedTimeText(std::string_view timeText);

// The record file in a destination root. Never listed, copied or cleaned as a temporary file.
inline constexpr const char* kLastSuccessFileName = ".molk-last-success";
// Whether a native name is one of MOLK's own files that a walk never lists: the copy's temporary
// files, the record file and the temporary file of its replacement.
bool IsOwnFileName(std::string_view nativeName);
// The record file of entries without a destination, in the state folder.
inline constexpr const char* kStateRecordFileName = "last-success";
// Taken before the recorded start, so that a clock stepped back a little loses nothing.
inline constexpr FILETIME kLastSuccessMargin = 2 * kOneMinute;
// A record file keeps at most this many keys (the most recent ones).
inline constexpr std::size_t kMaxRecords = 256;

// The key of an entry's record on its destination: its sources, select and ignore lists.
std::string DestinationRecordKey(const MolkEntry& entry);
// The key in the state folder: the job file's full path (engine text, "" for an entry given on
// the command line) and the entry's lists.
std::string StateRecordKey(std::string_view jobPath, const MolkEntry& entry);

// One record: a key and the start of its last good run.
struct SuccessRecord {
    std::string key;
    FILETIME start = 0;
};

// The bytes of a record file, and their reading: false for anything but a whole, unchanged file
// of this form (torn, corrupt, foreign, or empty).
std::string FormatRecordFile(const std::vector<SuccessRecord>& records);
bool ParseRecordFile(std::string_view bytes, std::vector<SuccessRecord>& records);

enum class RecordState : std::uint8_t {
    kNone,       // no record file, or none for this key
    kFound,      // start holds the start of the last good run
    kUntrusted,  // a record file that is not whole or not MOLK's: ignored
};
struct RecordLookup {
    RecordState state = RecordState::kNone;
    FILETIME start = 0;
};
RecordLookup LookUpRecord(const std::string& nativeFile, std::string_view key);
// Sets the key's start in the record file, keeping the other keys of a trusted file (an
// untrusted file is replaced). Returns the system's reason on failure; the old file is then as
// it was.
std::error_code StoreRecord(const std::string& nativeFile, std::string_view key, FILETIME start);

// What one run does with the records. Worker thread only, in the order below for each entry.
class SinceLastSuccessRun {
  public:
    // Before the run: the job file's full path (engine text), "" for an entry given by options.
    void SetJobPath(std::string jobPath) { jobPath_ = std::move(jobPath); }

    // At an entry's start, before its window is known: the entry, its destination made full
    // ("" when it has none) and the time the entry starts.
    void BeginEntry(const MolkEntry& entry, const std::string& fullDestination, FILETIME start);
    // For an entry whose time text is "前回の成功以降": the window from its record.
    void SinceWindow(FILETIME& timeFrom, FILETIME& timeTo);
    // For any other window: when it counts back from the entry's start and begins more than
    // kLastSuccessMargin after the last good run's start, a warning that the time between is
    // not taken.
    void CheckGap(std::string_view timeText, FILETIME timeFrom, FILETIME timeTo);
    // The entry ended without error. Only entries whose window uses the record (this one, or one
    // that counts back from now) keep one, so that other backups hold nothing but their copies.
    // device and inode: the identity of the destination root at that moment, so that a disk put
    // in its place later (by a disk change of a later entry) gets no record it did not earn.
    void EntrySucceeded(std::uint64_t device, std::uint64_t inode);
    // After the run's copies are on disk, for a run that was neither stopped nor a dry run:
    // writes the records of the entries that succeeded.
    void Commit();

    // Warnings for the user (engine text), in the order they arose.
    std::vector<std::string> notices;

  private:
    RecordLookup Lookup();
    struct Pending {
        std::string file;  // native
        std::string key;
        FILETIME start;
        bool onDestination;
        std::string destination;  // native, when onDestination
        std::uint64_t device, inode;
    };
    std::string jobPath_;
    std::string file_;  // the current entry's record file (native), "" when it cannot have one
    std::string key_;
    std::string destination_;  // native
    FILETIME start_ = 0;
    bool lookedUp_ = false;
    bool wanted_ = false;  // the entry's window uses its record
    RecordLookup lookup_;
    std::vector<Pending> pending_;
};

}  // namespace molk
