/*
 * Remembers when an entry last ran without error and turns that into a time window, or into a
 * warning about files a shorter window leaves out. For each entry SinceLastSuccessRun picks a
 * record file and key in BeginEntry, reads the record at most once through Lookup, and queues the
 * new start in EntrySucceeded. Commit then passes the queue to StoreRecord, which rereads the
 * file, replaces one key and writes the whole text again. FormatRecordFile and ParseRecordFile
 * must agree byte for byte on header, line form and checksum.
 */
#include "engine/last_success.h"

#include <algorithm>
#include <cstdio>

#include "platform/dirlist.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/state_folder.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {
namespace {

constexpr std::string_view kHeader = "MOLK last success 1\n";
constexpr std::string_view kCheckWord = "check ";
// A record file is a few lines; anything larger is not one of ours.
constexpr std::uint64_t kMaxRecordFileBytes = 1 << 20;

// Fragments are joined around inserted values, so their leading and trailing blanks are part of
// the messages.
struct Texts {
    std::string since = platform::Utf8ToAnsi("前回の成功以降");
    std::string noRecord =
        platform::Utf8ToAnsi("前回の成功した実行がないため、すべての日時を対象にします。");
    // Also opens the message about a failed write in Commit.
    std::string untrustedPrefix = platform::Utf8ToAnsi("前回の成功の記録 ");
    std::string untrustedSuffix =
        platform::Utf8ToAnsi(" は壊れているか MOLK のものでないため、すべての日時を対象にします。");
    std::string notWritten = platform::Utf8ToAnsi(" を書き込めませんでした: ");
    std::string gapPrefix = platform::Utf8ToAnsi("前回の成功 ");
    std::string gapAfter = platform::Utf8ToAnsi(" 以降の ");
    std::string days = platform::Utf8ToAnsi(" 日分は ");
    std::string hours = platform::Utf8ToAnsi(" 時間分は ");
    std::string minutes = platform::Utf8ToAnsi(" 分間分は ");
    std::string gapSuffix =
        platform::Utf8ToAnsi(" の範囲外です。前回の成功以降 を使うと漏れません。");
};

// The texts are converted once, on first use; CheckGap may keep pointers into them because the
// object lives until the program ends.
const Texts& T() {
    static const Texts texts;
    return texts;
}

// The multiplication wraps modulo 2^64, as unsigned arithmetic does. Changing either constant
// makes existing record files fail their checksum.
std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Keys contain line breaks and arbitrary bytes; as hex a key stays on its line and holds no blank.
// A line break becomes "0a".
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Accepts only the lower-case digits that Hex writes. After a false return, out may hold the bytes
// decoded so far.
bool FromHex(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Nineteen digits are at most 10^19 - 1, which is below 2^64, so the sum cannot overflow.
bool ReadDecimal(std::string_view s, std::uint64_t& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

std::string ListsKey(const MolkEntry& e) {
    // A separator no list can hold: lists are one line of text.
    return e.src + '\n' + e.select + '\n' + e.ignore;
}

// Used for display only, so a time that cannot be converted becomes "?" and the warning still
// appears.
std::string LocalText(FILETIME t) {
    platform::SystemTime local;
    if (!platform::FileTimeToLocalTime(t, local)) return "?";
    return platform::ShortDateText(local) + " " + platform::ShortTimeText(local);
}

}  // namespace

const std::string& SinceLastSuccessText() {
    return T().since;
}

bool IsSinceLastSuccess(std::string_view timeText) {
    // Read as the plain windows are: blanks around it and the like do not make it another text.
    return timeText == T().since || TimeTextUsualForm(timeText) == T().since;
}

bool IsAcceptedTimeText(std::string_view timeText) {
    FILETIME from, to;
    return IsSinceLastSuccess(timeText) || ParseTimeWindow(timeText, from, to);
}

bool IsOwnFileName(std::string_view nativeName) {
    if (platform::IsCopyTemporaryName(nativeName) || nativeName == kLastSuccessFileName)
        return true;
    // The temporary file of a record being replaced (".molk-" + eight letters + ".tmp"), which a
    // writer killed half way leaves behind.
    constexpr std::string_view kPrefix = ".molk-", kSuffix = ".tmp";
    // The length is compared first, 6 + 8 + 4 = 18 bytes, so the substr calls below stay within
    // the name.
    if (nativeName.size() != kPrefix.size() + 8 + kSuffix.size() ||
        nativeName.substr(0, kPrefix.size()) != kPrefix ||
        nativeName.substr(kPrefix.size() + 8) != kSuffix)
        return false;
    for (char c : nativeName.substr(kPrefix.size(), 8))
        if (c < 'a' || c > 'z') return false;
    return true;
}

// The job file is not part of this key: two jobs with the same lists and destination share one
// record.
std::string DestinationRecordKey(const MolkEntry& entry) {
    return ListsKey(entry);
}

// The state folder has one record file for all jobs, so the path keeps equal entries of different
// jobs apart.
std::string StateRecordKey(std::string_view jobPath, const MolkEntry& entry) {
    return std::string(jobPath) + '\n' + ListsKey(entry);
}

std::string FormatRecordFile(const std::vector<SuccessRecord>& records) {
    std::string body(kHeader);
    for (const SuccessRecord& r : records) {
        body += std::to_string(r.start);
        body += ' ';
        body += Hex(r.key);
        body += '\n';
    }
    // Sixteen hex digits and the line break are the 17 bytes that ParseRecordFile counts back from
    // the end.
    char check[32];
    std::snprintf(check, sizeof check, "%016llx\n", static_cast<unsigned long long>(Fnv1a(body)));
    return body + std::string(kCheckWord) + check;
}

// After a false return, records may hold the lines read so far; callers must discard them.
bool ParseRecordFile(std::string_view bytes, std::vector<SuccessRecord>& records) {
    records.clear();
    if (bytes.substr(0, kHeader.size()) != kHeader) return false;
    // The last line is the checksum of everything before it.
    if (bytes.size() < kHeader.size() + kCheckWord.size() + 17 || bytes.back() != '\n')
        return false;
    // The size check above makes checkAt at least the header's length, so checkAt - 1 is a valid
    // index. With no records the file has 20 + 6 + 17 = 43 bytes, checkAt is 20, and the byte
    // before it is the header's own line break.
    const std::size_t checkAt = bytes.size() - (kCheckWord.size() + 17);
    if (bytes[checkAt - 1] != '\n' || bytes.substr(checkAt, kCheckWord.size()) != kCheckWord)
        return false;
    const std::string_view body = bytes.substr(0, checkAt);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(body)));
    if (bytes.substr(checkAt + kCheckWord.size(), 16) != std::string_view(expected, 16))
        return false;
    std::size_t pos = kHeader.size();
    while (pos < body.size()) {
        // The body is known to end with a line break, so find succeeds for each line and end + 1
        // never passes the body's end.
        const std::size_t end = body.find('\n', pos);
        const std::string_view line = body.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        SuccessRecord r;
        if (!ReadDecimal(line.substr(0, space), r.start)) return false;
        if (!FromHex(line.substr(space + 1), r.key)) return false;
        records.push_back(std::move(r));
    }
    return true;
}

