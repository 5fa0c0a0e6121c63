/*
 * Turns a finished run into one line of JSON, keeps those lines in a file of bounded size, and
 * words a job's last run for the window. A line is filled from a finished worker by HistoryLineOf,
 * stored by AppendHistory through HistoryJson, and comes back through ReadHistory and
 * ParseHistoryJson. Writer and reader must be changed together, since FlatJson takes just the flat
 * form that HistoryJson writes. No state is held in memory between calls: the file is the one
 * thing shared, also with other processes, so the reader drops a line it cannot parse and goes on.
 */
#include "engine/run_history.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "engine/paths.h"
#include "engine/run_worker.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/state_folder.h"
#include "platform/text.h"

namespace molk {
namespace {

void AppendJsonString(std::string& out, std::string_view s) {
    out += '"';
    // The bytes are taken as unsigned so that those of a UTF-8 character, 0x80 and up, fail the
    // test for control characters below and are copied as they are.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// A reader of the flat objects HistoryJson writes: string, integer and boolean values.
class FlatJson {
  public:
    explicit FlatJson(std::string_view s) : s_(s) {}
    template <class OnValue>
    bool Read(OnValue&& onValue) {
        // Pairs are handed over as they are read, so the caller may have received some of them
        // when a later fault makes this return false. An object or array as a value stops the
        // reading, because neither bracket is a character of a bare value. The position is not set
        // back, so an object serves for one Read.
        Skip();
        if (!Eat('{')) return false;
        Skip();
        if (Eat('}')) return AtEnd();
        for (;;) {
            std::string key, text;
            Skip();
            if (!String(key)) return false;
            Skip();
            if (!Eat(':')) return false;
            Skip();
            bool isString = false;
            if (Peek() == '"') {
                if (!String(text)) return false;
                isString = true;
            } else {
                while (pos_ < s_.size() &&
                       (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-'))
                    text += s_[pos_++];
                if (text.empty()) return false;
            }
            onValue(key, text, isString);
            Skip();
            if (Eat('}')) return AtEnd();
            if (!Eat(',')) return false;
        }
    }

  private:
    // The zero given at the end of the text matches none of the characters passed to Eat, so Eat
    // cannot move past the end.
    char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    void Skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    bool AtEnd() {
        Skip();
        return pos_ == s_.size();
    }
    // Appends the unescaped text to out. False when the text ends before the closing quote, as in
    // a line that was cut.
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) return false;
                    unsigned v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = s_[pos_++];
                        // The four digits are taken from the highest down, and | 0x20 makes a
                        // capital letter small: for 001F, v goes 0, 0, 1, 31.
                        v = v * 16 +
                            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                      ? h - '0'
                                                      : (h | 0x20) - 'a' + 10);
                    }
                    if (v >= 0x80) return false;  // only what HistoryJson writes
                    out += static_cast<char>(v);
                    break;
                }
                default:
                    // A quote, a backslash or another escaped character stands for itself.
                    out += e;
            }
        }
        return false;
    }
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Takes digits alone, so a sign, a word or more than 19 characters is refused. On failure v may
// hold the digits read so far ("12x" leaves 12): use it only after true.
bool ToNumber(const std::string& text, std::int64_t& v) {
    if (text.empty() || text.size() > 19) return false;
    v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

// Empty when there is no state folder to name. The folder is not made here, unlike in
// AppendHistory, since reading needs none.
std::string HistoryPath() {
    const std::string folder = platform::StateFolder();
    return folder.empty() ? std::string() : folder + platform::kPathSeparator + kHistoryFileName;
}

// A comma goes where the digits left are a multiple of three: in 1234567 before the 2 (six left)
// and before the 5 (three left), giving 1,234,567. Meant for counts of zero or more.
std::string Grouped(std::int64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string HistoryJson(const RunHistoryLine& l) {
    std::string out = "{\"job\":";
    AppendJsonString(out, l.job);
    out += ",\"by\":";
    AppendJsonString(out, l.by);
    out += ",\"entries\":" + std::to_string(l.entries);
    out += ",\"start\":" + std::to_string(l.start);
    out += ",\"end\":" + std::to_string(l.end);
    out += ",\"exit\":" + std::to_string(l.exitStatus);
    out += ",\"found\":" + std::to_string(l.found);
    out += ",\"copied\":" + std::to_string(l.copied);
    out += ",\"failed\":" + std::to_string(l.failed);
    out += ",\"bytes\":" + std::to_string(l.bytes);
    out += ",\"error\":";
    AppendJsonString(out, l.error);
    // Written only when true; the reader starts from false, so a line without the key is a real
    // run.
    if (l.dryRun) out += ",\"dryRun\":true";
    out += '}';
    return out;
}

// The line is reset first, and after false it may be partly filled and must not be used. Unknown
// keys with a well-formed value are ignored. Start and exit must be present as bare numbers: a
// missing exit would otherwise keep its default of 0 and read as a success.
bool ParseHistoryJson(std::string_view text, RunHistoryLine& l) {
    l = {};
    bool hasStart = false, hasExit = false, bad = false;
    const bool read =
        FlatJson(text).Read([&](const std::string& key, const std::string& v, bool isString) {
            std::int64_t n = 0;
            if (key == "job" || key == "by" || key == "error") {
                if (!isString) bad = true;
                (key == "job" ? l.job : key == "by" ? l.by : l.error) = v;
            } else if (key == "dryRun") {
                l.dryRun = v == "true";
            } else if (ToNumber(v, n) && !isString) {
                if (key == "entries") l.entries = static_cast<int>(n);
                if (key == "start") l.start = static_cast<platform::FILETIME>(n), hasStart = true;
                if (key == "end") l.end = static_cast<platform::FILETIME>(n);
                if (key == "exit") l.exitStatus = static_cast<int>(n), hasExit = true;
                if (key == "found") l.found = n;
                if (key == "copied") l.copied = n;
                if (key == "failed") l.failed = n;
                if (key == "bytes") l.bytes = static_cast<std::uint64_t>(n);
            }
        });
    return read && !bad && hasStart && hasExit;
}

// To be called once the run has finished: the end time is the moment of this call, and the
// worker's error text is a plain string read without a lock. The dry run flag is left false for
// the caller to set.
RunHistoryLine HistoryLineOf(const RunWorker& worker, std::string jobUtf8, std::string by,
                             int entries, platform::FILETIME start, int exitStatus,
                             std::int64_t failed) {
    RunHistoryLine l;
    l.job = std::move(jobUtf8);
    l.by = std::move(by);
    l.entries = entries;
    l.start = start;
    l.end = platform::NowFileTime();
    l.exitStatus = exitStatus;
    l.found = worker.foundCount.load();
    l.copied = worker.copiedCount.load();
    l.failed = failed;
    l.bytes = worker.copiedBytes.load();
    l.error = platform::AnsiToUtf8(worker.firstErrorText);
    return l;
}

int RunExitStatus(const RunWorker& worker) {
    // A stopped run is known only by its closing text, which must stay the same as the one
    // RunWorker sets in summaryText. It is tested first, so a run stopped after errors, or for
    // want of memory, gives 3 and not 1.
    if (worker.summaryText == platform::Utf8ToAnsi("中断しました。")) return 3;
    if (worker.errorCount.load() > 0 || worker.failedCount.load() > 0) return 1;
    return 0;
}

// LastRunText compares job names as exact text, so names to store and names to look up should both
// come from here. An empty path stays empty, the mark of an entry given by options.
std::string HistoryJobName(std::string_view jobPath) {
    return jobPath.empty() ? std::string() : platform::AnsiToUtf8(FolderFullPath(jobPath));
}

int AppendHistory(const RunHistoryLine& line) {
    std::string folder;
    if (int e = platform::MakeStateFolder(folder); e != 0) return e;
    const std::string path = folder + platform::kPathSeparator + kHistoryFileName;
    std::uint64_t size = 0;
    if (int e = platform::AppendWholeLine(path, HistoryJson(line) + "\n", size); e != 0) return e;
    // The line is already stored here, so whatever fails in the trimming below still returns 0,
    // and a later append over the limit tries again.
    if (size <= kHistoryMaxBytes) return 0;
    // Trimmed to the newest half by a replacement of the whole file; a line another run appends
    // meanwhile may be lost with the old file, never a line cut in two.
    std::string bytes;
    if (platform::ReadRegularFile(path, 4 * kHistoryMaxBytes, bytes).outcome !=
        platform::ReadFileOutcome::kRead)
        return 0;
    // For 1,050,000 bytes the cut starts at 525,712 and moves on to the next line break, so the
    // kept part begins with a whole line. If another run has trimmed the file to less than half
    // the limit meanwhile, the subtraction wraps to a huge position, find gives npos and the file
    // is left alone.
    std::size_t cut = bytes.size() - kHistoryMaxBytes / 2;
    cut = bytes.find('\n', cut);
    if (cut == std::string::npos) return 0;
    platform::WriteFileReplacing(path, std::string_view(bytes).substr(cut + 1));
    return 0;
}

// A missing or unreadable file gives an empty list, the same as no history. The order of the file
// is kept, and LastRunText relies on it.
std::vector<RunHistoryLine> ReadHistory() {
    std::vector<RunHistoryLine> lines;
    const std::string path = HistoryPath();
    std::string bytes;
    if (path.empty() || platform::ReadRegularFile(path, 4 * kHistoryMaxBytes, bytes).outcome !=
                            platform::ReadFileOutcome::kRead)
        return lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) break;  // a line still being written, or cut
        RunHistoryLine l;
        if (ParseHistoryJson(std::string_view(bytes).substr(pos, end - pos), l))
            lines.push_back(std::move(l));
        pos = end + 1;
    }
    return lines;
}

std::string LocalDateTimeText(platform::FILETIME t) {
    platform::SystemTime local;
    if (!platform::FileTimeToLocalTime(t, local)) return "?";
    return platform::AnsiToUtf8(platform::ShortDateText(local) + " " +
                                platform::ShortTimeText(local));
}

// Searches from the newest line back and passes over dry runs, which copied nothing and would hide
// the last real run.
std::string LastRunText(const std::vector<RunHistoryLine>& history, std::string_view jobUtf8) {
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->job != jobUtf8 || it->dryRun) continue;
        std::string text = "前回の実行: " + LocalDateTimeText(it->start);
        if (it->exitStatus == 3) return text + " 中断";
        // A failed run may have no error text stored; the colon is then left out too.
        if (it->exitStatus != 0)
            return text + " 失敗" + (it->error.empty() ? std::string() : ": " + it->error);
        return text + " 成功 (" + Grouped(it->found) + " 個のファイル)";
    }
    return {};
}

}  // namespace molk
