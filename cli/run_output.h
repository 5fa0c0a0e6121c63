#pragma once
// How `molk-cli run` prints its records: tab-separated, one JSON object a line, or an aligned
// table. Names and folders are the file system's own bytes; every other text is UTF-8.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"

namespace molk {
struct FoundFile;
}

namespace molk::cli {

enum class RunFormat { kTable, kTsv, kJson };

// One record as printed, copied out of the worker's queue.
struct PrintedRecord {
    int code = 0;
    std::string word;    // UTF-8
    std::string name;    // native
    std::string folder;  // native
    std::uint64_t size = 0;
    platform::FILETIME lastWrite = 0;
    bool isFolder = false;
    std::string reason;  // UTF-8; for a failed record (codes 5 to 7) only
    bool failed() const { return code >= 5 && code <= 7; }
};

PrintedRecord ToPrinted(const FoundFile& record);

// code TAB word TAB name TAB folder TAB size TAB lastWrite TAB d|f; name and folder pass
// through TsvField, so a record is always one line of seven fields.
void WriteTsvLine(std::ostream& out, const PrintedRecord& r);
// {"code":…,"status":…,"name":…,"folder":…,"size":…,"lastWrite":…,"isFolder":…}, and
// "reason":… last for a failed record.
void WriteJsonLine(std::ostream& out, const PrintedRecord& r);
// {"summary":…,"error":…,"found":N,"copied":N,"errors":N,"failed":N,"upToDate":N,"bytes":N,
// "errorTexts":[…]}, and "dryRun":true last for a dry run; texts UTF-8. "errors" stays the
// count it always was (scripts read it); "errorTexts" holds the texts of those errors.
struct JsonSummary {
    std::string_view summary, error;
    int found = 0, copied = 0, errors = 0, failed = 0, upToDate = 0;
    std::uint64_t bytes = 0;
    const std::vector<std::string>& errorTexts;
    bool dryRun = false;
    bool fits = true;  // a dry run: every destination has room for its copies
};
void WriteJsonSummary(std::ostream& out, const JsonSummary& s);

// The reason line of a failed record: "molk-cli: WORD: SOURCE -> DESTINATION: REASON" (no line
// break); "molk-cli: WORD: SOURCE: REASON" when the destination (native) is not known.
std::string ReasonLine(const PrintedRecord& r, std::string_view destination = {});
// Columns name, folder, size text, date text, status word, aligned by their width on a terminal.
void WriteTable(std::ostream& out, const std::vector<PrintedRecord>& records);

// The same columns a row at a time, as the records come: each row is aligned by the widest cell
// of each column seen so far (a wider one later moves the rows after it only). Off: not used.
class LiveTable {
  public:
    explicit LiveTable(bool on) : on_(on) {}
    bool on() const { return on_; }
    void Write(std::ostream& out, const PrintedRecord& r);

  private:
    bool on_;
    int widths_[5] = {0, 0, 0, 0, 0};
};

// A JSON string of native bytes: control characters, quote and backslash escaped; a byte that is
// not part of valid UTF-8 becomes \udcXX (the lone-surrogate escape of such bytes that Python's
// "surrogateescape" turns back into the same byte).
std::string JsonString(std::string_view native);

// A name or folder for a tsv field: backslash, TAB, LF and CR become \\, \t, \n and \r; every
// other byte stays.
std::string TsvField(std::string_view native);

// A text for a terminal, with nothing in it that a terminal would act on: backslash, TAB, LF
// and CR as in TsvField, every other control character (C0, DEL, the C1 range) and every byte
// that is not part of valid UTF-8 as a backslash and three octal digits per byte. Where the
// backslash is the path separator (Windows), it stays single: no name holds one, nor a control
// character, so paths read as people write them.
std::string TerminalText(std::string_view native);

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters two, a
// combining mark none, an invalid byte one.
int DisplayWidth(std::string_view utf8);

}  // namespace molk::cli
