// molk-cli on Windows: the arguments are read as wide characters (whatever the ANSI code page),
// text for a console is written as wide characters so that Japanese shows whatever the
// console's code page, and redirected output is UTF-8, as on Linux.
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/winfs_win.h"

namespace {

// A stream buffer over a standard handle: UTF-8 text, written as wide characters to a console
// and as the bytes themselves to a file or pipe.
class HandleBuf : public std::streambuf {
  public:
    explicit HandleBuf(DWORD which) : handle_(GetStdHandle(which)) {
        DWORD mode;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
        setp(buf_, buf_ + sizeof buf_);
    }
    ~HandleBuf() override { sync(); }
    bool IsConsole() const { return console_; }
    // The errno of the first failed write, 0 while none failed.
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override {
        if (!Flush(false)) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush(true) ? 0 : -1; }

  private:
    // Writes what is buffered; on a console a UTF-8 sequence cut at the buffer's end waits for
    // its rest unless everything must go.
    bool Flush(bool all) {
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        std::size_t keep = 0;
        if (console_ && !all) {
            std::size_t i = n;
            while (i > 0 && (static_cast<unsigned char>(buf_[i - 1]) & 0xC0) == 0x80 && n - i < 3) --i;
            if (i > 0 && static_cast<unsigned char>(buf_[i - 1]) >= 0xC0) keep = n - (i - 1);
        }
        bool ok = Write(buf_, n - keep);
        if (!ok && error_ == 0) error_ = molk::platform::win::ErrnoFromWin32(GetLastError());
        if (!ok && error_ == 0) error_ = EIO;
        for (std::size_t k = 0; k < keep; ++k) buf_[k] = buf_[n - keep + k];
        setp(buf_, buf_ + sizeof buf_);
        pbump(static_cast<int>(keep));
        return ok;
    }

    bool Write(const char* data, std::size_t n) {
        if (n == 0 || handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return true;
        if (console_) {
            std::wstring w = molk::platform::win::WideFromNative(std::string_view(data, n));
            DWORD done = 0;
            return WriteConsoleW(handle_, w.data(), static_cast<DWORD>(w.size()), &done, nullptr) != 0;
        }
        while (n > 0) {
            DWORD done = 0;
            if (!WriteFile(handle_, data, static_cast<DWORD>(n), &done, nullptr) || done == 0) return false;
            data += done;
            n -= done;
        }
        return true;
    }

    HANDLE handle_;
    bool console_ = false;
    int error_ = 0;
    char buf_[4096];
};

bool IsConsoleHandle(DWORD which) {
    DWORD mode;
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

int main() {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv != nullptr && i < argc; ++i)
        args.push_back(molk::platform::win::NativeFromWide(argv[i]));
    if (argv != nullptr) LocalFree(argv);

    // The progress line redraws itself with terminal sequences, which a console obeys only when
    // asked to.
    HANDLE errHandle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD errMode = 0;
    if (errHandle != INVALID_HANDLE_VALUE && GetConsoleMode(errHandle, &errMode))
        SetConsoleMode(errHandle, errMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);

    HandleBuf outBuf(STD_OUTPUT_HANDLE), errBuf(STD_ERROR_HANDLE);
    std::ostream out(&outBuf), err(&errBuf);
    molk::cli::Io io{out, err, outBuf.IsConsole(), errBuf.IsConsole(), IsConsoleHandle(STD_INPUT_HANDLE)};
    io.outError = [&outBuf] { return outBuf.error(); };
    int rc = molk::cli::kExitOk;
    try {
        rc = molk::cli::RunCli(args, io);
    } catch (const std::bad_alloc&) {
        // Whatever ran out of memory (the job's text, the records waiting to be printed), the
        // run is over: stopped, and said so. A worker was joined as the stack unwound.
        out.flush();
        err << "molk-cli: out of memory; the run is stopped\n";
        rc = molk::cli::kExitAborted;
    }
    out.flush();
    // Whatever a command printed must have arrived.
    if (outBuf.error() != 0 && !io.outErrorReported) {
        err << "molk-cli: cannot write the output: " << std::strerror(outBuf.error()) << "\n";
        if (rc == molk::cli::kExitOk) rc = molk::cli::kExitErrors;
    }
    err.flush();
    return rc;
}
