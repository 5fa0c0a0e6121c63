/*
 * Turns a run's records into the text a user or a script reads. ToPrinted first copies a worker's
 * record into a PrintedRecord, and the tsv, JSON, reason-line and table writers work from that
 * copy alone. DecodeUtf8 carries the terminal, JSON and width functions: each steps on by the
 * length it returns, and takes a single byte when it returns 0, so bad input never stalls a loop.
 * Tables go through MakeRow and WriteRow, while the column widths belong to the caller: WriteTable
 * knows them all beforehand, LiveTable learns them row by row. Nothing here flushes the stream or
 * looks at its state.
 */
#include "cli/run_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>

#include "engine/display_text.h"
#include "engine/run_worker.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// Decodes one UTF-8 character at i; returns its length, or 0 for a byte that starts no valid,
// shortest sequence of a scalar value.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // C0 and C1 could only start an overlong form, and F5 and above only a value past 0x10FFFF, so
    // they get 0 as a stray continuation byte does.
    std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                      : b >= 0xE0 && b <= 0xEF ? 3
                      : b >= 0xF0 && b <= 0xF4 ? 4
                                               : 0;
    // Must stay ahead of the loop, which reads s[i + k] without a check of its own.
    if (len == 0 || i + len > s.size()) return 0;
    // The lead byte gives the top bits, each further byte six more: E3 81 82 goes 0x3, 0xC1,
    // 0x3042. On a return of 0, cp may hold a partial value, so callers test the length first.
    cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // Two-byte forms need no check here, since a lead of C2 already gives at least 0x80. ED A0 80
    // would be the surrogate 0xD800 and is refused.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Overlaps IsZeroWidth at 0x3099 and 0x309A, so a caller has to ask IsZeroWidth first.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F);
}

// A negative n must be stopped here: cast to size_t it would ask for a huge string.
void Pad(std::string& line, int n) {
    if (n > 0) line.append(static_cast<std::size_t>(n), ' ');
}

}  // namespace

PrintedRecord ToPrinted(const FoundFile& record) {
    PrintedRecord r;
    // Read once, so that the word and the reason belong to the same code even if the status
    // changes meanwhile. The relaxed load orders nothing for the fields read after it.
    r.code = record.status.load(std::memory_order_relaxed);
    // A code outside the table leaves the word empty instead of indexing past its end.
    if (r.code >= 0 && r.code < kStatusCount)
        r.word = platform::AnsiToUtf8(StatusWords()[static_cast<std::size_t>(r.code)]);
    r.name = platform::AnsiToNative(record.name);
    r.folder = platform::AnsiToNative(record.folder);
    r.size = record.size;
    r.lastWrite = record.lastWriteTime;
    r.isFolder = record.IsFolder();
    // An error number wins over the status: the text about 32 levels appears only for a bad
    // destination that came with reason 0.
    if (r.failed()) {
        // A copy given up because the run was stopped says so in plain words.
        if (record.reason == ECANCELED || record.reason == EINTR)
            r.reason = "interrupted";
        else if (record.reason != 0)
            r.reason = platform::AnsiToUtf8(platform::ErrorText(record.reason));
        else if (r.code == StatusCode(CopyStatus::kBadDestination))
            r.reason = "the folder lies more than 32 levels below its source root";
        else
            r.reason = "no reason given";
    }
    return r;
}

// Escaping the backslash too keeps the result reversible: a real TAB becomes \t, while a name
// holding a backslash and a t becomes \\t. Going byte by byte cannot split a character, as all
// bytes of a longer UTF-8 sequence are 0x80 or above.
std::string TsvField(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string TerminalText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char buf[8];
    auto octal = [&](std::string_view bytes) {
        for (char b : bytes) {
            // Without the cast a negative char would print as a long octal number and be cut off
            // by buf.
            std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(b));
            out += buf;
        }
    };
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) {
            // Only the bad byte is consumed, so what follows is decoded afresh: E3 41 gives \343A.
            octal(s.substr(i, 1));
            ++i;
            continue;
        }
        // The named escapes come before the control range, which would otherwise turn TAB, LF and
        // CR into octal. U+009B, bytes C2 9B, ends up as \302\233.
        if (cp == '\\' && platform::kPathSeparator == '\\')
            out += '\\';
        else if (cp == '\\' || cp == '\t' || cp == '\n' || cp == '\r')
            out += TsvField(s.substr(i, 1));
        else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            octal(s.substr(i, len));
        else
            out.append(s, i, len);
        i += len;
    }
    return out;
}

void WriteTsvLine(std::ostream& out, const PrintedRecord& r) {
    out << r.code << '\t' << r.word << '\t' << TsvField(r.name) << '\t' << TsvField(r.folder)
        << '\t' << r.size << '\t' << r.lastWrite << '\t' << (r.isFolder ? 'd' : 'f') << '\n';
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    char buf[8];
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) {
            std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(s[i]));
            out += buf;
            ++i;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            // The C1 controls also pass unchanged, unlike in TerminalText: JSON does not require
            // them to be escaped.
            out.append(s, i, len);
        }
        i += len;
    }
    out += '"';
    return out;
}

