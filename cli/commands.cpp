/*
 * Maps the first word of the command line to a command, and makes the help and usage texts from
 * one table. RunCli answers the general options and the word help itself; any other word is looked
 * up in the table, and the words after it go to that command's function, whose return value is
 * handed back as the exit status. The commands call back into this code: they report a wrong call
 * through UsageError, and may print their own help through PrintCommandHelp. Both use the table
 * entry that the full help uses, so a usage line is written once. The table is constant and no
 * state is kept between calls.
 */
#include "cli/commands.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "resources/version.h"

namespace molk::cli {
namespace {

// A command's help: the usage lines (without "molk-cli ") and the text below them. The same
// texts make `--help`, `COMMAND --help`, `help COMMAND` and the manual page.
struct Command {
    // Compared whole by Find, so a command cannot be shortened. It has to start with a lower-case
    // ASCII letter, because PrintFullHelp makes the heading from it by arithmetic.
    std::string_view name;
    // Gets the words after the command's name and returns the exit status.
    int (*run)(const Args&, Io&);
    // The list does not own its array. The array lives as long as kCommands because the table is
    // written with nested braces at namespace scope; a braced list assigned to this member later
    // would leave it pointing at a dead array.
    std::initializer_list<std::string_view> usage;
    std::string_view summary;  // one line for the list of commands
    // Ends without a line break, which the printing functions add. It starts right after the usage
    // lines, with no blank line between.
    std::string_view help;
};

// The one full account of the entry options and of the time window texts: the help of save refers
// to these options and that of time does not list the accepted forms, so a change to either
// belongs here. The text is printed as it stands, with no wrapping, so its line breaks and columns
// are what the user sees.
constexpr std::string_view kRunHelp =
    R"help(Runs the entries of a job file, or one entry given by the entry options: finds the files below
the source folders that pass the select list, the ignore list and the time window, copies them
below the destination, and prints one record per file as soon as its status is final.

Entry options:
      --src FOLDER        a source folder; several are joined with ";" (or --src is repeated)
      --dst FOLDER        the destination folder; without it the files are only listed. Only
                          its last level is ever made (its parent must be there), and only
                          when a file is copied
      --select LIST       wildcard list of the names to take (default *.*)
      --ignore LIST       wildcard list of the names and paths to skip; it replaces the
                          built-in list $~*;~*;*~;*.~*;*.tmp;*.$$$ (--ignore "" skips nothing)
      --also-ignore LIST  adds LIST to the ignore list in force: the built-in one, the one of
                          --ignore, or each entry's of a job file
      --time TEXT         the time window (default すべての日時, every time); see "Time windows"
      --modified          take a file by its last-write time only; by default a file is taken
                          when its creation or its last write lies in the window
      --overwrite         also copy over destination files that are not older; by default only
                          missing copies and older ones are written

The list options (--src, --select, --ignore, --also-ignore) may be repeated: their values are
joined with ";" in the order given. A job file and entry options other than --also-ignore do
not go together. "~" or "~/..." at the start of a source or destination is the home folder. A
relative folder is taken against the working folder, in a job file against the job file's
folder. A --src that names no folder ("", ";") is refused, and so is a job file entry whose src
names none. In a wildcard list a pattern ending in "/" names folders only ("sub/" leaves out
the folders named sub, not a file of that name).

Run options:
  -n, --dry-run           walk and test exactly as a run, write nothing (no file, no folder),
                          and give each record the status the run would give, with the run's
                          exit status: 7 for a read-only older copy or a destination folder
                          the user may not write, 5 for a folder that could not be made there,
                          6 for each file that does not fit once the copies before it in walk
                          order are counted (as the run without a terminal gives it; with
                          --when-full stop the dry run ends there too, and it never asks); the
                          summary says how many files and bytes would be copied, with a warning
                          where they would not fit
  -j, --jobs N            the threads of the run, 1 to 64: -j 1 walks with one thread alone;
                          more list folders ahead of the walk (records and their order stay
                          the same); the default is the number of cores, at most 4
  -f, --format FORMAT     table (the default on a terminal), tsv (the default otherwise) or json
  -q, --quiet             print no records; a run without errors prints nothing at all
      --log FILE          append the run to FILE (made when missing; a regular file or a
                          terminal, never a FIFO or a device): a start line with the time and
                          the command line, every record in tsv, the reason lines, the summary
                          and error lines, and an end line with the time and exit status
      --when-full WHAT    what a file that does not fit on the destination does: ask (the
                          disk-change question; the default on a terminal), skip (the file is
                          空き容量不足 and the run goes on; the default without a terminal) or
                          stop (the file is 空き容量不足 and the run ends there, exit status 1)
      --no-prompt         never ask: ask becomes skip
  -h, --help              print this help

A long option may be shortened to any beginning of its name that no other option of the
command shares, as "dry" for "dry-run"; a beginning of several names is a usage error.

The question is asked on standard error and answered on standard input, so only when both are a
terminal; otherwise (cron, a service, input from a pipe) nothing is ever asked: a file that does
not fit is skipped, or ends the run with --when-full stop. A job file may say the same for itself with
WhenFull=ask, skip or stop in its [default] section; the command line decides over it, and any
other value is a usage error. A job whose entry numbers have a gap ([1], [3]) runs the entries
before the gap and warns that the ones after it are not read.

Time windows:
  すべての日時, or the empty text
                          every time
  N分以内 N時間以内 N日以内 Nか月以内 N年以内
                          the last N minutes, hours, days, months (31 days) or years (366 days),
                          for example 24時間以内 or 3日以内
  Y/M/D                   that local calendar day, for example 2026/12/1
  Y/M/D--Y/M/D            from the first day to the end of the second, for example
                          2026/12/1--2026/12/20
  --Y/M/D                 everything up to the end of that day, for example --2026/12/20
  前回の成功以降          since the start of this entry's last run that ended without error
                          (2 minutes earlier, for clock steps); every time when none is
                          recorded. The record is kept in the destination (.molk-last-success)
                          or, without one, in the state folder. A window counting back from now
                          that starts after the last good run says so on stderr, also with -q.

Blanks around the text (half or full width) are dropped, full-width digits, ／ and － read as
0-9, / and -, and ヶ月, ケ月, カ月 and ヵ月 as か月 (３日以内 is 3日以内); blanks may stand
around "--". Any other text (今日, 2026/13/1, 3 日以内, 5, a range whose last day comes before
its first, text after a range) is no time window: a --time text is refused (exit 2); a job file
entry with such a text is not run, the run says so and goes on with the next entry, and exits 1:
  molk-cli: JOB: entry [N]: 作成/更新日時 "TEXT" を解釈できません。

Output:
  tsv    code TAB status word TAB name TAB folder TAB size in bytes TAB last-write time
         (decimal FILETIME, 100 ns units since 1601) TAB d (folder) or f; in names and folders
         a backslash, TAB, LF and CR are written \\, \t, \n and \r, so a record is one line
  json   one object a line: code, status, name, folder, size, lastWrite, isFolder, and reason
         for a failed file; a last line with summary, error (the last error text), found,
         copied, errors (the number of errors, failed files included), failed (the files
         that could not be copied), upToDate (files found that were backed up already),
         bytes (bytes copied), errorTexts (every error text, in order), and for a dry run
         dryRun and fits (true or false: whether the copies fit)
  table  aligned columns name, folder, size, date, status; control characters shown escaped;
         on a terminal each row comes as its record does, aligned by the rows so far

After the records, stderr gets "summary: ..." (copies made, and copies that could not be made)
and, when the run had one, "error: ...". Every failed record also gives a stderr line
"molk-cli: STATUS: SOURCE -> DESTINATION: REASON" as it happens; a full disk gives that line
once per distinct reason, and "molk-cli: 空き容量不足: N 個のファイル" at the end counts the
files it left out. Every source or destination error gives a line "molk-cli: SIDE: PATH:
REASON", SIDE being コピー元 (a source, or a folder or file below it, that is missing or cannot
be read) or コピー先 (a destination that cannot be made or written to disk); "molk-cli: error:
MESSAGE" when the error has no path or no system reason.

Status codes:
  0                       listed only (the entry has no destination)
  1  更新しました         an older copy was replaced
  2  新しいファイル       there was no copy
  3  上書きしました       a copy that was not older was replaced (--overwrite)
  5  コピー先が不正       a destination folder cannot be made, or lies more than 32 levels deep
  6  空き容量不足         the destination was full
  7  書き込み失敗         the copy failed for another reason

Exit status:
  0  the run had no error
  1  the run had errors: a source or destination error, or a record with code 5, 6 or 7
  2  a wrong call, a refused option value, or a job file that cannot be read
  3  the run was stopped (SIGINT, SIGTERM, SIGHUP, SIGPIPE, the answer A to the disk-change
     question), or its records or its log could not be written to their end)help";

