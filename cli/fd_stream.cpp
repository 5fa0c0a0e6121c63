/*
 * Collects output in a fixed buffer and writes it to a descriptor that it never closes. overflow,
 * xsputn and the destructor empty the buffer through sync. Every byte goes out through WriteAll,
 * which records the first failure in error_ and refuses all later writes.
 */
#include "cli/fd_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace molk::cli {

FdStreamBuf::FdStreamBuf(int fd, std::size_t bufferSize)
    : fd_(fd), buffer_(bufferSize > 0 ? new char[bufferSize] : nullptr), size_(bufferSize) {
    if (buffer_ != nullptr) setp(buffer_, buffer_ + size_);
}

FdStreamBuf::~FdStreamBuf() {
    sync();
    delete[] buffer_;
}

bool FdStreamBuf::WriteAll(const char* s, std::size_t n) {
    if (error_ != 0) return false;
    while (n > 0) {
        ssize_t done = ::write(fd_, s, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (done == 0) {
            error_ = EIO;
            return false;
        }
        // One call may take only part: of 100 bytes it may write 60, and the loop goes on with the
        // other 40.
        s += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

int FdStreamBuf::sync() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    // The pointers go back to the start before the write, so bytes that fail to go out are
    // dropped, not tried again.
    if (buffer_ != nullptr) setp(buffer_, buffer_ + size_);
    return n == 0 || WriteAll(buffer_, n) ? (error_ == 0 ? 0 : -1) : -1;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (buffer_ == nullptr) return WriteAll(&ch, 1) ? c : traits_type::eof();
    *pptr() = ch;
    pbump(1);
    return c;
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
    const auto count = static_cast<std::size_t>(n);
    if (buffer_ != nullptr && count <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(n));
        return n;
    }
    if (sync() != 0) return 0;
    // The older bytes are out by now, so a text of size_ bytes or more can skip the buffer without
    // overtaking them.
    if (buffer_ != nullptr && count < size_) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(n));
        return n;
    }
    return WriteAll(s, count) ? n : 0;
}

}  // namespace molk::cli
