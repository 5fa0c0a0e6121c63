#include "engine/run_worker.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/last_success.h"
#include "engine/paths.h"
#include "engine/time_window.h"
#include "engine/walk_text.h"
#include "platform/longpath.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/volumes.h"

namespace molk {
using walk::AppendName;
using walk::FolderTextLength;
using walk::LongNameOf;
namespace {

using platform::kPathSeparator;

struct Texts {
    std::string missingSuffix = platform::Utf8ToAnsi(" が存在しません。");
    std::string folderPrefix = platform::Utf8ToAnsi("フォルダ ");
    std::string unreadableMiddle = platform::Utf8ToAnsi(" を読み込めません（");
    std::string unreadableSuffix = platform::Utf8ToAnsi("）。");
    std::string sourceWord = platform::Utf8ToAnsi("コピー元");
    std::string noSource = platform::Utf8ToAnsi("が指定されていません。");
    std::string restPrefix = platform::Utf8ToAnsi("残りの");
    std::string restSuffix = platform::Utf8ToAnsi(" は検索しませんでした。");
    std::string entryPrefix = platform::Utf8ToAnsi("エントリ ");
    std::string aborted = platform::Utf8ToAnsi("中断しました。");
    std::string hadErrors = platform::Utf8ToAnsi("エラーがあります。");
    std::string noneFound = platform::Utf8ToAnsi("ファイルは見つかりませんでした。");
    std::string copiedSuffix = platform::Utf8ToAnsi(" 個のファイルをコピーしました。");
    std::string failedSuffix = platform::Utf8ToAnsi(" 個のファイルはコピーできませんでした。");
    std::string foundSuffix = platform::Utf8ToAnsi(" 個のファイルが見つかりました。");
    std::string outOfMemory = platform::Utf8ToAnsi("メモリが足りないため、実行を中断しました。");
    std::string noThreadPrefix = platform::Utf8ToAnsi("実行用のスレッドを作れません（");
};

const Texts& T() {
    static const Texts texts;
    return texts;
}

// The mirror part of one of several sources, from its full path; false for a form the mirror
// rule does not cover.
bool MirrorPartOf(std::string_view source, std::string& out) {
    if constexpr (platform::kHasDriveLetters) {
        if (source.size() >= 2 && source[1] == ':' &&
            ((source[0] >= 'a' && source[0] <= 'z') || (source[0] >= 'A' && source[0] <= 'Z'))) {
            out.assign(1, static_cast<char>(source[0] & ~0x20));
            out += source.substr(2);
            return true;
        }
        if (source.size() >= 2 && source[0] == '\\' && source[1] == '\\') {
            out.assign(source.substr(2));
            return true;
        }
        return false;
    } else {
        if (source.empty() || source[0] != kPathSeparator) return false;
        out.assign(source.substr(1));
        return true;
    }
}

}  // namespace

const std::array<std::string, kStatusCount>& StatusWords() {
    static const std::array<std::string, kStatusCount> words = [] {
        const char* utf8[kStatusCount] = {
            "",         "更新しました",   "新しいファイル", "上書きしました",
            "存在せず", "コピー先が不正", "空き容量不足",   "書き込み失敗"};
        std::array<std::string, kStatusCount> a;
        for (int i = 0; i < kStatusCount; ++i) a[i] = platform::Utf8ToAnsi(utf8[i]);
        return a;
    }();
    return words;
}

// ---- Control ----

RunWorker::RunWorker() : sinceRun_(std::make_unique<SinceLastSuccessRun>()) {}

void RunWorker::SetJobPath(std::string fullPath) {
    sinceRun_->SetJobPath(std::move(fullPath));
}

RunWorker::~RunWorker() {
    Terminate();
    WaitFor();
    results.Dispose();
}

int RunWorker::DefaultThreads() {
    // Measured on a tree of 100,000 files in 10,000 folders: the listing is two times faster
    // with 4 threads than with one, and no faster with more (the kernel's own locks of the
    // folders and inodes are what is left).
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores < 4 ? cores : 4);
}

