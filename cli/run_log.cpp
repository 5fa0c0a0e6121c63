#include "cli/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "platform/system.h"

namespace molk::cli {
namespace {

#ifdef _WIN32
constexpr int kLogOpenFlags = 0;  // no such flags in the Windows C library
#else
constexpr int kLogOpenFlags = O_CLOEXEC | O_NOCTTY;
#endif

std::string LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    ::localtime_r(&now, &local);
#endif
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    return buf;
}

}  // namespace

RunLog::~RunLog() {
    if (out_) out_->flush();
    out_.reset();
    buf_.reset();
    if (fd_ >= 0) ::close(fd_);
}

int RunLog::Open(const std::string& path) {
    fd_ = platform::OpenNativeFd(path, O_WRONLY | O_APPEND | O_CREAT | kLogOpenFlags, 0666);
    if (fd_ < 0) return errno;
    buf_ = std::make_unique<FdStreamBuf>(fd_, 64 * 1024);
    out_ = std::make_unique<std::ostream>(buf_.get());
    return 0;
}

void RunLog::Start(const std::vector<std::string>& commandLine) {
    std::vector<std::string> words{"molk-cli", "run"};
    words.insert(words.end(), commandLine.begin(), commandLine.end());
    Line("start " + LocalNow() + " " + ShellQuoted(words));
    Flush();
}

void RunLog::End(int exitCode) {
    Line("end " + LocalNow() + " exit " + std::to_string(exitCode));
    Flush();
}

void RunLog::Line(const std::string& line) {
    if (out_) *out_ << line << '\n';
}

bool RunLog::Flush() {
    if (!out_) return true;
    out_->flush();
    return buf_->error() == 0;
}

std::string ShellQuoted(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        bool plain = !w.empty();
        for (unsigned char c : w)
            if (!(std::isalnum(c) || c >= 0x80 || std::string_view("/._-+=:,@%").find(static_cast<char>(c)) != std::string_view::npos))
                plain = false;
        if (plain) {
            out += w;
            continue;
        }
        out += '\'';
        for (char c : w) {
            if (c == '\'')
                out += "'\\''";
            else if (c == '\n')
                out += "'$'\\n''";
            else if (c == '\r')
                out += "'$'\\r''";
            else
                out += c;
        }
        out += '\'';
    }
    return out;
}

}  // namespace molk::cli
