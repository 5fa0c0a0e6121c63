/*
 * Reads INI text into sections of lines and writes it back with untouched lines unchanged in the
 * working code page. Parse detects the encoding, converts to code page 932 and stores each line
 * twice: as raw bytes, from which Text rebuilds the file, and, when it holds "=", as a parsed key
 * and value, which Read searches. WriteString must therefore change both together. The first entry
 * of sections_ is the preamble before any header, and firstSection_ maps a folded name to an index
 * in that vector, so sections may be appended but not reordered. Load and Save wrap Parse and Text
 * with file access and error codes.
 */
#include "engine/inifile.h"

#include <charconv>
#include <utility>

#include "platform/fileio.h"
#include "platform/text.h"

namespace molk {
namespace {

#ifdef _WIN32
// Stays in force when the first line of a text has no line end to copy, as with an empty text.
constexpr const char* kNewFileNewline = "\r\n";
#else
constexpr const char* kNewFileNewline = "\n";
#endif

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// The lead bytes of code page 932: the byte after one belongs to the same character.
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Every byte listed is below 0x40, where no second byte of a double-byte character lies, so
// trimming from the back cannot cut a character in half. CR and LF count as blank, which lets
// WriteString recognise an empty line from its raw text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names match without regard to ASCII letter case; second bytes are compared exactly.
bool SameName(std::string_view a, std::string_view b) {
    // Equal sizes let the loop index b with positions taken from a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i]) return false;
            // The second bytes differ for 0x83 0x61 and 0x83 0x41, although alone they would be
            // "a" and "A". The size test covers a lead byte that ends the name.
            if (++i < a.size() && a[i] != b[i]) return false;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// The key under which a name is looked up: ASCII letters folded, second bytes kept.
std::string Folded(std::string_view s) {
    // Must fold by the same rule as SameName: sections are found through this key and line keys
    // through SameName, and both should treat letter case alike.
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(out[i])))
            ++i;
        else
            out[i] = FoldAscii(out[i]);
    }
    return out;
}

// Position of the last unpaired occurrence of c (not a second byte), or npos.
size_t FindLastChar(std::string_view s, char c) {
    // Scans from the front because a byte's role depends on the bytes before it. In "[", 0x83,
    // 0x5D, "]" the 0x5D at position 2 is skipped with its lead byte, and the result is 3.
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c) found = i;
        if (IsLeadByte(static_cast<unsigned char>(s[i]))) ++i;
    }
    return found;
}

// True when the last byte of s is a lead byte without its second byte. In a header "[" + s + "]"
// the closing bracket would then be read as that second byte, and the header as no header.
bool EndsInLeadByte(std::string_view s) {
    // Looking at the last byte alone would not do: in 0x83 0x83 the last byte has a lead byte's
    // value but is the second half of a complete character, so the result is false.
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsLeadByte(static_cast<unsigned char>(s[i]))) continue;
        if (i + 1 == s.size()) return true;
        ++i;
    }
    return false;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

std::string Unquote(std::string_view v) {
    // Two characters are required so that a lone quote does not serve as both ends. One pair is
    // removed, so quotes nested inside it survive.
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front())
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