void WriteJsonLine(std::ostream& out, const PrintedRecord& r) {
    out << "{\"code\":" << r.code << ",\"status\":" << JsonString(r.word)
        << ",\"name\":" << JsonString(r.name) << ",\"folder\":" << JsonString(r.folder)
        << ",\"size\":" << r.size << ",\"lastWrite\":" << r.lastWrite
        << ",\"isFolder\":" << (r.isFolder ? "true" : "false");
    if (r.failed()) out << ",\"reason\":" << JsonString(r.reason);
    out << "}\n";
}

void WriteJsonSummary(std::ostream& out, const JsonSummary& s) {
    out << "{\"summary\":" << JsonString(s.summary) << ",\"error\":" << JsonString(s.error)
        << ",\"found\":" << s.found << ",\"copied\":" << s.copied << ",\"errors\":" << s.errors
        << ",\"failed\":" << s.failed << ",\"upToDate\":" << s.upToDate << ",\"bytes\":" << s.bytes
        << ",\"errorTexts\":[";
    for (std::size_t k = 0; k < s.errorTexts.size(); ++k)
        out << (k == 0 ? "" : ",") << JsonString(s.errorTexts[k]);
    out << "]";
    // Both keys are left out of a real run's summary, so a reader must not expect "fits" there.
    if (s.dryRun) out << ",\"dryRun\":true,\"fits\":" << (s.fits ? "true" : "false");
    out << "}\n";
}

std::string ReasonLine(const PrintedRecord& r, std::string_view destination) {
    // Only the paths are escaped; the word and the reason go in as they are.
    std::string line = "molk-cli: " + r.word + ": " +
                       TerminalText(r.folder + std::string(1, platform::kPathSeparator) + r.name);
    if (!destination.empty()) line += " -> " + TerminalText(destination);
    return line + ": " + r.reason;
}

// Counts an invalid byte as one column, although TerminalText spells it with four, so a text must
// be escaped before it is measured.
int DisplayWidth(std::string_view s) {
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) {
            ++width;
            ++i;
            continue;
        }
        width += IsZeroWidth(cp) ? 0 : IsWide(cp) ? 2 : 1;
        i += len;
    }
    return width;
}

namespace {

// Both arrays share one index: name, folder, size, date, status.
struct Row {
    std::string cells[5];
    int widths[5];
};

Row MakeRow(const PrintedRecord& r) {
    Row row;
    row.cells[0] = TerminalText(r.name);
    row.cells[1] = TerminalText(r.folder);
    row.cells[2] = platform::AnsiToUtf8(SizeText(r.size));
    row.cells[3] = platform::AnsiToUtf8(FileTimeText(r.lastWrite));
    row.cells[4] = r.word;
    for (int c = 0; c < 5; ++c) row.widths[c] = DisplayWidth(row.cells[c]);
    return row;
}

// Expects widths no smaller than the row's own; a wider cell is not cut but pushes the rest of its
// line to the right. The line is a scratch buffer the caller may reuse between rows, and its
// trailing blanks are dropped.
void WriteRow(std::ostream& out, const Row& row, const int (&widths)[5], std::string& line) {
    line.clear();
    for (int c = 0; c < 5; ++c) {
        if (c > 0) line += "  ";
        if (c == 2) Pad(line, widths[c] - row.widths[c]);  // sizes right-aligned
        line += row.cells[c];
        if (c != 2) Pad(line, widths[c] - row.widths[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
}

}  // namespace

// Holds every row until the widest cell of each column is known, so nothing is written before the
// last record is measured. No records give no output.
void WriteTable(std::ostream& out, const std::vector<PrintedRecord>& records) {
    std::vector<Row> rows;
    rows.reserve(records.size());
    int widths[5] = {0, 0, 0, 0, 0};
    for (const PrintedRecord& r : records) {
        rows.push_back(MakeRow(r));
        for (int c = 0; c < 5; ++c) widths[c] = std::max(widths[c], rows.back().widths[c]);
    }
    std::string line;
    for (const Row& row : rows) WriteRow(out, row, widths, line);
}

void LiveTable::Write(std::ostream& out, const PrintedRecord& r) {
    const Row row = MakeRow(r);
    // Widened before the row is written, so its own cells always fit. Names 5, 9 and 3 columns
    // wide are padded to 5, 9 and 9. Write does not look at on_; that is left to the caller.
    for (int c = 0; c < 5; ++c) widths_[c] = std::max(widths_[c], row.widths[c]);
    std::string line;
    WriteRow(out, row, widths_, line);
}

}  // namespace molk::cli