RecordLookup LookUpRecord(const std::string& nativeFile, std::string_view key) {
    std::string bytes;
    const platform::ReadFileResult read =
        platform::ReadRegularFile(nativeFile, kMaxRecordFileBytes, bytes);
    // Only a missing file counts as having no record. One that is too large or cannot be read
    // falls through to kUntrusted, so the user is told about it.
    if (read.outcome == platform::ReadFileOutcome::kMissing) return {};
    std::vector<SuccessRecord> records;
    if (read.outcome != platform::ReadFileOutcome::kRead || !ParseRecordFile(bytes, records))
        return {RecordState::kUntrusted, 0};
    for (const SuccessRecord& r : records)
        if (r.key == key) return {RecordState::kFound, r.start};
    return {};
}

std::error_code StoreRecord(const std::string& nativeFile, std::string_view key, FILETIME start) {
    std::string bytes;
    std::vector<SuccessRecord> records;
    const platform::ReadFileResult read =
        platform::ReadRegularFile(nativeFile, kMaxRecordFileBytes, bytes);
    if (read.outcome != platform::ReadFileOutcome::kRead || !ParseRecordFile(bytes, records))
        records.clear();
    // Removing the old record before adding the new one keeps each key single, which lets
    // LookUpRecord stop at its first match.
    std::erase_if(records, [&](const SuccessRecord& r) { return r.key == key; });
    records.push_back({std::string(key), start});
    if (records.size() > kMaxRecords) {
        // The oldest records go first: their entries have not run well for the longest time.
        std::sort(records.begin(), records.end(),
                  [](const SuccessRecord& a, const SuccessRecord& b) { return a.start > b.start; });
        records.resize(kMaxRecords);
    }
    // Taken from the read above, because after the write the file exists either way; only a newly
    // made file is marked hidden.
    const bool existed = read.outcome != platform::ReadFileOutcome::kMissing;
    std::error_code error = platform::WriteFileReplacing(nativeFile, FormatRecordFile(records));
    if (!error && !existed) platform::MarkHidden(nativeFile);
    return error;
}

// ---- One run ----

