#pragma once
// The log of `molk-cli run --log FILE`: each run appends a start line (local time and the command
// line), its records in tsv, its diagnostics, summary and error lines, and an end line (local time
// and exit status). The file is opened for appending, so runs never overwrite each other.
//
//   start 2026-12-20T03:00:01+0900 molk-cli run /home/me/backup.molk --quiet --log /var/log/m.log
//   2	新しいファイル	a.txt	/home/me/doc	5	134422416000000000	f
//   summary: 1 個のファイルをコピーしました。
//   end 2026-12-20T03:00:02+0900 exit 0
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/fd_stream.h"

namespace molk::cli {

class RunLog {
  public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens FILE for appending (made when missing). Only a regular file or a terminal is taken:
    // a FIFO, a socket or a device is refused at once, without waiting for a reader. Returns
    // the reason of a failure (UTF-8), or the empty text.
    std::string Open(const std::string& path);
    bool open() const { return fd_ >= 0; }

    // commandLine: the arguments after "run".
    void Start(const std::vector<std::string>& commandLine);
    // Writes the end line and flushes; false (with error()) when the log is not whole.
    bool End(int exitCode);
    // One whole line, without its line break. Nothing without an open log.
    void Line(const std::string& line);
    // Pushes what is buffered to the file; false (with error()) when a write failed.
    bool Flush();
    int error() const { return buf_ ? buf_->error() : 0; }
    // Set by whoever has told the user that the log failed, so that it is said once.
    bool failureReported = false;
    std::ostream* stream() { return out_.get(); }

  private:
    int fd_ = -1;
    std::unique_ptr<FdStreamBuf> buf_;
    std::unique_ptr<std::ostream> out_;
};

// A command line as a shell would read it back: words with blanks, quotes or other special
// characters in single quotes.
std::string ShellQuoted(const std::vector<std::string>& words);

}  // namespace molk::cli
