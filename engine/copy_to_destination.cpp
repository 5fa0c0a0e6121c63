// The destination side of RunWorker: preparing an entry's and a source's destination, the
// lazily built cursor of folder handles that mirrors the walk, and copying one found file.
//
// Nothing below the destination root is followed: every level is opened with O_NOFOLLOW, so a
// link or a file in the way makes the files below it "コピー先が不正", and a destination name
// that is not a regular file is never replaced. A folder the run makes takes the permission bits
// of the source folder it mirrors.
#include <algorithm>
#include <atomic>
#include <cerrno>

#include "engine/destination_decision.h"
#include "engine/display_text.h"
#include "engine/paths.h"
#include "engine/run_worker.h"
#include "platform/copyfile.h"
#include "platform/fsops.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {
namespace {

const std::string& DestinationPrefix() {
    static const std::string text = platform::Utf8ToAnsi("コピー先 ");
    return text;
}
const std::string& MissingSuffix() {
    static const std::string text = platform::Utf8ToAnsi(" が存在しません。");
    return text;
}
const std::string& UnknownText() {
    static const std::string text = platform::Utf8ToAnsi("不明");
    return text;
}
const std::string& FileLabelPrefix() {
    static const std::string text = platform::Utf8ToAnsi("ファイル ");
    return text;
}
const std::string& SyncFailedText() {
    static const std::string text = platform::Utf8ToAnsi(" をディスクに書き込めませんでした: ");
    return text;
}
struct DestinationText {
    std::string noParent = platform::Utf8ToAnsi(" の親フォルダがありません。");
    std::string cannotMake = platform::Utf8ToAnsi(" を作成できません（");
    std::string cannotOpen = platform::Utf8ToAnsi(" を開けません（");
    std::string reasonEnd = platform::Utf8ToAnsi("）。");
};
const DestinationText& DestinationTexts() {
    static const DestinationText texts;
    return texts;
}
const std::string& DiskChangedSuffix() {
    static const std::string text = platform::Utf8ToAnsi(" が別のディスクに変わりました。");
    return text;
}
struct CopyNoteTexts {
    std::string aclDropped = platform::Utf8ToAnsi(
        " はアクセス制御リスト (ACL) を保存できません。ACL のあるファイルとフォルダのコピーは"
        "所有者だけが使えるようにしました。");
    std::string xattrDropped =
        platform::Utf8ToAnsi(" は拡張属性の一部を保存できません。それらはコピーされていません。");
    std::string futurePrefix = platform::Utf8ToAnsi("ファイル ");
    std::string futureSource = platform::Utf8ToAnsi(" の更新日時が 1 日以上先の日時です。");
    std::string futureDestination =
        platform::Utf8ToAnsi(" のコピー先の更新日時が 1 日以上先の日時です。");
};
const CopyNoteTexts& NoteTexts() {
    static const CopyNoteTexts texts;
    return texts;
}

struct SpaceTexts {
    std::string shortOf = platform::Utf8ToAnsi(" の空き容量が足りません (必要 ");
    std::string free = platform::Utf8ToAnsi("、空き ");
    std::string end = platform::Utf8ToAnsi(")。");
};
const SpaceTexts& SpaceWarning() {
    static const SpaceTexts texts;
    return texts;
}

bool EndsWithSeparator(const std::string& path) {
    if (path.empty()) return false;
    std::string probe = path;
    return AppendBackslash(probe) == path.size();
}

// The destination root without its closing separator, for messages.
std::string RootText(const std::string& dstPath, std::size_t mirrorPos) {
    std::string root = dstPath.substr(0, mirrorPos);
    while (root.size() > 1 && EndsWithSeparator(root)) root.pop_back();
    return root;
}

bool IsDiskFull(int err) {
#ifdef EDQUOT
    return err == ENOSPC || err == EDQUOT;
#else
    return err == ENOSPC;
#endif
}

// The permission bits a destination folder made for a source folder gets: the source's, without
// set-id and sticky bits, and always open to the owner, so that the run can fill it.
unsigned FolderModeFor(unsigned sourceMode) {
    return (sourceMode & 0777) | 0700;
}

// The file system and the free and total space of the nearest existing folder of a path that may
// not exist yet (a destination the run is still to make); false when not even the root can be
// looked at. A space the query cannot give stays all ones. unit, when asked for, gets the
// volume's allocation unit.
bool NearestVolume(std::string native, std::uint64_t& device, std::uint64_t& freeBytes,
                   std::uint64_t& totalBytes, std::uint64_t* unit = nullptr) {
    freeBytes = ~0ULL;
    totalBytes = ~0ULL;
    for (;;) {
        if (!native.empty() && platform::PathFileSystemDevice(native, device)) {
            platform::QueryVolumeSpace(native, freeBytes, totalBytes);
            if (unit != nullptr) *unit = platform::VolumeAllocationUnit(native);
            return true;
        }
        while (!native.empty() && native.back() == platform::kPathSeparator) native.pop_back();
        std::size_t cut = native.rfind(platform::kPathSeparator);
        if (cut == std::string::npos) {
            if (native.empty() || native == ".") return false;
            native = ".";
        } else {
            native.resize(cut == 0 ? 1 : cut);
        }
    }
}

// The folder above a full native path, and the path's last name; false for a root.
bool SplitLastName(std::string path, std::string& parent, std::string& name) {
    while (path.size() > 1 && path.back() == platform::kPathSeparator) path.pop_back();
    const std::size_t cut = path.rfind(platform::kPathSeparator);
    if (cut == std::string::npos || cut + 1 >= path.size()) return false;
    name = path.substr(cut + 1);
    parent = path.substr(0, cut);
    // A root keeps its separator: "/", "C:\".
    if (parent.empty() || (platform::kHasDriveLetters && parent.size() == 2 && parent[1] == ':'))
        parent += platform::kPathSeparator;
    return true;
}

// What a run finds of the destination folder the user named. Only its last level is ever made,
// as rsync makes it: a backup to a disk that is not mounted must not land on the disk below the
// mount point.
struct DestinationRoot {
    enum State { kThere, kToMake, kNoParent, kCannotMake, kCannotOpen } state = kThere;
    int error = 0;
    std::string parent;  // native; for kNoParent the folder that is missing
};

DestinationRoot LookAtDestinationRoot(const std::string& native) {
    DestinationRoot r;
    platform::UniqueFd folder;
    // A link the user's own spelling passes through is followed, as the user means it.
    int err = platform::ForceDirectories(native, folder, false);
    if (err == 0) return r;
    std::string name;
    if ((err != ENOENT && err != ENOTDIR) || !SplitLastName(native, r.parent, name)) {
        r.state = DestinationRoot::kCannotOpen;
        r.error = err;
        return r;
    }
    platform::UniqueFd parent;
    if (int perr = platform::ForceDirectories(r.parent, parent, false); perr != 0) {
        r.state = perr == ENOENT || perr == ENOTDIR ? DestinationRoot::kNoParent
                                                    : DestinationRoot::kCannotOpen;
        r.error = perr;
        return r;
    }
    // Something at the name that is no folder to enter: a file (ENOTDIR) or a dangling link.
    platform::DestinationSeen seen;
    if (err == ENOTDIR || platform::LookUpDestination(parent.get(), name.c_str(), seen)) {
        r.state = DestinationRoot::kCannotOpen;
        r.error = err;
        return r;
    }
    r.error = platform::FolderWriteAccess(parent.get());
    r.state = r.error == 0 ? DestinationRoot::kToMake : DestinationRoot::kCannotMake;
    return r;
}

// Opens the destination folder, making its last level (0700) when it is missing and `make` is
// set; made tells whether it was made here. ENOENT when it is missing and not made.
int OpenDestinationRoot(const std::string& native, bool make, platform::UniqueFd& out, bool& made) {
    made = false;
    int err = platform::ForceDirectories(native, out, false);
    if (err != ENOENT || !make) return err;
    std::string parentPath, name;
    if (!SplitLastName(native, parentPath, name)) return err;
    platform::UniqueFd parent;
    if (err = platform::ForceDirectories(parentPath, parent, false); err != 0) return err;
    err = platform::MakeFolder(parent.get(), name.c_str(), 0700, out);
    if (err == 0) {
        made = true;
        return 0;
    }
    // Made meanwhile by someone else: opened as any existing folder is.
    if (err == EEXIST) err = platform::ForceDirectories(native, out, false);
    return err;
}

// Clears the worker's unsettled position on every way out of a copy that set it, an exception
// included, after whatever status the copy gave its record.
class SettledOnReturn {
  public:
    explicit SettledOnReturn(std::atomic<std::int32_t>& position) : position_(position) {}
    ~SettledOnReturn() {
        if (armed_) position_.store(-1, std::memory_order_release);
    }
    SettledOnReturn(const SettledOnReturn&) = delete;
    SettledOnReturn& operator=(const SettledOnReturn&) = delete;
    void Arm() { armed_ = true; }

