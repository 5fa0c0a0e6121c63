// The texts of schedules and of the schedulers' artefacts; the same on every system.
#include <cstdio>

#include "platform/schedule.h"

namespace molk::platform {
namespace {

// ParseScheduleTag finds an artefact again by searching for this exact text, tab included, so
// changing it orphans the schedules already installed. In a unit file the "#" makes the line a
// comment; in a crontab line it starts a comment for sh, after the command.
constexpr std::string_view kTag = "# molk-schedule\t";
// Indexed by Schedule::weekday, so Sunday comes first. ScheduleText stores these names,
// OnCalendarText hands them to systemd and ParseWeekday compares exactly three letters of them.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kJapaneseDays[] = {"日", "月", "火", "水", "木", "金", "土"};

// Zero-padded, because ParseClock wants two digits for the minutes: 5 gives "05". The buffer has
// ample room for hours and minutes.
std::string TwoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// One argument of ExecStart=: quoted, with systemd's own escapes and its specifiers doubled.
std::string SystemdQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // A backslash or a quote takes a backslash, while "%" and "$" are doubled, since systemd
        // would otherwise expand them as a specifier or a variable: a$b"c becomes "a$$b\"c".
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

// A text for a line where systemd expands specifiers (Description=).
std::string SystemdPlain(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// One argument of a crontab command: quoted for sh, and "%" escaped, which cron would turn into
// a line break.
std::string CronQuoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        // Within single quotes sh knows no escape, so a quote closes the string, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'. The backslash before "%" is for cron,
        // which removes it before sh sees the command.
        if (c == '\'')
            out += "'\\''";
        else if (c == '%')
            out += "\\%";
        else
            out += c;
    }
    return out + "'";
}

// The fields are split at tabs when read back. The job comes last because ParseScheduleTag takes
// the whole rest of the line for it, so a tab in the path does no harm there.
std::string Tag(const std::string& name, const Schedule& s, const std::string& job) {
    return std::string(kTag) + name + '\t' + ScheduleText(s) + '\t' + job;
}

}  // namespace

// ParseScheduleText reads this form back, so the two must change together. Hourly and at-login
// drop the clock, as they don't use it. The remainder by 7 wraps a weekday of 7 to Sunday; a
// negative weekday is not allowed.
std::string ScheduleText(const Schedule& s) {
    const std::string clock = TwoDigits(s.hour) + ":" + TwoDigits(s.minute);
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            return "daily " + clock;
        case Schedule::Kind::kHourly:
            return "hourly";
        case Schedule::Kind::kWeekly:
            return std::string("weekly ") + kDays[s.weekday % 7] + " " + clock;
        case Schedule::Kind::kAtLogin:
            return "at-login";
    }
    return {};
}

bool ParseClock(std::string_view t, int& hour, int& minute) {
    const std::size_t colon = t.find(':');
    // One or two digits before the colon and exactly two after it: "2:05" has its colon at 1 and a
    // size of 4, which is 1 + 3. "2:5" and "002:05" fail here.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3)
        return false;
    int h = 0, m = 0;
    // One pass fills both numbers, digits left of the colon going to h and the others to m. They
    // reach the caller's variables after the range check, so a failed parse leaves hour and minute
    // as they were.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == colon) continue;
        if (t[i] < '0' || t[i] > '9') return false;
        (i < colon ? h : m) = (i < colon ? h : m) * 10 + (t[i] - '0');
    }
    if (h > 23 || m > 59) return false;
    hour = h;
    minute = m;
    return true;
}

bool ParseWeekday(std::string_view t, int& weekday) {
    for (int d = 0; d < 7; ++d) {
        const std::string_view day = kDays[d];
        bool same = t.size() == 3;
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "MON" and "mon" both
        // match "Mon". The size test comes first and keeps the loop from reading past a shorter
        // text.
        for (std::size_t i = 0; same && i < 3; ++i) same = (t[i] | 0x20) == (day[i] | 0x20);
        if (same || t == kJapaneseDays[d] || t == std::string(kJapaneseDays[d]) + "曜日") {
            weekday = d;
            return true;
        }
    }
    return false;
}

bool ParseScheduleText(std::string_view t, Schedule& s) {
    if (t == "hourly") {
        s = {Schedule::Kind::kHourly};
        return true;
    }
    if (t == "at-login") {
        s = {Schedule::Kind::kAtLogin};
        return true;
    }
    if (t.substr(0, 6) == "daily ") {
        // The assignment also resets the other fields to their defaults. It happens before the
        // clock is parsed, so s may be changed even when the result is false; use it only after
        // true.
        s = {Schedule::Kind::kDaily};
        return ParseClock(t.substr(6), s.hour, s.minute);
    }
    // Fixed positions: in "weekly Mon 02:30" the day fills bytes 7 to 9, the space is byte 10 and
    // the clock starts at 11. The size test guards the look at byte 10.
    if (t.substr(0, 7) == "weekly " && t.size() > 11 && t[10] == ' ') {
        s = {Schedule::Kind::kWeekly};
        return ParseWeekday(t.substr(7, 3), s.weekday) &&
               ParseClock(t.substr(11), s.hour, s.minute);
    }
    return false;
}

std::int64_t SchedulePeriodSeconds(const Schedule& s) {
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            return 86400;
        case Schedule::Kind::kHourly:
            return 3600;
        case Schedule::Kind::kWeekly:
            return 7 * 86400;
        case Schedule::Kind::kAtLogin:
            return 0;
    }
    return 0;
}

