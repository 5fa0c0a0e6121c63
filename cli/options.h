#pragma once
// The command-line conventions every molk-cli command shares: long options with a value after a
// blank or "=", short options that may be bundled ("-nq", "-fjson", "-f json"), "--" ending the
// options, and a lone "-" being an argument. Also the entry options that `run` and `save` both
// take, turned into a MolkEntry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "platform/filetime.h"

namespace molk {
struct MolkEntry;
}

namespace molk::cli {

struct OptionDef {
    std::string_view longName;  // without "--"
    char shortName = 0;         // 0: no short form
    bool takesValue = false;
    int id = 0;
};

struct ParsedOption {
    int id = 0;        // the def's id; kArgument for an argument
    std::string name;  // as written ("--src", "-f"), for messages
    std::string value;
};
inline constexpr int kArgument = -1;
inline constexpr int kHelp = -2;  // -h or --help, known to every command

// Splits args by defs, in order. Returns the error message of the first wrong option (unknown,
// a value missing or given to a flag), or the empty text.
std::string ParseOptions(const Args& args, const std::vector<OptionDef>& defs,
                         std::vector<ParsedOption>& out);

// The options that describe one entry. Lists may be given several times: their values are
// joined with ";" in the order given.
struct EntryOptions {
    std::optional<std::string> src, dst, select, ignore, alsoIgnore, time;  // UTF-8 as given
    bool overwrite = false, modified = false;

    bool any() const {
        return src || dst || select || ignore || alsoIgnore || time || overwrite || modified;
    }
};

// The defs of the entry options (ids 100 and up) and their handling: Take returns false when
// the option is not one of them; error is set for a repeated --dst or --time.
std::vector<OptionDef> EntryOptionDefs();
bool TakeEntryOption(const ParsedOption& option, EntryOptions& into, std::string& error);

// Checks what can be checked before a run: the time text parses and --dst is no file. Returns
// the message of a usage error, or the empty text.
std::string CheckEntryOptions(const EntryOptions& o);

// Fills an entry made by EntryList::NewEntry from the options (texts to code page 932).
void ApplyEntryOptions(const EntryOptions& o, MolkEntry& e);


// The sources and the destination of an entry written as full paths ("~" at the start read as
// the home folder), so that a job file saved with them means the same wherever it is run from.
// Empty parts stay empty.
std::string FullSourcesText(const std::string& sources);

// Appends `more` to a ";"-separated wildcard list (code page 932 or UTF-8 alike).
std::string JoinLists(const std::string& list, const std::string& more);

// The message for a time text that is not a window, quoting it and giving examples.
std::string RejectedTimeMessage(const std::string& textUtf8);

// What a run does with a file that does not fit on the destination (--when-full, WhenFull=).
enum class WhenFull {
    kAsk,   // the disk-change question (a terminal only)
    kSkip,  // the file is 空き容量不足 and the run goes on (the question's 無視)
    kStop,  // the file is 空き容量不足 and the run ends there, exit 1
};
// "ask", "skip" or "stop"; none for any other text.
std::optional<WhenFull> ParseWhenFull(std::string_view text);

// The local date-time text of a window bound, "-" for an open end.
std::string WindowBoundText(platform::FILETIME t);

}  // namespace molk::cli
