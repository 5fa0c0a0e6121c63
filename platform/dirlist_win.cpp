#include "platform/dirlist.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/winfs_win.h"

namespace molk::platform {
namespace {

// The read buffer of a walk's listings: the item just found and its name as native text. Only
// the listing that read last uses it, as the names it hands out stay valid until another listing
// of the same buffers reads.
struct ReadArea {
    WIN32_FIND_DATAW data;
    char name[4 * MAX_PATH + 4];
};
constexpr std::size_t kListingBufferSize = sizeof(ReadArea);

// Each open listing keeps its search handle on the buffers' stack (innermost level last): a
// search keeps its own place in the folder, so nothing else of a level needs keeping.
HANDLE KeptHandle(const std::vector<char>& stack, std::size_t at) {
    HANDLE h;
    std::memcpy(&h, stack.data() + at, sizeof h);
    return h;
}

void SetKeptHandle(std::vector<char>& stack, std::size_t at, HANDLE h) {
    std::memcpy(stack.data() + at, &h, sizeof h);
}

StatKind FillFromInfo(const BY_HANDLE_FILE_INFORMATION& info, FileData& out) {
    out = FileData{};
    out.device = info.dwVolumeSerialNumber;
    // With the volume, the identity by which the walk keeps its destination out of itself.
    out.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    out.lastWriteTime = win::FromFileTime(info.ftLastWriteTime);
    out.creationTime = win::FromFileTime(info.ftCreationTime);
    out.hasCreationTime = true;
    const DWORD a = info.dwFileAttributes;
    if (a & FILE_ATTRIBUTE_READONLY) out.attributes |= kAttrReadOnly;
    if (a & FILE_ATTRIBUTE_HIDDEN) out.attributes |= kAttrHidden;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        out.attributes |= kAttrDirectory;
        return StatKind::kFolder;
    }
    if (a & FILE_ATTRIBUTE_DEVICE) return StatKind::kOther;
    out.attributes |= kAttrNormal;
    out.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return StatKind::kFile;
}

StatKind StatPath(const std::wstring& path, bool followLink, FileData& out) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    // errno says why, as the walk tells a vanished item (skipped) from an unreadable one (an
    // error of the run with its reason).
    if (h == INVALID_HANDLE_VALUE) {
        errno = win::ErrnoFromWin32(GetLastError());
        return StatKind::kGone;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
        errno = win::ErrnoFromWin32(error);
        return StatKind::kGone;
    }
    // Not following: a reparse point (junction, link) reads as something else, never entered.
    if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FillFromInfo(info, out);
        return StatKind::kOther;
    }
    return FillFromInfo(info, out);
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) win::CloseFolderEntry(fd_);
    fd_ = fd;
}

