/*
 * Turns command-line arguments into a flat list of parsed options, and those that describe an
 * entry into the fields of a MolkEntry. The entry options pass through EntryOptionDefs,
 * ParseOptions, TakeEntryOption, CheckEntryOptions and ApplyEntryOptions, in that order.
 * EntryOptions holds the texts as UTF-8 until the last step stores them in code page 932. Parsing
 * and checking report a usage error as a returned message, where the empty text means success.
 */
#include "cli/options.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/entry.h"
#include "engine/last_success.h"
#include "engine/paths.h"
#include "engine/time_window.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// TakeEntryOption goes by the id alone, so a command that adds options of its own must keep their
// ids out of 100 to 107, and clear of the negative kArgument and kHelp.
enum EntryId { kSrc = 100, kDst, kSelect, kIgnore, kAlsoIgnore, kTime, kOverwrite, kModified };

constexpr OptionDef kHelpDef{"help", 'h', false, kHelp};

// The def a long option names: the one whose name it is, or else the one whose name it is an
// unambiguous beginning of ("--dry" for "--dry-run"). Null with an error message otherwise.
const OptionDef* FindLong(const std::vector<OptionDef>& defs, std::string_view name,
                          std::string& error) {
    std::vector<const OptionDef*> all;
    all.reserve(defs.size() + 1);
    for (const OptionDef& d : defs) all.push_back(&d);
    // Help competes like any other def, so "--he" finds it, and a beginning it shares with another
    // option counts as ambiguous.
    all.push_back(&kHelpDef);
    std::vector<const OptionDef*> starts;
    for (const OptionDef* d : all) {
        // A full name wins at once, even where it is also the beginning of a longer one. With the
        // entry options alone, "--se" gives select, while "--s" fits both src and select and is
        // refused.
        if (d->longName == name) return d;
        if (!name.empty() && d->longName.starts_with(name)) starts.push_back(d);
    }
    if (starts.size() == 1) return starts.front();
    if (starts.empty()) {
        error = "unknown option: --" + std::string(name);
        return nullptr;
    }
    error = "ambiguous option: --" + std::string(name) + " could be";
    for (std::size_t k = 0; k < starts.size(); ++k)
        error += (k == 0 ? " --" : ", --") + std::string(starts[k]->longName);
    return nullptr;
}

const OptionDef* FindShort(const std::vector<OptionDef>& defs, char name) {
    for (const OptionDef& s : defs)
        if (s.shortName != 0 && s.shortName == name) return &s;
    return nullptr;
}

// An empty value still counts as given: "" followed by "a" makes ";a", not "a".
void Append(std::optional<std::string>& list, const std::string& value) {
    list = list ? *list + ";" + value : value;
}

}  // namespace

// What was parsed before a wrong option stays in out, so a caller must look at the returned
// message before using the list.
std::string ParseOptions(const Args& args, const std::vector<OptionDef>& defs,
                         std::vector<ParsedOption>& out) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The empty argument and a lone "-" are shorter than two characters and so land here as
        // arguments.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.push_back({kArgument, {}, arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t eq = arg.find('=');
            std::string error;
            // The name ends at the first "=", and later ones belong to the value: "--src=a=b" has
            // eq at 5, which gives the name "src" and the value "a=b".
            const OptionDef* def = FindLong(
                defs, std::string_view(arg).substr(2, eq == std::string::npos ? eq : eq - 2),
                error);
            if (def == nullptr) return error;
            // Messages name the option in full, whatever part of it was typed.
            const std::string name = "--" + std::string(def->longName);
            if (def->id == kHelp) {
                if (eq != std::string::npos) return "--help takes no value";
                out.push_back({kHelp, name, {}});
                continue;
            }
            if (!def->takesValue) {
                if (eq != std::string::npos) return name + " takes no value";
                out.push_back({def->id, name, {}});
            } else if (eq != std::string::npos) {
                out.push_back({def->id, name, arg.substr(eq + 1)});
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--src --dst" gives src
                // the value "--dst". Moving i on keeps it from being parsed a second time.
                out.push_back({def->id, name, args[++i]});
            } else {
                return name + " needs a value";
            }
            continue;
        }
        // A bundle of short options; one that takes a value takes the rest of the bundle, or
        // the next argument.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string name = std::string("-") + arg[k];
            // This is tested before the defs, so a def with the short name h would never be
            // reached.
            if (arg[k] == 'h') {
                out.push_back({kHelp, name, {}});
                continue;
            }
            const OptionDef* def = FindShort(defs, arg[k]);
            if (def == nullptr) return "unknown option: " + name;
            if (!def->takesValue) {
                out.push_back({def->id, name, {}});
                continue;
            }
            // "-fjson" gives "json". No "=" is stripped here, unlike for long options: "-f=json"
            // gives "=json".
            if (k + 1 < arg.size())
                out.push_back({def->id, name, arg.substr(k + 1)});
            else if (i + 1 < args.size())
                out.push_back({def->id, name, args[++i]});
            else
                return name + " needs a value";
            // The value has used up the rest of the bundle, so none of its letters may be read as
            // options.
            break;
        }
    }
    return {};
}

