// Schedules on Windows: a task of the Task Scheduler for the current user, made by schtasks.exe
// from a task definition that starts a missed run as soon as possible.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>

#include "platform/schedule.h"

namespace molk::platform {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::string Xml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string XmlUnescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t end = s.find(';', i);
        if (end == std::string_view::npos) break;
        const std::string_view e = s.substr(i + 1, end - i - 1);
        out += e == "amp" ? "&" : e == "lt" ? "<" : e == "gt" ? ">" : e == "quot" ? "\"" : "";
        i = end;
    }
    return out;
}

// Runs schtasks.exe with the arguments (already quoted) and gives its exit code and output.
int Schtasks(const std::wstring& arguments, std::string* output = nullptr) {
    const std::wstring command = L"schtasks.exe " + arguments + L" 2>&1";
    FILE* pipe = _wpopen(command.c_str(), L"rb");
    if (pipe == nullptr) return -1;
    char buf[4096];
    std::string out;
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int rc = _pclose(pipe);
    if (output != nullptr) *output = out;
    return rc;
}

std::wstring Quoted(const std::string& s) {
    return L"\"" + Wide(s) + L"\"";
}

std::string TaskName(const std::string& name) {
    return "MOLK\\" + name;
}

const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

std::string TaskXml(const std::string& name, const Schedule& s, const std::string& job,
                    const std::string& cli, const std::string& logPath) {
    char start[64];
    std::snprintf(start, sizeof start, "2000-01-01T%02d:%02d:00", s.hour, s.minute);
    std::string trigger;
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            trigger = std::string("<CalendarTrigger><StartBoundary>") + start +
                      "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval>"
                      "</ScheduleByDay></CalendarTrigger>";
            break;
        case Schedule::Kind::kHourly:
            trigger =
                "<TimeTrigger><StartBoundary>2000-01-01T00:00:00</StartBoundary><Repetition>"
                "<Interval>PT1H</Interval></Repetition></TimeTrigger>";
            break;
        case Schedule::Kind::kWeekly:
            trigger = std::string("<CalendarTrigger><StartBoundary>") + start +
                      "</StartBoundary><ScheduleByWeek><WeeksInterval>1</WeeksInterval>"
                      "<DaysOfWeek><" +
                      kDays[s.weekday % 7] + " /></DaysOfWeek></ScheduleByWeek></CalendarTrigger>";
            break;
        case Schedule::Kind::kAtLogin:
            trigger = "<LogonTrigger />";
            break;
    }
    std::string tag = "# molk-schedule\t" + name + "\t" + ScheduleText(s) + "\t" + job;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
           "<RegistrationInfo><Description>" +
           Xml(tag) + "</Description></RegistrationInfo><Triggers>" + trigger +
           "</Triggers><Principals><Principal><LogonType>InteractiveToken</LogonType>"
           "</Principal></Principals><Settings><StartWhenAvailable>true</StartWhenAvailable>"
           "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
           "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy></Settings>"
           "<Actions><Exec><Command>" +
           Xml(cli) + "</Command><Arguments>" +
           Xml("run \"" + job + "\" --quiet --log \"" + logPath + "\"") +
           "</Arguments></Exec></Actions></Task>\n";
}

bool QueryTask(const std::string& name, ScheduledJob& out) {
    std::string xml;
    if (Schtasks(L"/Query /TN " + Quoted(TaskName(name)) + L" /XML", &xml) != 0) return false;
    // The definition comes back as the console's text; the tag is in the description.
    const std::size_t a = xml.find("<Description>");
    const std::size_t b = xml.find("</Description>");
    if (a == std::string::npos || b == std::string::npos || b < a) return false;
    if (!ParseScheduleTag(XmlUnescape(std::string_view(xml).substr(a + 13, b - a - 13)), out))
        return false;
    out.via = "task";
    return true;
}

}  // namespace

std::string OwnExecutablePath() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return Utf8(path);
}

std::vector<ScheduledJob> ListSchedules() {
    std::vector<ScheduledJob> found;
    std::string csv;
    if (Schtasks(L"/Query /FO CSV /NH", &csv) != 0) return found;
    std::size_t pos = 0;
    while ((pos = csv.find("\"\\MOLK\\", pos)) != std::string::npos) {
        const std::size_t end = csv.find('"', pos + 7);
        if (end == std::string::npos) break;
        ScheduledJob job;
        if (QueryTask(csv.substr(pos + 7, end - pos - 7), job)) found.push_back(std::move(job));
        pos = end;
    }
    return found;
}

ScheduleOutcome InstallSchedule(const std::string& job, const Schedule& s,
                                const std::string& logPath) {
    ScheduleOutcome o;
    o.via = "task";
    const std::string name = ScheduleName(job);
    o.what = "Task Scheduler task " + TaskName(name);
    ScheduledJob other;
    if (QueryTask(name, other) && other.job != job) {
        o.error = "the schedule " + name + " is " + other.job + "'s; remove it first";
        return o;
    }
    wchar_t folder[MAX_PATH + 1], file[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    GetTempFileNameW(folder, L"mlk", 0, file);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << TaskXml(name, s, job, OwnExecutablePath(), logPath);
    }
    std::string said;
    const int rc = Schtasks(
        L"/Create /F /TN " + Quoted(TaskName(name)) + L" /XML \"" + std::wstring(file) + L"\"",
        &said);
    DeleteFileW(file);
    if (rc != 0) o.error = "schtasks /Create failed: " + said;
    return o;
}

ScheduleOutcome RemoveSchedule(const std::string& job) {
    ScheduleOutcome o;
    o.via = "task";
    const std::string name = ScheduleName(job);
    o.what = "Task Scheduler task " + TaskName(name);
    ScheduledJob found;
    if (!QueryTask(name, found) || found.job != job) {
        o.error = job + " has no schedule";
        return o;
    }
    std::string said;
    if (Schtasks(L"/Delete /F /TN " + Quoted(TaskName(name)), &said) != 0)
        o.error = "schtasks /Delete failed: " + said;
    return o;
}

}  // namespace molk::platform