// Lists only what save adds to the entry options of run. RunCli lets -h through to this command,
// so the -h line here describes something that save parses for itself.
constexpr std::string_view kSaveHelp =
    R"help(Writes a job file holding one entry made of the entry options (the same as for run), so that a
job can be set up without the window; run, show and the window read it back. An option not
given keeps a new entry's value. The file is replaced only once the new one is complete, and
keeps the old file's permission bits, owner and group.

Save options:
      --append            keep the entries of JOB.molk and add this one after them
      --exit-on-success   mark the job to close the window after a run without errors (with
                          --append, a mark already set stays)
      --when-full WHAT    write WhenFull=WHAT (ask, skip or stop) into the job: what molk-cli
                          run does when the destination is full (with --append, the job's own
                          value stays unless this one is given)
  -h, --help              print this help

A --time text that is not a time window and a --dst that is a file are refused.

Exit status:
  0  written
  1  the file could not be written
  2  a wrong call or an unreadable job file)help";

// Both quoted marks are put together in CmdShow, the second one around the engine's own message,
// so a new wording there has to be copied here. The text holds )" in its middle, which would end a
// plain raw string; with the delimiter used here only )help" does.
constexpr std::string_view kShowHelp =
    R"help(Prints the ExitOnSuccess mark and the entries of a job file; a key the file does not hold
