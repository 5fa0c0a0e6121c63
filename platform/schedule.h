#pragma once
// Scheduled runs of a job file by the system's own scheduler, for the current user only.
//
// Linux: a systemd user timer and service (~/.config/systemd/user/molk-NAME.timer and .service;
// $XDG_CONFIG_HOME is honoured) enabled with `systemctl --user`, when a user manager answers;
// otherwise a line of the user's crontab (read with `crontab -l`, written with `crontab -`),
// which keeps every other line as it was. Windows: a task of the Task Scheduler (schtasks.exe)
// that starts as soon as possible after a missed start. Each runs
// `molk-cli run JOB --quiet --log STATE/NAME.log`.
//
// NAME is the job file's name without its ending; what the scheduler's artefacts hold of it is
// escaped as the scheduler requires (systemd unit names: systemd-escape's rules). Every artefact
// carries a line "# molk-schedule<TAB>NAME<TAB>SCHEDULE<TAB>JOB" by which it is found again.
// Paths are native text. Functions run external programs and wait for them: not for a worker.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace molk::platform {

struct Schedule {
    enum class Kind : std::uint8_t { kDaily, kHourly, kWeekly, kAtLogin };
    Kind kind = Kind::kDaily;
    int hour = 0, minute = 0;  // daily and weekly
    int weekday = 0;           // weekly: 0 Sunday .. 6 Saturday
};

// "daily 02:30", "hourly", "weekly Mon 02:30", "at-login": how the list shows a schedule, and
// its stored form.
std::string ScheduleText(const Schedule& s);
bool ParseScheduleText(std::string_view text, Schedule& s);
// "HH:MM" (H:MM too), and a day: Mon..Sun in any letter case, or 月 火 水 木 金 土 日.
bool ParseClock(std::string_view text, int& hour, int& minute);
bool ParseWeekday(std::string_view text, int& weekday);
// The period in seconds (0 for at-login, which has none).
std::int64_t SchedulePeriodSeconds(const Schedule& s);

// The name of a job's schedule: its file name without the last ending.
std::string ScheduleName(std::string_view jobPath);
// systemd-escape's escaping of a text for a unit name ("/" to "-", other bytes outside
// [A-Za-z0-9:_.] and a leading "." as \xNN).
std::string SystemdEscape(std::string_view text);

// The texts of the artefacts, for the scheduler and for tests. cliPath and logPath are full.
std::string SystemdServiceText(const std::string& name, const Schedule& s, const std::string& job,
                               const std::string& cliPath, const std::string& logPath);
std::string SystemdTimerText(const std::string& name, const Schedule& s, const std::string& job);
// systemd's OnCalendar= value of a schedule ("" for at-login).
std::string OnCalendarText(const Schedule& s);
// The crontab line (without the line break).
std::string CrontabLine(const std::string& name, const Schedule& s, const std::string& job,
                        const std::string& cliPath, const std::string& logPath);
// The crontab without the lines of the named schedule, every other line as it was.
std::string CrontabWithout(std::string_view crontab, std::string_view name);

struct ScheduledJob {
    std::string name;
    Schedule schedule;
    std::string job;  // the job file's full path
    std::string via;  // "systemd", "cron" or "task"
};
// The tag line's fields, from any text holding one (a unit file, a crontab line, a task's
// description); false when there is none.
bool ParseScheduleTag(std::string_view text, ScheduledJob& out);

// What Install and Remove did, for the user: the scheduler used and its artefact.
struct ScheduleOutcome {
    std::string error;  // "" on success
    std::string via;    // "systemd", "cron" or "task"
    std::string what;   // "systemd user timer molk-backup.timer", "crontab line", ...
};
// Installs (or replaces) the schedule of a job file (full path). logPath: where its runs log.
ScheduleOutcome InstallSchedule(const std::string& job, const Schedule& s,
                                const std::string& logPath);
// Removes every artefact of the job's schedule; an error when it has none.
ScheduleOutcome RemoveSchedule(const std::string& job);
// The schedules of MOLK jobs that the schedulers hold.
std::vector<ScheduledJob> ListSchedules();

// The full path of the running program.
std::string OwnExecutablePath();

}  // namespace molk::platform
