#include "cli/run_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "cli/run_terminal_system.h"

namespace molk::cli {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;
// A hang-up (the terminal or the ssh session went away) and a closed output pipe stop a run as
// an interrupt does: the file being copied is finished or removed, never left half written.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction gOld[std::size(kStopSignals)];

void OnStopSignal(int sig) {
    gStopSignal = sig;
}

}  // namespace

int TerminalColumns() {
    winsize ws{};
    if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

StopSignals::StopSignals() {
    gStopSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &sa, &gOld[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gOld[i], nullptr);
}

SignalsBlockedHere::SignalsBlockedHere() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsBlockedHere::~SignalsBlockedHere() {
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool StopSignals::Raised() const {
    return gStopSignal != 0;
}

int ReadInputByte(char& c) {
    for (;;) {
        // A stop signal that comes between two checks must not leave the read waiting for ever:
        // wait in short steps and look at the flag in between.
        if (gStopSignal != 0) return -1;
        pollfd p{0, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t n = ::read(0, &c, 1);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR && gStopSignal == 0) continue;
        return n == 0 ? 0 : -1;
    }
}

}  // namespace molk::cli
