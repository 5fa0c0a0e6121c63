#pragma once
// The terminal side of `molk-cli run`: the stop signals, the disk-change question and the
// progress line. Used by the runner's main thread only.
#include <signal.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace molk {
struct DiskPromptTexts;
}

namespace molk::cli {

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGPIPE only raise a flag (the run is then asked
// to terminate); the earlier handlers come back at its end. System calls are not restarted after
// a signal, so a question waiting for an answer ends too.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Raised() const;
};

// While it lives, the calling thread does not take the stop signals, so a thread started meanwhile
// (the worker) inherits a mask that sends them all to the main thread, and its own system calls
// are never interrupted by them.
class SignalsBlockedHere {
  public:
    SignalsBlockedHere();
    ~SignalsBlockedHere();
    SignalsBlockedHere(const SignalsBlockedHere&) = delete;
    SignalsBlockedHere& operator=(const SignalsBlockedHere&) = delete;

  private:
#ifndef _WIN32
    sigset_t old_;  // Windows has no signal masks: its console events come on a thread of their own
#endif
};

// Shows the prompt's texts (code page 932) on err and reads O, I or A from standard input.
// Returns the prompt's answer; the end of input or a stop signal give Abort.
int AskDiskChange(const DiskPromptTexts& texts, std::ostream& err);

// A one-line progress display on a terminal: found and copied counts and the current folder,
// cut to the terminal's width. Redrawn at most a few times a second; Clear removes it.
class ProgressLine {
  public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    void Show(int found, int copied, const std::string& folderUtf8);
    void Clear();

  private:
    std::ostream& err_;
    bool shown_ = false;
    std::int64_t lastDrawMs_ = -1000000;
};

}  // namespace molk::cli
