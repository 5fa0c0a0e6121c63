// Windows only: closing the console stops a run as Ctrl+C does, and the handler does not return,
// since the system ends the process as soon as it does.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/run_terminal.h"
#include "cli/run_terminal_system.h"

namespace molk::cli {
namespace {

TEST(ConsoleEventsWin, CloseRaisesTheStopAndWaitsForTheRunToEnd) {
    const StopSignals signals;
    EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), TRUE);
    EXPECT_TRUE(signals.Raised());

    const StopSignals again;  // a new run: no stop request yet
    ASSERT_FALSE(again.Raised());
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // The handler's thread is the system's; here one of the test's, left to end with the process.
    std::thread([returned] {
        OnConsoleControl(CTRL_CLOSE_EVENT);
        returned->store(true);
    }).detach();
    for (int i = 0; i < 500 && !again.Raised(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(again.Raised());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned->load()) << "the handler returned: the system would end the run now";
}

}  // namespace
}  // namespace molk::cli
