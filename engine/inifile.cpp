#include "engine/inifile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

#include "platform/system.h"
#include "platform/text.h"

namespace molk {
namespace {

#ifdef _WIN32
constexpr const char* kNewFileNewline = "\r\n";
#else
constexpr const char* kNewFileNewline = "\n";
#endif

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The lead bytes of code page 932: the byte after one belongs to the same character.
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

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
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i]) return false;
            if (++i < a.size() && a[i] != b[i]) return false;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// The key under which a name is looked up: ASCII letters folded, second bytes kept.
std::string Folded(std::string_view s) {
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
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front())
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

bool NeedsQuotes(std::string_view v) {
    if (v.empty()) return false;
    return IsBlank(v.front()) || IsBlank(v.back()) ||
           (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front());
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Splits a line into its content and its line end.
std::string_view Content(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

void SetError(std::error_code* out, std::error_code ec) {
    if (out) *out = ec;
}

}  // namespace

std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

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
    utf8_ = false;
    std::string converted;
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        utf8_ = true;
        converted = platform::Utf8ToAnsi(text.substr(kUtf8Mark.size()));
        text = converted;
    }
    size_t firstBreak = text.find('\n');
    if (firstBreak != std::string_view::npos)
        newline_ = firstBreak > 0 && text[firstBreak - 1] == '\r' ? "\r\n" : "\n";

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;

        std::string_view content = Trim(Content(raw));
        if (!content.empty() && content.front() == '[') {
            size_t close = FindLastChar(content, ']');
            if (close != std::string_view::npos && close > 0) {
                Section s;
                s.header = std::string(raw);
                s.name = std::string(content.substr(1, close - 1));
                firstSection_.emplace(Folded(s.name), sections_.size());
                sections_.push_back(std::move(s));
                continue;
            }
        }
        Line line;
        line.raw = std::string(raw);
        size_t eq = content.find('=');
        if (eq != std::string_view::npos) {
            line.isKey = true;
            line.key = std::string(Trim(content.substr(0, eq)));
            line.value = Unquote(Trim(content.substr(eq + 1)));
        }
        sections_.back().lines.push_back(std::move(line));
    }
}

IniFile::LoadStatus IniFile::Load(std::string_view path, std::error_code* error) {
    Parse({});
    std::string native = platform::AnsiToNative(path);
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> f(platform::OpenNativeFile(native, "rb"), &std::fclose);
    if (!f) {
        std::error_code ec = LastError();
        SetError(error, ec);
        return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
                       path.empty()
                   ? LoadStatus::kMissing
                   : LoadStatus::kFailed;
    }
    std::string text;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    if (std::ferror(f.get())) {
        SetError(error, errno ? LastError() : std::make_error_code(std::errc::io_error));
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
    if (utf8_) return std::string(kUtf8Mark) + platform::AnsiToUtf8(out);
    return out;
}

bool IniFile::Save(std::string_view path, std::error_code* error) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty()) {
        SetError(error, std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    // Native text is UTF-8 on every platform (UTF-16 on Windows is carried as UTF-8), so the path
    // is made from UTF-8 and not from the ANSI code page.
    const std::string native = platform::AnsiToNative(path);
    fs::path target(std::u8string(native.begin(), native.end()));
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) {
            SetError(error, ec);
            return false;
        }
        target = resolved;
    }
    fs::file_status old = fs::status(target, ec);
    bool hadFile = !ec && fs::exists(old);
    if (hadFile && !fs::is_regular_file(old)) {
        SetError(error, std::make_error_code(std::errc::is_a_directory));
        return false;
    }

    // The temporary file sits in the target's folder, so the rename never crosses file systems.
    fs::path folder = target.parent_path();
    std::random_device seed;
    std::mt19937 rng(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    fs::path temp;
    FILE* raw = nullptr;
    for (int attempt = 0; attempt < 20 && raw == nullptr; ++attempt) {
        std::string name = ".molk-";
        for (int i = 0; i < 8; ++i) name += letters[rng() % 26];
        name += ".tmp";
        temp = folder / name;
        errno = 0;
        const std::u8string tempName = temp.u8string();
        raw = platform::OpenNativeFile(std::string(tempName.begin(), tempName.end()), "wbx");
        if (raw == nullptr && errno != EEXIST) break;
    }
    if (raw == nullptr) {
        SetError(error, errno ? LastError() : std::make_error_code(std::errc::file_exists));
        return false;
    }
    std::string text = Text();
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), raw) == text.size();
    ok = std::fflush(raw) == 0 && ok;
    std::error_code writeError = errno ? LastError() : std::make_error_code(std::errc::io_error);
    if (std::fclose(raw) != 0 && ok) {
        ok = false;
        writeError = LastError();
    }
    if (ok && hadFile) fs::permissions(temp, old.permissions(), fs::perm_options::replace, ec);
    if (ok) {
        fs::rename(temp, target, ec);
        if (ec) {
            ok = false;
            writeError = ec;
        }
    }
    if (!ok) {
        fs::remove(temp, ec);
        SetError(error, writeError);
    }
    return ok;
}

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

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::nullopt;
    for (const Line& l : s->lines)
        if (l.isKey && SameName(l.key, key)) return l.value;
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    std::optional<std::string> v = Read(section, key);
    return v ? *v : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    std::optional<std::string> v = Read(section, key);
    if (!v) return fallback;
    return ParseWholeNumber(*v).value_or(fallback);
}

std::string& IniFile::LastRaw() {
    for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
        if (!s->lines.empty()) return s->lines.back().raw;
        if (!s->header.empty()) return s->header;
    }
    return sections_.front().header;  // empty preamble: nothing to terminate
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    std::string_view k = Trim(key), sec = Trim(section);
    if (k.empty() || k.size() != key.size() || k.front() == '[' ||
        k.find('=') != std::string_view::npos)
        return false;
    if (sec.empty() || FindLastChar(section, ']') != std::string_view::npos ||
        EndsInLeadByte(section))
        return false;

    std::string stored = NeedsQuotes(value) ? "\"" + std::string(value) + "\"" : std::string(value);
    Section* s = FindSection(section);
    if (s != nullptr) {
        for (Line& l : s->lines) {
            if (l.isKey && SameName(l.key, key)) {
                std::string_view end = std::string_view(l.raw).substr(Content(l.raw).size());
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
        if (!before.empty() && before.back() != '\n') before += newline_;
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return true;
    }
    std::string& last = LastRaw();
    if (!last.empty() && last.back() != '\n') last += newline_;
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

void IniFile::Clear() {
    bool utf8 = utf8_;
    std::string newline = newline_;
    Parse({});
    utf8_ = utf8;
    newline_ = newline;
}

}  // namespace molk
