#include "cli/commands.h"

#include <ostream>
#include <string_view>

namespace molk::cli {
namespace {

struct Command {
    std::string_view name;
    int (*run)(const Args&, Io&);
    std::string_view usage;
    std::string_view help;
};

constexpr Command kCommands[] = {
    {"run", CmdRun,
     "run JOB.molk [options] | run --src S [--dst D] [--select L] [--ignore L] [--time T] "
     "[--overwrite] [--modified] [options]",
     "Runs a job file, or one entry given by options, and prints the records.\n"
     "  options: --format table|tsv|json  --quiet  --no-prompt\n"
     "  Exit status: 0 no error, 1 errors, 2 wrong call or unreadable job file, 3 aborted."},
    {"show", CmdShow, "show JOB.molk", "Prints the entries of a job file and its ExitOnSuccess mark."},
    {"match", CmdMatch, "match LIST TEXT...",
     "Compiles the wildcard LIST and prints 1 or 0, a tab and TEXT for each TEXT\n"
     "  (a TEXT with a path separator is tested as a path, any other as a name)."},
    {"time", CmdTime, "time TEXT [--now YYYY-MM-DDTHH:MM:SSZ] [--format tsv]",
     "Prints the time window that TEXT stands for: whether it was accepted and both bounds\n"
     "  (local date-times, \"-\" for an open end). With --format tsv: ok|rejected, timeFrom, timeTo\n"
     "  as decimal FILETIME values, tab-separated."},
    {"size", CmdSize, "size BYTES", "Prints the size text of BYTES (1048576 gives 1,024KB)."},
};

const Command* Find(std::string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

void PrintUsage(std::ostream& os) {
    os << "usage: molk-cli COMMAND [ARGS...]\n\ncommands:\n";
    for (const Command& c : kCommands) os << "  molk-cli " << c.usage << "\n";
    os << "\nmolk-cli help COMMAND describes one command.\n";
}

}  // namespace

int UsageError(Io& io, const std::string& command, const std::string& message) {
    io.err << "molk-cli: " << message << "\n";
    if (const Command* c = Find(command))
        io.err << "usage: molk-cli " << c->usage << "\n";
    else
        PrintUsage(io.err);
    return kExitUsage;
}

int RunCli(const std::vector<std::string>& argv, Io& io) {
    if (argv.empty()) return UsageError(io, "", "no command given");
    const std::string& word = argv[0];
    if (word == "--help" || word == "-h") {
        PrintUsage(io.out);
        return kExitOk;
    }
    if (word == "help") {
        if (argv.size() == 1) {
            PrintUsage(io.out);
            return kExitOk;
        }
        const Command* c = Find(argv[1]);
        if (c == nullptr) return UsageError(io, "", "unknown command: " + argv[1]);
        io.out << "usage: molk-cli " << c->usage << "\n\n" << c->help << "\n";
        return kExitOk;
    }
    const Command* c = Find(word);
    if (c == nullptr) return UsageError(io, "", "unknown command: " + word);
    return c->run(Args(argv.begin() + 1, argv.end()), io);
}

}  // namespace molk::cli