  private:
    std::atomic<std::int32_t>& position_;
    bool armed_ = false;
};

bool IsCopyWord(CopyStatus status) {
    return status == CopyStatus::kUpdated || status == CopyStatus::kNew ||
           status == CopyStatus::kOverwritten;
}

}  // namespace

void RunWorker::PrepareEntryDestination(const std::string& dst, std::string& remainingSources) {
    copyMode = !dst.empty();
    entryRootMade_ = false;
    if (!copyMode) return;
    // Made full by text first: duplicate separators, "." and ".." are gone from every
    // destination path the run builds.
    const std::string full = EntryFolderFullPath(dst);
    auto refuse = [&](std::string message, const std::string& path, int err) {
        AddError(DestinationPrefix() + std::move(message), RunMessage::kDestination, path, err);
        entryErrorCount.fetch_add(1, std::memory_order_relaxed);
        remainingSources.clear();
    };
    if (full.empty()) {
        refuse(dst + MissingSuffix(), dst, ENOENT);
        return;
    }
    dstPath = full;
    mirrorPos_ = AppendBackslash(dstPath);
    // Nothing is made yet: the first copy makes the folder, so that a run that copies nothing
    // (all its sources missing) leaves nothing behind. A dry run asks the same questions.
    const DestinationRoot root = LookAtDestinationRoot(platform::AnsiToNative(full));
    const DestinationText& t = DestinationTexts();
    switch (root.state) {
        case DestinationRoot::kThere:
        case DestinationRoot::kToMake:
            break;
        case DestinationRoot::kNoParent:
            refuse(full + t.noParent, platform::NativeToAnsi(root.parent), root.error);
            return;
        case DestinationRoot::kCannotMake:
            refuse(full + t.cannotMake + platform::ErrorText(root.error) + t.reasonEnd, full,
                   root.error);
            return;
        case DestinationRoot::kCannotOpen:
            refuse(full + t.cannotOpen + platform::ErrorText(root.error) + t.reasonEnd, full,
                   root.error);
            return;
    }
    platform::UniqueFd folder;
    if (platform::ForceDirectories(platform::AnsiToNative(full), folder, false) == 0)
        NoteDestinationRoot(folder.get());  // the walk never enters it, however it is spelled
    // The disk the destination is on (or, for one still to be made, will be made on): a root
    // found on another one later is a disk that changed.
    entryDevice_ = 0;
    if (folder.valid()) {
        entryDevice_ = platform::FileSystemDevice(folder.get());
    } else {
        std::uint64_t device = 0, free = 0, total = 0;
        if (NearestVolume(platform::AnsiToNative(full), device, free, total)) entryDevice_ = device;
    }
    entryDiskLost_ = false;
    aclWarned_ = false;
    if (now_ == 0) now_ = platform::NowFileTime();
    QueryVolume();
}

