// Schedules on Windows: a task of the Task Scheduler for the current user in the folder \MOLK,
// registered through the scheduler's COM interface from a task definition that starts a missed
// run as soon as possible.
#include <windows.h>
// after windows.h
#include <oleauto.h>
#include <taskschd.h>

#include <cstdio>

#include "platform/schedule.h"
#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

// Paths and names are the platform's native text: the one lossless conversion of winfs_win.h.
std::wstring Wide(const std::string& native) {
    return win::WideFromNative(native);
}
std::string Utf8(const std::wstring& wide) {
    return win::NativeFromWide(wide);
}

// Goes character by character, so the "&" of an entity just added isn't escaped again: a&b<c
// becomes a&amp;b&lt;c.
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

// Used in the messages to the user. Calls on the folder take the bare name, which is relative to
// \MOLK.
std::string TaskName(const std::string& name) {
    return "MOLK\\" + name;
}

// COM for the calls of one function; a thread that has it already (the window's) keeps it.
class ComScope {
  public:
    // A thread already in this mode gives S_FALSE, which counts as success and needs its own
    // CoUninitialize. A thread in another mode gives a failure; its COM stays usable and must not
    // be closed here. Declare this before any Ref, so that the interfaces are released before COM
    // is closed.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

// Owns one reference to a COM interface and releases it at the end of the scope. Copying is barred
// because a second owner would release the same reference twice.
template <class T>
class Ref {
  public:
    Ref() = default;
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // For calls that store a new reference through the pointer. What p_ held before is not
    // released, so pass it while the Ref is empty. The same holds for Bstr::out().
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

class Bstr {
  public:
    // The length is passed along and read back with SysStringLen, so the text doesn't depend on a
    // terminator.
    explicit Bstr(const std::wstring& s)
        : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return b_; }
    BSTR* out() { return &b_; }
    std::wstring str() const {
        // A null BSTR stands for an empty string, as with a task that has no description.
        return b_ == nullptr ? std::wstring() : std::wstring(b_, SysStringLen(b_));
    }

  private:
    BSTR b_ = nullptr;
};

std::string HresultText(const char* what, HRESULT hr) {
    char buf[64];
    // Eight hex digits, the form in which these codes are usually listed: E_ACCESSDENIED gives "
    // (0x80070005)".
    std::snprintf(buf, sizeof buf, " (0x%08lx)", static_cast<unsigned long>(hr));
    return std::string(what) + buf;
}

// The scheduler, and its folder \MOLK (made when `make` is set). Empty on failure, error says why.
bool OpenFolder(Ref<ITaskService>& service, Ref<ITaskFolder>& folder, bool make,
                std::string& error) {
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(service.out()));
    if (FAILED(hr)) {
        error = HresultText("the Task Scheduler cannot be reached", hr);
        return false;
    }
    // Empty variants make Connect use the local computer and the current user.
    VARIANT none;
    VariantInit(&none);
    if (FAILED(hr = service->Connect(none, none, none, none))) {
        error = HresultText("the Task Scheduler cannot be reached", hr);
        return false;
    }
    Bstr path(L"\\MOLK");
    if (SUCCEEDED(service->GetFolder(path.get(), folder.out()))) return true;
    // Here error stays empty. The callers that pass false don't show it: ListSchedules returns an
    // empty list and RemoveSchedule writes a message of its own.
    if (!make) return false;
    Ref<ITaskFolder> root;
    Bstr rootPath(L"\\");
    Bstr name(L"MOLK");
    // The order matters: the root folder must be held before CreateFolder is called on it, and
    // "||" stops at the first failure.
    if (FAILED(hr = service->GetFolder(rootPath.get(), root.out())) ||
        FAILED(hr = root->CreateFolder(name.get(), none, folder.out()))) {
        error = HresultText("the task folder \\MOLK cannot be made", hr);
        return false;
    }
    return true;
}

// The tag of a registered task, from its description.
bool TaskTag(IRegisteredTask* task, ScheduledJob& out) {
    Ref<ITaskDefinition> definition;
    Ref<IRegistrationInfo> info;
    Bstr description;
    // Each call needs the interface the one before it delivered, so the chain stops at the first
    // failure. A task without a readable tag gives false and is thus not listed as a job's
    // schedule.
    if (FAILED(task->get_Definition(definition.out())) ||
        FAILED(definition->get_RegistrationInfo(info.out())) ||
        FAILED(info->get_Description(description.out())))
        return false;
    if (!ParseScheduleTag(Utf8(description.str()), out)) return false;
    out.via = "task";
    return true;
}

// False means either no task of that name or one without a tag; out counts only after true.
bool FindTask(ITaskFolder* folder, const std::string& name, ScheduledJob& out) {
    Ref<IRegisteredTask> task;
    Bstr path(Wide(name));
    return SUCCEEDED(folder->GetTask(path.get(), task.out())) && TaskTag(task.operator->(), out);
}

// These become element names in the task's XML, such as <Monday />, so they must be the full
// English names, in the order of Schedule::weekday.
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