int OpenFolderPath(const std::string& nativePath, UniqueFd& out) {
    if (nativePath.empty()) return ENOENT;
    std::wstring full = win::FullWidePath(win::WideFromNative(nativePath));
    if (full.empty()) return ENOENT;
    int id = -1;
    int err = win::OpenFolderEntry(full, true, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

int OpenFolder(int parentFd, const char* name, UniqueFd& out) {
    std::wstring parent;
    if (!win::FolderPath(parentFd, parent)) return EBADF;
    int id = -1;
    int err = win::OpenFolderEntry(win::JoinPath(parent, win::WideFromNative(name)), false, id);
    if (err != 0) return err;
    out.reset(id);
    return 0;
}

// On Windows the fields of a listing mean: keptAt_ where its search handle lies on the stack,
// kept_ the search has been started.
DirListing::DirListing(int folderFd, ListingBuffers& buffers) : fd_(folderFd), buffers_(buffers) {
    keptAt_ = buffers_.kept_.size();
    buffers_.kept_.resize(keptAt_ + sizeof(HANDLE));
    SetKeptHandle(buffers_.kept_, keptAt_, INVALID_HANDLE_VALUE);
}

DirListing::~DirListing() {
    HANDLE find = KeptHandle(buffers_.kept_, keptAt_);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    buffers_.kept_.resize(keptAt_);
}

bool DirListing::Fill() {
    if (!buffers_.read_) {
        buffers_.read_ = std::make_unique_for_overwrite<char[]>(kListingBufferSize);
        new (buffers_.read_.get()) ReadArea;
    }
    ReadArea& r = *std::launder(reinterpret_cast<ReadArea*>(buffers_.read_.get()));
    if (!kept_) {
        kept_ = true;
        std::wstring folder;
        if (!win::FolderPath(fd_, folder)) {
            error_ = EBADF;
            atEnd_ = true;
            return false;
        }
        // Basic information: no short names, which the walk does not use; large fetch reads many per call.
        HANDLE find =
            FindFirstFileExW(win::JoinPath(folder, L"*").c_str(), FindExInfoBasic, &r.data,
                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            if (e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES) error_ = win::ErrnoFromWin32(e);
            atEnd_ = true;
            return false;
        }
        SetKeptHandle(buffers_.kept_, keptAt_, find);
        return true;
    }
    if (FindNextFileW(KeptHandle(buffers_.kept_, keptAt_), &r.data)) return true;
    DWORD e = GetLastError();
    if (e != ERROR_NO_MORE_FILES) error_ = win::ErrnoFromWin32(e);
    atEnd_ = true;
    return false;
}

bool DirListing::Next(DirItem& item) {
    for (;;) {
        if (atEnd_ || !Fill()) return false;
        ReadArea& s = *std::launder(reinterpret_cast<ReadArea*>(buffers_.read_.get()));
        const wchar_t* w = s.data.cFileName;
        if (w[0] == L'.' && (w[1] == 0 || (w[1] == L'.' && w[2] == 0))) continue;
        const DWORD a = s.data.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_DEVICE) continue;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT)
            item.kind = ItemKind::kLink;  // a junction or link: StatItem tells what it leads to
        else if (a & FILE_ATTRIBUTE_DIRECTORY)
            item.kind = ItemKind::kFolder;
        else
            item.kind = ItemKind::kFile;
        std::string native = win::NativeFromWide(w);
        if (native.size() >= sizeof s.name) continue;  // cannot come from a 260-unit name
        std::memcpy(s.name, native.c_str(), native.size() + 1);
        item.name = s.name;
        item.length = native.size();
        // The walk builds its paths from long names, the ones people read (records, the list,
        // messages); the short names the system keeps beside them are not handed out.
        item.shortName = nullptr;
        item.shortLength = 0;
        return true;
    }
}

StatKind StatItem(int folderFd, const char* name, bool followLink, FileData& out) {
    std::wstring folder;
    if (!win::FolderPath(folderFd, folder)) {
        errno = EBADF;
        return StatKind::kGone;
    }
    return StatPath(win::JoinPath(folder, win::WideFromNative(name)), followLink, out);
}

DirSeams& DirTestSeams() {
    static DirSeams seams;
    return seams;
}

StatKind StatOpenFolder(int folderFd, FileData& out) {
    if (DirTestSeams().statOpenFolder != nullptr) {
        if (int err = DirTestSeams().statOpenFolder(folderFd); err != 0) {
            errno = err;
            return StatKind::kGone;
        }
    }
    HANDLE h = win::FolderHandle(folderFd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return StatKind::kGone;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        errno = win::ErrnoFromWin32(GetLastError());
        return StatKind::kGone;
    }
    return FillFromInfo(info, out);
}

// Windows has no pseudo file systems mounted in folders: the set is always empty.
PseudoMounts::PseudoMounts(const std::vector<MountEntry>&) {}

bool PseudoMounts::Contains(std::uint64_t device) const {
    for (std::uint64_t d : devices_)
        if (d == device) return true;
    return false;
}

bool PseudoMounts::AnyAtOrBelow(int) const { return false; }

bool IsCopyTemporaryName(std::string_view name) {
    // Exactly ".molk-" + six ASCII letters + ".tmp", the form the copy generates: a user's
    // ".molk-meeting notes.tmp" is an ordinary file, listed, copied and never cleaned up. The
    // letter case is the generated one too, so ".Molk-Report.TMP" is the user's.
    constexpr std::string_view kPrefix = ".molk-", kSuffix = ".tmp";
    constexpr std::size_t kLetters = 6;
    if (name.size() != kPrefix.size() + kLetters + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(kPrefix.size() + kLetters) != kSuffix) return false;
    for (char c : name.substr(kPrefix.size(), kLetters))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace molk::platform