void RunWorker::Resume() {
    if (thread_.joinable()) return;
    if (threads_ == 0) threads_ = DefaultThreads();
    bool stopped = terminateBeforeResume_;
    try {
        thread_ =
            std::jthread([this, stopped](std::stop_token st) { Execute(std::move(st), stopped); });
    } catch (const std::system_error& e) {
        // No thread for the run (a limit of threads or of address space): it ends at once, as
        // a stopped run, and says why.
        AddError(T().noThreadPrefix + platform::ErrorText(e.code().value()) + T().unreadableSuffix);
        summaryText = T().aborted;
        finished.store(true, std::memory_order_release);
        NotifyNews();
    }
}

void RunWorker::Terminate() {
    if (thread_.joinable())
        thread_.request_stop();
    else
        terminateBeforeResume_ = true;
}

bool RunWorker::TerminateRequested() const {
    return terminateBeforeResume_ || thread_.get_stop_token().stop_requested();
}

void RunWorker::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void RunWorker::ClearUpdatePending() {
    updatePending.store(false, std::memory_order_release);
    { std::lock_guard lock(waitMutex_); }
    wake_.notify_all();
}

void RunWorker::AnswerPrompt(int answer) {
    promptAnswer.store(answer, std::memory_order_relaxed);
    promptPending.store(false, std::memory_order_release);
    { std::lock_guard lock(waitMutex_); }
    wake_.notify_all();
}

bool RunWorker::WaitForNews(std::chrono::milliseconds timeout) {
    auto news = [&] {
        return updatePending.load(std::memory_order_acquire) ||
               promptPending.load(std::memory_order_acquire) ||
               finished.load(std::memory_order_acquire);
    };
    std::unique_lock lock(waitMutex_);
    return wake_.wait_for(lock, timeout, news);
}

void RunWorker::NotifyNews() {
    { std::lock_guard lock(waitMutex_); }
    wake_.notify_all();
}

std::vector<RunWorker::RunMessage> RunWorker::TakeMessages() {
    std::lock_guard lock(messageMutex_);
    return std::exchange(messages_, {});
}

std::string RunWorker::CurrentFolder() const {
    std::lock_guard lock(folderMutex_);
    return currentFolder_;
}

void RunWorker::SetCurrentFolder(const std::string& folder) {
    std::lock_guard lock(folderMutex_);
    currentFolder_ = folder;
}

void RunWorker::QueueForTest(std::unique_ptr<FoundFile> record) {
    lastRecord_ = results.AppendText(record->name, record->folder, [&](FoundFile& r) {
        r.fileType = record->fileType;
        r.status.store(record->status.load(std::memory_order_relaxed), std::memory_order_relaxed);
        r.attributes = record->attributes;
        r.lastWriteTime = record->lastWriteTime;
        r.size = record->size;
        r.reason = record->reason;
    });
    queuedCount.fetch_add(1, std::memory_order_release);
}

void RunWorker::SetLastUnsettledForTest(bool unsettled) {
    const std::int32_t last = queuedCount.load(std::memory_order_relaxed) - 1;
    unsettledPosition.store(unsettled && last >= 0 ? last : -1, std::memory_order_release);
}

