// molk.exe started the way the registered association starts it: "molk.exe" /run "JOB.molk".
// A job marked to exit on success runs at once and closes the window when it succeeds; with an
// error the window stays open to show it. And the registration of the menu: its open command is
// that command line.
//
// MOLK_EXE names the molk.exe to start (the unpacked package, scripts/windows.sh); by default the
// one built beside molk-cli.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/user_classes_lock.h"
#include "platform/win_tree.h"
#include "window/window_fixture.h"

namespace molk::testing {
namespace {

std::wstring WindowExecutable() {
    wchar_t forced[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"MOLK_EXE", forced, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return std::wstring(forced, n);
    std::wstring cli = WideOfAnsi(MOLK_CLI_PATH);
    for (wchar_t& c : cli)
        if (c == L'/') c = L'\\';
    return cli.substr(0, cli.find_last_of(L'\\') + 1) + L"molk.exe";
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const char* const kSkipReason =
    "under Wine the window needs an X display (scripts/windows.sh runs the tests under Xvfb); "
    "Qt's offscreen platform never ends molk.exe there";

bool NoDisplay() {
    return UnderWine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

// A source tree, a destination and a job over them that exits on success.
struct JobTree {
    explicit JobTree(bool sourceExists) {
        ok = tree.ok() && tree.MakeDir(L"src") && tree.MakeDir(L"src\\sub") && tree.MakeDir(L"dst") &&
             tree.WriteFile(L"src\\a.txt", "alpha") && tree.WriteFile(L"src\\sub\\b.txt", "beta");
        const std::string root = AnsiOfWide(tree.root());
        const std::string src = root + (sourceExists ? "\\src" : "\\missing");
        // Job files are code page 932: "すべての日時".
        const std::string job = "[default]\r\nExitOnSuccess=1\r\n[1]\r\nsrc=" + src + "\r\ndst=" +
                                root + "\\dst\r\nselect=*.*\r\nignore=\r\ntime=" +
                                platform::Utf8ToAnsi("すべての日時") + "\r\n";
        ok = ok && tree.WriteFile(L"job.molk", job);
    }
    WinTree tree;
    bool ok = false;
};

struct Ended {
    bool started = false;
    bool ended = false;  // within the time given
    DWORD code = STILL_ACTIVE;
};

// Runs a command line with the settings file in the tree and the window on the system's
// platform; a process that does not end in time is ended.
// With settingsBesideExe, molk.ini goes where molk.exe puts it on its own.
Ended RunCommand(std::wstring line, const JobTree& job, DWORD milliseconds,
                 bool settingsBesideExe = false) {
    Ended e;
    SetEnvironmentVariableW(L"MOLK_INI",
                            settingsBesideExe ? nullptr : job.tree.Path(L"molk.ini").c_str());
    SetEnvironmentVariableW(L"QT_QPA_PLATFORM", L"windows");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    e.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi) != 0;
    SetEnvironmentVariableW(L"MOLK_INI", nullptr);
    SetEnvironmentVariableW(L"QT_QPA_PLATFORM", L"offscreen");
    if (!e.started) return e;
    e.ended = WaitForSingleObject(pi.hProcess, milliseconds) == WAIT_OBJECT_0;
    GetExitCodeProcess(pi.hProcess, &e.code);
    if (!e.ended) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return e;
}

struct RunCase {
    const char* what;
    bool sourceExists;
    bool closes;
};

class RunSwitch : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunSwitch, ClosesOnlyOnSuccess) {
    const RunCase& c = GetParam();
    if (NoDisplay()) GTEST_SKIP() << kSkipReason;
    const JobTree job(c.sourceExists);
    ASSERT_TRUE(job.ok);
    const Ended e = RunCommand(L"\"" + WindowExecutable() + L"\" /run \"" + job.tree.Path(L"job.molk") + L"\"",
                               job, c.closes ? 60000 : 8000);
    ASSERT_TRUE(e.started) << "cannot start molk.exe";
    if (c.closes) {
        EXPECT_TRUE(e.ended) << c.what;
        EXPECT_EQ(e.code, 0u) << c.what;
        EXPECT_EQ(job.tree.ReadFile(L"dst\\a.txt"), "alpha") << c.what;
        EXPECT_EQ(job.tree.ReadFile(L"dst\\sub\\b.txt"), "beta") << c.what;
        EXPECT_NE(job.tree.ReadFile(L"molk.ini").find("WndBounds="), std::string::npos) << c.what;
    } else {
        EXPECT_FALSE(e.ended) << c.what;
        EXPECT_EQ(job.tree.ReadFile(L"dst\\a.txt"), "<missing>") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSwitch,
    ::testing::Values(RunCase{"the job copies and the window closes with exit code 0", true, true},
                      RunCase{"a missing source is an error: the window stays to show it", false,
                              false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::to_string(info.index); });

// molk.exe with what it needs beside it, linked (or copied) into folder: an unpacked package.
bool PlaceApplication(const std::wstring& folder) {
    const std::wstring exe = WindowExecutable();
    const std::wstring from = exe.substr(0, exe.find_last_of(L'\\') + 1);
    auto place = [&](const std::wstring& relative) {
        const std::wstring source = from + relative, target = folder + L"\\" + relative;
        return CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ||
               CopyFileW(source.c_str(), target.c_str(), TRUE);
    };
    if (!place(L"molk.exe")) return false;
    for (const std::wstring sub : {L"", L"platforms\\", L"styles\\"}) {
        if (!sub.empty()) CreateDirectoryW((folder + L"\\" + sub).c_str(), nullptr);
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW((from + sub + L"*.dll").c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return false;
        do {
            if (!place(sub + d.cFileName)) {
                FindClose(h);
                return false;
            }
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    return true;
}

// A package unpacked into a Japanese folder (ソフト\MOLK) runs a job of another Japanese folder
// (ジョブ\写真.molk) whose source is relative to the job's folder, and keeps molk.ini beside
// molk.exe.
TEST(JapaneseFoldersRunWin, AnApplicationInAJapaneseFolderRunsAJobWithARelativeSource) {
    if (NoDisplay()) GTEST_SKIP() << kSkipReason;
    JobTree job(true);
    ASSERT_TRUE(job.ok);
    WinTree& t = job.tree;
    const std::wstring app = L"\u30bd\u30d5\u30c8";     // ソフト
    const std::wstring jobs = L"\u30b8\u30e7\u30d6";    // ジョブ
    const std::wstring photos = L"\u5199\u771f\u96c6";  // 写真集
    ASSERT_TRUE(t.MakeDir(app) && t.MakeDir(app + L"\\MOLK"));
    ASSERT_TRUE(PlaceApplication(t.Path(app + L"\\MOLK")));
    ASSERT_TRUE(t.MakeDir(jobs) && t.MakeDir(jobs + L"\\" + photos));
    ASSERT_TRUE(t.WriteFile(jobs + L"\\" + photos + L"\\\u65c5\u884c.jpg", "trip"));  // 旅行.jpg
    const std::string job932 =
        "[default]\r\nExitOnSuccess=1\r\n[1]\r\nsrc=" + AnsiOfWide(photos) + "\r\ndst=" +
        AnsiOfWide(t.Path(L"dst")) + "\r\nselect=*.*\r\nignore=\r\ntime=" +
        platform::Utf8ToAnsi("すべての日時") + "\r\n";
    ASSERT_TRUE(t.WriteFile(jobs + L"\\\u5199\u771f.molk", job932));
    const Ended e = RunCommand(L"\"" + t.Path(app + L"\\MOLK\\molk.exe") + L"\" /run \"" +
                                   t.Path(jobs + L"\\\u5199\u771f.molk") + L"\"",
                               job, 60000, /*settingsBesideExe=*/true);
    ASSERT_TRUE(e.started);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(t.ReadFile(L"dst\\\u65c5\u884c.jpg"), "trip");
    EXPECT_NE(t.ReadFile(app + L"\\MOLK\\molk.ini").find("WndBounds="), std::string::npos)
        << "no molk.ini beside molk.exe";
}

std::optional<std::wstring> UserClassValue(const std::wstring& key) {
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), nullptr,
                     RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

class RegistrationWin : public window::test::WindowTest {};

// The menu's registration names molk.exe; the shell opens a job file with the open command, %1
// the file: that runs the job and the window closes. Unregistering takes the keys away again.
TEST_F(RegistrationWin, TheOpenCommandRunsTheJobAndUnregisteringRemovesIt) {
    if (NoDisplay()) GTEST_SKIP() << kSkipReason;
    const UserClassesLock lock;
    ASSERT_FALSE(UserClassValue(L"molk.cmd").has_value()) << "a job file type is registered already";
    const std::wstring exe = WindowExecutable();
    applicationPath = AnsiOfWide(exe);
    Start();
    Action("cmdRegFileType")->trigger();

    EXPECT_EQ(UserClassValue(L".molk"), L"molk.cmd");
    EXPECT_EQ(UserClassValue(L".mlk"), L"molk.cmd");
    EXPECT_EQ(UserClassValue(L"molk.cmd\\DefaultIcon"), exe + L",1");
    const std::optional<std::wstring> open = UserClassValue(L"molk.cmd\\shell\\open\\command");
    ASSERT_EQ(open, L"\"" + exe + L"\" /run \"%1\"");

    const JobTree job(true);
    ASSERT_TRUE(job.ok);
    std::wstring line = *open;
    line.replace(line.find(L"%1"), 2, job.tree.Path(L"job.molk"));
    const Ended e = RunCommand(line, job, 60000);
    ASSERT_TRUE(e.started);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(job.tree.ReadFile(L"dst\\sub\\b.txt"), "beta");

    Action("cmdUnregFileType")->trigger();
    for (const wchar_t* key : {L".molk", L".mlk", L"molk.cmd"})
        EXPECT_FALSE(UserClassValue(key).has_value()) << "left: " << AnsiOfWide(key);
}

}  // namespace
}  // namespace molk::testing
