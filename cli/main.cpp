#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>

#include "cli/commands.h"
#include "cli/fd_stream.h"

namespace {

// A standard descriptor that is closed when the runner starts would be the number the next open
// takes: the log or a job file would become "standard output" and records would be written into
// it. Fill each closed one with /dev/null opened for reading only, so that a write to it fails as
// the write to a closed descriptor would (records that cannot be written: exit 3).
void FillClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (filler < 0) return;
        if (filler != fd) {
            ::dup2(filler, fd);
            ::close(filler);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    FillClosedStandardDescriptors();
    // A file over the size limit (ulimit -f) is a failed write of that one file, not the end of
    // the process.
    ::signal(SIGXFSZ, SIG_IGN);
    molk::cli::FdStreamBuf outBuf(1, 64 * 1024), errBuf(2, 0);
    std::ostream out(&outBuf), err(&errBuf);
    molk::cli::Io io{out, err, isatty(1) != 0, isatty(2) != 0, isatty(0) != 0};
    io.outError = [&outBuf] { return outBuf.error(); };
    int rc = molk::cli::kExitOk;
    try {
        rc = molk::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
    } catch (const std::bad_alloc&) {
        // Whatever ran out of memory (the job's text, the records waiting to be printed), the
        // run is over: stopped, and said so. A worker was joined as the stack unwound.
        out.flush();
        err << "molk-cli: out of memory; the run is stopped\n";
        rc = molk::cli::kExitAborted;
    }
    out.flush();
    // Whatever a command printed must have arrived: "molk-cli show JOB > /dev/full" fails.
    if (outBuf.error() != 0 && !io.outErrorReported) {
        err << "molk-cli: cannot write the output: " << std::strerror(outBuf.error()) << "\n";
        if (rc == molk::cli::kExitOk) rc = molk::cli::kExitErrors;
    }
    return rc;
}
