// The destination side of TFindDirThread: preparing an entry's and a source's destination, the
// lazily built cursor of folder handles that mirrors the walk, and copying one found file.
#include "engine/filerlib.h"
#include "engine/finddir.h"
#include "platform/copyfile.h"
#include "platform/fsops.h"
#include "platform/path.h"
#include "platform/text.h"

namespace molk {
namespace {

// A destination time less than this much older than the source counts as equal on file systems
// that keep 2-second times, or every run would copy every file again.
constexpr FILETIME kTwoSeconds = 2 * platform::kFileTimeUnitsPerSecond;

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

bool EndsWithSeparator(const std::string& path) {
    if (path.empty()) return false;
    std::string probe = path;
    return AppendBackslash(probe) == path.size();
}

bool SourceIsLater(FILETIME source, FILETIME destination, bool twoSecondTimes) {
    if (source <= destination) return false;
    return !(twoSecondTimes && source - destination < kTwoSeconds);
}

}  // namespace

void TFindDirThread::PrepareEntryDestination(const std::string& dst,
                                             std::string& remainingSources) {
    copyMode = !dst.empty();
    if (!copyMode) return;
    // Made full by text first: duplicate separators, "." and ".." are gone from every
    // destination path the run builds.
    dstPath = FolderFullPath(dst);
    if (dstPath.empty()) dstPath = dst;
    mirrorPos_ = AppendBackslash(dstPath);
    platform::UniqueFd folder;
    if (platform::ForceDirectories(platform::AnsiToNative(dstPath), folder) != 0) {
        AddError(DestinationPrefix() + dstPath + MissingSuffix());
        entryErrorCount.fetch_add(1, std::memory_order_relaxed);
        remainingSources.clear();
        return;
    }
    NoteDestinationRoot(folder.get());  // the walk never enters it, however it is spelled
    QueryVolume();
}

void TFindDirThread::PrepareSourceDestination(std::string_view mirrorPart) {
    dstPath.resize(mirrorPos_);
    dstPath += mirrorPart;
    while (dstPath.size() > 1 && EndsWithSeparator(dstPath)) dstPath.pop_back();
    AppendBackslash(dstPath);
    ReleaseDestinationSide();
    stackDepth = 0;
}

bool TFindDirThread::EnterFolder(const char* nativeName) {
    if (stackDepth >= kMaxStackDepth) return false;
    folderStack[static_cast<std::size_t>(stackDepth)].assign(nativeName);
    ++stackDepth;
    return true;
}

void TFindDirThread::LeaveFolder() {
    if (dstDepth == stackDepth) {
        dstLevels_.pop_back();
        --dstDepth;
    }
    --stackDepth;
}

void TFindDirThread::ReleaseDestinationSide() {
    dstLevels_.clear();
    dstDepth = -1;
}

bool TFindDirThread::BuildDestinationSide() {
    if (dstDepth == -1) {
        platform::UniqueFd root;
        if (platform::ForceDirectories(platform::AnsiToNative(dstPath), root) != 0) return false;
        // One file system for the whole mirror below the root; a mount inside a backup tree is
        // not worth a query per folder.
        dstTwoSecondTimes_ = platform::KeepsTwoSecondTimes(root.get());
        dstSynced_ = false;
        dstLevels_.push_back(std::move(root));
        dstDepth = 0;
        copyWays_ = platform::CopyWays{};
    }
    while (dstDepth < stackDepth) {
        const char* name = folderStack[static_cast<std::size_t>(dstDepth)].c_str();
        int parent = dstLevels_.back().get();
        // Entering first spares the creation where the folder is there already (every later run).
        platform::UniqueFd level;
        if (platform::EnterFolder(parent, name, level) != 0) {
            platform::MakeFolder(parent, name);
            if (platform::EnterFolder(parent, name, level) != 0 &&
                (platform::MakeFolder(parent, name) != 0 ||
                 platform::EnterFolder(parent, name, level) != 0))
                return false;
        }
        dstLevels_.push_back(std::move(level));
        ++dstDepth;
    }
    return true;
}

void TFindDirThread::NoteWrittenDestination() {
    if (dstSynced_ || dstLevels_.empty()) return;
    dstSynced_ = true;
    int root = dstLevels_.front().get();
    std::uint64_t device = platform::FileSystemDevice(root);
    for (const auto& target : syncTargets_)
        if (target.first == device) return;
    platform::UniqueFd handle = platform::DuplicateHandle(root);
    if (handle.valid()) syncTargets_.emplace_back(device, std::move(handle));
}

void TFindDirThread::QueryVolume() {
    freeBytes = ~0ULL;
    totalBytes = ~0ULL;
    platform::QueryVolumeSpace(platform::AnsiToNative(dstPath), freeBytes, totalBytes);
}

void TFindDirThread::SyncDestinations() {
    for (auto& target : syncTargets_) platform::SyncFileSystem(target.second.get());
    syncTargets_.clear();
}

void TFindDirThread::CopyFoundFile(const Found& file) {
    bool queued = false;
    for (;;) {
        if (!BuildDestinationSide()) {
            errorCount.fetch_add(1, std::memory_order_relaxed);
            if (!queued)
                QueueRecord(file.name, *file.folderText, csBadDestination, file.data);
            else
                ChangeLastStatus(csBadDestination);
            return;
        }
        const int folder = dstLevels_.back().get();
        platform::ExistingFile existing;
        const bool exists = platform::LookUpFile(folder, file.nativeName, existing);
        std::uint8_t status;
        if (!exists)
            status = csNew;
        else if (SourceIsLater(file.data.lastWriteTime, existing.lastWriteTime, dstTwoSecondTimes_))
            status = csUpdated;
        else if (overwrite)
            status = csOverwritten;
        else
            return;  // up to date; on a pass after a disk change the record keeps its status
        if (!queued) {
            QueueRecord(file.name, *file.folderText, status, file.data);
            queued = true;
        }
        const std::uint64_t size = file.data.size;
        if (size > freeBytes) QueryVolume();
        if (size <= freeBytes) {
            using platform::DestinationSeen;
            platform::CopyResult r =
                platform::SafeCopyFile(file.folderFd, file.nativeName, folder, file.nativeName,
                                       !exists             ? DestinationSeen::kAbsent
                                       : existing.readOnly ? DestinationSeen::kReadOnly
                                                           : DestinationSeen::kWritable,
                                       &copyWays_);
            if (r.outcome == platform::CopyOutcome::kCopied) {
                copiedCount.fetch_add(1, std::memory_order_relaxed);
                NoteWrittenDestination();
                return;
            }
            if (r.outcome == platform::CopyOutcome::kFailed) {
                ChangeLastStatus(csWriteFailed);
                return;
            }
        }
        if (AskForDiskChange(file) != kPromptOk || Stopped()) {
            ChangeLastStatus(csNoSpace);
            return;
        }
        // A new disk: build the folders anew on it, look for the file there, try again.
        ReleaseDestinationSide();
        QueryVolume();
    }
}

int TFindDirThread::AskForDiskChange(const Found& file) {
    // Let go of the full disk while the user changes it: nothing of this run keeps it busy, and
    // what was copied to it is on it.
    ReleaseDestinationSide();
    SyncDestinations();
    const std::uint64_t size = file.data.size;
    promptTexts.fileLabel = FileLabelPrefix() + std::string(file.name);
    promptTexts.fileSize = SizeText(size);
    if (size <= freeBytes) {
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
