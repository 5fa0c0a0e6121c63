#pragma once
// Between the shared part of run_terminal.h (run_terminal_common.cpp) and each system's file
// (run_terminal.cpp, run_terminal_win.cpp), which keeps only the signals or console events, the
// terminal's width and the reading of standard input. Not for use outside them.

#ifdef _WIN32
#include <windows.h>
#endif

namespace molk::cli {

#ifdef _WIN32
// The console's control handler (StopSignals installs it): Ctrl+C and Ctrl+Break raise the stop
// request; closing the console, logging off and shutting down raise it and never return, so that
// the run ends by itself before the system ends the process.
BOOL WINAPI OnConsoleControl(DWORD kind);
#endif

// The width of the terminal behind standard error in columns; 80 when it cannot be told.
int TerminalColumns();
// Reads one byte of standard input for the disk-change question: 1, 0 at its end, -1 on an
// error or a stop request (StopSignals), which a wait for input must not outlast.
int ReadInputByte(char& c);

}  // namespace molk::cli
