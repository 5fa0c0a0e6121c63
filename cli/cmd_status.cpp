// molk-cli status: the last run of each known job, its result and the age of its last success,
// from the run history and the schedules; exit 1 when a scheduled job is overdue.
#include <map>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "engine/paths.h"
#include "engine/run_history.h"
#include "platform/filetime.h"
#include "platform/schedule.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// One row of the report. CmdStatus fills it from the history, then from the schedules, and works
// out the age and the overdue mark last, when both are known. lastSuccess is kept apart from
// lastRun so that a later failed run does not hide it.
struct JobStatus {
    std::string job;
    std::optional<platform::ScheduledJob> schedule;
    std::optional<RunHistoryLine> lastRun, lastSuccess;
    std::optional<platform::FILETIME> firstRun;
    std::int64_t ageSeconds = -1;  // of the last success; -1 none
    bool overdue = false;
};

// Divides down to whole units: 3599 seconds give "59 minutes", 172799 give "47 hours" and 172800
// give "2 days", so a count of days starts at 2.
std::string AgeText(std::int64_t seconds) {
    if (seconds < 3600) return std::to_string(seconds / 60) + " minutes";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
    return std::to_string(seconds / 86400) + " days";
}

std::string Json(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A comma goes before each digit that has a multiple of three digits from itself to the end:
// 1234567 gets them at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The test on i keeps
// 123 from starting with one.
std::string Grouped(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int CmdStatus(const Args& args, Io& io) {
    std::optional<std::string> only;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format" || a == "-f") {
            if (i + 1 >= args.size() || args[i + 1] != "json")
                return UsageError(io, "status", a + " takes json");
            json = true;
            ++i;
        } else if (a == "--format=json" || a == "-fjson") {
            json = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(io, "status", "unknown option: " + a);
        } else if (only) {
            return UsageError(io, "status", "one job file only");
        } else {
            // Brought to the history's form of a job name, because it is compared with those names
            // below.
            only = HistoryJobName(platform::NativeToAnsi(a));
        }
    }
    // Jobs in the order they were first seen: the history's, then schedules that never ran.
    std::vector<JobStatus> jobs;
    // Holds indexes and not pointers, since jobs may move its rows when it grows. For the same
    // reason a reference from slot is good only until the next call of slot.
    std::map<std::string, std::size_t> at;
    auto slot = [&](const std::string& job) -> JobStatus& {
        auto [it, added] = at.emplace(job, jobs.size());
        if (added) {
            jobs.emplace_back();
            jobs.back().job = job;
        }
        return jobs[it->second];
    };
    for (RunHistoryLine& l : ReadHistory()) {
        // Dry runs are left out, so they count neither as a last run nor as a success.
        if (l.job.empty() || l.dryRun || (only && l.job != *only)) continue;
        JobStatus& s = slot(l.job);
        // The first line of a job sets firstRun and each later one overwrites lastRun, which
        // relies on the history coming oldest first.
        if (!s.firstRun) s.firstRun = l.start;
        // This copy has to come before the move below, which empties l.
        if (l.Succeeded()) s.lastSuccess = l;
        s.lastRun = std::move(l);
    }
    for (platform::ScheduledJob& sj : platform::ListSchedules()) {
        const std::string job = platform::NativeToAnsi(sj.job);
        const std::string name = platform::AnsiToUtf8(job);
        if (only && name != *only) continue;
        slot(name).schedule = std::move(sj);
    }
    // A job named by the user gets a row even without history or schedule, and is then printed
    // with "none" in each place.
    if (only && jobs.empty()) slot(*only);

    const platform::FILETIME now = platform::NowFileTime();
    int rc = kExitOk;
    for (JobStatus& s : jobs) {
        // A start at or after now, as when the clock was set back, leaves the age at -1 and not at
        // a negative difference.
        if (s.lastSuccess && now > s.lastSuccess->start)
            s.ageSeconds = static_cast<std::int64_t>((now - s.lastSuccess->start) /
                                                     platform::kFileTimeUnitsPerSecond);
        const std::int64_t period =
            s.schedule ? platform::SchedulePeriodSeconds(s.schedule->schedule) : 0;
        if (period > 0) {
            // Without a success, the time since its first run counts; a job that never ran yet
            // is not known to be late.
            std::int64_t since = s.ageSeconds;
            if (since < 0 && s.firstRun && now > *s.firstRun)
                since = static_cast<std::int64_t>((now - *s.firstRun) /
                                                  platform::kFileTimeUnitsPerSecond);
            // With a period of 86400 seconds, 172800 seconds are still in time and 172801 are
            // overdue. If since is still -1, the mark stays false.
            s.overdue = since > 2 * period;
        }
        // Overdue implies a period above 0 and so a schedule, which makes s.schedule safe to read
        // here. One such job sets the exit status for the whole report.
        if (s.overdue) {
            rc = kExitErrors;
            io.err << "molk-cli: warning: " << s.job << ": "
                   << (s.lastSuccess ? "no successful run for " + AgeText(s.ageSeconds)
                                     : std::string("no successful run yet"))
                   << "; it is scheduled " << platform::ScheduleText(s.schedule->schedule) << "\n";
        }
        // Warnings go to stderr, so stdout holds nothing but one object a line.
        if (json) {
            io.out << "{\"job\":" << Json(s.job) << ",\"schedule\":"
                   << (s.schedule ? Json(platform::ScheduleText(s.schedule->schedule)) : "null")
                   << ",\"via\":" << (s.schedule ? Json(s.schedule->via) : "null")
                   << ",\"lastRun\":" << (s.lastRun ? HistoryJson(*s.lastRun) : "null")
                   << ",\"lastSuccess\":"
                   << (s.lastSuccess ? std::to_string(s.lastSuccess->start) : "null")
                   << ",\"lastSuccessAgeSeconds\":"
                   << (s.ageSeconds >= 0 ? std::to_string(s.ageSeconds) : "null")
                   << ",\"overdue\":" << (s.overdue ? "true" : "false") << "}\n";
            continue;
        }
        io.out << s.job << "\n";
        io.out << "  schedule:      "
               << (s.schedule
                       ? platform::ScheduleText(s.schedule->schedule) + " (" + s.schedule->via + ")"
                       : std::string("none"))
               << "\n";
        io.out << "  last run:      ";
        if (s.lastRun) {
            const RunHistoryLine& l = *s.lastRun;
            io.out << LocalDateTimeText(l.start) << ", exit " << l.exitStatus << ", "
                   << Grouped(l.found) << " found, " << Grouped(l.copied) << " copied, "
                   << Grouped(l.failed) << " failed";
            if (!l.error.empty()) io.out << ": " << l.error;
        } else {
            io.out << "none";
        }
        io.out << "\n  last success:  "
               << (s.lastSuccess ? LocalDateTimeText(s.lastSuccess->start) + " (" +
                                       AgeText(s.ageSeconds) + " ago)"
                                 : std::string("none"))
               << "\n";
    }
    return rc;
}

}  // namespace molk::cli
