#include "cli/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/system.h"

namespace molk::cli {
namespace {

#ifdef _WIN32
constexpr int kLogOpenFlags = 0;  // no such flags in the Windows C library, and no FIFOs to wait on
int ClearNonBlocking(int) {
    return 0;
}
#else
constexpr int kLogOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A terminal log is written like any other: no short writes because the terminal is busy.
int ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
}
#endif

constexpr const char* kNotAFile = "not a regular file or a terminal";

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t FieldSeconds(const std::tm& t) {
    return DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                         static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// ISO 8601 with a numeric offset, "2026-12-21T00:58:43+09:00", on every system: strftime's %z
// gives "+0900" on one and the zone's name (in the ANSI code page) on the other.
std::string LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
#ifdef _WIN32
    localtime_s(&local, &now);
    gmtime_s(&utc, &now);
#else
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
#endif
    const std::int64_t offsetMinutes = (FieldSeconds(local) - FieldSeconds(utc)) / 60;
    const std::int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return std::string(buf) + zone;
}

}  // namespace

RunLog::~RunLog() {
    if (out_) out_->flush();
    out_.reset();
    buf_.reset();
    if (fd_ >= 0) ::close(fd_);
}

std::string RunLog::Open(const std::string& path) {
    // Non-blocking, so that a FIFO without a reader cannot hold the run before it starts; the
    // type is then checked on the open handle, which no rename can change under it.
    fd_ = platform::OpenNativeFd(path, O_WRONLY | O_APPEND | O_CREAT | kLogOpenFlags, 0666);
    // ENXIO: a FIFO without a reader (or a device without its device), refused as below.
    if (fd_ < 0) return errno == ENXIO ? kNotAFile : std::strerror(errno);
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular && !::isatty(fd_)) {
        ::close(fd_);
        fd_ = -1;
        return kNotAFile;
    }
    if (int e = ClearNonBlocking(fd_); e != 0) {
        ::close(fd_);
        fd_ = -1;
        return std::strerror(e);
    }
    buf_ = std::make_unique<FdStreamBuf>(fd_, 64 * 1024);
    out_ = std::make_unique<std::ostream>(buf_.get());
    return {};
}

void RunLog::Start(const std::vector<std::string>& commandLine) {
    std::vector<std::string> words{"molk-cli", "run"};
    words.insert(words.end(), commandLine.begin(), commandLine.end());
    Line("start " + LocalNow() + " " + ShellQuoted(words));
    Flush();
}

bool RunLog::End(int exitCode) {
    Line("end " + LocalNow() + " exit " + std::to_string(exitCode));
    return Flush();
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
            if (!(std::isalnum(c) || c >= 0x80 ||
                  std::string_view("/._-+=:,@%").find(static_cast<char>(c)) !=
                      std::string_view::npos))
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
