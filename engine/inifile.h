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
//  - A line ends at LF, at CR LF, or at a CR alone (files with old Macintosh line ends).
//  - A section name is what stands between the brackets without the blanks at its ends
//    ("[ 2 ]" is section "2").
//  - A value ends at its first NUL byte, before blanks and quotes are dropped ("k=A<NUL>B" is "A").
//  - One pair of matching quotes (" or ') around a value of two or more characters is removed.
//  - Encodings (TextEncoding): a file that begins with the UTF-8 byte order mark is UTF-8; one that
//    begins with the UTF-16LE byte order mark (and has an even number of bytes after it) is
//    UTF-16LE; one without a mark that is valid UTF-8 holding at least one multi-byte character
//    is UTF-8; every other file is code page 932 bytes. UTF-8 and UTF-16 text is converted to code
//    page 932 with the lossless escape of platform/text.h, and saved in the encoding it was read
//    in (so bytes that are no code page 932 text, such as a lone lead byte, written into it come
//    back changed).
//
// Writing rules: a write replaces the first key line of that name in the first section of that
// name, or adds the key after the last non-blank line of that section, or adds the section with
// the key at the end of the file. Every other line keeps its bytes and its line end; new lines get
// the file's first line end (LF for a new file). A value that would not read back as written
// (blanks at its ends, or matching quotes around it) is written in quotes, so a write and a read
// give the same text back.
//
// Files (by platform/fileio.h): Load takes only a regular file of at most kMaxIniFileSize bytes
// (a FIFO, a device or a folder is refused without blocking or reading it). Save writes a
// temporary file beside the target, flushes it to the disk, renames it over the target and
// flushes the folder, so that after a power cut the file is either the old one or the new one,
// whole.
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

// The encoding of an INI file on disk.
enum class TextEncoding {
    kCp932,    // code page 932 bytes, no mark: what the window writes for a new file
    kUtf8,     // UTF-8 without a byte order mark
    kUtf8Bom,  // UTF-8 with its byte order mark
    kUtf16Le,  // UTF-16 little endian with its byte order mark (Notepad's "Unicode")
};
// "cp932", "utf-8", "utf-8-bom", "utf-16le".
const char* EncodingName(TextEncoding encoding);

// The largest file Load reads: far above any job or settings file, far below what could hurt.
inline constexpr std::uint64_t kMaxIniFileSize = 16 * 1024 * 1024;

// Why Load refused a file that exists, beside the system's own reasons (in IniFileErrorCategory).
enum class IniFileError {
    kNotARegularFile = 1,  // a FIFO, a socket or a device
    kTooLarge,             // more than kMaxIniFileSize bytes
};
const std::error_category& IniFileErrorCategory();
std::error_code MakeErrorCode(IniFileError e);

class IniFile {
  public:
    enum class LoadStatus {
        kRead,     // the file was read (whatever it holds: a garbage file reads with no sections)
        kMissing,  // no file of that name; the IniFile is empty
        kFailed,   // the file exists but could not be read; the IniFile is empty
    };

    IniFile();
    // Parses the bytes of a file already in memory, in whichever encoding they are (see above).
    explicit IniFile(std::string_view text);

    // Replaces the content by the file at `path` (engine text). On kMissing and kFailed the
    // content is empty; `error` (optional) receives the reason (an IniFileError for a file that
    // is not a regular file or is too large).
    LoadStatus Load(std::string_view path, std::error_code* error = nullptr);

    // Writes the whole text to `path` (engine text): first to a temporary file in the same folder,
    // flushed to the disk, then renamed over the old file, so a failed save leaves the old file as
    // it was. A failure to flush the folder after the rename is reported too (the new file is in
    // place then, but might not survive a power cut). A symbolic
    // link is followed (its target is replaced, the link stays). An existing file keeps its
    // permission bits, owner and group (platform::WriteFileReplacing). Returns false and sets
    // `error` (optional) on failure; no temporary file is left behind then.
    bool Save(std::string_view path, std::error_code* error = nullptr) const;

    // The bytes as Save would write them, in Encoding(). A code page 932 text that would pass for
    // UTF-8 (valid UTF-8 with a multi-byte character, such as two half-width katakana C3 A9) gets
    // a comment line in code page 932 before it, so that it is read back as code page 932. A UTF-8
    // text without a mark that would no longer pass for UTF-8 (it holds raw bytes of a native
    // name) is written with the mark, so that it is still read as UTF-8.
    std::string Text() const;

    // The encoding the text was read in and will be saved in; a new IniFile is code page 932.
    TextEncoding Encoding() const { return encoding_; }
    void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

    bool SectionExists(std::string_view section) const;
    // The names of the sections, as in the file, in file order (a repeated name once per header).
    std::vector<std::string> SectionNames() const;
    // The value of a key by the reading rules, or none when the section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The value as a decimal whole number (an optional sign, then digits, within 32 bits);
    // `fallback` when the key is missing or its value is anything else ("yes", "2x", "0x10").
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;

    // Returns false (and changes nothing) when the text cannot be stored on one line or would not
    // read back: a line break in the section, key or value, a NUL in the value, a key that is
    // empty, begins with "[" or holds "=", or a section name that is empty, has blanks at its
    // ends, holds "]" or ends in the first byte of a double-byte character (its header's "]"
    // would be read as the second byte).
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
    TextEncoding encoding_ = TextEncoding::kCp932;
};

// The decimal whole number of a text (optional "+" or "-", digits, within 32 bits), or none.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

}  // namespace molk