std::vector<OptionDef> EntryOptionDefs() {
    return {
        {"src", 0, true, kSrc},
        {"dst", 0, true, kDst},
        {"select", 0, true, kSelect},
        {"ignore", 0, true, kIgnore},
        {"also-ignore", 0, true, kAlsoIgnore},
        {"time", 0, true, kTime},
        {"overwrite", 0, false, kOverwrite},
        {"modified", 0, false, kModified},
    };
}

// The result only tells whether the option belongs to an entry. A repeated --dst or --time also
// returns true, so the caller has to look at error as well, and must pass it in empty because it
// is never cleared here.
bool TakeEntryOption(const ParsedOption& option, EntryOptions& into, std::string& error) {
    switch (option.id) {
        case kSrc:
            Append(into.src, option.value);
            return true;
        case kSelect:
            Append(into.select, option.value);
            return true;
        case kIgnore:
            Append(into.ignore, option.value);
            return true;
        case kAlsoIgnore:
            Append(into.alsoIgnore, option.value);
            return true;
        case kDst:
        case kTime: {
            // One destination and one window an entry: a second one is a slip, not a wish.
            std::optional<std::string>& slot = option.id == kDst ? into.dst : into.time;
            if (slot) error = option.name + " may be given once";
            slot = option.value;
            return true;
        }
        case kOverwrite:
            into.overwrite = true;
            return true;
        case kModified:
            into.modified = true;
            return true;
        default:
            return false;
    }
}

std::string RejectedTimeMessage(const std::string& textUtf8) {
    return "--time \"" + textUtf8 +
           "\" is not a time window; use for example 24時間以内, 3日以内, 2026/12/1, "
           "2026/12/1--2026/12/20 or --2026/12/20 (molk-cli help run lists them all)";
}

std::string FullSourcesText(const std::string& sources) {
    std::string out;
    std::size_t pos = 0;
    while (pos < sources.size()) {
        // The second byte of a code page 932 character is never below 0x40, so a ";" byte is
        // always a real separator, as it is in UTF-8.
        std::size_t cut = sources.find(';', pos);
        if (cut == std::string::npos) cut = sources.size();
        const std::string part = sources.substr(pos, cut - pos);
        // The separator depends on the position as well as on out, so that a leading empty part
        // survives: ";a" becomes ";" and the full path of a.
        if (!out.empty() || pos > 0) out += ';';
        if (!part.empty()) {
            const std::string full = EntryFolderFullPath(part);
            // A part for which no full path comes back is kept as written.
            out += full.empty() ? part : full;
        }
        pos = cut + 1;
    }
    return out;
}

std::string CheckEntryOptions(const EntryOptions& o) {
    if (o.src && NamesNoFolder(*o.src)) return "--src names no folder";
    if (o.time) {
        if (!IsAcceptedTimeText(platform::Utf8ToAnsi(*o.time))) return RejectedTimeMessage(*o.time);
    }
    if (o.dst && !o.dst->empty()) {
        struct stat st {};
        const std::string full = EntryFolderFullPath(platform::Utf8ToAnsi(*o.dst));
        // Only something that exists and is not a folder is refused. A path that cannot be looked
        // up passes, and stat follows links, so a link to a folder passes too.
        if (!full.empty() && ::stat(platform::AnsiToNative(full).c_str(), &st) == 0 &&
            !S_ISDIR(st.st_mode))
            return "--dst " + *o.dst + " is an existing file, not a folder";
    }
    return {};
}

std::string JoinLists(const std::string& list, const std::string& more) {
    if (list.empty()) return more;
    if (more.empty()) return list;
    return list + ";" + more;
}

// Texts that were not given leave the entry's own values alone, but the two flags are always
// written, so a missing --overwrite or --modified clears that field.
void ApplyEntryOptions(const EntryOptions& o, MolkEntry& e) {
    if (o.src) e.src = platform::Utf8ToAnsi(*o.src);
    if (o.dst) e.dst = platform::Utf8ToAnsi(*o.dst);
    if (o.select) e.select = platform::Utf8ToAnsi(*o.select);
    if (o.ignore) e.ignore = platform::Utf8ToAnsi(*o.ignore);
    // This has to follow the ignore line, which would otherwise overwrite the joined list. With
    // "*.bak" in e.ignore and --also-ignore "*.tmp", the result is "*.bak;*.tmp".
    if (o.alsoIgnore) e.ignore = JoinLists(e.ignore, platform::Utf8ToAnsi(*o.alsoIgnore));
    if (o.time) e.time = platform::Utf8ToAnsi(*o.time);
    e.overwrite = o.overwrite ? 1 : 0;
    e.modified = o.modified ? 1 : 0;
}

// The match is exact, so "Skip" and the empty text give none.
std::optional<WhenFull> ParseWhenFull(std::string_view text) {
    if (text == "ask") return WhenFull::kAsk;
    if (text == "skip") return WhenFull::kSkip;
    if (text == "stop") return WhenFull::kStop;
    return std::nullopt;
}

std::string WindowBoundText(platform::FILETIME t) {
    // Either limit stands for an open end: 0 for the start and kWidestTimeTo for the finish. A
    // bound that cannot be converted to local time shows as "?" instead.
    if (t == 0 || t == kWidestTimeTo) return "-";
    SystemTime f;
    if (!platform::FileTimeToLocalTime(t, f)) return "?";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return buf;
}

}  // namespace molk::cli
