#pragma once
// molk-cli: one function per command. Arguments arrive as the process got them (native bytes,
// normally UTF-8); each command converts them to the engine's text itself.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace molk::cli {

using Args = std::vector<std::string>;  // the arguments after the command word

struct Io {
    std::ostream& out;
    std::ostream& err;
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    bool stdinIsTerminal = false;
    // The errno of a failed write to `out` (0: none failed, or unknown), and whether the command
    // has said so itself.
    std::function<int()> outError = [] { return 0; };
    bool outErrorReported = false;
};

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitErrors = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAborted = 3;

int CmdTime(const Args& args, Io& io);
int CmdSize(const Args& args, Io& io);
int CmdMatch(const Args& args, Io& io);
int CmdRun(const Args& args, Io& io);
int CmdShow(const Args& args, Io& io);
int CmdSave(const Args& args, Io& io);
int CmdSchedule(const Args& args, Io& io);
int CmdStatus(const Args& args, Io& io);

// A command's help, as `molk-cli COMMAND --help` prints it, on out; returns kExitOk (kExitUsage
// for an unknown command).
int PrintCommandHelp(Io& io, const std::string& command);

// Prints "molk-cli: MESSAGE" and the command's usage to err, every line with that prefix;
// returns kExitUsage.
int UsageError(Io& io, const std::string& command, const std::string& message);

// The whole command line (argv[0] excluded).
int RunCli(const std::vector<std::string>& argv, Io& io);

}  // namespace molk::cli
