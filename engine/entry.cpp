/*
 * Keeps job entries in order and splits their source texts. Moves and deletion locate an entry by
 * its stored index instead of searching, then renumber the entries they shift.
 */
#include "engine/entry.h"

#include <utility>

#include "engine/paths.h"
#include "engine/time_window.h"

namespace molk {

EntryList::EntryList() : driveRoots([] { return DriveRoots(); }) {}

MolkEntry& EntryList::NewEntry() {
    auto e = std::make_unique<MolkEntry>();
    e->index = Count();
    // Calling an empty std::function throws, so an unset driveRoots yields an empty source.
    e->src = driveRoots ? driveRoots() : std::string();
    e->select = "*.*";
    e->ignore = defaultIgnoreFilter;
    e->time = TimeListTexts()[0];
    entries_.push_back(std::move(e));
    return *entries_.back();
}

MolkEntry* EntryList::EntryAt(int position) const {
    if (position < 0 || position >= Count()) return nullptr;
    return entries_[static_cast<size_t>(position)].get();
}

void EntryList::MoveUp(MolkEntry& entry) {
    int p = entry.index;
    if (p <= 0 || p >= Count()) return;
    // Only the owning pointers swap; the entries keep their addresses.
    std::swap(entries_[p - 1], entries_[p]);
    entries_[p - 1]->index = p - 1;
    entries_[p]->index = p;
}

void EntryList::MoveDown(MolkEntry& entry) {
    int p = entry.index;
    if (p < 0 || p + 1 >= Count()) return;
    std::swap(entries_[p], entries_[p + 1]);
    entries_[p]->index = p;
    entries_[p + 1]->index = p + 1;
}

void EntryList::Delete(MolkEntry& entry) {
    int p = entry.index;
    // The address check stops an entry of another list from deleting whatever sits at its index
    // here.
    if (p < 0 || p >= Count() || entries_[p].get() != &entry) return;
    // This destroys entry, so the loop uses the saved p.
    entries_.erase(entries_.begin() + p);
    for (int i = p; i < Count(); ++i) entries_[i]->index = i;
}

std::vector<std::string_view> SplitSources(std::string_view src) {
    std::vector<std::string_view> sources;
    for (std::size_t pos = 0;;) {
        const std::size_t cut = src.find(';', pos);
        if (cut == std::string_view::npos) {
            // The remainder is added even when empty, so "" yields one empty view; the views
            // borrow src's characters.
            sources.push_back(src.substr(pos));
            return sources;
        }
        sources.push_back(src.substr(pos, cut - pos));
        pos = cut + 1;
    }
}

bool NamesNoFolder(std::string_view src) {
    return src.find_first_not_of(';') == std::string_view::npos;
}

void EntryList::Clear() {
    entries_.clear();
}

}  // namespace molk
