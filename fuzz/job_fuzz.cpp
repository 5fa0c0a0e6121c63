// Reads random job texts into entries and writes random entries as jobs, checking the promises
// of engine/jobfile.h; any broken promise aborts.
//
// Input: the first byte chooses the half.
//  - Even: the rest is a job file's text. The entries read are exactly the sections "1", "2", ...
//    up to the first missing one, each field the section's value or the new-entry default, each
//    flag 0 or 1; saved and read again they are the same entries, and saving those gives the same
//    text again.
//  - Odd: the rest describes entries (FuzzedDataProvider): a count, then per entry five texts and
//    two flags. Entries without a line break in their texts survive a save and a read.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/entry.h"
#include "engine/inifile.h"
#include "engine/jobfile.h"

namespace {

constexpr size_t kMaxText = 2048;
constexpr int kMaxEntries = 6;
constexpr const char* kKeys[] = {"src", "dst", "select", "ignore", "time"};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

const std::string* Field(const molk::MolkEntry& e, int k) {
    const std::string* fields[] = {&e.src, &e.dst, &e.select, &e.ignore, &e.time};
    return fields[k];
}
std::string* Field(molk::MolkEntry& e, int k) {
    return const_cast<std::string*>(Field(static_cast<const molk::MolkEntry&>(e), k));
}

void NewList(molk::EntryList& list) {
    list.driveRoots = [] { return std::string("/"); };
}

bool Same(const molk::EntryList& a, const molk::EntryList& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const molk::MolkEntry& x = *a.EntryAt(i);
        const molk::MolkEntry& y = *b.EntryAt(i);
        for (int k = 0; k < 5; ++k)
            if (*Field(x, k) != *Field(y, k)) return false;
        if (x.overwrite != y.overwrite || x.modified != y.modified || x.index != y.index)
            return false;
    }
    return true;
}

bool HoldsLineBreak(const molk::EntryList& list) {
    for (int i = 0; i < list.Count(); ++i)
        for (int k = 0; k < 5; ++k)
            if (Field(*list.EntryAt(i), k)->find_first_of("\r\n") != std::string::npos)
                return true;
    return false;
}

// Saved as a job and read back: the same entries and mark, and a second save writes the same text.
void CheckRoundTrip(const molk::EntryList& entries, bool exitOnSuccess) {
    const std::string written = molk::JobIni(entries, exitOnSuccess).Text();
    molk::EntryList again;
    NewList(again);
    Check(molk::ReadJob(molk::IniFile(written), again) == exitOnSuccess,
          "the exit-on-success mark survives a save");
    Check(Same(entries, again), "a job survives a save");
    Check(molk::JobIni(again, exitOnSuccess).Text() == written, "a job saves the same text twice");
}

void CheckRead(std::string_view text) {
    const molk::IniFile ini(text);
    molk::EntryList entries;
    NewList(entries);
    const bool exitOnSuccess = molk::ReadJob(ini, entries);

    const int n = entries.Count();
    for (int i = 1; i <= n; ++i)
        Check(ini.SectionExists(std::to_string(i)), "every entry read has its section");
    Check(!ini.SectionExists(std::to_string(n + 1)), "reading stops at the first missing section");

    molk::EntryList defaults;
    NewList(defaults);
    const molk::MolkEntry& fresh = defaults.NewEntry();
    for (int i = 0; i < n; ++i) {
        molk::MolkEntry& e = *entries.EntryAt(i);
        const std::string section = std::to_string(i + 1);
        Check(e.index == i, "an entry's index is its position");
        for (int k = 0; k < 5; ++k) {
            // A source is never guessed: without its key the entry names no folder.
            const std::string absent = k == 0 ? std::string() : *Field(fresh, k);
            const std::string expected = ini.ReadString(section, kKeys[k], absent);
            Check(*Field(e, k) == expected,
                  "a field is its value or the new entry's default (no source for src)");
        }
        Check(e.overwrite <= 1 && e.modified <= 1, "a flag is 0 or 1");
    }
    // A value may hold a lone CR inside its line; a job file cannot store that.
    if (!HoldsLineBreak(entries)) CheckRoundTrip(entries, exitOnSuccess);
}

void CheckWrite(FuzzedDataProvider& input) {
    molk::EntryList entries;
    NewList(entries);
    const bool exitOnSuccess = input.ConsumeBool();
    const int count = input.ConsumeIntegralInRange(0, kMaxEntries);
    for (int i = 0; i < count; ++i) {
        molk::MolkEntry& e = entries.NewEntry();
        for (int k = 0; k < 5; ++k) {
            std::string text = input.ConsumeRandomLengthString(48);
            // How a NUL byte inside a value is read is the INI reader's own rule; this side checks
            // that every other byte survives.
            for (char& c : text)
                if (c == '\0') c = '0';
            *Field(e, k) = text;
        }
        e.overwrite = input.ConsumeBool() ? 1 : 0;
        e.modified = input.ConsumeBool() ? 1 : 0;
    }
    // A line break cannot be stored (the save refuses such a job), so it has no round trip.
    if (!HoldsLineBreak(entries)) CheckRoundTrip(entries, exitOnSuccess);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        CheckRead(std::string_view(reinterpret_cast<const char*>(data) + 1,
                                   std::min(size - 1, kMaxText)));
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        CheckWrite(input);
    }
    return 0;
}