void SinceLastSuccessRun::BeginEntry(const MolkEntry& entry, const std::string& fullDestination,
                                     FILETIME start) {
    // Everything remembered about the previous entry is reset here, or its lookup would answer for
    // this one.
    start_ = start;
    lookedUp_ = false;
    wanted_ = false;
    lookup_ = {};
    destination_.clear();
    if (!fullDestination.empty()) {
        destination_ = platform::AnsiToNative(fullDestination);
        file_ = destination_;
        if (file_.empty() || file_.back() != platform::kPathSeparator)
            file_ += platform::kPathSeparator;
        file_ += kLastSuccessFileName;
        key_ = DestinationRecordKey(entry);
        return;
    }
    // Without a state folder file_ stays empty: Lookup then reports no record and EntrySucceeded
    // queues nothing.
    const std::string folder = platform::StateFolder();
    file_ =
        folder.empty() ? std::string() : folder + platform::kPathSeparator + kStateRecordFileName;
    key_ = StateRecordKey(jobPath_, entry);
}

// Caches a miss as well as a hit, so the record file is read at most once per entry.
RecordLookup SinceLastSuccessRun::Lookup() {
    if (!lookedUp_) {
        lookedUp_ = true;
        if (!file_.empty()) lookup_ = LookUpRecord(file_, key_);
    }
    return lookup_;
}

void SinceLastSuccessRun::SinceWindow(FILETIME& timeFrom, FILETIME& timeTo) {
    timeFrom = 0;
    timeTo = kWidestTimeTo;
    // Set whether or not a record exists; otherwise a first run would never leave one for the
    // next.
    wanted_ = true;
    const RecordLookup found = Lookup();
    if (found.state == RecordState::kFound) {
        // Times are unsigned, so a start within the margin gives 0 instead of wrapping. A last
        // start at 02:00 gives a window from 01:58.
        timeFrom = found.start > kLastSuccessMargin ? found.start - kLastSuccessMargin : 0;
        return;
    }
    if (found.state == RecordState::kUntrusted)
        notices.push_back(T().untrustedPrefix + platform::NativeToAnsi(file_) +
                          T().untrustedSuffix);
    else
        notices.push_back(T().noRecord);
}

void SinceLastSuccessRun::CheckGap(std::string_view timeText, FILETIME timeFrom, FILETIME timeTo) {
    // Only a window that counts back from now can leave a gap that moves on every night.
    if (timeTo != start_) return;
    // Set before the early returns below, so the entry gets a record even when there is nothing to
    // warn about.
    wanted_ = true;
    if (timeFrom == 0) return;
    const RecordLookup found = Lookup();
    // The comparison also protects the unsigned subtraction below: a window that reaches back to
    // the last start has no gap.
    if (found.state != RecordState::kFound || timeFrom <= found.start) return;
    const FILETIME gap = timeFrom - found.start;
    // A run that starts a little later than the last one leaves seconds uncovered every night;
    // within the margin the warning would only teach users to ignore it.
    if (gap <= kLastSuccessMargin) return;
    constexpr FILETIME kOneHour = 60 * kOneMinute;
    FILETIME unit = kOneMinute;
    const std::string* word = &T().minutes;
    if (gap >= kOneDay) {
        unit = kOneDay;
        word = &T().days;
    } else if (gap >= kOneHour) {
        unit = kOneHour;
        word = &T().hours;
    }
    // Adding half a unit rounds to the nearest: a gap of 90 minutes uses hours, (90 + 30) / 60 =
    // 2.
    const FILETIME count = std::max<FILETIME>(1, (gap + unit / 2) / unit);
    notices.push_back(T().gapPrefix + LocalText(found.start) + T().gapAfter +
                      std::to_string(count) + *word + std::string(timeText) + T().gapSuffix);
}

// Copies the members, since the next BeginEntry overwrites them. The time kept is the entry's
// start, not its end, so files changed while it ran fall into the next window.
void SinceLastSuccessRun::EntrySucceeded(std::uint64_t device, std::uint64_t inode) {
    if (file_.empty() || !wanted_) return;
    pending_.push_back({file_, key_, start_, !destination_.empty(), destination_, device, inode});
}

void SinceLastSuccessRun::Commit() {
    // Each entry is stored by its own read and replacement, so entries sharing a file keep each
    // other's keys, and a failure adds a notice without stopping the rest.
    for (Pending& p : pending_) {
        if (p.onDestination) {
            // The record belongs to the disk that got the entry's copies: if another disk is
            // at the destination's place now, it has not had them.
            platform::UniqueFd root;
            platform::FileData data;
            if (platform::OpenFolderPath(p.destination, root) != 0 ||
                platform::StatOpenFolder(root.get(), data) != platform::StatKind::kFolder ||
                data.device != p.device || data.inode != p.inode)
                continue;
        } else {
            std::string folder;
            if (platform::MakeStateFolder(folder) != 0) continue;
        }
        if (std::error_code e = StoreRecord(p.file, p.key, p.start))
            notices.push_back(T().untrustedPrefix + platform::NativeToAnsi(p.file) +
                              T().notWritten + platform::ErrorText(e.value()));
    }
    // A second Commit must not write the same records again.
    pending_.clear();
}

}  // namespace molk