void RunWorker::PrepareSourceDestination(std::string_view mirrorPart, int sourceRootFd,
                                         const std::string& sourceRootPath) {
    srcRootFd_ = sourceRootFd;
    srcRootPath_ = sourceRootPath;
    dstPath.resize(mirrorPos_);
    dstPath += mirrorPart;
    while (dstPath.size() > 1 && EndsWithSeparator(dstPath)) dstPath.pop_back();
    AppendBackslash(dstPath);
    ReleaseDestinationSide();
    stackDepth = 0;
}

bool RunWorker::EnterFolder(int parentFd, const char* nativeName) {
    if (WalkRules::TooDeepToMirror(stackDepth + 1)) return false;
    folderStack[static_cast<std::size_t>(stackDepth)].assign(nativeName);
    folderParents_[static_cast<std::size_t>(stackDepth)] = parentFd;
    ++stackDepth;
    return true;
}

void RunWorker::LeaveFolder() {
    if (dstDepth == stackDepth) {
        dstLevels_.pop_back();
        --dstDepth;
    }
    --stackDepth;
}

void RunWorker::ReleaseDestinationSide() {
    dstLevels_.clear();
    dstDepth = -1;
}

// A source folder narrowed after its backup (0755 to 0700) narrows its backup folder too, so that
// what the run copies into it is never more readable than in the source. Bits are only taken
// away, never added: a folder the user closed in the backup stays closed.
namespace {
void NarrowExistingFolder(int sourceParentFd, const char* sourceName, int folderFd) {
    unsigned source = 0, now = 0;
    if (sourceParentFd < 0 || !platform::FolderMode(sourceParentFd, sourceName, source) ||
        !platform::FolderMode(folderFd, nullptr, now))
        return;
    const unsigned allowed = FolderModeFor(source);
    if ((now & 0777 & ~allowed) != 0) platform::SetFolderMode(folderFd, now & (07000 | allowed));
}
}  // namespace

