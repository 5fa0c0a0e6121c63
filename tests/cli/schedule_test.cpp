// molk-cli schedule and status, with a fake systemctl and crontab on PATH that note their calls:
// the calls, the crontab written and the units made are checked exactly, and the units by
// systemd-analyze.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "cli/run_binary.h"
#include "engine/last_success.h"
#include "engine/run_history.h"
#include "platform/filetime.h"
#include "platform/schedule.h"

namespace molk::testing {
namespace {

namespace fs = std::filesystem;

// Splits on newlines and drops them. A final newline adds no empty entry, so "a\nb\n" gives two
// lines, and an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. A program
// started on the next line sees the full text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// "command -v" is built into the shell, so the lookup has to go through sh -c. Tests use the
// answer to skip comparisons with systemd's own tools where those are not installed.
bool HasProgram(const char* name) {
    return RunProgram("/bin/sh", {"/bin/sh", "-c", std::string("command -v ") + name}, {}, {})
               .exitCode == 0;
}

// Everything a test touches hangs off root_: the fake programs, their call record, the config and
// state folders, the jobs and the destination. Tests therefore share nothing with one another or
// with the user's real units and crontab.
class ScheduleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/molk-schedule-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // /run later serves as XDG_RUNTIME_DIR for systemd-analyze. The XDG rules want that folder
        // open to its owner alone, hence the 0700 below.
        for (const char* d : {"/bin", "/config", "/state", "/run", "/jobs"})
            fs::create_directories(root_ + d);
        ::chmod((root_ + "/run").c_str(), 0700);
        // systemctl answers (or not, when the file "down" exists) and notes every call.
        WriteText(root_ + "/bin/systemctl",
                  "#!/bin/sh\necho \"systemctl $*\" >> \"$FAKE/calls\"\n"
                  "if [ \"$2\" = show-environment ] && [ -e \"$FAKE/down\" ]; then\n"
                  "  echo 'Failed to connect to bus' >&2; exit 1; fi\nexit 0\n");
        // The crontab lives in $FAKE/tab. As with the real program, -l fails when there is none,
        // "-" replaces the whole table from stdin and -r deletes it, so a caller that adds a line
        // must write the others back too.
        WriteText(root_ + "/bin/crontab",
                  "#!/bin/sh\necho \"crontab $*\" >> \"$FAKE/calls\"\ncase \"$1\" in\n"
                  "  -l) if [ -f \"$FAKE/tab\" ]; then cat \"$FAKE/tab\"; else\n"
                  "      echo \"no crontab for $USER\" >&2; exit 1; fi ;;\n"
                  "  -) cat > \"$FAKE/tab\" ;;\n  -r) rm -f \"$FAKE/tab\" ;;\nesac\n");
        ::chmod((root_ + "/bin/systemctl").c_str(), 0755);
        ::chmod((root_ + "/bin/crontab").c_str(), 0755);
        // The file name "backup" is where the expected unit names (molk-backup.*) and the log name
        // come from. The job is saved here because schedule refuses one that does not exist.
        job_ = root_ + "/jobs/backup.molk";
        Save(job_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The source is the folder that holds the job files themselves, so a run of the default job
    // finds exactly one file, backup.molk. A failed ASSERT leaves just this helper; the calling
    // test goes on.
    void Save(const std::string& job) {
        ASSERT_EQ(Cli({"save", job, "--src", root_ + "/jobs", "--dst", root_ + "/dst"}).exitCode,
                  0);
    }
    // The fake bin folder comes first on PATH so that it hides the real systemctl and crontab.
    // FAKE tells the scripts where to keep their record, and TZ=UTC lets a test compute printed
    // times with gmtime.
    std::vector<std::string> Env() const {
        return {"PATH=" + root_ + "/bin:/usr/bin:/bin", "FAKE=" + root_,
                "XDG_CONFIG_HOME=" + root_ + "/config", "XDG_STATE_HOME=" + root_ + "/state",
                "TZ=UTC"};
    }
    CliResult Cli(const std::vector<std::string>& args) const { return RunMolkCli(args, Env()); }
    // The calls of one program, in order, and the record of calls emptied.
    std::vector<std::string> Calls(const std::string& program) {
        // Both fakes write to one record, so asking for one program's calls also throws away the
        // other's. Call this right after the command under test, or older calls are mixed in.
        std::vector<std::string> calls;
        for (const std::string& line : Lines(SlurpFile(root_ + "/calls")))
            if (line.rfind(program + " ", 0) == 0) calls.push_back(line);
        fs::remove(root_ + "/calls");
        return calls;
    }
    std::string UnitFolder() const { return root_ + "/config/systemd/user"; }
    // A missing folder counts as no units. Directory order is unspecified, so the names are sorted
    // to compare with fixed lists.
    std::vector<std::string> Units() const {
        std::vector<std::string> names;
        if (fs::exists(UnitFolder()))
            for (const auto& e : fs::directory_iterator(UnitFolder()))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Log(const std::string& name) const {
        return root_ + "/state/molk/" + name + ".log";
    }

    std::string root_, job_;
};

// Each schedule gives its timer, and the calls that enable it; the units pass systemd's checks.
TEST_F(ScheduleTest, SystemdUnitsForEachScheduleAreMadeEnabledAndValid) {
    // The cases run one after another on the same job, each replacing the schedule before it.
    // At-login has to stay last: the removal check after the loop expects the service, not a
    // timer, to be disabled. "7:05" must come back padded as 07:05, and 水 as Wed.
    struct Case {
        std::vector<std::string> options;
        const char* calendar;  // OnCalendar=, "" for a run at login
        const char* listed;
    } cases[] = {
        {{"--daily", "02:30"}, "*-*-* 02:30:00", "daily 02:30"},
        {{"--daily", "7:05"}, "*-*-* 07:05:00", "daily 07:05"},
        {{"--hourly"}, "*-*-* *:00:00", "hourly"},
        {{"--weekly", "Sun", "23:59"}, "Sun *-*-* 23:59:00", "weekly Sun 23:59"},
        {{"--weekly", "水", "04:00"}, "Wed *-*-* 04:00:00", "weekly Wed 04:00"},
        {{"--at-login"}, "", "at-login"},
    };
    // The units hold the resolved path of the program, so the expected text needs symlinks
    // resolved as well.
    const std::string cli = fs::canonical(MOLK_CLI_PATH).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        std::vector<std::string> args{"schedule", job_};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A run at login has no timer. There the service itself is the unit that gets enabled and
        // reported.
        const bool login = *c.calendar == '\0';
        const std::string unit = login ? "molk-backup.service" : "molk-backup.timer";
        EXPECT_EQ(r.out, "scheduled " + job_ + ": " + c.listed + ", systemd user " +
                             (login ? "service " : "timer ") + unit + "\nlog: " + Log("backup") +
                             "\n");
        std::vector<std::string> calls = Calls("systemctl");
        // A schedule made before is taken down first.
        if (calls.size() > 3 && calls[1].find("disable") != std::string::npos)
            calls.erase(calls.begin() + 1, calls.begin() + 3);
        // The first case makes exactly these three calls. Later ones make five, and the two
        // entries after show-environment belong to taking down the old schedule. "--now" starts a
        // timer's waiting at once; on the at-login service it would start the backup itself, so it
        // must be absent there.
        EXPECT_EQ(calls, (std::vector<std::string>{
                             "systemctl --user show-environment", "systemctl --user daemon-reload",
                             login ? "systemctl --user enable " + unit
                                   : "systemctl --user enable --now " + unit}));
        const std::string service = SlurpFile(UnitFolder() + "/molk-backup.service");
        // The newlines at both ends pin the whole line, so an extra or missing argument fails the
        // test.
        EXPECT_NE(service.find("\nExecStart=\"" + cli + "\" run \"" + job_ + "\" --quiet --log \"" +
                               Log("backup") + "\"\n"),
                  std::string::npos)
            << service;
        if (!login) {
            const std::string timer = SlurpFile(UnitFolder() + "/molk-backup.timer");
            EXPECT_NE(timer.find("\nOnCalendar=" + std::string(c.calendar) + "\n"),
                      std::string::npos);
            // Persistent makes systemd catch up on a run that was missed while the machine was
            // off.
            EXPECT_NE(timer.find("\nPersistent=true\n"), std::string::npos);
        }
        // For at-login this also shows that the timer file left by the weekly case before it is
        // gone.
        const std::vector<std::string> units =
            login ? std::vector<std::string>{"molk-backup.service"}
                  : std::vector<std::string>{"molk-backup.service", "molk-backup.timer"};
        EXPECT_EQ(Units(), units);
        EXPECT_EQ(Cli({"schedule", "--list"}).out,
                  "backup\t" + std::string(c.listed) + "\tsystemd\t" + job_ + "\n");
        if (!HasProgram("systemd-analyze")) continue;  // scripts/deps.sh installs it
        // The vector is a full argv, its first entry being the program's own name. Going through
        // env sets the variable and finds systemd-analyze on PATH.
        std::vector<std::string> verify{"/usr/bin/env", "XDG_RUNTIME_DIR=" + root_ + "/run",
                                        "systemd-analyze", "verify", "--user"};
        for (const std::string& u : Units()) verify.push_back(UnitFolder() + "/" + u);
        CliResult v = RunProgram("/usr/bin/env", verify, {}, {});
        EXPECT_EQ(v.exitCode, 0) << v.err;
        // verify can print warnings and still exit 0, so stderr has to be empty too.
        EXPECT_EQ(v.err, "");
        if (login) continue;
        // systemd prints the expression in its normalized form. Finding our text there unchanged
        // shows that it parses and means what was intended, "Sun *-*-* 23:59:00" for example.
        CliResult cal = RunProgram(
            "/usr/bin/env", {"/usr/bin/env", "systemd-analyze", "calendar", c.calendar}, {}, {});
        EXPECT_EQ(cal.exitCode, 0) << cal.err;
        EXPECT_NE(cal.out.find("Normalized form: " + std::string(c.calendar)), std::string::npos)
            << cal.out;
    }
    // Removing leaves nothing behind.
    CliResult r = Cli({"schedule", job_, "--remove"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An exact match, so it also shows that the --list calls since the last check did not run
    // systemctl.
    EXPECT_EQ(Calls("systemctl"),
              (std::vector<std::string>{"systemctl --user show-environment",
                                        "systemctl --user disable molk-backup.service",
                                        "systemctl --user daemon-reload"}));
    EXPECT_EQ(Units(), std::vector<std::string>{});
    EXPECT_EQ(Cli({"schedule", "--list"}).out, "");
    // Exit 1 here differs from the 2 given for a refused command line or an unsaved job.
    EXPECT_EQ(Cli({"schedule", job_, "--remove"}).exitCode, 1) << "nothing left to remove";
}

// Unit names are escaped as systemd-escape does, Japanese names and blanks included.
TEST_F(ScheduleTest, UnitNamesAreEscapedAsSystemdEscapeDoes) {
    // These cover bytes outside ASCII, a blank and a hyphen, a leading dot (escaped, unlike one
    // further in), and the colon, underscore and inner dot that systemd leaves alone.
    const std::string names[] = {"毎晩のバックアップ", "my backup-2", ".hidden", "a:b_c.d"};
    for (const std::string& name : names) {
        const std::string job = root_ + "/jobs/" + name + ".molk";
        Save(job);
        CliResult r = Cli({"schedule", job, "--hourly"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected = "molk-" + platform::SystemdEscape(name) + ".timer";
        if (HasProgram("systemd-escape")) {
            // The expected name comes from the same function that is under test, so systemd-escape
            // serves as the independent source.
            CliResult e =
                RunProgram("/usr/bin/env", {"/usr/bin/env", "systemd-escape", name}, {}, {});
            EXPECT_EQ("molk-" + Lines(e.out).at(0) + ".timer", expected) << name;
        }
        EXPECT_TRUE(fs::exists(UnitFolder() + "/" + expected)) << expected;
        EXPECT_EQ(Cli({"schedule", job, "--remove"}).exitCode, 0);
    }
    EXPECT_EQ(Units(), std::vector<std::string>{});
    // The escaping itself, where systemd-escape is not there to compare with.
    EXPECT_EQ(platform::SystemdEscape("バ"), "\\xe3\\x83\\x90");
    // A slash becomes "-", so a real hyphen must turn into \x2d to stay distinct. The dot stays
    // plain because it is not the first character of the string. In the check above, バ is three
    // UTF-8 bytes and each is escaped by itself.
    EXPECT_EQ(platform::SystemdEscape("a b-c/.d"), "a\\x20b\\x2dc-.d");
}

// Without a user manager the schedule is a crontab line, and every other line stays.
TEST_F(ScheduleTest, WithoutSystemdACrontabLineKeepsTheUsersOtherLines) {
    // Just the presence of this file counts: it makes the fake "show-environment" fail as if no
    // user manager were running, which sends schedule to crontab.
    WriteText(root_ + "/down", "");
    // The last line runs molk-cli at the very time used below but lacks the "# molk-schedule"
    // mark. It must survive, so a line may not be taken for ours by its command.
    const std::string mine =
        "MAILTO=me@example.org\n# nightly\n30 2 * * * molk-cli run \"$HOME/backup.molk\" --quiet\n";
    // The second round starts with no crontab, where "crontab -l" exits 1. That has to be taken as
    // an empty table, not as a failure.
    for (bool hadCrontab : {true, false}) {
        SCOPED_TRACE(hadCrontab);
        if (hadCrontab) WriteText(root_ + "/tab", mine);
        CliResult r = Cli({"schedule", job_, "--daily", "02:30"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "scheduled " + job_ +
                             ": daily 02:30, crontab line\nlog: " + Log("backup") + "\n");
        // Cron wants the minute first, so 02:30 becomes "30 2". Cron hands the rest of the line to
        // sh, which ignores what follows "#"; the tab-separated name, schedule and job path there
        // are the same values --list shows.
        const std::string line = "30 2 * * * '" + fs::canonical(MOLK_CLI_PATH).string() +
                                 "' run '" + job_ + "' --quiet --log '" + Log("backup") +
                                 "' # molk-schedule\tbackup\tdaily 02:30\t" + job_ + "\n";
        EXPECT_EQ(SlurpFile(root_ + "/tab"), (hadCrontab ? mine : "") + line);
        // A new schedule replaces the line, never adds a second.
        ASSERT_EQ(Cli({"schedule", job_, "--hourly"}).exitCode, 0);
        const std::string tab = SlurpFile(root_ + "/tab");
        EXPECT_EQ(tab.rfind(hadCrontab ? mine : "", 0), 0u);
        // The user's three lines plus ours make 4; without a crontab, 0 + 1 = 1.
        EXPECT_EQ(Lines(tab).size(), Lines(mine).size() * hadCrontab + 1) << tab;
        // The hourly line must begin right where the user's text ends, or at 0 when there is none.
        EXPECT_EQ(tab.find("0 * * * * '"), (hadCrontab ? mine.size() : 0)) << tab;
        EXPECT_EQ(Cli({"schedule", "--list"}).out, "backup\thourly\tcron\t" + job_ + "\n");
        // Drops the calls made so far, so that the check of the last call below sees the
        // removal's.
        Calls("crontab");
        ASSERT_EQ(Cli({"schedule", job_, "--remove"}).exitCode, 0);
        if (hadCrontab) {
            EXPECT_EQ(SlurpFile(root_ + "/tab"), mine);
        } else {
            EXPECT_FALSE(fs::exists(root_ + "/tab")) << "an empty crontab is removed";
            EXPECT_EQ(Calls("crontab").back(), "crontab -r");
        }
        EXPECT_EQ(Units(), std::vector<std::string>{});
        // The first round leaves the user's table behind; the second needs it gone.
        fs::remove(root_ + "/tab");
    }
}

// A job path with the characters cron and sh treat specially stays one argument.
TEST(CrontabLine, QuotesForShAndEscapesCronsPercent) {
    // The values are hour 4, minute 5 and weekday 1, so the text reads "Mon 04:05" while cron gets
    // "5 4 * * 1".
    platform::Schedule s{platform::Schedule::Kind::kWeekly, 4, 5, 1};
    // Cron turns a bare % into a newline even inside quotes, so it needs a backslash. For sh, the
    // apostrophe closes the quote, adds an escaped one and opens it again: '\''. The path after
    // the mark is kept unescaped.
    EXPECT_EQ(platform::CrontabLine("x", s, "/b/50% o'clock.molk", "/bin/molk-cli", "/s/x.log"),
              "5 4 * * 1 '/bin/molk-cli' run '/b/50\\% o'\\''clock.molk' --quiet --log "
              "'/s/x.log' # molk-schedule\tx\tweekly Mon 04:05\t/b/50% o'clock.molk");
    // In a unit file % starts a specifier and $ a variable, so both are doubled to stand for
    // themselves.
    EXPECT_NE(platform::SystemdServiceText("x", s, "/b/50% $HOME.molk", "/bin/molk-cli", "/s/x.log")
                  .find("ExecStart=\"/bin/molk-cli\" run \"/b/50%% $$HOME.molk\""),
              std::string::npos);
}

TEST_F(ScheduleTest, OnlySavedJobsAndWholeSchedulesAreAccepted) {
    // One mistake per case: an unsaved job, an hour past 23, a missing time, an unknown day, a day
    // without a time, two kinds at once, no kind at all, and a job given along with --list. "JOB"
    // stands for the real path, filled in below.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"schedule", "/nowhere/x.molk", "--daily", "02:30"}, 2},
        {{"schedule", "JOB", "--daily", "24:00"}, 2},
        {{"schedule", "JOB", "--daily"}, 2},
        {{"schedule", "JOB", "--weekly", "Someday", "02:30"}, 2},
        {{"schedule", "JOB", "--weekly", "Mon"}, 2},
        {{"schedule", "JOB", "--hourly", "--at-login"}, 2},
        {{"schedule", "JOB"}, 2},
        {{"schedule", "--list", "JOB"}, 2},
    };
    // Taken by value because the placeholder is replaced in the copy.
    for (Case c : cases) {
        for (std::string& a : c.args)
            if (a == "JOB") a = job_;
        CliResult r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2] << r.err;
        EXPECT_EQ(r.err.rfind("molk-cli: ", 0), 0u) << r.err;
    }
    // A refused command must leave no unit behind.
    EXPECT_EQ(Units(), std::vector<std::string>{});
}

// status: the last run and success of each job; exit 1 when a scheduled job is overdue.
TEST_F(ScheduleTest, StatusWarnsWhenAScheduledJobHasNotSucceededForTwoPeriods) {
    const platform::FILETIME now = platform::NowFileTime();
    // FILETIME counts 100 ns steps: 3600 s times 10,000,000.
    const platform::FILETIME hour = 36000000000ULL;
    // Rewrites the history with two lines, a success the given time ago and a failure one hour
    // ago. The newest run is therefore a failed one, and the age must be measured from the last
    // success.
    auto history = [&](platform::FILETIME lastSuccessAgo) {
        RunHistoryLine ok;
        ok.job = job_;
        ok.by = "molk-cli";
        ok.entries = 1;
        ok.start = now - lastSuccessAgo;
        ok.end = ok.start + 1;
        ok.found = 1234;
        RunHistoryLine failed = ok;
        failed.start = now - hour;
        failed.exitStatus = 1;
        failed.found = 0;
        failed.error = "コピー先 /media/backup が存在しません。";
        fs::create_directories(root_ + "/state/molk");
        WriteText(root_ + "/state/molk/history.jsonl",
                  HistoryJson(ok) + "\n" + HistoryJson(failed) + "\n");
    };
    // Not scheduled: never overdue, whatever the age.
    history(30 * 24 * hour);
    CliResult r = Cli({"status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  last success:  "), std::string::npos);
    EXPECT_NE(
        r.out.find("exit 1, 0 found, 0 copied, 0 failed: コピー先 /media/backup が存在しません。"),
        std::string::npos)
        << r.out;

    // Sends the schedule to crontab, which is why the JSON below says "via":"cron".
    WriteText(root_ + "/down", "");
    ASSERT_EQ(Cli({"schedule", job_, "--daily", "02:30"}).exitCode, 0);
    struct Case {
        platform::FILETIME ago;
        int exitCode;
    } cases[] = {{47 * hour, 0}, {49 * hour, 1}, {9 * 24 * hour, 1}};
    // A daily job's limit is two periods, 48 hours: 47 is still in time, while 49 and 216 (nine
    // days) are overdue.
    for (const Case& c : cases) {
        history(c.ago);
        for (bool json : {false, true}) {
            r = Cli(json ? std::vector<std::string>{"status", job_, "--format", "json"}
                         : std::vector<std::string>{"status"});
            EXPECT_EQ(r.exitCode, c.exitCode) << c.ago / hour << "h " << r.err;
            EXPECT_EQ(r.err.find("molk-cli: warning: " + job_ + ": no successful run for ") == 0,
                      c.exitCode == 1)
                << r.err;
            if (json) {
                EXPECT_NE(r.out.find(std::string("\"schedule\":\"daily 02:30\",\"via\":\"cron\"")),
                          std::string::npos)
                    << r.out;
            }
            // With json the field must be found, so the comparison with npos has to be false; in
            // the text form it must be absent, so the comparison has to be true.
            EXPECT_NE(r.out.find(c.exitCode ? "\"overdue\":true" : "\"overdue\":false") ==
                          std::string::npos,
                      json)
                << r.out;
        }
    }
    ASSERT_EQ(Cli({"schedule", job_, "--remove"}).exitCode, 0);
}

// Every run notes one line in the history, dry runs marked; status reads it back.
TEST_F(ScheduleTest, EveryRunLeavesOneHistoryLine) {
    ASSERT_EQ(Cli({"run", "-q", job_}).exitCode, 0);
    ASSERT_EQ(Cli({"run", "-q", "-n", job_}).exitCode, 0);
    std::vector<std::string> lines = Lines(SlurpFile(root_ + "/state/molk/history.jsonl"));
    // An ASSERT, since the lines are indexed right after.
    ASSERT_EQ(lines.size(), 2u);
    RunHistoryLine a, b;
    ASSERT_TRUE(ParseHistoryJson(lines[0], a)) << lines[0];
    ASSERT_TRUE(ParseHistoryJson(lines[1], b)) << lines[1];
    EXPECT_EQ(a.job, job_);
    EXPECT_EQ(a.exitStatus, 0);
    // The one file is backup.molk itself, which lies in the job's own source folder.
    EXPECT_EQ(a.found, 1);
    EXPECT_EQ(a.copied, 1);
    EXPECT_FALSE(a.dryRun);
    EXPECT_TRUE(b.dryRun);
    EXPECT_EQ(LastRunText({a, b}, job_).rfind("前回の実行: ", 0), 0u);
    EXPECT_NE(LastRunText({a, b}, job_).find(" 成功 (1 個のファイル)"), std::string::npos);
}

// The gap of a relative window is said on stderr, also under --quiet.
TEST_F(ScheduleTest, TheGapWarningGoesToStderrUnderQuiet) {
    // Saves over the job from SetUp, now with a window of one day.
    ASSERT_EQ(
        Cli({"save", job_, "--src", root_ + "/jobs", "--dst", root_ + "/dst", "--time", "1日以内"})
            .exitCode,
        0);
    // SetUp makes no dst folder. This run has to succeed before the record below is put there.
    ASSERT_EQ(Cli({"run", "-q", job_}).exitCode, 0);
    // As if the last good run had been three days ago, at a whole minute.
    const platform::FILETIME minute = 600000000ULL;
    // The warning prints the time to the minute, so the start is rounded down to one. 3 * 1440
    // minutes are three days.
    const platform::FILETIME start = (platform::NowFileTime() / minute - 3 * 1440) * minute;
    // These fields must give the same key as the job's saved entry, or the next run would not
    // match the record to it.
    MolkEntry e;
    e.src = root_ + "/jobs";
    e.select = "*.*";
    e.ignore = kBuiltinIgnoreFilter;
    ASSERT_FALSE(
        StoreRecord(root_ + "/dst/" + kLastSuccessFileName, DestinationRecordKey(e), start));
    // The last success is three days back and the window reaches back one, so two days are left
    // uncovered: the "2 日分" in the text.
    CliResult r = Cli({"run", "-q", job_});
    EXPECT_EQ(r.exitCode, 0);
    std::int64_t s, ns;
    platform::FileTimeToUnix(start, s, ns);
    const std::time_t t = static_cast<std::time_t>(s);
    char when[32];
    // "%-H" leaves out the leading zero, so five past seven reads 7:05. gmtime agrees with the
    // program because Env sets TZ=UTC.
    std::strftime(when, sizeof when, "%Y/%m/%d %-H:%M", std::gmtime(&t));
    // The whole of stderr is compared, so under -q the warning must be the sole thing printed
    // there.
    EXPECT_EQ(r.err,
              std::string("molk-cli: warning: 前回の成功 ") + when +
                  " 以降の 2 日分は 1日以内 の範囲外です。前回の成功以降 を使うと漏れません。\n");
}

}  // namespace
}  // namespace molk::testing
