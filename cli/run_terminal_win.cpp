#include "cli/run_terminal.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>

#include "cli/run_output.h"
#include "engine/run_worker.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

// Ctrl+C, Ctrl+Break and closing the console only raise this flag.
std::atomic<bool> gStopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT) {
        gStopRequested.store(true);
        return TRUE;
    }
    return FALSE;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int cols = info.srWindow.Right - info.srWindow.Left + 1;
        if (cols > 0) return cols;
    }
    return 80;
}

// Reads one byte of standard input: 1, 0 at its end, -1 on an error or a stop request. A console
// is read as wide characters, so that the answer is a character whatever the console's code page.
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
            int n = ReadInputByte(c);
            if (n == 1) {
                if (c == '\n') break;
                line += c;
                continue;
            }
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
    int room = TerminalColumns() - 1 - DisplayWidth(counts);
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
