#include <cstdio>
#include <ctime>
#include <ostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/filerlib.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

bool ParseUtcInstant(const std::string& s, FILETIME& out) {
    int y, mo, d, h, mi, se;
    char z;
    if (s.size() != 20 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
        z != 'Z')
        return false;
    tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = se;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return false;
    out = platform::FileTimeFromUnix(timegm(&parts), 0);
    return true;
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
        } else if (args[i] == "--now") {
            if (i + 1 >= args.size() || !ParseUtcInstant(args[i + 1], now))
                return UsageError(io, "time", "--now needs a time like 2026-12-20T09:00:00Z");
            ++i;
        } else if (args[i] == "--format" || args[i] == "-f") {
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
        io.out << (ok ? "ok" : "rejected") << "\nfrom: " << WindowBoundText(from) << "\nto:   " << WindowBoundText(to)
               << "\n";
    }
    return kExitOk;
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
