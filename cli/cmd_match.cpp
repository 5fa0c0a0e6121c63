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
        const std::string text = platform::Utf8ToAnsi(args[i]);
        const bool isPath = FindLastChar(text, platform::kPathSeparator) != std::string::npos;
        const bool hit = isPath ? list.MatchPath(text) : list.MatchName(text);
        // The text as given, so that a script can compare it with what it passed.
        io.out << (hit ? '1' : '0') << '\t' << args[i] << '\n';
        anyHit = anyHit || hit;
    }
    // As grep: a script can test the exit status instead of reading the lines.
    return anyHit ? kExitOk : kExitErrors;
}

}  // namespace molk::cli
