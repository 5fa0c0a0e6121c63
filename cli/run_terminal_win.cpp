#include "cli/run_terminal.h"

#include <windows.h>

#include <atomic>

#include "cli/run_terminal_system.h"

namespace molk::cli {
namespace {

// Ctrl+C, Ctrl+Break and closing the console only raise this flag.
std::atomic<bool> gStopRequested{false};

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            gStopRequested.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process as soon as the handler returns (and a few seconds later
            // in any case): the handler waits, so that the run stops as on Ctrl+C, the copy under
            // way is finished or removed, the log's end line is written, and the process ends by
            // its own exit, which takes this thread with it.
            gStopRequested.store(true);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int cols = info.srWindow.Right - info.srWindow.Left + 1;
        if (cols > 0) return cols;
    }
    return 80;
}

// A console is read as wide characters, so that the answer is a character whatever the console's
// code page.
int ReadInputByte(char& c) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(in, &mode)) {
        wchar_t w;
        DWORD got = 0;
        if (!ReadConsoleW(in, &w, 1, &got, nullptr)) return -1;
        if (gStopRequested.load()) return -1;
        if (got == 0) return 0;
        if (w == 0x1A) return 0;  // Ctrl+Z: the end of console input
        c = w < 0x80 ? static_cast<char>(w) : '?';
        return 1;
    }
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return got == 1 ? 1 : 0;
}

StopSignals::StopSignals() {
    gStopRequested.store(false);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

bool StopSignals::Raised() const {
    return gStopRequested.load();
}

// A console event runs its handler on a thread the system starts for it, never interrupting the
// worker's calls: there is nothing to block.
SignalsBlockedHere::SignalsBlockedHere() = default;
SignalsBlockedHere::~SignalsBlockedHere() = default;

}  // namespace molk::cli