int RunWorker::EnterDestinationLevel(int parentFd, const char* name, int sourceParentFd,
                                     const char* sourceName, platform::UniqueFd& out) {
    int err = platform::EnterFolder(parentFd, name, out);
    if (err == 0 && !dryRun_) NarrowExistingFolder(sourceParentFd, sourceName, out.get());
    if (err != ENOENT || dryRun_) return err;
    unsigned source = 0;
    // A source folder that cannot be looked at gives the closed mode.
    const bool known =
        sourceParentFd >= 0 && platform::FolderMode(sourceParentFd, sourceName, source);
    err = platform::MakeFolder(parentFd, name, known ? FolderModeFor(source) : 0700u, out);
    // A folder an ACL closes to someone stays closed to them in the backup.
    if (err == 0 && known)
        WarnOfCopyNotes(platform::CopyFolderAttributes(sourceParentFd, sourceName, out.get()));
    // Made meanwhile by someone else: it is entered as any existing folder is.
    if (err == EEXIST) err = platform::EnterFolder(parentFd, name, out);
    return err;
}

int RunWorker::BuildDestinationSide() {
    if (dstDepth == -1) {
        // The entry's destination is the user's own path; below it nothing is followed.
        const std::string entryRoot = platform::AnsiToNative(dstPath.substr(0, mirrorPos_));
        const std::string mirror = platform::AnsiToNative(dstPath.substr(mirrorPos_));
        platform::UniqueFd root;
        bool made = false;
        int err = OpenEntryRoot(entryRoot, root, made);
        entryRootMade_ = entryRootMade_ || made;
        if (err != 0 && !(dryRun_ && err == ENOENT)) return err;
        // Also after a disk change: the entry's destination on the new disk is never walked.
        if (root.valid()) NoteDestinationRoot(root.get());
        if (root.valid() && mirror.empty() && entryRootMade_) {
            // A single source: the destination folder stands for the source root.
            entryRootMade_ = false;
            unsigned source = 0;
            if (platform::FolderMode(srcRootFd_, nullptr, source)) {
                platform::SetFolderMode(root.get(), FolderModeFor(source));
                WarnOfCopyNotes(platform::CopyFolderAttributes(srcRootFd_, nullptr, root.get()));
            }
        }
        std::vector<std::string> parts;
        for (std::size_t pos = 0; pos < mirror.size();) {
            std::size_t cut = mirror.find(platform::kPathSeparator, pos);
            if (cut == std::string::npos) cut = mirror.size();
            if (cut > pos) parts.push_back(mirror.substr(pos, cut - pos));
            pos = cut + 1;
        }
        for (std::size_t k = 0; root.valid() && k < parts.size(); ++k) {
            // Each part of the mirror stands for a folder of the source's own path (the last one
            // for the source root), whose permission bits a folder made for it takes.
            platform::UniqueFd ancestor;
            int sourceFd = srcRootFd_;
            if (const std::size_t above = parts.size() - 1 - k; above > 0) {
                std::string path = srcRootPath_;
                for (std::size_t up = 0; up < above; ++up) {
                    path += platform::kPathSeparator;
                    path += "..";
                }
                sourceFd = platform::OpenFolderPath(platform::AnsiToNative(FolderFullPath(path)),
                                                    ancestor) == 0
                               ? ancestor.get()
                               : -1;
            }
            platform::UniqueFd next;
            err = EnterDestinationLevel(root.get(), parts[k].c_str(), sourceFd, nullptr, next);
            if (err == ENOENT && dryRun_) {
                // The run would make it here, which a folder the user may not write refuses.
                if (int access = platform::FolderWriteAccess(root.get()); access != 0)
                    return access;
                root.reset();
                break;
            }
            if (err != 0) return err;
            root = std::move(next);
        }
        // The mirrored root of one of several sources is a destination root as soon as it is
        // there: a source that holds it never walks into the copies being made.
        if (root.valid() && !mirror.empty()) NoteDestinationRoot(root.get());
        // One file system for the whole mirror below the root; a mount inside a backup tree is
        // not worth a query per folder.
        dstTimeStep_ = root.valid() ? platform::DestinationTimeStep(root.get(), !dryRun_) : 0;
        if (root.valid() && !dryRun_) platform::RemoveStaleTemporaries(root.get());
        if (dryRun_) {
            std::uint64_t device = 0, free = ~0ULL, total = ~0ULL, unit = 1;
            NearestVolume(platform::AnsiToNative(dstPath), device, free, total, &unit);
            dryRunSpaceAt_ = dryRunSpace_.size();
            for (std::size_t k = 0; k < dryRunSpace_.size(); ++k)
                if (dryRunSpace_[k].device == device) dryRunSpaceAt_ = k;
            if (dryRunSpaceAt_ == dryRunSpace_.size())
                dryRunSpace_.push_back({device, dstPath.substr(0, mirrorPos_), 0, free, unit, 0});
        }
        dstSynced_ = false;
        rightsFollow_ = true;
        dstLevels_.push_back(std::move(root));
        dstDepth = 0;
        copyWays_ = platform::CopyWays{};
    }
    while (dstDepth < stackDepth) {
        const std::size_t k = static_cast<std::size_t>(dstDepth);
        const int parent = dstLevels_.back().get();
        platform::UniqueFd level;
        if (parent >= 0) {
            int err = EnterDestinationLevel(parent, folderStack[k].c_str(), folderParents_[k],
                                            folderStack[k].c_str(), level);
            // A dry run goes on without a handle where a run would make the folder, unless the
            // folder above may not be written.
            if (err == ENOENT && dryRun_) {
                if (int access = platform::FolderWriteAccess(parent); access != 0) return access;
            } else if (err != 0) {
                return err;
            }
            if (err == 0 && !dryRun_) platform::RemoveStaleTemporaries(level.get());
        }
        dstLevels_.push_back(std::move(level));
        ++dstDepth;
    }
    return 0;
}

