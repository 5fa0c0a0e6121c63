// molk-cli run: runs a job file, or one entry given by options, on the worker thread, and plays
// the window's part: it takes the records as they become final, answers the disk-change request,
// and reports the summary.
#include <chrono>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/run_output.h"
#include "cli/run_terminal.h"
#include "engine/entry.h"
#include "engine/finddir.h"
#include "engine/jobfile.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

struct RunOptions {
    std::optional<std::string> job;                             // native path
    std::optional<std::string> src, dst, select, ignore, time;  // native/UTF-8 as given
    bool overwrite = false, modified = false;
    std::optional<RunFormat> format;
    bool quiet = false;
    bool noPrompt = false;
};

// Parses the arguments; returns an error message, or the empty text.
std::string Parse(const Args& args, RunOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::optional<std::string>& into) -> std::string {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                return arg + " needs a value";
            }
            return {};
        };
        auto flag = [&](bool& into) -> std::string {
            if (inlineValue) return arg + " takes no value";
            into = true;
            return {};
        };
        std::string error;
        if (arg == "--src") {
            error = value(o.src);
        } else if (arg == "--dst") {
            error = value(o.dst);
        } else if (arg == "--select") {
            error = value(o.select);
        } else if (arg == "--ignore") {
            error = value(o.ignore);
        } else if (arg == "--time") {
            error = value(o.time);
        } else if (arg == "--overwrite") {
            error = flag(o.overwrite);
        } else if (arg == "--modified") {
            error = flag(o.modified);
        } else if (arg == "--quiet") {
            error = flag(o.quiet);
        } else if (arg == "--no-prompt") {
            error = flag(o.noPrompt);
        } else if (arg == "--format") {
            std::optional<std::string> f;
            error = value(f);
            if (error.empty()) {
                if (*f == "table")
                    o.format = RunFormat::kTable;
                else if (*f == "tsv")
                    o.format = RunFormat::kTsv;
                else if (*f == "json")
                    o.format = RunFormat::kJson;
                else
                    error = "--format takes table, tsv or json";
            }
        } else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            error = "unknown option: " + arg;
        } else if (!o.job) {
            o.job = args[i];
        } else {
            error = "one job file only";
        }
        if (!error.empty()) return error;
    }
    bool entryOptions =
        o.src || o.dst || o.select || o.ignore || o.time || o.overwrite || o.modified;
    if (o.job && entryOptions) return "a job file and entry options do not go together";
    if (!o.job && !o.src) {
        if (entryOptions) return "--src is missing";
        return "a job file or --src is needed";
    }
    return {};
}

// The window's part while the run goes on.
class Runner {
  public:
    Runner(TFindDirThread& worker, const RunOptions& o, Io& io)
        : worker_(worker),
          io_(io),
          quiet_(o.quiet),
          format_(o.format.value_or(io.stdoutIsTerminal ? RunFormat::kTable : RunFormat::kTsv)),
          ask_(!o.noPrompt && io.stdinIsTerminal && io.stderrIsTerminal),
          progress_(io.err),
          showProgress_(io.stderrIsTerminal) {}

    // Runs to the end; returns the exit code.
    int Run() {
        StopSignals signals;
        // Every record is copied out when it is taken, so the queue may let it go.
        worker_.results.AllowRelease();
        worker_.Resume();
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
                const FileListItemData& record = *view[static_cast<std::size_t>(k)];
                std::uint8_t code = record.status.load(std::memory_order_relaxed);
                if (code >= csBadDestination && code <= csWriteFailed) ++failedCopies_;
                if (quiet_) continue;
                PrintedRecord r = ToPrinted(record);
                if (format_ == RunFormat::kTable)
                    table_.push_back(std::move(r));
                else
                    pending_.push_back(std::move(r));
            }
        }
        worker_.takenCount.store(limit, std::memory_order_relaxed);
        taken_ = limit;
        worker_.results.ReleaseBelow(static_cast<std::size_t>(limit));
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
    }

    int Finish() {
        worker_.harvested.store(true, std::memory_order_relaxed);
        const std::string summary = platform::AnsiToUtf8(worker_.summaryText);
        const std::string error = platform::AnsiToUtf8(worker_.errorText);
        if (format_ == RunFormat::kTable)
            WriteTable(io_.out, table_);
        else if (format_ == RunFormat::kJson)
            WriteJsonSummary(io_.out, summary, error, worker_.foundCount.load(),
                             worker_.copiedCount.load(), worker_.errorCount.load());
        io_.out.flush();
        io_.err << "summary: " << summary << "\n";
        if (!error.empty()) io_.err << "error: " << error << "\n";
        io_.err.flush();
        // Aborted is what the run says it was: a stop request after its end changes nothing.
        if (worker_.summaryText == platform::Utf8ToAnsi("中断しました。")) return kExitAborted;
        if (worker_.errorCount.load() > 0 || failedCopies_ > 0) return kExitErrors;
        return kExitOk;
    }

    TFindDirThread& worker_;
    Io& io_;
    const bool quiet_;
    const RunFormat format_;
    const bool ask_;
    ProgressLine progress_;
    const bool showProgress_;
    int taken_ = 0;
    int failedCopies_ = 0;
    std::vector<PrintedRecord> table_;
    std::vector<PrintedRecord> pending_;
};

}  // namespace

int CmdRun(const Args& args, Io& io) {
    RunOptions o;
    std::string error = Parse(args, o);
    if (!error.empty()) return UsageError(io, "run", error);

    EntryList entries;
    if (o.job) {
        JobReadResult read = ReadJobFile(platform::NativeToAnsi(*o.job), entries);
        if (!read.ok()) {
            io.err << "molk-cli: " << *o.job
                   << (read.status == JobReadStatus::kMissing ? ": no such job file"
                                                              : ": the job file cannot be read")
                   << (read.error ? " (" + read.error.message() + ")" : std::string()) << "\n";
            return kExitUsage;
        }
        // A file without a section [1] is read as a job without entries (the window would start
        // a new entry); say so, since a script would otherwise see a run that did nothing succeed.
        if (entries.Count() == 0)
            io.err << "molk-cli: warning: " << *o.job << " holds no entries ([1], [2], ...)\n";
    } else {
        entries.driveRoots = nullptr;
        MolkEntry& e = entries.NewEntry();
        e.src = platform::Utf8ToAnsi(*o.src);
        if (o.dst) e.dst = platform::Utf8ToAnsi(*o.dst);
        if (o.select) e.select = platform::Utf8ToAnsi(*o.select);
        if (o.ignore) e.ignore = platform::Utf8ToAnsi(*o.ignore);
        if (o.time) e.time = platform::Utf8ToAnsi(*o.time);
        e.overwrite = o.overwrite ? 1 : 0;
        e.modified = o.modified ? 1 : 0;
    }

    TFindDirThread worker;
    worker.SetEntries(&entries);
    return Runner(worker, o, io).Run();
}

}  // namespace molk::cli
