// molk-cli run: runs a job file, or one entry given by options, on the worker thread, and plays
// the window's part: it takes the records as they become final, answers the disk-change request,
// and reports the summary.
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/run_log.h"
#include "cli/run_output.h"
#include "cli/run_terminal.h"
#include "engine/display_text.h"
#include "engine/entry.h"
#include "engine/jobfile.h"
#include "engine/last_success.h"
#include "engine/paths.h"
#include "engine/run_history.h"
#include "engine/run_worker.h"
#include "engine/time_window.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

enum RunId { kFormat = 1, kQuiet, kNoPrompt, kLog, kDryRun, kJobs };

struct RunOptions {
    std::optional<std::string> job;  // native path
    EntryOptions entry;
    std::optional<RunFormat> format;
    bool quiet = false;
    bool noPrompt = false;
    bool dryRun = false;
    int jobs = 0;  // threads of the worker; 0: its default
    std::optional<std::string> log;
};

// Parses the arguments; returns an error message, or the empty text. `help` is set for -h.
std::string Parse(const Args& args, RunOptions& o, bool& help) {
    std::vector<OptionDef> defs = EntryOptionDefs();
    defs.push_back({"format", 'f', true, kFormat});
    defs.push_back({"quiet", 'q', false, kQuiet});
    defs.push_back({"no-prompt", 0, false, kNoPrompt});
    defs.push_back({"log", 0, true, kLog});
    defs.push_back({"dry-run", 'n', false, kDryRun});
    defs.push_back({"jobs", 'j', true, kJobs});
    std::vector<ParsedOption> parsed;
    std::string error = ParseOptions(args, defs, parsed);
    if (!error.empty()) return error;
    for (const ParsedOption& p : parsed) {
        if (p.id == kHelp) {
            help = true;
            return {};
        }
        if (TakeEntryOption(p, o.entry, error)) {
            if (!error.empty()) return error;
            continue;
        }
        switch (p.id) {
            case kArgument:
                if (o.job) return "one job file only";
                o.job = p.value;
                break;
            case kFormat:
                if (p.value == "table")
                    o.format = RunFormat::kTable;
                else if (p.value == "tsv")
                    o.format = RunFormat::kTsv;
                else if (p.value == "json")
                    o.format = RunFormat::kJson;
                else
                    return p.name + " takes table, tsv or json";
                break;
            case kQuiet:
                o.quiet = true;
                break;
            case kNoPrompt:
                o.noPrompt = true;
                break;
            case kDryRun:
                o.dryRun = true;
                break;
            case kJobs: {
                const std::string& v = p.value;
                int n = 0;
                bool digits = !v.empty() && v.size() <= 3;
                for (char c : v) {
                    if (c < '0' || c > '9') digits = false;
                    n = n * 10 + (c - '0');
                }
                if (!digits || n < 1 || n > 64) return p.name + " takes a number from 1 to 64";
                o.jobs = n;
                break;
            }
            case kLog:
                if (o.log) return "--log may be given once";
                if (p.value.empty()) return "--log needs a file name";
                o.log = p.value;
                break;
        }
    }
    EntryOptions withoutAlso = o.entry;
    withoutAlso.alsoIgnore.reset();
    if (o.job && withoutAlso.any()) return "a job file and entry options do not go together";
    if (!o.job && !o.entry.src) {
        if (o.entry.any()) return "--src is missing";
        return "a job file or --src is needed";
    }
    return CheckEntryOptions(o.entry);
}

// Where the runner's diagnostics go: stderr (unless held back) and the log.
class Diagnostics {
  public:
    Diagnostics(Io& io, RunLog& log) : io_(io), log_(log) {}
    // A line for stderr and the log, "molk-cli: " in front.
    void Say(const std::string& message) { Line("molk-cli: " + message); }
    // A line as it is ("summary: ...").
    void Line(const std::string& line) {
        io_.err << line << '\n';
        log_.Line(line);
    }

  private:
    Io& io_;
    RunLog& log_;
};

