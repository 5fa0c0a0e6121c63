// The destination side of RunWorker: preparing an entry's and a source's destination, the
// lazily built cursor of folder handles that mirrors the walk, and copying one found file.
//
// Nothing below the destination root is followed: every level is opened with O_NOFOLLOW, so a
// link or a file in the way makes the files below it "コピー先が不正", and a destination name
// that is not a regular file is never replaced. A folder the run makes takes the permission bits
// of the source folder it mirrors.
#include <cerrno>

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

constexpr FILETIME kOneSecond = platform::kFileTimeUnitsPerSecond;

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

bool IsDiskFull(int err) {
#ifdef EDQUOT
    return err == ENOSPC || err == EDQUOT;
#else
    return err == ENOSPC;
#endif
}

// Whether the source is later than the destination at the step of times the destination keeps.
// An unknown step (a dry run, which may not probe) takes a destination time of whole seconds in
// the source's second for the same time cut to seconds.
bool SourceIsLater(FILETIME source, FILETIME destination, FILETIME step) {
    if (source <= destination) return false;
    if (step > 1) return source / step > destination / step;
    if (step == 0 && destination % kOneSecond == 0)
        return source / kOneSecond > destination / kOneSecond;
    return true;
}

// The permission bits a destination folder made for a source folder gets: the source's, without
// set-id and sticky bits, and always open to the owner, so that the run can fill it.
unsigned FolderModeFor(unsigned sourceMode) {
    return (sourceMode & 0777) | 0700;
}

