#pragma once
// Scheduling a saved job, the same for molk-cli and the window: where its runs log, and the
// schedule the system holds for it. Paths are native; the calls wait for the scheduler's programs.
#include <optional>
#include <string>

#include "platform/schedule.h"

namespace molk {

// The job's schedule now, if the system holds one.
std::optional<platform::ScheduledJob> CurrentSchedule(const std::string& fullJobPath);
// Gives the job the schedule (its runs log to STATE/NAME.log, the state folder made as needed),
// or removes its schedule when there is none.
platform::ScheduleOutcome ScheduleJob(const std::string& fullJobPath,
                                      const std::optional<platform::Schedule>& schedule,
                                      std::string* logPath = nullptr);

}  // namespace molk
