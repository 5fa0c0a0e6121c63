// What every system shares of run_terminal.h: the disk-change question and the progress line.
// The system files (run_terminal.cpp, run_terminal_win.cpp) keep the signals or console events,
// the terminal's width and the reading of standard input (run_terminal_system.h).
#include <chrono>
#include <ostream>

#include "cli/run_output.h"
#include "cli/run_terminal.h"
#include "cli/run_terminal_system.h"
#include "engine/run_worker.h"
#include "platform/text.h"

namespace molk::cli {
namespace {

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