// The file system, its free space and the nearest existing folder of a path that may not exist
// yet (a dry run); false when not even the root can be looked at.
bool NearestVolume(std::string native, std::uint64_t& device, std::uint64_t& freeBytes) {
    for (;;) {
        if (!native.empty() && platform::PathFileSystemDevice(native, device)) {
            std::uint64_t total = ~0ULL;
            freeBytes = ~0ULL;
            platform::QueryVolumeSpace(native, freeBytes, total);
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

}  // namespace

void RunWorker::PrepareEntryDestination(const std::string& dst, std::string& remainingSources) {
    copyMode = !dst.empty();
    entryRootMade_ = false;
    if (!copyMode) return;
    // Made full by text first: duplicate separators, "." and ".." are gone from every
    // destination path the run builds.
    dstPath = FolderFullPath(dst);
    if (dstPath.empty()) dstPath = dst;
    mirrorPos_ = AppendBackslash(dstPath);
    platform::UniqueFd folder;
    int err = platform::ForceDirectories(platform::AnsiToNative(dstPath), folder, !dryRun_,
                                         &entryRootMade_);
    // A dry run makes nothing: a destination that is not there yet would be made.
    if (err != 0 && !(dryRun_ && err == ENOENT)) {
        AddError(DestinationPrefix() + dstPath + MissingSuffix(), RunMessage::kDestination,
                 FolderFullPath(dstPath), err);
        entryErrorCount.fetch_add(1, std::memory_order_relaxed);
        remainingSources.clear();
        return;
    }
    NoteDestinationRoot(folder.get());  // the walk never enters it, however it is spelled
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

int RunWorker::EnterDestinationLevel(int parentFd, const char* name, int sourceParentFd,
                                     const char* sourceName, platform::UniqueFd& out) {
    int err = platform::EnterFolder(parentFd, name, out);
    if (err != ENOENT || dryRun_) return err;
    unsigned source = 0;
    // A source folder that cannot be looked at gives the closed mode.
    const bool known =
        sourceParentFd >= 0 && platform::FolderMode(sourceParentFd, sourceName, source);
    err = platform::MakeFolder(parentFd, name, known ? FolderModeFor(source) : 0700u, out);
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
        int err = platform::ForceDirectories(entryRoot, root, !dryRun_, &made);
        entryRootMade_ = entryRootMade_ || made;
        if (err != 0 && !(dryRun_ && err == ENOENT)) return err;
        if (root.valid() && mirror.empty() && entryRootMade_) {
            // A single source: the destination folder stands for the source root.
            entryRootMade_ = false;
            unsigned source = 0;
            if (platform::FolderMode(srcRootFd_, nullptr, source))
                platform::SetFolderMode(root.get(), FolderModeFor(source));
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
            std::uint64_t device = 0, free = ~0ULL;
            NearestVolume(platform::AnsiToNative(dstPath), device, free);
            dryRunSpaceAt_ = dryRunSpace_.size();
            for (std::size_t k = 0; k < dryRunSpace_.size(); ++k)
                if (dryRunSpace_[k].device == device) dryRunSpaceAt_ = k;
            if (dryRunSpaceAt_ == dryRunSpace_.size())
                dryRunSpace_.push_back({device, dstPath.substr(0, mirrorPos_), 0, free});
        }
        dstSynced_ = false;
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
            // A dry run goes on without a handle where a run would make the folder.
            if (err != 0 && !(err == ENOENT && dryRun_)) return err;
            if (err == 0 && !dryRun_) platform::RemoveStaleTemporaries(level.get());
        }
        dstLevels_.push_back(std::move(level));
        ++dstDepth;
    }
    return 0;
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
    platform::QueryVolumeSpace(platform::AnsiToNative(dstPath), freeBytes, totalBytes);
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

void RunWorker::NoteDryRunCopy(const Found& file) {
    copiedCount.fetch_add(1, std::memory_order_relaxed);
    copiedBytes.store(
        platform::SaturatingSum(copiedBytes.load(std::memory_order_relaxed), file.data.size),
        std::memory_order_relaxed);
    if (dryRunSpaceAt_ >= dryRunSpace_.size()) return;
    DryRunSpace& space = dryRunSpace_[dryRunSpaceAt_];
    space.needed = platform::SaturatingSum(
        space.needed, platform::BytesToStore(file.folderFd, file.nativeName, file.data.size));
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
    auto setStatus = [&](CopyStatus status, int reason) {
        if (!queued) {
            QueueRecord(file.name, *file.folderText, status, file.data, reason);
            queued = true;
        } else {
            ChangeLastStatus(status, reason);
        }
    };
    for (;;) {
        std::uint64_t needed = 0;
        int fullError = ENOSPC;
        const int built = BuildDestinationSide();
        if (built != 0 && !IsDiskFull(built)) {
            errorCount.fetch_add(1, std::memory_order_relaxed);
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
            CopyStatus status;
            if (exists && !existing.seen.IsRegular()) {
                // A folder, a link or a device at the name is never replaced.
                setStatus(CopyStatus::kWriteFailed,
                          (existing.seen.mode & 0170000) == 0040000 ? EISDIR : EEXIST);
                return;
            }
            // A destination name that is the source file itself (a hard link, or the target
            // of a source link) is its own copy: up to date, whatever overwrite says.
            if (exists && existing.seen.device == file.data.device &&
                existing.seen.inode == file.data.inode)
                return;
            if (!exists)
                status = CopyStatus::kNew;
            else if (SourceIsLater(file.data.lastWriteTime, existing.lastWriteTime, dstTimeStep_))
                status = CopyStatus::kUpdated;
            else if (overwrite)
                status = CopyStatus::kOverwritten;
            else
                return;  // up to date; on a pass after a disk change the record keeps its status
            if (!queued) setStatus(status, 0);
            if (dryRun_) {
                NoteDryRunCopy(file);
                return;
            }
            needed = platform::BytesToStore(file.folderFd, file.nativeName, file.data.size);
            if (needed > freeBytes) QueryVolume();
            if (needed <= freeBytes) {
                platform::CopyResult r =
                    platform::SafeCopyFile(file.folderFd, file.nativeName, folder, file.nativeName,
                                           &existing.seen, &copyWays_);
                if (r.outcome == platform::CopyOutcome::kCopied) {
                    copiedCount.fetch_add(1, std::memory_order_relaxed);
                    copiedBytes.store(
                        platform::SaturatingSum(copiedBytes.load(std::memory_order_relaxed),
                                                file.data.size),
                        std::memory_order_relaxed);
                    NoteWrittenDestination();
                    return;
                }
                if (r.outcome == platform::CopyOutcome::kFailed) {
                    ChangeLastStatus(CopyStatus::kWriteFailed, r.error);
                    return;
                }
                fullError = r.error;
            }
        }
        if (AskForDiskChange(file, needed) != kPromptOk || Stopped()) {
            ChangeLastStatus(CopyStatus::kNoSpace, fullError);
            return;
        }
        // A new disk: build the folders anew on it, look for the file there, try again.
        ReleaseDestinationSide();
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
    if (needed <= freeBytes) {
        // The copy itself found the disk full, or the free space has no value.
        promptTexts.freeSpace = UnknownText();
        promptTexts.totalSize = UnknownText();
    } else {
        promptTexts.freeSpace = SizeText(freeBytes);
        promptTexts.totalSize = SizeText(totalBytes);
    }
    promptAnswer.store(kPromptAbort, std::memory_order_relaxed);
    promptPending.store(true, std::memory_order_release);
    NotifyNews();
    WaitWhileSet(promptPending);
    if (promptPending.load(std::memory_order_acquire)) return kPromptAbort;  // terminated
    return promptAnswer.load(std::memory_order_relaxed);
}

}  // namespace molk