is marked "(not in the file)", with the value a run would use; a time text that is no time
window is marked "(refused: 作成/更新日時 "TEXT" を解釈できません。)".)help";

// There is no option to describe: RunCli answers -h and drops a first "--" before the command sees
// its words. A script has to tell status 1, no match, from the status of a wrong call, which
// UsageError returns.
constexpr std::string_view kMatchHelp =
    R"help(Compiles the wildcard LIST and prints 1 or 0, a tab and TEXT for each TEXT (a TEXT with a
path separator is tested as a path, any other as a name; a TEXT ending in a separator is tested
as a folder). As grep, the exit status is 0 when a TEXT matched and 1 when none did.)help";

// The bounds come with a refused text too, because CmdTime prints them before it chooses the
// status. In the tsv form they are the plain numbers, in the other form they go through
// WindowBoundText.
constexpr std::string_view kTimeHelp =
    R"help(Prints the time window that TEXT stands for: whether it was accepted and both bounds (local
date-times, "-" for an open end). With --format tsv: ok or rejected, timeFrom and timeTo as
decimal FILETIME values, tab-separated. --now sets the clock relative windows count from. The
exit status is 0 for an accepted text and 1 for a refused one (its bounds are printed all the
same).)help";

// The example can be checked by hand: 1048576 / 1024 = 1024, written with a comma. CmdSize refuses
// signs, blanks and more than 20 digits before it makes such a text.
constexpr std::string_view kSizeHelp =
    R"help(Prints the size text of BYTES (1048576 gives 1,024KB).)help";

// The option names have to match the words that CmdSchedule compares, and it compares them whole,
// so the shortening described for run does not work here. The four columns given for --list are in
// the order in which CmdSchedule prints them.
constexpr std::string_view kScheduleHelp =
    R"help(Hands a saved job file to the system's scheduler for the current user, so that it runs by
itself as "molk-cli run JOB.molk --quiet --log STATE/NAME.log" (STATE is the state folder,
$XDG_STATE_HOME/molk or ~/.local/state/molk; on Windows %LOCALAPPDATA%\MOLK; NAME is the job
file's name without its ending). A job has one schedule: a new one replaces the old.

      --daily HH:MM       every day at that time
      --hourly            every hour, on the hour
      --weekly DAY HH:MM  every week on DAY (Mon ... Sun, or 月 ... 日) at that time
      --at-login          when the user logs in (cron: at boot, @reboot)
      --remove            remove the job's schedule
      --list              one line per schedule: NAME, schedule, scheduler, job file (tab
                          between them)

Linux: a systemd user timer and service (~/.config/systemd/user/molk-NAME.timer and .service,
Persistent=true: a start missed while the machine was off runs at the next boot), enabled with
"systemctl --user", when the user's systemd answers; otherwise a line of the user's crontab,
which keeps every other line. Windows: a task of the Task Scheduler, started as soon as possible
after a missed start. The output names what was made.)help";

// The JSON keys stand in the order in which CmdStatus prints them, and the rule of twice the
// period is its test, where exactly twice is not yet late. A scheduled job with no run in the
// history gives no warning, as there is no time to count from.
constexpr std::string_view kStatusHelp =
    R"help(For each job in the run history (history.jsonl in the state folder) and each scheduled job,