int RunWorker::OpenEntryRoot(const std::string& nativeRoot, platform::UniqueFd& root, bool& made) {
    made = false;
    if (entryDiskLost_) return ENXIO;
    if (entryDevice_ != 0) {
        // Looked at before anything is made: a root gone with its disk must not be made anew
        // in the bare folder it was mounted on.
        int err = platform::ForceDirectories(nativeRoot, root, false);
        std::uint64_t device = 0, free = 0;
        if (err == 0)
            device = platform::FileSystemDevice(root.get());
        else if (err != ENOENT)
            return err;
        else if (std::uint64_t total = 0; !NearestVolume(nativeRoot, device, free, total))
            device = 0;
        if (device != 0 && device != entryDevice_) {
            root.reset();
            entryDiskLost_ = true;
            AddError(DestinationPrefix() + RootText(dstPath, mirrorPos_) + DiskChangedSuffix(),
                     RunMessage::kDestination);
            entryErrorCount.fetch_add(1, std::memory_order_relaxed);
            return ENXIO;
        }
        if (err == 0) return 0;
    }
    int err = OpenDestinationRoot(nativeRoot, !dryRun_, root, made);
    if (err == 0 && entryDevice_ == 0 && root.valid())
        entryDevice_ = platform::FileSystemDevice(root.get());
    return err;
}

