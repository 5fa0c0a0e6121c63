#pragma once
// Job entries: one MolkEntry per entry of a job, owned by an EntryList.
//
// Invariant: the entry at position i of the list has index i. Every operation restores it before
// it returns. The list owns its entries; pointers to an entry stay valid until it is deleted or
// the list is cleared. While a run is in progress the worker reads the list without a lock, so the
// window must not change it then.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace molk {

// The built-in default ignore list; the window replaces it by the settings value at start-up.
inline constexpr const char* kBuiltinIgnoreFilter = "$~*;~*;*~;*.~*;*.tmp;*.$$$";

// One entry. All texts are code page 932, stored exactly as entered (no trimming, no checks).
struct MolkEntry {
    std::int32_t index = 0;
    std::string src;     // one or more source folders, ";"-separated
    std::string dst;     // destination folder; empty: only list, copy nothing
    std::string select;  // wildcard list of names to take
    std::string ignore;  // wildcard list of names and paths to skip
    std::string time;    // time window text
    std::uint8_t overwrite = 0;  // copy over a destination file that is not older
    std::uint8_t modified = 0;   // test only the last-write time
};

// The sources of a src text in order, ";"-separated; the empty ones before, between and after the
// separators are included ("a;" gives "a" and "").
std::vector<std::string_view> SplitSources(std::string_view src);
// Whether a src text names no folder at all: empty, or nothing but ";".
bool NamesNoFolder(std::string_view src);

class EntryList {
public:
    EntryList();

    // Appends an entry with the defaults (src = the drive roots, select "*.*", ignore =
    // defaultIgnoreFilter, time = the first text of the time list) and returns it.
    MolkEntry& NewEntry();
    // The entry at a position, or null outside 0..Count()-1.
    MolkEntry* EntryAt(int position) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    bool HasSeveralEntries() const { return entries_.size() > 1; }

    void MoveUp(MolkEntry& entry);    // nothing for the first entry
    void MoveDown(MolkEntry& entry);  // nothing for the last entry
    void Delete(MolkEntry& entry);    // destroys it; later entries move up one place
    void Clear();

    // Every new entry's ignore list.
    std::string defaultIgnoreFilter = kBuiltinIgnoreFilter;
    // Where a new entry's source comes from; tests may replace it.
    std::function<std::string()> driveRoots;

private:
    std::vector<std::unique_ptr<MolkEntry>> entries_;
};

}  // namespace molk
