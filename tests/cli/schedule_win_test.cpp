// molk-cli schedule on Windows: a task of the current user's Task Scheduler is registered, found
// again by its name and removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_binary.h"

namespace molk::testing {
namespace {

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ScheduleWindows, ATaskIsRegisteredFoundAgainAndRemoved) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("molk-schedule-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::string job = (folder / "molk-schedule-test.molk").string();
    ASSERT_EQ(RunMolkCli({"save", job, "--src", folder.string()}).exitCode, 0);

    CliResult r = RunMolkCli({"schedule", job, "--daily", "02:30"});
    // SCHED_E_SERVICE_NOT_RUNNING: Wine's scheduler service did not start. Seen only while the
    // whole Windows suite runs in parallel; run alone in the same prefix the task is registered.
    if (UnderWine() && r.err.find("0x80041315") != std::string::npos)
        GTEST_SKIP() << "Wine's Task Scheduler service is not running in this prefix";
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("scheduled " + job +
                              ": daily 02:30, Task Scheduler task "
                              "MOLK\\molk-schedule-test\n",
                          0),
              0u)
        << r.out;
    const CliResult list = RunMolkCli({"schedule", "--list"});
    if (UnderWine()) {
        // Wine's scheduler registers a task and finds it by name, but lists none of a folder.
        std::cout << "[  SKIPPED ] the listing: Wine's ITaskFolder::GetTasks gives no task\n";
    } else {
        EXPECT_NE(list.out.find("molk-schedule-test\tdaily 02:30\ttask\t" + job + "\n"),
                  std::string::npos)
            << list.out;
    }
    // Remove finds the task by its name and reads its job back from it.
    r = RunMolkCli({"schedule", job, "--remove"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "removed the schedule of " + job +
                         " (Task Scheduler task MOLK\\molk-schedule-test)\n");
    r = RunMolkCli({"schedule", job, "--remove"});
    EXPECT_EQ(r.exitCode, 1) << "nothing is left to remove";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace molk::testing