or for JOB.molk alone: its schedule, its last run (time, exit status, found, copied and failed
files, the first error) and its last successful run with its age. A scheduled job that has had
no success for longer than twice its period gets a warning on stderr, and the exit status is 1;
otherwise 0.

  -f, --format json   one JSON object a line: job, schedule, via, lastRun (the history's line),
                      lastSuccess (FILETIME), lastSuccessAgeSeconds, overdue)help";

// The order here is the order in every listing. A new command needs its entry here and nothing
// more to be found and to appear in the help, but RunCli also treats run, save, match and size
// apart by name, so renaming one of those means changing it there too. The word help is not in the
// table; RunCli handles it.
const Command kCommands[] = {
    {"run",
     CmdRun,
     {"run JOB.molk [RUN OPTIONS] [--also-ignore LIST]",
      "run --src FOLDER [ENTRY OPTIONS] [RUN OPTIONS]"},
     "run a job file, or one entry given by options",
     kRunHelp},
    {"save",
     CmdSave,
     {"save JOB.molk --src FOLDER [ENTRY OPTIONS] [--append] [--exit-on-success] "
      "[--when-full WHAT]"},
     "write a job file with one entry given by options",
     kSaveHelp},
    {"show", CmdShow, {"show JOB.molk"}, "print the entries of a job file", kShowHelp},
    {"schedule",
     CmdSchedule,
     {"schedule JOB.molk --daily HH:MM | --hourly | --weekly DAY HH:MM | --at-login",
      "schedule JOB.molk --remove", "schedule --list"},
     "run a saved job by the system's scheduler",
     kScheduleHelp},
    {"status",
     CmdStatus,
     {"status [JOB.molk] [--format json]"},
     "the last run and the last success of each job",
     kStatusHelp},
    {"match",
     CmdMatch,
     {"match LIST TEXT..."},
     "test names and paths against a wildcard list",
     kMatchHelp},
    {"time",
     CmdTime,
     {"time TEXT [--now YYYY-MM-DDTHH:MM:SSZ] [--format tsv]"},
     "print the window of a time text",
     kTimeHelp},
    {"size", CmdSize, {"size BYTES"}, "print the size text of a byte count", kSizeHelp},
};

// Returns a pointer into kCommands, good for the whole run of the program, or nullptr when no name
// is equal. The empty name matches nothing, which UsageError relies on for errors that belong to
// no command.
const Command* Find(std::string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

// The two openings are equally wide, 16 characters each, so that the usage lines of one command
// stand exactly below each other.
void PrintUsageLines(std::ostream& os, const Command& c) {
    bool first = true;
    for (std::string_view line : c.usage) {
        os << (first ? "Usage: molk-cli " : "  or:  molk-cli ") << line << "\n";
        first = false;
    }
}

// Serves the help of a single command; the full help lays out the same usage and text in its own
// way.
void PrintHelp(std::ostream& os, const Command& c) {
    PrintUsageLines(os, c);
    os << c.help << "\n";
}

// The whole help: the commands, the general options, then every command's own help.
void PrintFullHelp(std::ostream& os) {
    // The general form takes the "Usage:" opening, so each command's line below it is an "or:"
    // line, even the first of a command. That is why PrintUsageLines is not used here.
    os << "Usage: molk-cli COMMAND [ARGS...]\n";
    for (const Command& c : kCommands)
        for (std::string_view line : c.usage) os << "  or:  molk-cli " << line << "\n";
    // Written out by hand because these forms belong to no table entry.
    os << "  or:  molk-cli COMMAND --help\n"
          "  or:  molk-cli --version\n"
          "Finds the files created or changed within a time window under source folders, lists\n"
          "them and copies them into a backup tree that mirrors their folders: the runner of MOLK\n"
          "job files for scripts, cron and machines without a display.\n\n"
          "Commands:\n";
    // The summaries start after a column of 8 characters: "run" is filled up with 5 blanks.
    // "schedule" already has 8 letters, so size + 1 gives it 9 and keeps one blank before its
    // summary.
    for (const Command& c : kCommands) {
        std::string name(c.name);
        name.resize(std::max<std::size_t>(8, name.size() + 1), ' ');
        os << "  " << name << c.summary << "\n";
    }
    // Filled up by hand to the same 8 characters as the rows above, so it has to change together
    // with the width there.
    os << "  help    help [COMMAND]: this help, or one command's\n\n"
          "General options:\n"
          "  -h, --help              print this help; after a command, that command's help\n"
          "  -V, --version           print \"molk-cli VERSION\"\n"
          "  --                      end the options: what follows is an argument, even when it\n"
          "                          starts with \"-\"\n"
          "\n"
          "Every diagnostic on stderr begins with \"molk-cli: \" (warnings, errors, usage "
          "errors);\n"
          "the \"summary:\" and \"error:\" lines of run keep their form.\n";
    for (const Command& c : kCommands) {
        std::string heading(c.name);
        // Moves a lower-case ASCII letter to upper case: for "run", 114 - 97 + 65 = 82, which is
        // R. Another first character would come out as some other sign.
        heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
        os << "\n" << heading << " command:\n";
        // One paragraph each, so that the manual page keeps them on lines of their own.
        for (std::string_view line : c.usage) os << "  molk-cli " << line << "\n\n";
        os << c.help << "\n";
    }
}

// Takes the two full spellings only. RunCli uses it both for the first word and for the words
// after a command.
bool IsHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

}  // namespace