void RunWorker::WarnOfCopyNotes(std::uint8_t notes) {
    const std::string root = RootText(dstPath, mirrorPos_);
    if ((notes & platform::kNoteAclDropped) != 0 && !aclWarned_) {
        aclWarned_ = true;
        AddWarning(DestinationPrefix() + root + NoteTexts().aclDropped, RunMessage::kDestination,
                   root);
    }
    if ((notes & platform::kNoteXattrDropped) != 0 && !xattrWarned_) {
        xattrWarned_ = true;
        AddWarning(DestinationPrefix() + root + NoteTexts().xattrDropped, RunMessage::kDestination,
                   root);
    }
}

void RunWorker::WarnOfFutureTimes(const Found& file, const platform::ExistingFile* existing,
                                  bool exists) {
    // One word per file: a copy ahead of the clock because its source is needs no second one.
    const bool source = FarInTheFuture(file.data.lastWriteTime, now_);
    if (!source &&
        !(exists && existing != nullptr && FarInTheFuture(existing->lastWriteTime, now_)))
        return;
    const CopyNoteTexts& t = NoteTexts();
    std::string path = *file.folderText;
    AppendBackslash(path);
    path += file.name;
    if (source)
        AddWarning(t.futurePrefix + path + t.futureSource, RunMessage::kSource, path);
    else
        AddWarning(t.futurePrefix + path + t.futureDestination, RunMessage::kDestination, path);
}

void RunWorker::NoteWrittenDestination() {
    if (dstSynced_ || dstLevels_.empty()) return;
    dstSynced_ = true;
    int root = dstLevels_.front().get();
    std::uint64_t device = platform::FileSystemDevice(root);
    for (const auto& target : syncTargets_)
        if (target.device == device) return;
    platform::UniqueFd handle = platform::DuplicateHandle(root);
    if (handle.valid()) syncTargets_.push_back({device, std::move(handle), dstPath});
}

void RunWorker::QueryVolume() {
    freeBytes = ~0ULL;
    totalBytes = ~0ULL;
    const std::string native = platform::AnsiToNative(dstPath);
    if (platform::QueryVolumeSpace(native, freeBytes, totalBytes)) return;
    // A destination still to be made will be made on the file system of the folder above it. One
    // that is there but cannot be asked by its path (longer than the system takes) has no value.
    platform::UniqueFd there;
    if (platform::ForceDirectories(native, there, false) != ENOENT) return;
    std::uint64_t device = 0;
    NearestVolume(native, device, freeBytes, totalBytes);
}

void RunWorker::SyncDestinations() {
    for (auto& target : syncTargets_) {
        // Without it "a finished run means the copies are on disk" would not hold.
        if (int err = platform::SyncFileSystem(target.handle.get()); err != 0)
            AddError(DestinationPrefix() + target.destination + SyncFailedText() +
                         platform::ErrorText(err),
                     RunMessage::kDestination, FolderFullPath(target.destination), err);
    }
    syncTargets_.clear();
}