// The line of a source or destination error: "molk-cli: コピー元: PATH: REASON" (コピー先 for
// the destination side), in the form of a failed record's line; "molk-cli: error: MESSAGE" when
// the worker names no path or no system reason (an empty source, a relative one among several).
std::string MessageLine(const RunWorker::RunMessage& m) {
    if (m.path.empty() || m.error == 0)
        return "molk-cli: error: " + TerminalText(platform::AnsiToUtf8(m.text));
    const char* word = m.side == RunWorker::RunMessage::kDestination ? "コピー先" : "コピー元";
    return std::string("molk-cli: ") + word + ": " + TerminalText(platform::AnsiToNative(m.path)) +
           ": " + platform::AnsiToUtf8(platform::ErrorText(m.error));
}

// The window's part while the run goes on.
class Runner {
  public:
    Runner(RunWorker& worker, const RunOptions& o, Io& io, RunLog& log)
        : worker_(worker),
          io_(io),
          log_(log),
          quiet_(o.quiet),
          dryRun_(o.dryRun),
          format_(o.format.value_or(io.stdoutIsTerminal ? RunFormat::kTable : RunFormat::kTsv)),
          ask_(!o.noPrompt && io.stdinIsTerminal && io.stderrIsTerminal),
          progress_(io.err),
          showProgress_(io.stderrIsTerminal && !o.quiet) {}

    // Runs to the end; returns the exit code.
    int Run() {
        StopSignals signals;
        // Every record is copied out when it is taken, so the queue may let it go.
        worker_.results.AllowRelease();
        {
            SignalsBlockedHere blocked;  // the worker thread never takes them
            worker_.Resume();
        }
        if (showProgress_) progress_.Show(0, 0, std::string());
        for (;;) {
            const bool done = worker_.finished.load(std::memory_order_acquire);
            if (signals.Raised()) worker_.Terminate();
            if (worker_.updatePending.load(std::memory_order_acquire)) {
                // The status is already in the record, which is printed once the next one exists.
                worker_.ClearUpdatePending();
            }
            if (worker_.promptPending.load(std::memory_order_acquire)) AnswerPrompt();
            TakeFinalRecords(done);
            TakeMessages();
            if (done) break;
            if (showProgress_)
                progress_.Show(worker_.foundCount.load(std::memory_order_relaxed),
                               worker_.copiedCount.load(std::memory_order_relaxed),
                               platform::AnsiToNative(worker_.CurrentFolder()));
            worker_.WaitForNews(std::chrono::milliseconds(10));
        }
        worker_.WaitFor();
        progress_.Clear();
        return Finish();
    }

  private:
    void AnswerPrompt() {
        int answer = kPromptIgnore;
        if (worker_.TerminateRequested()) {
            answer = kPromptAbort;  // the worker has stopped waiting already
        } else if (ask_) {
            progress_.Clear();
            answer = AskDiskChange(worker_.promptTexts, io_.err);
        }
        if (answer == kPromptAbort) worker_.Terminate();
        worker_.AnswerPrompt(answer);
    }

    // A record is final once the next one exists, or once the run has finished.
    void TakeFinalRecords(bool done) {
        const int queued = worker_.queuedCount.load(std::memory_order_acquire);
        const int limit = done ? queued : queued - 1;
        if (limit <= taken_) return;
        {
            auto view = worker_.results.Lock();
            for (int k = taken_; k < limit; ++k) {
                const FoundFile& record = *view[static_cast<std::size_t>(k)];
                PrintedRecord r = ToPrinted(record);
                if (r.failed()) {
                    ++failedCopies_;
                    reasons_.push_back(ReasonLine(r));
                }
                if (log_.open()) WriteTsvLine(*log_.stream(), r);
                if (quiet_ || outputFailed_) continue;
                if (format_ == RunFormat::kTable)
                    table_.push_back(std::move(r));
                else
                    pending_.push_back(std::move(r));
            }
        }
        worker_.takenCount.store(limit, std::memory_order_relaxed);
        taken_ = limit;
        worker_.results.ReleaseBelow(static_cast<std::size_t>(limit));
        SayReasons();
        CheckLog();
        if (pending_.empty()) return;
        progress_.Clear();
        for (const PrintedRecord& r : pending_) {
            if (format_ == RunFormat::kJson)
                WriteJsonLine(io_.out, r);
            else
                WriteTsvLine(io_.out, r);
        }
        pending_.clear();
        io_.out.flush();
        CheckOutput();
    }

