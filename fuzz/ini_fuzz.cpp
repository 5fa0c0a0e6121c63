// Parses random bytes as INI text and checks the promises of engine/inifile.h and
// engine/jobfile.h on them; any broken promise aborts.
//
// Input (FuzzedDataProvider): a section name, a key, a value and a second key, each a
// backslash-terminated string ("\\" for a backslash), then the INI text as the rest of the bytes.
//
//  - Parsing keeps every byte: Text() gives the input back.
//  - A write that the header calls storable succeeds; a refused write changes nothing.
//  - A written value reads back, also after the text is parsed again, and the rewritten text
//    parses to the same text; other keys and other sections keep their values.
//  - A job read from the text, written as a job and read again gives the same entries.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entry.h"
#include "engine/inifile.h"
#include "engine/jobfile.h"
#include "platform/text.h"

namespace {

constexpr size_t kMaxText = 2048;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Folds every ASCII letter, second bytes included. Two names that differ after this fold differ
// for the INI file too (it folds fewer bytes), so this never calls two equal names different.
std::string RoughFold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Storable by the header's own terms, with room to spare: no "]" byte at all in the section and
// no possible lead byte at its end, so that no pairing of bytes can matter.
bool PlainlyStorable(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (key.empty() || IsBlank(key.front()) || IsBlank(key.back()) || key.front() == '[' ||
        key.find('=') != std::string_view::npos)
        return false;
    bool sectionHasText = false;
    for (char c : section) sectionHasText = sectionHasText || !IsBlank(c);
    if (!sectionHasText) return false;
    const unsigned char last = static_cast<unsigned char>(section.back());
    const bool mayEndInLead = (last >= 0x81 && last <= 0x9F) || last >= 0xE0;
    return !mayEndInLead && section.find(']') == std::string_view::npos;
}

// A file read as UTF-8 is saved as UTF-8, which cannot hold bytes that are no code page 932
// text (a lone lead byte); such a text cannot come back unchanged.
bool FitsTheFile(std::string_view fileText, const std::string& s) {
    if (fileText.substr(0, 3) != "\xEF\xBB\xBF") return true;
    return molk::platform::Utf8ToAnsi(molk::platform::AnsiToUtf8(s)) == s;
}

void CheckWrite(const std::string& text, const molk::IniFile& parsed, const std::string& section,
                const std::string& key, const std::string& value, const std::string& otherKey) {
    molk::IniFile ini = parsed;
    const std::string before = ini.Text();
    const bool otherKeyDiffers = RoughFold(otherKey) != RoughFold(key);
    const std::string otherSection = section + "x";
    const std::optional<std::string> otherBefore = ini.Read(section, otherKey);
    const std::optional<std::string> elsewhereBefore = ini.Read(otherSection, key);

    const bool ok = ini.WriteString(section, key, value);
    if (PlainlyStorable(section, key, value)) Check(ok, "a storable write succeeds");
    if (!ok) {
        Check(ini.Text() == before, "a refused write changes nothing");
        return;
    }
    Check(ini.Read(section, key) == value, "a written value reads back");
    const molk::IniFile reread(ini.Text());
    if (FitsTheFile(text, section) && FitsTheFile(text, key) && FitsTheFile(text, value)) {
        Check(reread.Read(section, key) == value, "a written value reads back from the text");
        Check(reread.Text() == ini.Text(), "a rewritten text parses to itself");
    }
    if (otherKeyDiffers)
        Check(ini.Read(section, otherKey) == otherBefore, "another key keeps its value");
    Check(ini.Read(otherSection, key) == elsewhereBefore, "another section keeps its value");

    molk::IniFile fresh;
    if (fresh.WriteString(section, key, value))
        Check(molk::IniFile(fresh.Text()).Read(section, key) == value,
              "a value written into an empty file reads back");
}

bool SameEntries(const molk::EntryList& a, const molk::EntryList& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const molk::MolkEntry& x = *a.EntryAt(i);
        const molk::MolkEntry& y = *b.EntryAt(i);
        if (x.src != y.src || x.dst != y.dst || x.select != y.select || x.ignore != y.ignore ||
            x.time != y.time || x.overwrite != y.overwrite || x.modified != y.modified)
            return false;
    }
    return true;
}

bool AnyLineBreak(const molk::EntryList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const molk::MolkEntry& e = *list.EntryAt(i);
        for (const std::string* s : {&e.src, &e.dst, &e.select, &e.ignore, &e.time})
            if (HasLineBreak(*s)) return true;
    }
    return false;
}

void CheckJob(const molk::IniFile& parsed) {
    const auto noRoots = [] { return std::string("/"); };
    molk::EntryList entries;
    entries.driveRoots = noRoots;
    const bool exitOnSuccess = molk::ReadJob(parsed, entries);
    // A value may hold a lone CR inside its line; a job file cannot store that, so the entry is
    // not written and the round trip has nothing to compare.
    if (AnyLineBreak(entries)) return;

    const molk::IniFile written = molk::JobIni(entries, exitOnSuccess);
    molk::EntryList again;
    again.driveRoots = noRoots;
    Check(molk::ReadJob(molk::IniFile(written.Text()), again) == exitOnSuccess,
          "the exit-on-success mark survives a save");
    Check(SameEntries(entries, again), "a job survives a save");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string otherKey = input.ConsumeRandomLengthString(24);
    // Longer texts find nothing that short ones do not, and cost in proportion.
    const std::string text = input.ConsumeBytesAsString(kMaxText);

    // One parse serves every check: an IniFile is a plain value, and a copy is cheaper.
    const molk::IniFile parsed(text);
    Check(parsed.Text() == text, "parsing keeps every byte");
    CheckWrite(text, parsed, section, key, value, otherKey);
    CheckJob(parsed);
    return 0;
}