void RunWorker::DryRunCopy(const Found& file, int folderFd) {
    // The real copy writes its file into that folder first: one the user may not write (or on a
    // read-only file system) fails it. A folder still to be made would be the run's own.
    if (folderFd >= 0) {
        if (int err = platform::FolderWriteAccess(folderFd); err != 0) {
            ChangeLastStatus(CopyStatus::kWriteFailed, err);
            return;
        }
    }
    if (dryRunSpaceAt_ < dryRunSpace_.size()) {
        DryRunSpace& space = dryRunSpace_[dryRunSpaceAt_];
        std::uint64_t bytes =
            platform::BytesToStore(file.folderFd, file.nativeName, file.data.size);
        if (space.unit > 1 && bytes % space.unit != 0)
            bytes = platform::SaturatingSum(bytes, space.unit - bytes % space.unit);
        space.needed = platform::SaturatingSum(space.needed, bytes);
        // Without a terminal or --no-prompt the real run skips a file that does not fit (6) and
        // goes on with the next, which may still fit in what is left.
        if (space.free != ~0ULL && bytes > space.free - std::min(space.used, space.free)) {
            ChangeLastStatus(CopyStatus::kNoSpace, ENOSPC);
            if (dryRunEndsWhenFull_) endedAtFullDisk_.store(true, std::memory_order_relaxed);
            return;
        }
        space.used = platform::SaturatingSum(space.used, bytes);
    }
    copiedCount.fetch_add(1, std::memory_order_relaxed);
    copiedBytes.store(
        platform::SaturatingSum(copiedBytes.load(std::memory_order_relaxed), file.data.size),
        std::memory_order_relaxed);
}

void RunWorker::FinishDryRun() {
    for (const DryRunSpace& space : dryRunSpace_) {
        if (space.free == ~0ULL || space.needed <= space.free) continue;
        const SpaceTexts& t = SpaceWarning();
        dryRunWarnings.push_back(DestinationPrefix() + space.destination + t.shortOf +
                                 SizeText(space.needed) + t.free + SizeText(space.free) + t.end);
    }
}

