/*
 * Looks up, installs or removes the system's schedule for a job, with the full job path as the key
 * throughout.
 */
#include "engine/schedule_job.h"

#include "platform/path.h"
#include "platform/state_folder.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {

std::optional<platform::ScheduledJob> CurrentSchedule(const std::string& fullJobPath) {
    // The path must compare equal, so another spelling of the same file finds nothing; the first
    // match wins.
    for (platform::ScheduledJob& s : platform::ListSchedules())
        if (s.job == fullJobPath) return std::move(s);
    return std::nullopt;
}

platform::ScheduleOutcome ScheduleJob(const std::string& fullJobPath,
                                      const std::optional<platform::Schedule>& schedule,
                                      std::string* logPath) {
    // Removal needs no state folder and leaves *logPath untouched, as does a failure to make the
    // folder below.
    if (!schedule) return platform::RemoveSchedule(fullJobPath);
    std::string state;
    if (int e = platform::MakeStateFolder(state); e != 0) {
        platform::ScheduleOutcome o;
        o.error = "the state folder " + platform::StateFolder() +
                  " cannot be made: " + platform::AnsiToUtf8(platform::ErrorText(e));
        return o;
    }
    const std::string log =
        state + platform::kPathSeparator + platform::ScheduleName(fullJobPath) + ".log";
    // Set before the install, so the caller gets the path even if InstallSchedule fails.
    if (logPath != nullptr) *logPath = log;
    return platform::InstallSchedule(fullJobPath, *schedule, log);
}

}  // namespace molk