std::string TaskXml(const std::string& name, const Schedule& s, const std::string& job,
                    const std::string& cli, const std::string& logPath) {
    char start[64];
    // The date lies in the past so that the trigger is active at once; the time of day is what
    // counts. 02:30 gives "2000-01-01T02:30:00", without a zone and so in local time.
    std::snprintf(start, sizeof start, "2000-01-01T%02d:%02d:00", s.hour, s.minute);
    std::string trigger;
    switch (s.kind) {
        case Schedule::Kind::kDaily:
            trigger = std::string("<CalendarTrigger><StartBoundary>") + start +
                      "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval>"
                      "</ScheduleByDay></CalendarTrigger>";
            break;
        case Schedule::Kind::kHourly:
            // The repetition has no duration and so goes on without end. Its start at midnight
            // puts each run on the full hour.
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
    // Must match the layout of kTag and Tag in schedule_text.cpp, since ParseScheduleTag reads it
    // back from the description.
    std::string tag = "# molk-schedule\t" + name + "\t" + ScheduleText(s) + "\t" + job;
    // The declaration says UTF-16 because the text is registered as a wide string. Free text
    // passes through Xml; the trigger is built from fixed text and numbers and goes in as markup.
    // The argument string is quoted first and escaped afterwards, so paths with spaces stay one
    // argument each. InteractiveToken runs the job in the user's logged-on session without a
    // stored password, and IgnoreNew drops a start while the previous run is still going.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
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

}  // namespace

std::string OwnExecutablePath() {
    // Room for the longest path Windows allows. The call returns the length without the
    // terminator, to which the string is then cut; on failure that is 0 and the result is empty.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return Utf8(path);
}

std::vector<ScheduledJob> ListSchedules() {
    std::vector<ScheduledJob> found;
    ComScope com;
    Ref<ITaskService> service;
    Ref<ITaskFolder> folder;
    std::string error;
    if (!OpenFolder(service, folder, false, error)) return found;
    Ref<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    // Hidden tasks are asked for too, as the default leaves them out.
    if (FAILED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.out())) || FAILED(tasks->get_Count(&count)))
        return found;
    // The collection counts from 1. The index travels in a VARIANT of type VT_I4, which owns
    // nothing and needs no clearing. The task and job are new in each round, so a reference is
    // released before the next one and no field carries over.
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        Ref<IRegisteredTask> task;
        ScheduledJob job;
        if (SUCCEEDED(tasks->get_Item(index, task.out())) && TaskTag(task.operator->(), job))
            found.push_back(std::move(job));
    }
    return found;
}

ScheduleOutcome InstallSchedule(const std::string& job, const Schedule& s,
                                const std::string& logPath) {
    ScheduleOutcome o;
    o.via = "task";
    const std::string name = ScheduleName(job);
    o.what = "Task Scheduler task " + TaskName(name);
    ComScope com;
    Ref<ITaskService> service;
    Ref<ITaskFolder> folder;
    if (!OpenFolder(service, folder, true, o.error)) return o;
    ScheduledJob other;
    // TASK_CREATE_OR_UPDATE below would replace the task silently, so this check must come first.
    // C:\a\backup.job and C:\b\backup.job both have the name "backup"; the second is refused while
    // the first is installed. The same job passes, and its schedule is replaced.
    if (FindTask(folder.operator->(), name, other) && other.job != job) {
        o.error = "the schedule " + name + " is " + other.job + "'s; remove it first";
        return o;
    }
    Bstr path(Wide(name));
    Bstr xml(Wide(TaskXml(name, s, job, OwnExecutablePath(), logPath)));
    VARIANT none;
    VariantInit(&none);
    Ref<IRegisteredTask> task;
    // The empty variants leave user, password and access rights unset, so the task belongs to the
    // current user.
    const HRESULT hr = folder->RegisterTask(path.get(), xml.get(), TASK_CREATE_OR_UPDATE, none,
                                            none, TASK_LOGON_INTERACTIVE_TOKEN, none, task.out());
    if (FAILED(hr)) o.error = HresultText("the task cannot be registered", hr);
    return o;
}

ScheduleOutcome RemoveSchedule(const std::string& job) {
    ScheduleOutcome o;
    o.via = "task";
    const std::string name = ScheduleName(job);
    o.what = "Task Scheduler task " + TaskName(name);
    ComScope com;
    Ref<ITaskService> service;
    Ref<ITaskFolder> folder;
    ScheduledJob found;
    std::string error;
    // The job path is compared as well as the name, so a schedule of an equally named file in
    // another folder is left alone. Opening comes before finding, as the folder is empty until
    // then.
    if (!OpenFolder(service, folder, false, error) || !FindTask(folder.operator->(), name, found) ||
        found.job != job) {
        o.error = job + " has no schedule";
        return o;
    }
    Bstr path(Wide(name));
    if (const HRESULT hr = folder->DeleteTask(path.get(), 0); FAILED(hr))
        o.error = HresultText("the task cannot be removed", hr);
    return o;
}

}  // namespace molk::platform