    // Every reason line goes out at once, quiet or not: a failed record always makes an error.
    void SayReasons() {
        if (reasons_.empty()) return;
        progress_.Clear();
        Diagnostics say(io_, log_);
        for (const std::string& line : reasons_) say.Line(line);
        reasons_.clear();
    }

    // The run's source and destination errors, as they happen.
    void TakeMessages() {
        for (const RunWorker::RunMessage& m : worker_.TakeMessages())
            reasons_.push_back(MessageLine(m));
        SayReasons();
    }

    // A record that cannot be written is a record lost: the run stops rather than go on unseen.
    void CheckOutput() {
        if (outputFailed_ || (io_.out && io_.outError() == 0)) return;
        outputFailed_ = true;
        io_.outErrorReported = true;
        const int e = io_.outError() != 0 ? io_.outError() : EIO;
        Diagnostics(io_, log_).Say(std::string("cannot write the records: ") + std::strerror(e) +
                                   (worker_.finished.load() ? "" : "; the run is stopped"));
        worker_.Terminate();
    }

    void CheckLog() {
        if (logFailed_ || log_.Flush()) return;
        logFailed_ = true;
        io_.err << "molk-cli: cannot write the log: " << std::strerror(log_.error())
                << (worker_.finished.load() ? "" : "; the run is stopped") << "\n";
        worker_.Terminate();
    }

    // A dry run's summary says so, with the count and bytes of the would-be copies; the worker's
    // own text stays after it unless that one claims the copies were made.
    std::string Summary() const {
        const std::string worker = platform::AnsiToUtf8(worker_.summaryText);
        if (!dryRun_) return worker;
        const int copies = worker_.copiedCount.load();
        const std::uint64_t bytes = worker_.copiedBytes.load();
        std::string text = "dry run, nothing written: " + std::to_string(copies) +
                           (copies == 1 ? " file" : " files") + " would be copied, " +
                           std::to_string(bytes) + " bytes (" +
                           platform::AnsiToUtf8(SizeText(bytes)) + ")";
        if (worker != std::to_string(copies) + " 個のファイルをコピーしました。")
            text += "; " + worker;
        return text;
    }

    int Finish() {
        worker_.harvested.store(true, std::memory_order_relaxed);
        TakeMessages();
        const std::string summary = Summary();
        const std::string error = platform::AnsiToUtf8(worker_.errorText);
        // Aborted is what the run says it was: a stop request after its end changes nothing.
        int rc = kExitOk;
        if (worker_.summaryText == platform::Utf8ToAnsi("中断しました。"))
            rc = kExitAborted;
        else if (worker_.errorCount.load() > 0 || failedCopies_ > 0)
            rc = kExitErrors;

        if (!quiet_ && !outputFailed_) {
            if (format_ == RunFormat::kTable)
                WriteTable(io_.out, table_);
            else if (format_ == RunFormat::kJson)
                WriteJsonSummary(
                    io_.out, {summary, error, worker_.foundCount.load(), worker_.copiedCount.load(),
                              worker_.errorCount.load(), failedCopies_, dryRun_});
            io_.out.flush();
            CheckOutput();
        }
        if ((outputFailed_ || logFailed_) && rc == kExitOk) rc = kExitErrors;
        // Quiet: a run without errors says nothing, so that cron mails only when it matters.
        const bool speak = !quiet_ || rc != kExitOk;
        auto line = [&](const std::string& text) {
            if (speak) io_.err << text << '\n';
            log_.Line(text);
        };
        // Said also under --quiet: a window that leaves files out is worth a mail from cron.
        for (const std::string& w : worker_.notices)
            Diagnostics(io_, log_).Say("warning: " + TerminalText(platform::AnsiToUtf8(w)));
        for (const std::string& w : worker_.dryRunWarnings)
            Diagnostics(io_, log_).Say("warning: " + TerminalText(platform::AnsiToUtf8(w)));
        line("summary: " + summary);
        if (!error.empty()) line("error: " + error);
        io_.err.flush();
        return rc;
    }