void RunWorker::CopyFoundFile(const Found& file) {
    bool queued = false;
    SettledOnReturn settled(unsettledPosition);
    auto setStatus = [&](CopyStatus status, int reason) {
        if (!queued) {
            // A copy word is queued before the copy is made (or given up, or asked about): it
            // only says what the copy is meant to make until this function returns. A failure is
            // final at once. The copy itself never waits on the window for this.
            if (IsCopyWord(status)) {
                unsettledPosition.store(queuedCount.load(std::memory_order_relaxed),
                                        std::memory_order_release);
                settled.Arm();
            }
            QueueRecord(file.name, *file.folderText, status, file.data, reason);
            queued = true;
        } else {
            ChangeLastStatus(status, reason);
        }
    };
    bool warned = false;
    for (;;) {
        std::uint64_t needed = 0;
        int fullError = ENOSPC;
        const int built = BuildDestinationSide();
        if (built != 0 && !IsDiskFull(built)) {
            setStatus(CopyStatus::kBadDestination, built);
            return;
        }
        if (built != 0) {
            // No room even for the folder: the file is new there, and the disk is full.
            if (!queued) setStatus(CopyStatus::kNew, 0);
            fullError = built;
        } else {
            const int folder = dstLevels_.back().get();  // none: a level a dry run would make
            platform::ExistingFile existing;
            const bool exists =
                folder >= 0 && platform::LookUpFile(folder, file.nativeName, existing);
            if (!warned) {
                warned = true;
                WarnOfFutureTimes(file, &existing, exists);
            }
            const DestinationDecision d =
                DecideDestination(file.data, exists, existing, dstTimeStep_, overwrite, now_);
            if (d.failed) {
                setStatus(d.status, d.reason);
                return;
            }
            if (!d.copy) {
                // Up to date (the destination name may be the source file itself); a mode or
                // owner changed since the backup reaches the backup too. On a pass after a disk
                // change the record keeps its status.
                if (!queued) upToDateCount.fetch_add(1, std::memory_order_relaxed);
                // An ACL or an attribute changed with the bits unchanged moves only the
                // source's change time past the copy's.
                if (exists && !dryRun_ && rightsFollow_ && file.data.mode != 0 &&
                    ((existing.seen.mode & 07777) != (file.data.mode & 0777) ||
                     existing.seen.owner != file.data.owner ||
                     existing.seen.group != file.data.group ||
                     (file.data.changeTime != 0 && existing.seen.changeTime != 0 &&
                      file.data.changeTime > existing.seen.changeTime)) &&
                    platform::MatchSourceRights(file.folderFd, file.nativeName, folder,
                                                file.nativeName) == EPERM)
                    rightsFollow_ = false;  // what this destination keeps cannot follow
                return;
            }
            if (dryRun_) {
                if (!queued) setStatus(d.status, 0);
                DryRunCopy(file, folder);
                return;
            }
            needed = platform::BytesToStore(file.folderFd, file.nativeName, file.data.size);
            if (needed > freeBytes) QueryVolume();
            if (needed <= freeBytes) {
                // The record is made once the source is open: a file that went between the
                // listing and the copy is passed over, as the walk passes over one that went
                // before it was looked at, whatever the number of threads.
                auto opened = [&] {
                    if (!queued) setStatus(d.status, 0);
                };
                platform::CopyControl control;
                control.replaceReadOnly = d.replaceReadOnly;
                control.stopContext = this;
                control.stopRequested = [](const void* w) {
                    return static_cast<const RunWorker*>(w)->Stopped();
                };
                control.openedContext = &opened;
                control.sourceOpened = [](void* f) { (*static_cast<decltype(opened)*>(f))(); };
                platform::CopyResult r =
                    platform::SafeCopyFile(file.folderFd, file.nativeName, folder, file.nativeName,
                                           &existing.seen, &copyWays_, &control);
                if (r.outcome == platform::CopyOutcome::kCopied) {
                    copiedCount.fetch_add(1, std::memory_order_relaxed);
                    copiedBytes.store(
                        platform::SaturatingSum(copiedBytes.load(std::memory_order_relaxed),
                                                file.data.size),
                        std::memory_order_relaxed);
                    NoteWrittenDestination();
                    if (r.notes != 0) WarnOfCopyNotes(r.notes);
                    return;
                }
                if (r.sourceGone && !queued) {
                    foundCount.fetch_sub(1, std::memory_order_relaxed);
                    return;
                }
                if (!queued) setStatus(d.status, 0);
                if (r.outcome == platform::CopyOutcome::kFailed) {
                    ChangeLastStatus(CopyStatus::kWriteFailed, r.error);
                    return;
                }
                fullError = r.error;
            } else if (!queued) {
                setStatus(d.status, 0);
            }
        }
        const int answer = AskForDiskChange(file, needed);
        if (answer != kPromptOk || Stopped()) {
            ChangeLastStatus(CopyStatus::kNoSpace, fullError);
            if (answer == kPromptEndRun) endedAtFullDisk_.store(true, std::memory_order_relaxed);
            return;
        }
        // A new disk: build the folders anew on it, look for the file there, try again; its
        // device is the entry's from now on.
        ReleaseDestinationSide();
        entryDevice_ = 0;
        entryDiskLost_ = false;
        QueryVolume();
    }
}

int RunWorker::AskForDiskChange(const Found& file, std::uint64_t needed) {
    // Let go of the full disk while the user changes it: nothing of this run keeps it busy, and
    // what was copied to it is on it.
    ReleaseDestinationSide();
    SyncDestinations();
    const std::uint64_t size = file.data.size;
    promptTexts.fileLabel = FileLabelPrefix() + std::string(file.name);
    promptTexts.fileSize = SizeText(size);
    // The copy itself may have found the disk full while the space known before said it would
    // fit: what the volume says now is what the user needs to see.
    if (needed <= freeBytes) QueryVolume();
    promptTexts.freeSpace = freeBytes == ~0ULL ? UnknownText() : SizeText(freeBytes);
    promptTexts.totalSize = totalBytes == ~0ULL ? UnknownText() : SizeText(totalBytes);
    promptAnswer.store(kPromptAbort, std::memory_order_relaxed);
    promptPending.store(true, std::memory_order_release);
    NotifyNews();
    WaitWhileSet(promptPending);
    if (promptPending.load(std::memory_order_acquire)) return kPromptAbort;  // terminated
    return promptAnswer.load(std::memory_order_relaxed);
}

}  // namespace molk
