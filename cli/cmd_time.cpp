#include <cstdio>
#include <ctime>
#include <ostream>
#include <string_view>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/display_text.h"
#include "engine/time_window.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

bool ParseUtcInstant(const std::string& s, FILETIME& out) {
    int y, mo, d, h, mi, se;
    char z;
    if (s.size() != 20 ||
        std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
        z != 'Z')
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return false;
    // Days since 1970-01-01 of the civil date (proleptic Gregorian), without the C library's
    // timegm, which not every platform has.
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    out = platform::FileTimeFromUnix(days * 86400 + h * 3600 + mi * 60 + se, 0);
    return true;
}

// The option a word names: "--now" or "--format" in full or by a beginning (as the other
// commands take them), or "-f"; the word itself otherwise. A time text never starts with "--"
// and a letter, so it is never taken for one.
std::string OptionNamed(const std::string& word) {
    if (word.size() < 3 || word.compare(0, 2, "--") != 0 || word[2] < 'a' || word[2] > 'z')
        return word;
    const std::string_view name = std::string_view(word).substr(2);
    for (std::string_view full : {"now", "format"})
        if (full.starts_with(name)) return "--" + std::string(full);
    return word;
}

}  // namespace

int CmdTime(const Args& args, Io& io) {
    std::string text;
    bool haveText = false, tsv = false;
    FILETIME now = platform::NowFileTime();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--" && !optionsEnded) {
            optionsEnded = true;
        } else if (optionsEnded) {
            if (haveText) return UsageError(io, "time", "one TEXT only");
            text = args[i];
            haveText = true;
        } else if (OptionNamed(args[i]) == "--now") {
            if (i + 1 >= args.size() || !ParseUtcInstant(args[i + 1], now))
                return UsageError(io, "time", "--now needs a time like 2026-12-20T09:00:00Z");
            ++i;
        } else if (OptionNamed(args[i]) == "--format" || args[i] == "-f") {
            if (i + 1 >= args.size() || args[i + 1] != "tsv")
                return UsageError(io, "time", "--format takes tsv");
            tsv = true;
            ++i;
        } else if (!haveText) {
            text = args[i];
            haveText = true;
        } else {
            return UsageError(io, "time", "one TEXT only");
        }
    }
    if (!haveText) return UsageError(io, "time", "TEXT is missing");
    FILETIME from, to;
    bool ok = ParseTimeWindow(platform::Utf8ToAnsi(text), from, to, now);
    if (tsv) {
        io.out << (ok ? "ok" : "rejected") << '\t' << from << '\t' << to << '\n';
    } else {
        io.out << (ok ? "ok" : "rejected") << "\nfrom: " << WindowBoundText(from)
               << "\nto:   " << WindowBoundText(to) << "\n";
    }
    // The bounds are printed either way (a refused text still leaves some); the status says
    // whether a job may use the text.
    return ok ? kExitOk : kExitErrors;
}

int CmdSize(const Args& args, Io& io) {
    if (args.size() != 1) return UsageError(io, "size", "one BYTES argument");
    const std::string& s = args[0];
    std::uint64_t v = 0;
    if (s.empty() || s.size() > 20) return UsageError(io, "size", "BYTES must be a whole number");
    for (char c : s) {
        if (c < '0' || c > '9') return UsageError(io, "size", "BYTES must be a whole number");
        std::uint64_t next = v * 10 + static_cast<unsigned>(c - '0');
        if (next / 10 != v) return UsageError(io, "size", "BYTES is too large");
        v = next;
    }
    io.out << platform::AnsiToUtf8(SizeText(v)) << '\n';
    return kExitOk;
}

}  // namespace molk::cli
