#include "cli/run_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <ostream>

#include "cli/run_output.h"
#include "engine/run_worker.h"
#include "platform/text.h"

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

int TerminalColumns(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Cuts a UTF-8 text to at most `columns` display columns, keeping its end (the deepest folder
// says the most) behind "…".
std::string FitEnd(const std::string& text, int columns) {
    if (DisplayWidth(text) <= columns) return text;
    if (columns <= 1) return {};
    std::size_t start = 0;
    while (start < text.size()) {
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        if (DisplayWidth(std::string_view(text).substr(start)) <= columns - 1) break;
    }
    return "…" + text.substr(start);
}

}  // namespace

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

int AskDiskChange(const DiskPromptTexts& texts, std::ostream& err) {
    auto u = [](const std::string& ansi) { return platform::AnsiToUtf8(ansi); };
    err << "\n"
        << "コピー先が一杯です。ディスクを交換してください。"
        << "\n"
        << "  "
        << "ディスク空き容量"
        << "  " << u(texts.freeSpace) << "\n"
        << "  " << TerminalText(u(texts.fileLabel)) << "  " << u(texts.fileSize) << "\n"
        << "  "
        << "ディスク全容量"
        << "  " << u(texts.totalSize) << "\n";
    for (;;) {
        err << "O = OK (新しいディスクを入れました) / I = 無視 / A = 中止 ? " << std::flush;
        std::string line;
        char c;
        for (;;) {
            // A stop signal that comes between two checks must not leave the read waiting for
            // ever: wait in short steps and look at the flag in between.
            if (gStopSignal != 0) {
                err << "\n";
                return kPromptAbort;
            }
            pollfd p{0, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                err << "\n";
                return kPromptAbort;
            }
            if (ready <= 0) continue;
            ssize_t n = ::read(0, &c, 1);
            if (n == 1) {
                if (c == '\n') break;
                line += c;
                continue;
            }
            if (n < 0 && errno == EINTR && gStopSignal == 0) continue;
            err << "\n";
            return kPromptAbort;  // end of input, or a stop signal
        }
        std::size_t first = line.find_first_not_of(" \t\r");
        char answer = first == std::string::npos ? 0 : line[first];
        if (answer == 'o' || answer == 'O') return kPromptOk;
        if (answer == 'i' || answer == 'I') return kPromptIgnore;
        if (answer == 'a' || answer == 'A') return kPromptAbort;
    }
}

void ProgressLine::Show(int found, int copied, const std::string& folderUtf8) {
    using namespace std::chrono;
    std::int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    if (now - lastDrawMs_ < 200) return;
    lastDrawMs_ = now;
    std::string counts =
        "found " + std::to_string(found) + "  copied " + std::to_string(copied) + "  ";
    int room = TerminalColumns(2) - 1 - DisplayWidth(counts);
    err_ << "\r\033[K" << counts << FitEnd(TerminalText(folderUtf8), room) << std::flush;
    shown_ = true;
}

void ProgressLine::Clear() {
    if (!shown_) return;
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
    lastDrawMs_ = -1000000;
}

}  // namespace molk::cli
