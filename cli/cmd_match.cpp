#include <ostream>
#include <string>

#include "cli/commands.h"
#include "engine/fnmatch.h"
#include "platform/path.h"
#include "platform/text.h"

namespace molk::cli {

int CmdMatch(const Args& args, Io& io) {
    if (args.empty()) return UsageError(io, "match", "LIST is missing");
    if (args.size() < 2) return UsageError(io, "match", "at least one TEXT is needed");
    FileNameMatch list;
    bool anyHit = false;
    list.AddPatterns(platform::Utf8ToAnsi(args[0]));
    for (size_t i = 1; i < args.size(); ++i) {
        std::string text = platform::Utf8ToAnsi(args[i]);
        // A TEXT ending in the separator is a folder (the walk's test of a folder), any other a
        // file.
        bool folder = false;
        while (text.size() > 1 && FindLastChar(text, platform::kPathSeparator) == text.size() - 1) {
            text.pop_back();
            folder = true;
        }
        const bool isPath = FindLastChar(text, platform::kPathSeparator) != std::string::npos;
        const bool hit = folder ? (isPath ? list.MatchFolderPath(text) : list.MatchFolderName(text))
                                : (isPath ? list.MatchPath(text) : list.MatchName(text));
        // The text as given, so that a script can compare it with what it passed.
        io.out << (hit ? '1' : '0') << '\t' << args[i] << '\n';
        anyHit = anyHit || hit;
    }
    // As grep: a script can test the exit status instead of reading the lines.
    return anyHit ? kExitOk : kExitErrors;
}

}  // namespace molk::cli