bool NeedsQuotes(std::string_view v) {
    // Covers the values that Parse would alter by trimming or unquoting. 'a' with its own quotes
    // is stored as "'a'" and loses just the outer pair when read. An empty value needs none, since
    // "key=" already reads as empty.
    if (v.empty()) return false;
    return IsBlank(v.front()) || IsBlank(v.back()) ||
           (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front());
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Splits a line into its content and its line end (LF, CR LF or CR).
std::string_view Content(std::string_view raw) {
    // LF has to go first: in CR LF the CR becomes the last byte only after that.
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

bool EndsWithLineEnd(std::string_view raw) {
    return !raw.empty() && (raw.back() == '\n' || raw.back() == '\r');
}

// The end of the line that begins at pos, its line end included. Neither CR nor LF is ever the
// second byte of a double-byte character, so the bytes can be searched as they are.
size_t LineEnd(std::string_view text, size_t pos) {
    // For "a", CR, LF, "b" and pos 0 the break is found at 1 and the result is 3, so the pair
    // stays one line end. With pos inside the text the result is greater than pos, which is what
    // ends the loop in Parse.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) return text.size();
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
    return end + 1;
}

std::u16string FromUtf16Le(std::string_view bytes) {
    // The low byte comes first: 0x42 0x30 becomes 0x3042. The casts to unsigned char keep bytes
    // from 0x80 up from spreading their sign into the high half.
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
}

std::string ToUtf16Le(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

class IniErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "molk.inifile"; }
    std::string message(int value) const override {
        switch (static_cast<IniFileError>(value)) {
            case IniFileError::kNotARegularFile:
                return "not a regular file";
            case IniFileError::kTooLarge:
                return "larger than 16 MiB";
        }
        return "unknown error";
    }
};

// A null pointer means the caller does not want the reason. The success paths of Load and Save do
// not come here, so an earlier value stays in place and the return value has to be tested first.
void SetError(std::error_code* out, std::error_code ec) {
    if (out) *out = ec;
}

}  // namespace

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::kCp932:
            return "cp932";
        case TextEncoding::kUtf8:
            return "utf-8";
        case TextEncoding::kUtf8Bom:
            return "utf-8-bom";
        case TextEncoding::kUtf16Le:
            return "utf-16le";
    }
    return "cp932";
}

// Error categories compare by address, so every code must refer to this one object. It is built on
// first use.
const std::error_category& IniFileErrorCategory() {
    static const IniErrorCategory category;
    return category;
}

std::error_code MakeErrorCode(IniFileError e) {
    return {static_cast<int>(e), IniFileErrorCategory()};
}

// Job files and the settings file hold only what the window writes: "1", "0" or a number it
// formatted itself, so the strict rule below (no hexadecimal, no trailing letters) never turns
// down a value the application wrote.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
    // from_chars takes "-" but not "+", so the plus is removed by hand. "+-5" is refused here, as
    // it would otherwise read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Both tests are needed: "12a" converts without error but stops at "a", while "2147483648" is
    // consumed whole and reports a range error.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Even an empty object needs the preamble entry, because other methods use the front and back of
// sections_ without testing for it.
IniFile::IniFile() {
    Parse({});
}
IniFile::IniFile(std::string_view text) {
    Parse(text);
}

void IniFile::Parse(std::string_view text) {
    sections_.clear();
    firstSection_.clear();
    sections_.emplace_back();
    newline_ = kNewFileNewline;
    encoding_ = TextEncoding::kCp932;
    // Declared outside the branches because text becomes a view of it and is read until the end of
    // the function.
    std::string converted;
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        encoding_ = TextEncoding::kUtf8Bom;
        converted = platform::Utf8ToAnsi(text.substr(kUtf8Mark.size()));
        text = converted;
    } else if (text.substr(0, kUtf16LeMark.size()) == kUtf16LeMark &&
               (text.size() - kUtf16LeMark.size()) % 2 == 0) {
        // An odd byte count is no UTF-16 text; such a file is read byte for byte instead.
        encoding_ = TextEncoding::kUtf16Le;
        converted = platform::Utf16ToAnsi(FromUtf16Le(text.substr(kUtf16LeMark.size())));
        text = converted;
    } else if (platform::IsUtf8WithMultiByte(text)) {
        encoding_ = TextEncoding::kUtf8;
        converted = platform::Utf8ToAnsi(text);
        text = converted;
    }
    // The first line decides for the whole file: with CR LF there and LF further down, added lines
    // end in CR LF, while existing lines keep their own ends in raw.
    const std::string_view firstLine = text.substr(0, LineEnd(text, 0));
    if (firstLine.size() > Content(firstLine).size())
        newline_ = std::string(firstLine.substr(Content(firstLine).size()));

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = LineEnd(text, pos);
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;

        std::string_view content = Trim(Content(raw));
        if (!content.empty() && content.front() == '[') {
            // The last bracket closes the header, so "[a]b] c" names the section "a]b". A line
            // with "[" and no closing bracket falls through and is kept as an ordinary line.
            size_t close = FindLastChar(content, ']');
            if (close != std::string_view::npos && close > 0) {
                Section s;
                s.header = std::string(raw);
                s.name = std::string(Trim(content.substr(1, close - 1)));
                // emplace leaves an existing entry alone, so a repeated section keeps its lines
                // for Text while lookups reach the first one. The index is taken before push_back
                // and is thus that of the new section.
                firstSection_.emplace(Folded(s.name), sections_.size());
                sections_.push_back(std::move(s));
                continue;
            }
        }
        Line line;
        line.raw = std::string(raw);
        // "=" is 0x3D, below the range of second bytes, so a plain search is enough. The first one
        // splits the line: "a=b=c" gives key "a" and value "b=c".
        size_t eq = content.find('=');
        if (eq != std::string_view::npos) {
            line.isKey = true;
            line.key = std::string(Trim(content.substr(0, eq)));
            std::string_view value = content.substr(eq + 1);
            value = value.substr(0, value.find('\0'));
            line.value = Unquote(Trim(value));
        }
        sections_.back().lines.push_back(std::move(line));
    }
}