void RunWorker::ChangeLastStatusForTest(std::uint8_t status) {
    if (lastRecord_ == nullptr) return;
    updateIndex.store(queuedCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    lastRecord_->status.store(status, std::memory_order_relaxed);
    updatePending.store(true, std::memory_order_release);
}

void RunWorker::FinishForTest(std::string summary, std::string error) {
    summaryText = std::move(summary);
    errorText = std::move(error);
    finished.store(true, std::memory_order_release);
}

// ---- The run ----

void RunWorker::Execute(std::stop_token stop, bool stoppedBeforeStart) {
    stop_ = std::move(stop);
    stoppedBeforeStart_ = stoppedBeforeStart;
    startedAt = platform::NowFileTime();
    // An allocation that fails anywhere in the run ends it as a stopped run that says why; what
    // was copied before is still synced below. The walk's own state went with the unwinding.
    bool outOfMemory = false;
    try {
        if (!stoppedBeforeStart_)
            rules_.SetPseudoMounts(platform::PseudoMounts(platform::ReadMountTable()));
        RunEntries();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        rules_.EndEntry();
        stackDepth = 0;
        srcRootFd_ = -1;
    }
    const std::int32_t errorsBeforeSync = errorCount.load();
    ReleaseDestinationSide();
    try {
        SyncDestinations();
        // A copy not on its disk is an error of the run like any other.
        if (!outOfMemory && errorCount.load() != errorsBeforeSync && !Terminated())
            summaryText = ClosingText();
        // Only a run whose copies are all on disk moves the records of its good entries; a run
        // stopped for want of memory is no success.
        if (!outOfMemory && errorCount.load() == errorsBeforeSync && !Stopped() && !dryRun_)
            sinceRun_->Commit();
        notices = std::move(sinceRun_->notices);
        if (dryRun_ && !outOfMemory) FinishDryRun();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        try {
            summaryText = T().aborted;
            AddError(T().outOfMemory);
        } catch (const std::bad_alloc&) {
            ++errorCount;  // the message itself found no room: the count still says it
        }
    }
    finished.store(true, std::memory_order_release);
    // Safe after `finished`: the worker is destroyed only once this thread has been joined.
    NotifyNews();
}

void RunWorker::RunEntries() {
    const int n = entries != nullptr ? entries->Count() : 0;
    NoteDestinationRootsOfRun();
    for (int p = 0; p < n; ++p) {
        if (Stopped()) break;
        const MolkEntry& entry = *entries->EntryAt(p);
        // An entry that names no source folder would search nothing and end as a run that found
        // nothing, a success: it is an error of the entry.
        if (NamesNoFolder(entry.src)) {
            RefuseEntry(p, SourceWord() + T().noSource);
            continue;
        }
        // A text that is no time window would select every file or none: the entry is not run.
        if (!rules_.SetEntry(entry)) {
            RefuseEntry(p, RefusedTimeTextMessage(entry.time));
            rules_.EndEntry();
            continue;
        }
        const FILETIME entryStart = platform::NowFileTime();
        std::string fullDestination;
        if (!entry.dst.empty()) {
            fullDestination = FolderFullPath(entry.dst);
            if (fullDestination.empty()) fullDestination = entry.dst;
        }
        sinceRun_->BeginEntry(entry, fullDestination, entryStart);
        FILETIME timeFrom = 0, timeTo = 0;
        if (IsSinceLastSuccess(entry.time)) {
            sinceRun_->SinceWindow(timeFrom, timeTo);
        } else {
            // A text that does not parse still leaves bounds, and they are used as they are.
            ParseTimeWindow(entry.time, timeFrom, timeTo, entryStart);
            sinceRun_->CheckGap(entry.time, timeFrom, timeTo);
        }
        rules_.SetWindow(timeFrom, timeTo);
        const std::int32_t errorsBefore = errorCount.load();
        const std::int32_t failedBefore = failedRecords_;
        overwrite = entry.overwrite != 0;

        std::string remaining = entry.src;
        const bool severalSources = remaining.find(';') != std::string::npos;
        PrepareEntryDestination(entry.dst, remaining);
        if (copyMode && severalSources) NoteMirroredRoots(remaining);
        while (!remaining.empty()) {
            std::string source;
            std::size_t cut = remaining.find(';');
            if (cut == std::string::npos) {
                source = std::move(remaining);
                remaining.clear();
            } else {
                source = remaining.substr(0, cut);
                remaining.erase(0, cut + 1);
            }
            int error = 0;
            const SourceState state = RunSource(source, severalSources, error);
            if (state == SourceState::kWalked) continue;
            const std::string prefix = SourceWord() + ' ';
            std::string message = state == SourceState::kMissing
                                      ? prefix + source + T().missingSuffix
                                      : prefix + source + T().unreadableMiddle +
                                            platform::ErrorText(error) + T().unreadableSuffix;
            // The entry's later sources are not searched either: the message names them, so that
            // nobody takes their backup for done.
            while (!remaining.empty() && remaining.back() == ';') remaining.pop_back();
            if (!remaining.empty()) message += T().restPrefix + prefix + remaining + T().restSuffix;
            AddError(std::move(message), RunMessage::kSource, source, error);
            ++entryErrorCount;
            break;
        }
        if (!Stopped() && !dryRun_ && errorCount.load() == errorsBefore &&
            failedRecords_ == failedBefore)
            NoteEntrySucceeded(fullDestination);
        ReleaseDestinationSide();
        rules_.EndEntry();
        if (Stopped()) break;
    }
    summaryText = ClosingText();
}

const std::string& RunWorker::SourceWord() const {
    return sourceWord_.empty() ? T().sourceWord : sourceWord_;
}

std::string RunWorker::ClosingText() const {
    if (Terminated()) return T().aborted;
    const std::int32_t failed = failedCount.load();
    const std::int32_t otherErrors = errorCount.load() - failed;
    if (failed > 0) {
        // Says what was copied and what was not, so that a run with exit status 1 never reads
        // as a plain success.
        std::string text = std::to_string(copiedCount.load()) + T().copiedSuffix +
                           std::to_string(failed) + T().failedSuffix;
        if (otherErrors > 0) text += T().hadErrors;
        return text;
    }
    if (foundCount.load() == 0) return otherErrors > 0 ? T().hadErrors : T().noneFound;
    // The good entries' work is said before the errors, so that an error in one entry does not
    // hide what the others found or copied.
    std::string text = copyMode ? std::to_string(copiedCount.load()) + T().copiedSuffix
                                : std::to_string(foundCount.load()) + T().foundSuffix;
    if (otherErrors > 0) text += T().hadErrors;
    return text;
}

// One open folder of the walk.
struct RunWorker::WalkLevel {
    WalkLevel(platform::UniqueFd handle, platform::ListingBuffers& buffers)
        : fd(std::move(handle)), listing(fd.get(), buffers) {}
    platform::UniqueFd fd;
    platform::DirListing listing;
    std::size_t pos = 0;         // where its items' names start in srcPath
    std::size_t textLength = 0;  // its length in folderText_
    FolderId id;
    std::int8_t ownDestination = -1;  // it is its own destination folder: -1 not known yet
    bool entered = false;             // the destination side entered it (EnterFolder)
};

RunWorker::SourceState RunWorker::RunSource(const std::string& source, bool severalSources,
                                            int& error) {
    error = 0;
    if (source.empty()) return SourceState::kMissing;
    // Made full by text before anything uses it, so that the walk path, the folder texts and the
    // mirror part never hold "." or ".." and a source cannot send copies outside the destination.
    // A relative source is taken against the current directory as the run starts (the worker
    // never moves it), so one of several has a full path to mirror as well.
    const std::string full = EntryFolderFullPath(source);
    if (full.empty()) return SourceState::kMissing;
    std::string mirror;
    if (copyMode && severalSources && !MirrorPartOf(full, mirror)) return SourceState::kMissing;
    platform::UniqueFd root;
    error = platform::OpenFolderPath(platform::AnsiToNative(full), root);
    if (error == ENOENT || error == ENOTDIR) return SourceState::kMissing;
    if (error != 0) return SourceState::kUnreadable;
    std::optional<std::string> shortForm = platform::LongPathName(full);
    if (!shortForm) return SourceState::kMissing;
    srcPath = std::move(*shortForm);
    while (srcPath.size() > 1 && srcPath.back() == kPathSeparator) srcPath.pop_back();
    if constexpr (platform::kHasDriveLetters) {
        if (!srcPath.empty() && srcPath[0] >= 'a' && srcPath[0] <= 'z') srcPath[0] ^= 0x20;
    }
    if (copyMode) PrepareSourceDestination(mirror, root.get(), full);
    std::size_t pos = AppendBackslash(srcPath);
    platform::FileData data;
    if (platform::StatOpenFolder(root.get(), data) != platform::StatKind::kFolder) {
        // Opened, but not to be looked at (EIO, ESTALE): a tree that is not walked is an error,
        // never an empty source.
        error = errno != 0 ? errno : EIO;
        return SourceState::kUnreadable;
    }
    if (!rules_.IsPseudoMount(data.device)) {
        rules_.SetSource(root.get());
        if (threads_ == 1)
            WalkTree(std::move(root), pos, data);
        else
            WalkTreeAhead(std::move(root), pos, data);
    }
    return SourceState::kWalked;
}

void RunWorker::WalkTree(platform::UniqueFd root, std::size_t pos,
                         const platform::FileData& rootData) {
    std::vector<std::unique_ptr<WalkLevel>> levels;
    {
        auto level = std::make_unique<WalkLevel>(std::move(root), listingBuffers_);
        level->pos = pos;
        level->id = FolderId{rootData.device, rootData.inode};
        level->textLength = FolderTextLength(srcPath, pos);
        folderText_.assign(srcPath, 0, level->textLength);
        SetCurrentFolder(folderText_);
        levels.push_back(std::move(level));
    }
    platform::DirItem item;
    while (!levels.empty()) {
        WalkLevel& level = *levels.back();
        if (Stopped() || !level.listing.Next(item)) {
            if (!Stopped() && level.listing.error() != 0)
                ReportUnreadable(folderText_, level.listing.error());
            if (level.entered) LeaveFolder();
            levels.pop_back();
            if (!levels.empty()) folderText_.resize(levels.back()->textLength);
            continue;
        }
        srcPath.resize(level.pos);
        // The walk path takes the short name where there is one: path patterns are compared in
        // that form; names are tested in their long form.
        if (item.shortName != nullptr)
            AppendName(srcPath, std::string_view(item.shortName, item.shortLength));
        else
            AppendName(srcPath, std::string_view(item.name, item.length));
        platform::ItemKind kind = item.kind;
        if (kind == platform::ItemKind::kUnknown) {
            platform::FileData probe;
            int error = 0;
            const auto verdict =
                WalkRules::LookAtKind(level.fd.get(), item.name, kind, probe, error);
            if (verdict != WalkRules::Verdict::kTake) {
                if (verdict == WalkRules::Verdict::kUnreadable) ReportUnreadable(srcPath, error);
                continue;
            }
        }
        if (kind == platform::ItemKind::kFolder) {
            // A new level goes on the stack; `level` is not used after this.
            OpenSubfolder(levels, level.pos, level.fd.get(), item);
        } else {
            TestFile(level, item, kind == platform::ItemKind::kLink);
        }
    }
}

bool RunWorker::OpenSubfolder(std::vector<std::unique_ptr<WalkLevel>>& levels, std::size_t pos,
                              int folderFd, const platform::DirItem& item) {
    std::string longName;
    std::string_view name = LongNameOf(item, srcPath, pos, longName);
    if (!rules_.PassesFolderNames(name, srcPath)) return false;
    platform::FileData data;
    platform::UniqueFd child;
    const bool needIdentity = WalkRules::NeedsIdentity(copyMode, destinationRoots_);
    int error = 0;
    switch (rules_.OpenSubfolder(folderFd, item.name, needIdentity, destinationRoots_, data, child,
                                 error)) {
        case WalkRules::Verdict::kTake:
            break;
        case WalkRules::Verdict::kUnreadable:
            ReportUnreadable(srcPath, error);
            return false;
        case WalkRules::Verdict::kPass:
            return false;
    }
    FolderId id;
    if (needIdentity) id = FolderId{data.device, data.inode};
    bool entered = false;
    if (copyMode) {
        if (!EnterFolder(folderFd, item.name)) {
            // Too deep to mirror: the folder itself is listed, and not walked.
            if (name.front() == '.') data.attributes |= platform::kAttrHidden;
            QueueRecord(name, folderText_, CopyStatus::kBadDestination, data);
            return false;
        }
        entered = true;
    }
    auto level = std::make_unique<WalkLevel>(std::move(child), listingBuffers_);
    level->pos = AppendBackslash(srcPath);
    level->id = id;
    level->entered = entered;
    level->textLength = FolderTextLength(srcPath, level->pos);
    folderText_.assign(srcPath, 0, level->textLength);
    SetCurrentFolder(folderText_);
    levels.push_back(std::move(level));
    return true;
}

void RunWorker::TestFile(WalkLevel& level, const platform::DirItem& item, bool isLink) {
    std::string longName;
    std::string_view name = LongNameOf(item, srcPath, level.pos, longName);
    if (!rules_.PassesFileNames(std::string_view(item.name, item.length), name, srcPath)) return;
    // Only now is the file looked at.
    Found file{level.fd.get(), item.name, name, &folderText_, {}};
    int error = 0;
    switch (rules_.LookAtFile(level.fd.get(), item.name, isLink, file.data, error)) {
        case WalkRules::Verdict::kTake:
            TakeFoundFile(file, level.id, level.ownDestination);
            return;
        case WalkRules::Verdict::kUnreadable:
            ReportUnreadable(srcPath, error);
            return;
        case WalkRules::Verdict::kPass:
            return;
    }
}

void RunWorker::TakeFoundFile(const Found& file, const FolderId& folderId,
                              std::int8_t& ownDestination) {
    foundCount.fetch_add(1, std::memory_order_relaxed);
    if (!copyMode)
        QueueRecord(file.name, *file.folderText, CopyStatus::kListed, file.data);
    else if (!IsOwnDestination(folderId, ownDestination))
        CopyFoundFile(file);
    // A file in a folder that is its own destination is its own copy: up to date, whatever
    // overwrite says, and never written onto itself.
}

bool RunWorker::IsOwnDestination(const FolderId& folderId, std::int8_t& ownDestination) {
    if (ownDestination < 0) {
        ownDestination = 0;
        // Built as the copy of this file would build it; a failure is the copy's to report.
        platform::FileData data;
        if (BuildDestinationSide() == 0 && !dstLevels_.empty() &&
            platform::StatOpenFolder(dstLevels_.back().get(), data) ==
                platform::StatKind::kFolder &&
            FolderId{data.device, data.inode} == folderId)
            ownDestination = 1;
    }
    return ownDestination == 1;
}

void RunWorker::NoteDestinationRootsOfRun() {
    destinationRoots_.clear();
    const int n = entries != nullptr ? entries->Count() : 0;
    for (int p = 0; p < n; ++p) {
        const std::string& dst = entries->EntryAt(p)->dst;
        if (dst.empty()) continue;
        const std::string full = EntryFolderFullPath(dst);
        platform::UniqueFd folder;
        if (!full.empty() && platform::OpenFolderPath(platform::AnsiToNative(full), folder) == 0)
            NoteDestinationRoot(folder.get());
    }
}

void RunWorker::NoteMirroredRoots(const std::string& sources) {
    // All of them before the first walk: when a source holds the destination (or is it), the
    // backup of a later source is already below the earlier one's walk.
    for (const std::string_view written : SplitSources(sources)) {
        const std::string full = EntryFolderFullPath(written);
        std::string mirror;
        if (full.empty() || !MirrorPartOf(full, mirror)) continue;
        platform::UniqueFd mirrored;
        if (platform::OpenFolderPath(platform::AnsiToNative(dstPath.substr(0, mirrorPos_) + mirror),
                                     mirrored) == 0)
            NoteDestinationRoot(mirrored.get());
    }
}

void RunWorker::NoteDestinationRoot(int folderFd) {
    platform::FileData data;
    if (platform::StatOpenFolder(folderFd, data) != platform::StatKind::kFolder) return;
    FolderId id{data.device, data.inode};
    if (!IsDestinationRoot(id)) destinationRoots_.push_back(id);
}

void RunWorker::ReportUnreadable(std::string_view path, int error) {
    AddError(T().folderPrefix + std::string(path) + T().unreadableMiddle +
                 platform::ErrorText(error) + T().unreadableSuffix,
             RunMessage::kSource, path, error);
    entryErrorCount.fetch_add(1, std::memory_order_relaxed);
}

FoundFile* RunWorker::QueueRecord(std::string_view name, const std::string& folderText,
                                  CopyStatus status, const platform::FileData& data,
                                  std::int32_t reason) {
    lastRecord_ = results.Append(name, folderText, [&](FoundFile& record) {
        record.reason = reason;
        record.status.store(StatusCode(status), std::memory_order_relaxed);
        record.attributes = data.attributes;
        record.lastWriteTime = data.lastWriteTime;
        record.size = data.size;
    });
    CountIfFailed(CopyStatus::kListed, status, *lastRecord_,
                  queuedCount.load(std::memory_order_relaxed));
    queuedCount.fetch_add(1, std::memory_order_release);
    if (StatusCode(status) >= StatusCode(CopyStatus::kBadDestination)) NoteFailedRecord(status);
    return lastRecord_;
}

void RunWorker::ChangeLastStatus(CopyStatus status, std::int32_t reason) {
    if (StatusCode(status) >= StatusCode(CopyStatus::kBadDestination)) NoteFailedRecord(status);
    WaitWhileSet(updatePending);
    CountIfFailed(static_cast<CopyStatus>(lastRecord_->status.load(std::memory_order_relaxed)),
                  status, *lastRecord_, queuedCount.load(std::memory_order_relaxed) - 1);
    lastRecord_->reason = reason;
    updateIndex.store(queuedCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    lastRecord_->status.store(StatusCode(status), std::memory_order_relaxed);
    updatePending.store(true, std::memory_order_release);
    NotifyNews();
}

void RunWorker::NoteFailedRecord(CopyStatus status) {
    ++failedRecords_;
    if (!firstErrorText.empty()) return;
    firstErrorText =
        StatusWords()[StatusCode(status)] + ": " + std::string(lastRecord_->folder.view());
    AppendBackslash(firstErrorText);
    firstErrorText += lastRecord_->name.view();
}

void RunWorker::NoteEntrySucceeded(const std::string& fullDestination) {
    platform::FileData data;
    if (!fullDestination.empty()) {
        platform::UniqueFd root;
        if (platform::OpenFolderPath(platform::AnsiToNative(fullDestination), root) != 0 ||
            platform::StatOpenFolder(root.get(), data) != platform::StatKind::kFolder)
            return;
    }
    sinceRun_->EntrySucceeded(data.device, data.inode);
}

void RunWorker::CountIfFailed(CopyStatus before, CopyStatus after, const FoundFile& record,
                              std::int32_t position) {
    auto failed = [](CopyStatus s) {
        return s == CopyStatus::kBadDestination || s == CopyStatus::kNoSpace ||
               s == CopyStatus::kWriteFailed;
    };
    if (!failed(after) || failed(before)) return;
    failedCount.fetch_add(1, std::memory_order_relaxed);
    errorCount.fetch_add(1, std::memory_order_relaxed);
    if (!keepFailedDestinations_ || !copyMode) return;
    // The mirror of the walk's folders below the source's destination root, as the copy made it.
    std::string path = platform::AnsiToNative(dstPath);
    for (std::int32_t k = 0; k < stackDepth; ++k) {
        path += folderStack[static_cast<std::size_t>(k)];
        path += kPathSeparator;
    }
    path += platform::AnsiToNative(record.name.view());
    std::lock_guard lock(messageMutex_);
    failedDestinations_.push_back({position, std::move(path)});
}

std::vector<RunWorker::FailedDestination> RunWorker::TakeFailedDestinations() {
    std::lock_guard lock(messageMutex_);
    return std::exchange(failedDestinations_, {});
}

void RunWorker::WaitWhileSet(const std::atomic<bool>& flag) {
    using namespace std::chrono_literals;
    std::unique_lock lock(waitMutex_);
    while (flag.load(std::memory_order_acquire) && !Stopped())
        wake_.wait_for(lock, stop_, 100ms, [&] { return !flag.load(std::memory_order_acquire); });
}

void RunWorker::RefuseEntry(int position, std::string detail) {
    std::string message = T().entryPrefix + std::to_string(position + 1) + ": " + detail;
    {
        std::lock_guard lock(messageMutex_);
        RunMessage m{message, RunMessage::kEntry, {}, 0, false, position, std::move(detail)};
        messages_.push_back(std::move(m));
    }
    errorText = std::move(message);
    errorCount.fetch_add(1, std::memory_order_relaxed);
    entryErrorCount.fetch_add(1, std::memory_order_relaxed);
}

void RunWorker::AddWarning(std::string message, RunMessage::Side side, std::string_view path) {
    std::lock_guard lock(messageMutex_);
    RunMessage m{std::move(message), side, std::string(path), 0, true, -1, {}};
    m.warning = true;
    messages_.push_back(std::move(m));
}

void RunWorker::AddError(std::string message, RunMessage::Side side, std::string_view path,
                         std::int32_t error) {
    {
        std::lock_guard lock(messageMutex_);
        messages_.push_back({message, side, std::string(path), error, false, -1, {}});
    }
    if (firstErrorText.empty()) firstErrorText = message;
    errorText = std::move(message);
    errorCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace molk
