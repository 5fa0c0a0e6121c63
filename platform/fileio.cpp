#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>

namespace molk::platform {
namespace {

FileSyncFunction fileSync = nullptr;  // null: fsync

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

// Flushes an open file or folder, or lets the test hook stand in for it with the same path.
std::error_code Sync(int fd, const std::string& nativePath) {
    if (fileSync != nullptr) return fileSync(nativePath);
    return ::fsync(fd) != 0 ? LastError() : std::error_code();
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

}  // namespace

void SetFileSyncForTesting(FileSyncFunction sync) {
    fileSync = sync;
}

ReadFileResult ReadRegularFile(const std::string& nativePath, std::uint64_t maxBytes,
                               std::string& out) {
    out.clear();
    // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::error_code ec = LastError();
        bool missing =
            ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        return {missing ? ReadFileOutcome::kMissing : ReadFileOutcome::kFailed, ec};
    }
    Closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {ReadFileOutcome::kFailed, LastError()};
    if (S_ISDIR(st.st_mode))
        return {ReadFileOutcome::kFailed, std::make_error_code(std::errc::is_a_directory)};
    if (!S_ISREG(st.st_mode)) return {ReadFileOutcome::kNotARegularFile, {}};
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return {ReadFileOutcome::kTooLarge, {}};
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {ReadFileOutcome::kFailed, LastError()};
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > maxBytes) return {ReadFileOutcome::kTooLarge, {}};  // it grew meanwhile
    }
    out = std::move(text);
    return {ReadFileOutcome::kRead, {}};
}

std::error_code WriteFileReplacing(const std::string& nativePath, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(nativePath);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) return ec;
        target = resolved;
    }
    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    const mode_t oldMode = old.st_mode & 07777;

    // The temporary file sits in the target's folder, so the rename never crosses file systems.
    fs::path folder = target.parent_path();
    std::random_device seed;
    std::mt19937 rng(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        std::string name = ".molk-";
        for (int i = 0; i < 8; ++i) name += letters[rng() % 26];
        name += ".tmp";
        temp = folder / name;
        // Never wider than the file it replaces, not even for the moment before the write.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    hadFile ? oldMode & 0777 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errno ? LastError() : std::make_error_code(std::errc::file_exists);
    std::error_code writeError;
    if (hadFile) {
        // The file stays its owner's: root saving another user's job must not make it root's.
        // Changing the owner needs a privilege a plain user does not have, and a plain user's
        // new file is theirs already, so a refusal is no failure. The owner first: a change of
        // owner clears set-id bits, which the mode below then restores.
        struct stat made {};
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            (void)::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, oldMode) != 0) writeError = LastError();
    }
    for (size_t done = 0; done < bytes.size() && !writeError;) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError = n < 0 ? LastError() : std::make_error_code(std::errc::io_error);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // On the disk before it takes the name, so that a power cut never leaves an empty file there.
    if (!writeError) writeError = Sync(fd, temp.string());
    if (::close(fd) != 0 && !writeError) writeError = LastError();
    if (!writeError) {
        fs::rename(temp, target, ec);
        if (ec) writeError = ec;
    }
    if (writeError) {
        fs::remove(temp, ec);
        return writeError;
    }
    // The rename itself is on the disk once the folder is.
    const std::string folderPath = folder.empty() ? "." : folder.string();
    int dirFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return LastError();
    std::error_code syncError = Sync(dirFd, folderPath);
    ::close(dirFd);
    // Some file systems cannot sync a folder at all (EINVAL); there is nothing more to do there.
    if (syncError && syncError != std::errc::invalid_argument) return syncError;
    return {};
}

}  // namespace molk::platform