IniFile::LoadStatus IniFile::Load(std::string_view path, std::error_code* error) {
    // Any outcome other than kRead leaves an empty object, not the contents of an earlier file.
    Parse({});
    if (path.empty()) {
        SetError(error, std::make_error_code(std::errc::no_such_file_or_directory));
        return LoadStatus::kMissing;
    }
    std::string text;
    platform::ReadFileResult read =
        platform::ReadRegularFile(platform::AnsiToNative(path), kMaxIniFileSize, text);
    switch (read.outcome) {
        case platform::ReadFileOutcome::kRead:
            break;
        case platform::ReadFileOutcome::kMissing:
            SetError(error, read.error);
            return LoadStatus::kMissing;
        case platform::ReadFileOutcome::kNotARegularFile:
            SetError(error, MakeErrorCode(IniFileError::kNotARegularFile));
            return LoadStatus::kFailed;
        case platform::ReadFileOutcome::kTooLarge:
            SetError(error, MakeErrorCode(IniFileError::kTooLarge));
            return LoadStatus::kFailed;
        case platform::ReadFileOutcome::kFailed:
            SetError(error, read.error);
            return LoadStatus::kFailed;
    }
    Parse(text);
    return LoadStatus::kRead;
}

std::string IniFile::Text() const {
    std::string out;
    for (const Section& s : sections_) {
        out += s.header;
        for (const Line& l : s.lines) out += l.raw;
    }
    switch (encoding_) {
        case TextEncoding::kCp932:
            if (platform::IsUtf8WithMultiByte(out) ||
                (out.starts_with(kUtf16LeMark) && (out.size() - kUtf16LeMark.size()) % 2 == 0)) {
                // A text that would read as UTF-8, or as UTF-16 once a write has made the bytes
                // after a leading FF FE even, starts with a comment whose code page 932 bytes are
                // neither, so the file reads as written.
                return "; " + platform::Utf8ToAnsi("シフトJIS") + newline_ + out;
            }
            return out;
        case TextEncoding::kUtf8: {
            std::string utf8 = platform::AnsiToUtf8(out);
            // Without a mark, the text must be recognised as UTF-8 by the same test that Parse
            // applies. If it would not be, the mark is added to settle it.
            if (IsAscii(utf8) || platform::IsUtf8WithMultiByte(utf8)) return utf8;
            return std::string(kUtf8Mark) + utf8;
        }
        case TextEncoding::kUtf8Bom:
            return std::string(kUtf8Mark) + platform::AnsiToUtf8(out);
        case TextEncoding::kUtf16Le:
            return std::string(kUtf16LeMark) + ToUtf16Le(platform::AnsiToUtf16(out));
    }
    return out;
}

