#pragma once
// A stream buffer over a file descriptor for the runner's stdout and stderr: it keeps writing
// after an interrupted call, and remembers why a write failed (a full disk, a closed pipe), which
// std::cout would not tell.
#include <streambuf>

namespace molk::cli {

class FdStreamBuf : public std::streambuf {
  public:
    // bufferSize 0: every write goes out at once.
    FdStreamBuf(int fd, std::size_t bufferSize);
    ~FdStreamBuf() override;
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

    // The errno of the first failed write, 0 while none failed. After a failure nothing more is
    // written.
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    bool WriteAll(const char* s, std::size_t n);

    int fd_;
    char* buffer_;
    std::size_t size_;
    int error_ = 0;
};

}  // namespace molk::cli
