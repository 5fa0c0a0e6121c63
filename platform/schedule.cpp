// Schedules on Linux: systemd user units where a user manager answers, the crontab otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "platform/schedule.h"

extern char** environ;

namespace molk::platform {
namespace {

struct Ran {
    int status = -1;  // the exit status; -1 when it could not be started or was killed
    std::string out, err;
};

// Runs a program found on PATH, feeding it `input`, and waits for it.
Ran RunProgram(const std::vector<std::string>& args, const std::string& input = {}) {
    Ran ran;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; only the copies made on 0, 1
    // and 2 survive. A child that inherited the write end of its own input would never see that
    // input end.
    if (::pipe2(in, O_CLOEXEC) != 0) return ran;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The pointers lead into args, which must stay unchanged until the spawn, and the list needs
    // its closing null.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno. The child's ends are closed here
    // right after, since the reads below reach their end only when no writer is left.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) {
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(in[1]);
    // The programs called say little: reading one pipe to its end, then the other, cannot block.
    char buf[4096];
    for (auto [fd, text] : {std::pair{out[0], &ran.out}, std::pair{err[0], &ran.err}}) {
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text->append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    // Checked only after both pipes are read and closed. The status stays -1, and the reason goes
    // where a program's own message would be, so Failed reports both alike.
    if (spawned != 0) {
        ran.err = args[0] + ": " + std::strerror(spawned);
        return ran;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal counts as -1, so a status above 0 always means that it ran and
    // said no.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Gives a line such as "crontab -l failed: reason"; the message's closing line breaks are cut so
// that it can stand inside other text.
std::string Failed(const std::vector<std::string>& args, const Ran& ran) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    std::string reason = ran.err;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return line + " failed" + (reason.empty() ? std::string() : ": " + reason);
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME=/home/u and no such
// setting the result is /home/u/.config/systemd/user.
std::string UnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/systemd/user";
}

// Installing and removing must both build file names here, and SystemdSchedules finds them again
// by the "molk-" prefix.
std::string UnitBase(const std::string& name) {
    return "molk-" + SystemdEscape(name);
}

// A harmless question that only a running user manager can answer. A missing systemctl gives -1
// and so counts as no.
bool SystemdAnswers() {
    return RunProgram({"systemctl", "--user", "show-environment"}).status == 0;
}

// Callers write the whole crontab back from this text. A real failure must therefore return false
// and never pass for an empty table, or the user's other lines would be lost.
bool CrontabRead(std::string& text, std::string& error) {
    Ran ran = RunProgram({"crontab", "-l"});
    if (ran.status == 0) {
        text = ran.out;
        return true;
    }
    // "no crontab for USER": an empty one.
    if (ran.status > 0 && ran.err.find("no crontab") != std::string::npos) {
        text.clear();
        return true;
    }
    error = Failed({"crontab", "-l"}, ran);
    return false;
}

bool IsBlank(std::string_view t) {
    for (char c : t)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

std::string CrontabWrite(const std::string& text) {
    // A table with nothing left in it is removed instead of being stored blank. "no crontab" is
    // then success too, as that is the state wanted.
    if (IsBlank(text)) {
        Ran ran = RunProgram({"crontab", "-r"});
        return ran.status == 0 || ran.err.find("no crontab") != std::string::npos
                   ? std::string()
                   : Failed({"crontab", "-r"}, ran);
    }
    // With "-" the program takes its input as the complete new table, so the text must hold every
    // line that is to stay.
    Ran ran = RunProgram({"crontab", "-"}, text);
    return ran.status == 0 ? std::string() : Failed({"crontab", "-"}, ran);
}

std::vector<ScheduledJob> SystemdSchedules() {
    std::vector<ScheduledJob> found;
    const std::string folder = UnitFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        // 13 is the 5 characters of "molk-" and the 8 of ".service". The length test must come
        // before the last substr, whose start would wrap around for a name shorter than 8. Timers
        // are not looked at, so a job with both units is listed once.
        if (n.substr(0, 5) != "molk-" || n.size() < 13 || n.substr(n.size() - 8) != ".service")
            continue;
        std::string text;
        if (ReadRegularFile(folder + "/" + std::string(n), 1 << 16, text).outcome !=
            ReadFileOutcome::kRead)
            continue;
        ScheduledJob job;
        // The tag inside the file decides, not its name: a unit without one is passed over.
        if (!ParseScheduleTag(text, job)) continue;
        job.via = "systemd";
        found.push_back(std::move(job));
    }
    ::closedir(dir);
    return found;
}

// A crontab that cannot be read gives an empty list, not an error.
std::vector<ScheduledJob> CronSchedules() {
    std::vector<ScheduledJob> found;
    std::string text, error;
    if (!CrontabRead(text, error)) return found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        ScheduledJob job;
        if (ParseScheduleTag(std::string_view(text).substr(pos, end - pos), job)) {
            job.via = "cron";
            found.push_back(std::move(job));
        }
        pos = end + 1;
    }
    return found;
}

// Returns an empty text on success. The manager is told to disable the unit while its files still
// exist, then the files go, and the reload makes it forget them. When no manager answers, only the
// files are removed.
std::string RemoveSystemd(const std::string& name, bool managerAnswers) {
    const std::string base = UnitFolder() + "/" + UnitBase(name);
    struct stat st;
    const bool timer = ::stat((base + ".timer").c_str(), &st) == 0;
    if (managerAnswers) {
        // A timer is stopped too; a service is only disabled, so that a backup running at this
        // moment finishes.
        std::vector<std::string> disable = {"systemctl", "--user", "disable"};
        if (timer) disable.push_back("--now");
        disable.push_back(UnitBase(name) + (timer ? ".timer" : ".service"));
        Ran ran = RunProgram(disable);
        if (ran.status != 0) return Failed(disable, ran);
    }
    // A schedule at login has no timer file, so a missing file is no error.
    for (const char* ending : {".timer", ".service"})
        if (::unlink((base + ending).c_str()) != 0 && errno != ENOENT)
            return base + ending + ": " + std::strerror(errno);
    if (managerAnswers) RunProgram({"systemctl", "--user", "daemon-reload"});
    return {};
}

// Makes each level from the top down, for "/a/b" first "/a" and then "/a/b". Starting at 1 steps
// over the leading slash, and levels already there are accepted.
std::string MakeFolders(const std::string& path) {
    for (std::size_t cut = 1; cut <= path.size(); ++cut) {
        if (cut != path.size() && path[cut] != '/') continue;
        if (::mkdir(path.substr(0, cut).c_str(), 0755) != 0 && errno != EEXIST)
            return path.substr(0, cut) + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::string OwnExecutablePath() {
    std::string path(4096, '\0');
    // readlink adds no closing null; its count alone tells where the path ends.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

std::vector<ScheduledJob> ListSchedules() {
    std::vector<ScheduledJob> all = SystemdSchedules();
    for (ScheduledJob& j : CronSchedules()) all.push_back(std::move(j));
    return all;
}

// An empty error in the result means success. The refusals come first, before anything is changed;
// then the job's older schedule goes, and the new one is written for the scheduler that was found.
ScheduleOutcome InstallSchedule(const std::string& job, const Schedule& s,
                                const std::string& logPath) {
    ScheduleOutcome o;
    const std::string name = ScheduleName(job);
    if (job.find_first_of("\n\r\t") != std::string::npos) {
        o.error = "a job file whose path holds a line break or a tab cannot be scheduled";
        return o;
    }
    // Asked once, so that the removal of an old schedule and the choice for the new one rest on
    // the same answer.
    const bool systemd = SystemdAnswers();
    // One schedule per name: another job of the same name would take this one's units.
    for (const ScheduledJob& other : ListSchedules()) {
        if (other.name == name && other.job != job) {
            o.error = "the schedule " + name + " is " + other.job + "'s; remove it first";
            return o;
        }
    }
    // A job has one schedule: an older one, by either scheduler, goes.
    const std::vector<ScheduledJob> before = ListSchedules();
    for (const ScheduledJob& old : before) {
        if (old.job != job) continue;
        if (old.via == "systemd") o.error = RemoveSystemd(name, systemd);
        if (old.via == "cron") {
            std::string text;
            // Read afresh for each match, as an earlier turn may have rewritten the table.
            if (!CrontabRead(text, o.error)) return o;
            o.error = CrontabWrite(CrontabWithout(text, name));
        }
        if (!o.error.empty()) return o;
    }
    const std::string cli = OwnExecutablePath();
    if (systemd) {
        o.via = "systemd";
        const std::string folder = UnitFolder();
        if (o.error = MakeFolders(folder); !o.error.empty()) return o;
        const std::string base = folder + "/" + UnitBase(name);
        if (auto e = WriteFileReplacing(base + ".service",
                                        SystemdServiceText(name, s, job, cli, logPath))) {
            o.error = base + ".service: " + e.message();
            return o;
        }
        std::string unit = UnitBase(name) + ".service";
        // At login the service itself is enabled. For the other kinds a timer of the same base
        // name starts it, so the timer is the unit to enable.
        if (s.kind != Schedule::Kind::kAtLogin) {
            if (auto e = WriteFileReplacing(base + ".timer", SystemdTimerText(name, s, job))) {
                // The service file goes again, or SystemdSchedules would list a job that nothing
                // starts.
                o.error = base + ".timer: " + e.message();
                ::unlink((base + ".service").c_str());
                return o;
            }
            unit = UnitBase(name) + ".timer";
        }
        o.what = std::string(s.kind == Schedule::Kind::kAtLogin ? "systemd user service "
                                                                : "systemd user timer ") +
                 unit;
        // The reload comes first so that the manager knows the new files when it enables the unit.
        // "--now" sets a timer going at once; a service at login is enabled without it, so that
        // installing does not start a backup.
        const std::vector<std::vector<std::string>> calls = {
            {"systemctl", "--user", "daemon-reload"},
            s.kind == Schedule::Kind::kAtLogin
                ? std::vector<std::string>{"systemctl", "--user", "enable", unit}
                : std::vector<std::string>{"systemctl", "--user", "enable", "--now", unit}};
        for (const auto& call : calls) {
            Ran ran = RunProgram(call);
            if (ran.status != 0) {
                o.error = Failed(call, ran);
                // Takes back what was written. Its own error is dropped so that the result keeps
                // the first cause.
                RemoveSystemd(name, true);
                return o;
            }
        }
        return o;
    }
    o.via = "cron";
    o.what = "crontab line";
    std::string text;
    if (!CrontabRead(text, o.error)) return o;
    // Dropping the line of this name before adding the new one keeps the name to one line.
    text = CrontabWithout(text, name);
    // Without this, a last line lacking its line break would run together with the new one.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += CrontabLine(name, s, job, cli, logPath) + "\n";
    o.error = CrontabWrite(text);
    return o;
}

// Goes through both schedulers, so a job found in each is removed from each. The result describes
// the last one handled, and the first error ends the work.
ScheduleOutcome RemoveSchedule(const std::string& job) {
    ScheduleOutcome o;
    bool any = false;
    for (const ScheduledJob& old : ListSchedules()) {
        if (old.job != job) continue;
        any = true;
        o.via = old.via;
        if (old.via == "systemd") {
            o.what = "systemd user units " + UnitBase(old.name) + ".*";
            // Whether the manager answers is asked at the moment of removal; if it does not, the
            // unit files are still deleted.
            o.error = RemoveSystemd(old.name, SystemdAnswers());
        } else {
            o.what = "crontab line";
            std::string text;
            if (!CrontabRead(text, o.error)) return o;
            o.error = CrontabWrite(CrontabWithout(text, old.name));
        }
        if (!o.error.empty()) return o;
    }
    // Removing a job that is not scheduled is reported as an error, not as success.
    if (!any) o.error = job + " has no schedule";
    return o;
}

}  // namespace molk::platform