bool IniFile::Save(std::string_view path, std::error_code* error) const {
    if (path.empty()) {
        SetError(error, std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    std::error_code ec = platform::WriteFileReplacing(platform::AnsiToNative(path), Text());
    if (ec) {
        SetError(error, ec);
        return false;
    }
    return true;
}

// The preamble is not in the map, so keys above the first header cannot be reached by name. The
// pointer refers into sections_ and is invalid once a section is appended.
const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    auto it = firstSection_.find(Folded(name));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    // Starts at 1 to pass over the preamble. A section that occurs twice is listed twice.
    for (std::size_t k = 1; k < sections_.size(); ++k) names.push_back(sections_[k].name);
    return names;
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::nullopt;
    // The first of several equal keys wins, and WriteString changes that same one.
    for (const Line& l : s->lines)
        if (l.isKey && SameName(l.key, key)) return l.value;
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    // The fallback stands in for a missing key; "key=" is present and gives an empty string.
    std::optional<std::string> v = Read(section, key);
    return v ? *v : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    std::optional<std::string> v = Read(section, key);
    if (!v) return fallback;
    return ParseWholeNumber(*v).value_or(fallback);
}

// Finds the piece that Text would put out last, so that WriteString can end that line before it
// appends a section.
std::string& IniFile::LastRaw() {
    for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
        if (!s->lines.empty()) return s->lines.back().raw;
        if (!s->header.empty()) return s->header;
    }
    return sections_.front().header;  // empty preamble: nothing to terminate
}

// Refuses, before changing anything, names and values that would not read back as given: a line
// break would split the line, a NUL would cut the value, and blanks around a name would be trimmed
// away.
bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (value.find('\0') != std::string_view::npos) return false;
    std::string_view k = Trim(key), sec = Trim(section);
    if (k.empty() || k.size() != key.size() || k.front() == '[' ||
        k.find('=') != std::string_view::npos)
        return false;
    if (sec.empty() || sec.size() != section.size() ||
        FindLastChar(section, ']') != std::string_view::npos || EndsInLeadByte(section))
        return false;

    std::string stored = NeedsQuotes(value) ? "\"" + std::string(value) + "\"" : std::string(value);
    Section* s = FindSection(section);
    if (s != nullptr) {
        for (Line& l : s->lines) {
            if (l.isKey && SameName(l.key, key)) {
                // Keeps the line's own end, which is empty for an unterminated last line. The view
                // points into l.raw, and the new text is completely built before it replaces that
                // string.
                std::string_view end = std::string_view(l.raw).substr(Content(l.raw).size());
                // The key keeps the file's spelling, but spacing goes: "  Key = 1" becomes
                // "Key=2".
                l.raw = l.key + "=" + stored + std::string(end);
                l.value = std::string(value);
                return true;
            }
        }
    }
    Line line;
    line.raw = std::string(key) + "=" + stored + newline_;
    line.isKey = true;
    line.key = std::string(key);
    line.value = std::string(value);
    if (s != nullptr) {
        // After the section's last non-blank line, so a blank line before the next header stays.
        size_t at = s->lines.size();
        while (at > 0 && Trim(s->lines[at - 1].raw).empty()) --at;
        std::string& before = at > 0 ? s->lines[at - 1].raw : s->header;
        // Without this, a key added after an unterminated last line would run on into it. It comes
        // before the insert, which may move the strings that the reference points to.
        if (!before.empty() && !EndsWithLineEnd(before)) before += newline_;
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return true;
    }
    // The reference points into sections_, so it must be used before push_back below.
    std::string& last = LastRaw();
    if (!last.empty() && !EndsWithLineEnd(last)) last += newline_;
    Section added;
    added.header = "[" + std::string(section) + "]" + newline_;
    added.name = std::string(section);
    added.lines.push_back(std::move(line));
    firstSection_.emplace(Folded(added.name), sections_.size());
    sections_.push_back(std::move(added));
    return true;
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

// Parse resets the encoding and the line end to their defaults, so both are put back, and a file
// that is cleared, refilled and saved keeps its form.
void IniFile::Clear() {
    TextEncoding encoding = encoding_;
    std::string newline = newline_;
    Parse({});
    encoding_ = encoding;
    newline_ = newline;
}

}  // namespace molk