    RunWorker& worker_;
    Io& io_;
    RunLog& log_;
    const bool quiet_;
    const bool dryRun_;
    const RunFormat format_;
    const bool ask_;
    ProgressLine progress_;
    const bool showProgress_;
    int taken_ = 0;
    int failedCopies_ = 0;
    bool outputFailed_ = false;
    bool logFailed_ = false;
    std::vector<PrintedRecord> table_;
    std::vector<PrintedRecord> pending_;
    std::vector<std::string> reasons_;  // diagnostics waiting for SayReasons
};

// Reads the job file; returns kExitOk or the exit code of a job that cannot be run.
int ReadJob(const RunOptions& o, EntryList& entries, Diagnostics& say) {
    JobReadResult read = ReadJobFile(platform::NativeToAnsi(*o.job), entries);
    if (!read.ok()) {
        say.Say(*o.job +
                (read.status == JobReadStatus::kMissing ? ": no such job file"
                                                        : ": the job file cannot be read") +
                (read.error ? " (" + read.error.message() + ")" : std::string()));
        return kExitUsage;
    }
    // A file without a section [1] is read as a job without entries (the window would start
    // a new entry); say so, since a script would otherwise see a run that did nothing succeed.
    if (entries.Count() == 0) say.Say("warning: " + *o.job + " holds no entries ([1], [2], ...)");
    for (int i = 0; i < entries.Count(); ++i) {
        MolkEntry& e = *entries.EntryAt(i);
        FILETIME from, to;
        // The window runs such an entry with the bounds the parse leaves, and so does the run.
        if (!IsSinceLastSuccess(e.time) && !ParseTimeWindow(e.time, from, to))
            say.Say("warning: " + *o.job + ": entry [" + std::to_string(i + 1) +
                    "]: the time text \"" + platform::AnsiToUtf8(e.time) +
                    "\" is not a time window; it runs as the window runs it, from " +
                    WindowBoundText(from) + " to " + WindowBoundText(to));
        if (o.entry.alsoIgnore)
            e.ignore = JoinLists(e.ignore, platform::Utf8ToAnsi(*o.entry.alsoIgnore));
    }
    return kExitOk;
}

}  // namespace

int CmdRun(const Args& args, Io& io) {
    RunOptions o;
    bool help = false;
    std::string error = Parse(args, o, help);
    if (help) return PrintCommandHelp(io, "run");
    if (!error.empty()) return UsageError(io, "run", error);

    RunLog log;
    if (o.log) {
        if (int e = log.Open(*o.log); e != 0) {
            io.err << "molk-cli: cannot open the log " << *o.log << ": " << std::strerror(e)
                   << "\n";
            return kExitUsage;
        }
        log.Start(args);
    }
    Diagnostics say(io, log);
    int rc = kExitOk;
    EntryList entries;
    if (o.job) {
        rc = ReadJob(o, entries, say);
    } else {
        entries.driveRoots = nullptr;
        ApplyEntryOptions(o.entry, entries.NewEntry());
    }
    if (rc == kExitOk) {
        RunWorker worker;
        worker.SetEntries(&entries);
        worker.SetDryRun(o.dryRun);
        worker.SetThreads(o.jobs);
        if (o.job) worker.SetJobPath(FolderFullPath(platform::NativeToAnsi(*o.job)));
        rc = Runner(worker, o, io, log).Run();
        // A run that could not start (a wrong call, an unreadable job) is no run of the job.
        RunHistoryLine line = HistoryLineOf(
            worker, o.job ? HistoryJobName(platform::NativeToAnsi(*o.job)) : std::string(),
            "molk-cli", entries.Count(), worker.startedAt, rc, worker.failedCount);
        line.dryRun = o.dryRun;
        AppendHistory(line);
    }
    log.End(rc);
    return rc;
}

}  // namespace molk::cli