std::string ScheduleName(std::string_view jobPath) {
    // Both separators count on each system. The last ending alone is cut, so "/home/u/a.tar.gz"
    // gives "a.tar", and a dot in first place is no ending, so ".job" stays whole. Files of the
    // same name in different folders share one schedule name.
    std::size_t cut = jobPath.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? jobPath : jobPath.substr(cut + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string SystemdEscape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a byte above 0x7f could otherwise be negative and print as more than
        // two hex digits.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        // A real "-" is not in the plain set and becomes \x2d, which keeps it distinct from the
        // "-" that stands for a slash: "a/b-c" gives "a-b\x2dc".
        if (c == '/') {
            out += '-';
        } else if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::string OnCalendarText(const Schedule& s) {
    // The seconds are fixed at 00, so weekly on day 1 at 2:30 gives "Mon *-*-* 02:30:00".
    const std::string clock = TwoDigits(s.hour) + ":" + TwoDigits(s.minute) + ":00";
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            return "*-*-* " + clock;
        case Schedule::Kind::kHourly:
            return "*-*-* *:00:00";
        case Schedule::Kind::kWeekly:
            return std::string(kDays[s.weekday % 7]) + " *-*-* " + clock;
        case Schedule::Kind::kAtLogin:
            return {};
    }
    return {};
}

std::string SystemdServiceText(const std::string& name, const Schedule& s, const std::string& job,
                               const std::string& cliPath, const std::string& logPath) {
    // The tag goes first, before any section, as a comment line that systemd skips.
    std::string t = Tag(name, s, job) + "\n";
    t += "[Unit]\nDescription=" + SystemdPlain("MOLK job " + job) + "\n\n";
    t += "[Service]\nType=oneshot\n";
    t += "ExecStart=" + SystemdQuoted(cliPath) + " run " + SystemdQuoted(job) + " --quiet --log " +
         SystemdQuoted(logPath) + "\n";
    // A run at login starts with the user's manager; the timer starts the others.
    if (s.kind == Schedule::Kind::kAtLogin) t += "\n[Install]\nWantedBy=default.target\n";
    return t;
}

std::string SystemdTimerText(const std::string& name, const Schedule& s, const std::string& job) {
    std::string t = Tag(name, s, job) + "\n";
    t += "[Unit]\nDescription=" + SystemdPlain("MOLK schedule of " + job) + "\n\n";
    // Persistent: a start missed while the machine was off or asleep is made up at the next boot.
    t += "[Timer]\nOnCalendar=" + OnCalendarText(s) + "\nPersistent=true\n\n";
    t += "[Install]\nWantedBy=timers.target\n";
    return t;
}

std::string CrontabLine(const std::string& name, const Schedule& s, const std::string& job,
                        const std::string& cliPath, const std::string& logPath) {
    std::string when;
    // Cron puts the minute before the hour: daily 02:30 becomes "30 2 * * *". Its weekdays also
    // count from 0 for Sunday, so the number needs no mapping. Cron has no login event; @reboot
    // starts the job when the cron daemon comes up.
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            when = std::to_string(s.minute) + " " + std::to_string(s.hour) + " * * *";
            break;
        case Schedule::Kind::kHourly:
            when = "0 * * * *";
            break;
        case Schedule::Kind::kWeekly:
            when = std::to_string(s.minute) + " " + std::to_string(s.hour) + " * * " +
                   std::to_string(s.weekday);
            break;
        case Schedule::Kind::kAtLogin:
            when = "@reboot";
            break;
    }
    return when + " " + CronQuoted(cliPath) + " run " + CronQuoted(job) + " --quiet --log " +
           CronQuoted(logPath) + " " + Tag(name, s, job);
}

bool ParseScheduleTag(std::string_view text, ScheduledJob& out) {
    std::size_t at = text.find(kTag);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + kTag.size());
    // Cuts at the end of the tag's line, so the rest of a unit file stays out of the job path.
    // Without a line break, find gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find('\n'));
    const std::size_t a = rest.find('\t');
    if (a == std::string_view::npos) return false;
    const std::size_t b = rest.find('\t', a + 1);
    if (b == std::string_view::npos) return false;
    // The name and job are stored before the checks below, so out may be partly filled when the
    // result is false. The caller sets via, which the tag doesn't hold.
    out.name = std::string(rest.substr(0, a));
    out.job = std::string(rest.substr(b + 1));
    // A text with CRLF line ends leaves a "\r" on the last field, which would make the path differ
    // from the job's.
    if (!out.job.empty() && out.job.back() == '\r') out.job.pop_back();
    return !out.name.empty() && !out.job.empty() &&
           ParseScheduleText(rest.substr(a + 1, b - a - 1), out.schedule);
}

std::string CrontabWithout(std::string_view crontab, std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < crontab.size()) {
        std::size_t end = crontab.find('\n', pos);
        // The line keeps its own line break, so kept lines are copied byte for byte, and a last
        // line without a break doesn't gain one. In "a\nb" the pieces are "a\n" and "b".
        const std::size_t next = end == std::string_view::npos ? crontab.size() : end + 1;
        const std::string_view line = crontab.substr(pos, next - pos);
        ScheduledJob tagged;
        // A line goes when its tag parses in full and the name is equal. Untagged lines, those of
        // other schedules and those with a damaged tag stay.
        if (!(ParseScheduleTag(line, tagged) && tagged.name == name)) out += line;
        pos = next;
    }
    return out;
}

}  // namespace molk::platform