// Returns kExitUsage, so that a caller can report and leave in one statement. Every line gets the
// "molk-cli: " opening that the full help promises for stderr, which PrintUsageLines would not
// give. A wrong call of size, for example, prints three lines: the message, its one usage line and
// the hint at --help.
int UsageError(Io& io, const std::string& command, const std::string& message) {
    io.err << "molk-cli: " << message << "\n";
    if (const Command* c = Find(command)) {
        for (std::string_view line : c->usage)
            io.err << "molk-cli: usage: molk-cli " << line << "\n";
        io.err << "molk-cli: molk-cli " << c->name << " --help explains every option\n";
    } else {
        // Reached with the empty name, which callers pass when no command is known yet.
        io.err << "molk-cli: usage: molk-cli COMMAND [ARGS...]; molk-cli --help lists them\n";
    }
    return kExitUsage;
}

// The help goes to stdout with a good status, because it was asked for; an unknown name goes to
// stderr as a usage error. CmdShow calls this too, when its own parsing meets the help option.
int PrintCommandHelp(Io& io, const std::string& command) {
    const Command* c = Find(command);
    if (c == nullptr) return UsageError(io, "", "unknown command: " + command);
    PrintHelp(io.out, *c);
    return kExitOk;
}

// Expects argv without the program's name, so argv[0] is the command word. The general words are
// tested before the table, and each path returns the exit status.
int RunCli(const std::vector<std::string>& argv, Io& io) {
    // Has to come before argv[0] is read.
    if (argv.empty()) return UsageError(io, "", "no command given");
    const std::string& word = argv[0];
    if (IsHelp(word)) {
        PrintFullHelp(io.out);
        return kExitOk;
    }
    if (word == "-V" || word == "--version") {
        io.out << "molk-cli " << MOLK_PRODUCT_VERSION << "\n";
        return kExitOk;
    }
    if (word == "help") {
        if (argv.size() == 1) {
            PrintFullHelp(io.out);
            return kExitOk;
        }
        // argv still counts the word help itself, so "help run" has size 2 and a third word is one
        // too many.
        if (argv.size() > 2) return UsageError(io, "", "help takes one COMMAND");
        return PrintCommandHelp(io, argv[1]);
    }
    const Command* c = Find(word);
    if (c == nullptr) {
        // The test on the size comes first, so an empty word is not indexed. A lone "-" has size 1
        // and is reported as an unknown command, not as an option.
        if (word.size() > 1 && word[0] == '-') return UsageError(io, "", "unknown option: " + word);
        return UsageError(io, "", "unknown command: " + word);
    }
    // A copy without the command word, since a "--" may be erased from it below while argv is
    // constant.
    Args args(argv.begin() + 1, argv.end());
    // run and save parse -h themselves (an option's value may be "-h"); for the others, -h or
    // --help before "--" asks for the help.
    if (c->name != "run" && c->name != "save") {
        // Looks at every word before "--", whatever its place: "match LIST -h" prints the help,
        // while "match -- LIST -h" stops at once and tests the text "-h".
        for (const std::string& a : args) {
            if (a == "--") break;
            if (IsHelp(a)) return PrintCommandHelp(io, std::string(c->name));
        }
    }
    // match and size take no options: a first "--" only protects a LIST or TEXT starting with "-".
    if ((c->name == "match" || c->name == "size") && !args.empty()) {
        // Drops the first "--" wherever it stands and keeps a second one as a TEXT. The other
        // commands have to get theirs untouched: show, schedule and time read "--" themselves, and
        // without it a file named "-x" would be taken for an option.
        for (auto it = args.begin(); it != args.end(); ++it)
            if (*it == "--") {
                // Erasing makes it invalid, so the loop has to end here.
                args.erase(it);
                break;
            }
    }
    return c->run(args, io);
}

}  // namespace molk::cli
