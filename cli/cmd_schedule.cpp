// molk-cli schedule: hands a job file to the system's scheduler, lists and removes such schedules.
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "engine/entry.h"
#include "engine/jobfile.h"
#include "engine/paths.h"
#include "engine/schedule_job.h"
#include "platform/path.h"
#include "platform/schedule.h"
#include "platform/text.h"

namespace molk::cli {

using platform::Schedule;

// The job file's full path (native), or "" after saying why it cannot be scheduled.
std::string ScheduledJobPath(const std::string& job, Io& io) {
    // The path is made full here because a relative name only has a meaning in the present working
    // folder. The text goes from native to ANSI for the engine call and back to native for the
    // caller.
    const std::string full = platform::AnsiToNative(FolderFullPath(platform::NativeToAnsi(job)));
    EntryList entries;
    entries.driveRoots = nullptr;
    // The entries are read only to learn whether the file can be read; they are dropped on return.
    const JobReadResult read = ReadJobFile(platform::NativeToAnsi(full), entries);
    if (!read.ok()) {
        io.err << "molk-cli: " << job
               << (read.status == JobReadStatus::kMissing ? ": no such job file (save it first)"
                                                          : ": the job file cannot be read")
               << "\n";
        // The empty path tells CmdSchedule that the reason is already on stderr, so it only has to
        // return.
        return {};
    }
    return full;
}

// The loop only collects and checks words; nothing is listed, scheduled or removed until the whole
// line has been accepted. A -h before "--" does not get here, since RunCli answers it first.
int CmdSchedule(const Args& args, Io& io) {
    std::optional<std::string> job;
    std::optional<Schedule> schedule;
    bool list = false, remove = false, endOfOptions = false;
    auto twice = [&] { return UsageError(io, "schedule", "one schedule at a time"); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the option's value and moves i onto it, so that the loop does not
        // read it again. The word is taken even when it starts with "-"; false means the line
        // ended.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v, w;
        if (endOfOptions || a.empty() || a[0] != '-') {
            if (job) return UsageError(io, "schedule", "one job file only");
            job = a;
        } else if (a == "--") {
            endOfOptions = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--remove") {
            remove = true;
        } else if (a == "--hourly" || a == "--at-login") {
            if (schedule) return twice();
            schedule =
                Schedule{a == "--hourly" ? Schedule::Kind::kHourly : Schedule::Kind::kAtLogin};
        } else if (a == "--daily") {
            if (schedule) return twice();
            Schedule s{Schedule::Kind::kDaily};
            if (!value(v) || !platform::ParseClock(v, s.hour, s.minute))
                return UsageError(io, "schedule", "--daily takes a time HH:MM (00:00 to 23:59)");
            schedule = s;
        } else if (a == "--weekly") {
            if (schedule) return twice();
            Schedule s{Schedule::Kind::kWeekly};
            // The tests follow the order of the words: in "--weekly Mon 09:30" the first value
            // call takes Mon and the second 09:30.
            if (!value(v) || !platform::ParseWeekday(v, s.weekday) || !value(w) ||
                !platform::ParseClock(w, s.hour, s.minute))
                return UsageError(
                    io, "schedule",
                    "--weekly takes a day (Mon ... Sun, or 月 ... 日) and a time HH:MM");
            schedule = s;
        } else {
            return UsageError(io, "schedule", "unknown option: " + a);
        }
    }
    if (list) {
        if (job || schedule || remove)
            return UsageError(io, "schedule", "--list takes nothing else");
        for (const platform::ScheduledJob& s : platform::ListSchedules())
            io.out << s.name << '\t' << platform::ScheduleText(s.schedule) << '\t' << s.via << '\t'
                   << s.job << '\n';
        return kExitOk;
    }
    if (!job) return UsageError(io, "schedule", "a job file is needed");
    // Equal sides mean that neither or both were given: no option at all is false == false,
    // --remove with --hourly is true == true. Past this line exactly one holds, so *schedule below
    // is read only when it has a value.
    if (remove == schedule.has_value())
        return UsageError(io, "schedule",
                          "give one of --daily HH:MM, --hourly, --weekly DAY HH:MM, --at-login "
                          "or --remove");
    const std::string full = ScheduledJobPath(*job, io);
    if (full.empty()) return kExitUsage;
    std::string log;
    // An empty schedule is how the removal is asked for.
    const platform::ScheduleOutcome o = ScheduleJob(full, remove ? std::nullopt : schedule, &log);
    if (!o.error.empty()) {
        io.err << "molk-cli: " << o.error << "\n";
        return kExitErrors;
    }
    if (remove)
        io.out << "removed the schedule of " << full << " (" << o.what << ")\n";
    else
        io.out << "scheduled " << full << ": " << platform::ScheduleText(*schedule) << ", "
               << o.what << "\nlog: " << log << "\n";
    return kExitOk;
}

}  // namespace molk::cli
