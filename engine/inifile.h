#pragma once
// INI text read and written the way Windows' profile functions read it, for job files and the
// settings file. All texts are code page 932 bytes, as the files hold them on disk.
//
// Reading rules:
//  - A line is a section header when, after leading blanks, it begins with "[" and has a "]"
//    later on; the name is what stands between the "[" and the last "]" (a "]" that is the second
//    byte of a double-byte character does not count). Any other line with a "=" is a key line:
//    the key is the text before the first "=", the value the text after it, both with blanks
//    (space, tab, CR, vertical tab, form feed, Ctrl-Z) dropped at both ends. A line without "="
//    that is no header is kept but is no key. Lines before the first header belong to no section.
//  - Section and key names match without regard to ASCII letter case; the second byte of a
//    double-byte character is never folded, so two different Japanese names never match.
//  - Only the first section of a name counts, and in it only the first key of a name.
//  - One pair of matching quotes (" or ') around a value of two or more characters is removed.
//  - A file that begins with a UTF-8 byte order mark is read as UTF-8 (converted to code page 932)
//    and saved the same way (so bytes that are no code page 932 text, such as a lone lead byte,
//    written into it come back changed); every other file is code page 932 bytes.
//
// Writing rules: a write replaces the first key line of that name in the first section of that
// name, or adds the key after the last non-blank line of that section, or adds the section with
// the key at the end of the file. Every other line keeps its bytes and its line end. A value that
// would not read back as written (blanks at its ends, or matching quotes around it) is written in
// quotes, so a write and a read give the same text back.
//
// An IniFile is a plain value: not thread-safe, one owner at a time. Failures are return values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace molk {

class IniFile {
  public:
    enum class LoadStatus {
        kRead,     // the file was read (whatever it holds: a garbage file reads with no sections)
        kMissing,  // no file of that name; the IniFile is empty
        kFailed,   // the file exists but could not be read; the IniFile is empty
    };

    IniFile();
    // Parses text already in memory (code page 932; a leading UTF-8 byte order mark is honoured).
    explicit IniFile(std::string_view text);

    // Replaces the content by the file at `path` (engine text). On kMissing and kFailed the
    // content is empty; `error` (optional) receives the reason.
    LoadStatus Load(std::string_view path, std::error_code* error = nullptr);

    // Writes the whole text to `path` (engine text): first to a temporary file in the same folder,
    // then renamed over the old file, so a failed save leaves the old file as it was. A symbolic
    // link is followed (its target is replaced, the link stays). An existing file keeps its
    // permission bits. Returns false and sets `error` (optional) on failure; no temporary file is
    // left behind then.
    bool Save(std::string_view path, std::error_code* error = nullptr) const;

    // The text as Save would write it (code page 932, or UTF-8 with its mark when read so).
    std::string Text() const;

    bool SectionExists(std::string_view section) const;
    // The value of a key by the reading rules, or none when the section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The value as a decimal whole number (an optional sign, then digits, within 32 bits);
    // `fallback` when the key is missing or its value is anything else ("yes", "2x", "0x10").
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;

    // Returns false (and changes nothing) when the text cannot be stored on one line: a line
    // break in the section, key or value, a key that is empty, begins with "[" or holds "=", or a
    // section name that is empty, holds "]" or ends in the first byte of a double-byte character
    // (its header's "]" would be read as the second byte).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    // Drops every line (a save then writes an empty file).
    void Clear();

  private:
    struct Line {
        std::string raw;  // the bytes of the line, its line end included (none on a last line)
        bool isKey = false;
        std::string key;    // trimmed key text, as in the file
        std::string value;  // the value by the reading rules
    };
    struct Section {
        std::string header;  // the header line's bytes with its line end; empty for the preamble
        std::string name;    // the name between the brackets, as in the file
        std::vector<Line> lines;
    };

    void Parse(std::string_view text);
    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    std::string& LastRaw();

    std::vector<Section> sections_;  // sections_[0] is the preamble before the first header
    // Folded name -> position in sections_ of the first section of that name.
    std::unordered_map<std::string, size_t> firstSection_;
    std::string newline_ = "\n";  // the line end of new lines: the file's first one, or LF
    bool utf8_ = false;           // read with a UTF-8 byte order mark
};

// The decimal whole number of a text (optional "+" or "-", digits, within 32 bits), or none.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

}  // namespace molk
