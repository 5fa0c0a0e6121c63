// molk-cli run: runs a job file, or one entry given by options, on the worker thread, and plays
// the window's part: it takes the records as they become final, answers the disk-change request,
// and reports the summary.
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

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

enum RunId { kFormat = 1, kQuiet, kNoPrompt, kLog, kDryRun, kJobs, kWhenFull };

struct RunOptions {
    std::optional<std::string> job;  // native path
    EntryOptions entry;
    std::optional<RunFormat> format;
    bool quiet = false;
    bool noPrompt = false;
    bool dryRun = false;
    int jobs = 0;  // threads of the worker; 0: its default
    std::optional<std::string> log;
    std::optional<WhenFull> whenFull;  // --when-full, or the job's WhenFull=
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
    defs.push_back({"when-full", 0, true, kWhenFull});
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
            case kWhenFull: {
                std::optional<WhenFull> w = ParseWhenFull(p.value);
                if (!w) return "--when-full takes ask, skip or stop";
                o.whenFull = w;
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
// the worker names no path or no system reason (an empty source). An entry of a job file that is
// not run at all names the file and the entry: "molk-cli: JOB: entry [N]: MESSAGE".
std::string MessageLine(const RunWorker::RunMessage& m, const std::optional<std::string>& job) {
    if (m.side == RunWorker::RunMessage::kEntry && job)
        // The job file as the other lines about it give it.
        return "molk-cli: " + *job + ": entry [" + std::to_string(m.entry + 1) +
               "]: " + TerminalText(platform::AnsiToUtf8(m.detail));
    if (m.warning) return "molk-cli: warning: " + TerminalText(platform::AnsiToUtf8(m.text));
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
          job_(o.job),
          quiet_(o.quiet),
          dryRun_(o.dryRun),
          format_(o.format.value_or(io.stdoutIsTerminal ? RunFormat::kTable : RunFormat::kTsv)),
          whenFull_(ResolveWhenFull(o, io)),
          liveTable_(io.stdoutIsTerminal),
          progress_(io.err),
          showProgress_(io.stderrIsTerminal && !o.quiet) {}

    // Runs to the end; returns the exit code.
    int Run() {
        StopSignals signals;
        // A dry run asks nobody: what a file that does not fit does is the answer the run would
        // give without a person (skip), or stop.
        if (dryRun_) worker_.SetDryRunEndsWhenFull(whenFull_ == WhenFull::kStop);
        // Every record is copied out when it is taken, so the queue may let it go.
        worker_.results.AllowRelease();
        worker_.KeepFailedDestinations();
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
            // What came before the question is shown before it is asked.
            TakeFinalRecords(done);
            TakeMessages();
            if (worker_.promptPending.load(std::memory_order_acquire)) AnswerPrompt();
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
    // Ask needs a person: without a terminal (or with --no-prompt) it is skip.
    static WhenFull ResolveWhenFull(const RunOptions& o, const Io& io) {
        const bool canAsk = !o.noPrompt && io.stdinIsTerminal && io.stderrIsTerminal;
        const WhenFull w = o.whenFull.value_or(canAsk ? WhenFull::kAsk : WhenFull::kSkip);
        return w == WhenFull::kAsk && !canAsk ? WhenFull::kSkip : w;
    }

    void AnswerPrompt() {
        int answer = kPromptIgnore;
        if (worker_.TerminateRequested()) {
            answer = kPromptAbort;  // the worker has stopped waiting already
        } else if (whenFull_ == WhenFull::kStop) {
            answer = kPromptEndRun;
            endedFull_ = true;
        } else if (whenFull_ == WhenFull::kAsk) {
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
        // Noted before the failed statuses were stored, so every failed record below limit has
        // its destination here.
        for (RunWorker::FailedDestination& d : worker_.TakeFailedDestinations())
            destinations_[d.position] = std::move(d.path);
        {
            auto view = worker_.results.Lock();
            for (int k = taken_; k < limit; ++k) {
                const FoundFile& record = *view[static_cast<std::size_t>(k)];
                PrintedRecord r = ToPrinted(record);
                if (r.failed()) NoteFailed(r, k);
                if (log_.open()) WriteTsvLine(*log_.stream(), r);
                if (quiet_ || outputFailed_) continue;
                pending_.push_back(std::move(r));
            }
        }
        worker_.takenCount.store(limit, std::memory_order_relaxed);
        taken_ = limit;
        worker_.results.ReleaseBelow(static_cast<std::size_t>(limit));
        SayReasons();
        CheckLog();
        if (pending_.empty()) return;
        if (format_ == RunFormat::kTable && !liveTable_.on()) {
            // Not a terminal: the whole table at the end, aligned by every row's widths.
            for (PrintedRecord& r : pending_) table_.push_back(std::move(r));
            pending_.clear();
            return;
        }
        progress_.Clear();
        for (const PrintedRecord& r : pending_) {
            if (format_ == RunFormat::kJson)
                WriteJsonLine(io_.out, r);
            else if (format_ == RunFormat::kTable)
                liveTable_.Write(io_.out, r);
            else
                WriteTsvLine(io_.out, r);
        }
        pending_.clear();
        io_.out.flush();
        CheckOutput();
    }

    // A failed record's reason line, at once; a full disk says each distinct reason once and
    // counts its files at the end, so that thousands of files that did not fit cost one line.
    void NoteFailed(const PrintedRecord& r, int position) {
        ++failedCopies_;
        std::string destination;
        if (auto it = destinations_.find(position); it != destinations_.end()) {
            destination = std::move(it->second);
            destinations_.erase(it);
        }
        if (r.code == StatusCode(CopyStatus::kNoSpace)) {
            ++noSpaceCount_;
            if (!noSpaceReasons_.insert(r.reason).second) return;
        }
        std::string line = ReasonLine(r, destination);
        errorTexts_.push_back(line.substr(kPrefix.size()));
        reasons_.push_back(std::move(line));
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
        for (const RunWorker::RunMessage& m : worker_.TakeMessages()) {
            errorTexts_.push_back(platform::AnsiToUtf8(m.text));
            reasons_.push_back(MessageLine(m, job_));
        }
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
        log_.failureReported = true;
        io_.err << "molk-cli: cannot write the log: " << std::strerror(log_.error())
                << (worker_.finished.load() ? "" : "; the run is stopped") << "\n";
        worker_.Terminate();
    }

    // A dry run's summary says so, with the count and bytes of the would-be copies; what the
    // worker's own text says beyond the copies it claims (failures, errors) stays after it.
    std::string Summary() const {
        const std::string worker = platform::AnsiToUtf8(worker_.summaryText);
        if (!dryRun_) return worker;
        const int copies = worker_.copiedCount.load();
        const std::uint64_t bytes = worker_.copiedBytes.load();
        std::string text = "dry run, nothing written: " + std::to_string(copies) +
                           (copies == 1 ? " file" : " files") + " would be copied, " +
                           std::to_string(bytes) + " bytes (" +
                           platform::AnsiToUtf8(SizeText(bytes)) + ")";
        const std::string claim = std::to_string(copies) + " 個のファイルをコピーしました。";
        const std::string rest = worker.starts_with(claim) ? worker.substr(claim.size()) : worker;
        if (!rest.empty()) text += "; " + rest;
        return text;
    }

    int Finish() {
        worker_.harvested.store(true, std::memory_order_relaxed);
        TakeMessages();
        Diagnostics say(io_, log_);
        if (endedFull_)
            say.Say(
                "the destination is full: the run ended at the first file that "
                "did not fit (when full: stop)");
        if (noSpaceCount_ > 0) {
            std::string count;
            GroupDigits(static_cast<std::uint64_t>(noSpaceCount_), count);
            const std::string text =
                platform::AnsiToUtf8(StatusWords()[StatusCode(CopyStatus::kNoSpace)]) + ": " +
                count + " 個のファイル";
            errorTexts_.push_back(text);
            say.Say(text);
        }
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
                              worker_.errorCount.load(), failedCopies_,
                              worker_.upToDateCount.load(), worker_.copiedBytes.load(), errorTexts_,
                              dryRun_, worker_.dryRunWarnings.empty()});
            io_.out.flush();
            CheckOutput();
        }
        // Records or a log that could not be written whole: what a script reads is incomplete,
        // however short the run was.
        if (outputFailed_ || logFailed_) rc = kExitAborted;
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
            say.Say("warning: " + TerminalText(platform::AnsiToUtf8(w)));
        line("summary: " + summary);
        if (!error.empty()) line("error: " + error);
        if (!logFailed_ && !log_.Flush()) {
            logFailed_ = true;
            log_.failureReported = true;
            rc = kExitAborted;
            if (!speak) io_.err << "summary: " << summary << '\n';
            io_.err << "molk-cli: cannot write the log: " << std::strerror(log_.error()) << "\n";
        }
        io_.err.flush();
        return rc;
    }

    static inline const std::string kPrefix = "molk-cli: ";

    RunWorker& worker_;
    Io& io_;
    RunLog& log_;
    const std::optional<std::string> job_;  // the job file as given, for its entries' messages
    const bool quiet_;
    const bool dryRun_;
    const RunFormat format_;
    const WhenFull whenFull_;
    LiveTable liveTable_;  // on a terminal, table rows as they come
    ProgressLine progress_;
    const bool showProgress_;
    int taken_ = 0;
    int failedCopies_ = 0;
    int noSpaceCount_ = 0;
    bool endedFull_ = false;
    bool outputFailed_ = false;
    bool logFailed_ = false;
    std::vector<PrintedRecord> table_;
    std::vector<PrintedRecord> pending_;
    std::vector<std::string> reasons_;     // diagnostics waiting for SayReasons
    std::vector<std::string> errorTexts_;  // every error of the run, for the JSON summary
    std::unordered_set<std::string> noSpaceReasons_;
    std::unordered_map<int, std::string> destinations_;  // of failed records not taken yet
};

// Reads the job file; returns kExitOk or the exit code of a job that cannot be run.
int ReadJob(RunOptions& o, EntryList& entries, Diagnostics& say) {
    JobReadResult read = ReadJobFile(platform::NativeToAnsi(*o.job), entries);
    if (!read.ok()) {
        say.Say(*o.job +
                (read.status == JobReadStatus::kMissing ? ": no such job file"
                                                        : ": the job file cannot be read") +
                (read.error ? " (" + platform::ErrorCodeText(read.error) + ")" : std::string()));
        return kExitUsage;
    }
    // A file without a section [1] is read as a job without entries (the window would start
    // a new entry); say so, since a script would otherwise see a run that did nothing succeed.
    if (entries.Count() == 0) say.Say("warning: " + *o.job + " holds no entries ([1], [2], ...)");
    if (read.firstEntryAfterGap > 0)
        say.Say("warning: " + *o.job + ": there is no entry [" +
                std::to_string(entries.Count() + 1) + "]; entries from [" +
                std::to_string(read.firstEntryAfterGap) + "] on are not read");
    for (const std::string& section : read.unreadEntrySections)
        say.Say("warning: " + *o.job + ": section [" + platform::AnsiToUtf8(section) +
                "] is not read (entries are [1], [2], ... each once)");
    // The command line decides over the job; a value that is none of the three is a typo that
    // would otherwise change what a full disk does.
    if (!read.whenFull.empty() && !o.whenFull) {
        o.whenFull = ParseWhenFull(platform::AnsiToUtf8(read.whenFull));
        if (!o.whenFull) {
            say.Say(*o.job + ": WhenFull=" + platform::AnsiToUtf8(read.whenFull) +
                    " in [default] is not ask, skip or stop");
            return kExitUsage;
        }
    }
    // An entry without any source would walk nothing and, with a destination, back up nothing:
    // a job that says so is refused before anything runs. (A time text that is no time window is
    // an error of its entry alone, which the run reports.)
    for (int i = 0; i < entries.Count(); ++i) {
        MolkEntry& e = *entries.EntryAt(i);
        if (NamesNoFolder(e.src)) {
            say.Say(*o.job + ": entry [" + std::to_string(i + 1) + "]: src names no folder");
            return kExitUsage;
        }
        if (o.entry.alsoIgnore)
            e.ignore = JoinLists(e.ignore, platform::Utf8ToAnsi(*o.entry.alsoIgnore));
    }
    // Relative sources and destinations of a job file are taken against its folder, as the
    // window takes them, whatever folder a cron job or a scheduled task starts in.
    if (int e = EnterJobFileFolder(platform::NativeToAnsi(*o.job)); e != 0) {
        say.Say(*o.job + ": cannot enter the job file's folder: " + std::strerror(e));
        return kExitUsage;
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
        if (std::string why = log.Open(*o.log); !why.empty()) {
            io.err << "molk-cli: cannot open the log " << *o.log << ": " << why << "\n";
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
            "molk-cli", entries.Count(), worker.startedAt, rc, worker.failedCount.load());
        line.dryRun = o.dryRun;
        AppendHistory(line);
    }
    // The end line is the log's last word: a log that does not hold it is not the whole run.
    if (!log.End(rc)) {
        if (!log.failureReported)
            io.err << "molk-cli: cannot write the log: " << std::strerror(log.error()) << "\n";
        rc = kExitAborted;
    }
    return rc;
}

}  // namespace molk::cli
