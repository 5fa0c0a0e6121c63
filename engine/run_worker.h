#pragma once
// The worker of a run. RunWorker takes the job's entries in order, walks each source tree
// depth first, queues a FoundFile record for every file that passes the entry's select
// list, ignore list and time window, and, for an entry with a destination, copies the file into
// the mirrored folder below the destination first. At the end it leaves summaryText and errorText
// and raises `finished`.
//
// Threads. The window's thread creates the worker, hands it the entries, resumes it once, and then
// only reads what the worker publishes (the members under "Shared with the window"), each of which
// says how it is guarded. The worker waits for the window in two places only, the status-change
// slot and the disk-change request; each wait checks every 100 ms and ends at once on a terminate
// request. Errors are texts and counts, never exceptions.
//
// The worker never changes the process's current directory: its destination cursor is a chain of
// open folder handles, and the walk lists folders by handle, so relative sources and destinations
// mean what they meant when the run began.
//
// Memory. The walk's own memory is bounded by the depth of the tree (per open level, what is left
// of one folder's last read; with a pool, the bound given below), never by the number of files or
// folders walked, nor by the width of a folder: nothing is kept of a folder once the walk has
// passed it (a folder too deep to mirror included). What grows with the tree is the records, and
// they are the result queue's: kept until the run is released when the consumer lists them all
// (the window), or freed as the consumer takes them when it keeps none (the runner; see
// ResultQueue). An allocation that fails anywhere in the run ends it as a stopped run
// ("中断しました。") whose error says so; the worker never lets std::bad_alloc out of its thread.
//
// Listing ahead. With more than one thread (SetThreads) a pool lists folders ahead of the walk:
// each pool thread opens a folder the walk will reach, reads its items and the file data of those
// that pass the name and time tests, with the same rules (WalkRules) for links, pseudo mounts,
// special files and depth as the walk, and queues its subfolders in turn. The pool always takes
// the folder nearest in depth-first order; the walk consumes the listings in exactly the order one
// thread would (listing a folder itself when no pool thread has started on it), and does everything
// that is seen (records, counts, messages, copies) in that order, so records, statuses and texts
// are those of a run with one thread. The pool owns a folder until it is listed and handed over
// under the pool's lock; after that the walk alone reads it. Bound: a folder is listed ahead in
// parts of 256 KiB of items at most (the walk reads the rest of a wider one part by part), and the
// pool starts no folder while 256 listed folders, or 4 MiB of their items, wait for the walk; the
// walk's own memory is that of the parts on its stack (one per open level), so a walk holds at most
// depth times 256 KiB plus that bound, never the tree nor a whole wide folder. Limits: the pool
// holds no more open folders than the descriptor limit leaves beside those open when a source's
// walk begins and a reserve for the walk and a copy, and a folder a pool thread finds no descriptor
// for goes back to the walk, which opens it as a walk alone does; threads that cannot be made leave
// fewer, down to the walk alone. Records are the same as with one thread under any of these limits.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/entry.h"
#include "engine/recordtext.h"
#include "engine/walk_rules.h"
#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/filetime.h"

namespace molk {

using platform::FILETIME;

namespace platform {
struct ExistingFile;
}

struct FileType;  // the result list's record of a file type; the worker never touches it
class SinceLastSuccessRun;

// The status of a listed file, shown by the word at its position in StatusWords(). The numbers
// are what the runner prints and users' scripts read: they never change.
enum class CopyStatus : std::uint8_t {
    kListed = 0,          // "" - the entry has no destination; only listed
    kUpdated = 1,         // "更新しました" - the destination file was older; copied over it
    kNew = 2,             // "新しいファイル" - there was no destination file
    kOverwritten = 3,     // "上書きしました" - not older, but overwrite is on
    kMissing = 4,         // "存在せず" - part of the table; no run assigns it
    kBadDestination = 5,  // "コピー先が不正" - a destination folder cannot be made or entered,
                          //   or the folder lies more than 32 levels below the source root
    kNoSpace = 6,      // "空き容量不足" - the destination was full and OK was not chosen
    kWriteFailed = 7,  // "書き込み失敗" - the copy failed for any other reason
};

// The number of a status, as a record stores it and the runner prints it.
constexpr std::uint8_t StatusCode(CopyStatus s) {
    return static_cast<std::uint8_t>(s);
}

inline constexpr int kStatusCount = 8;
// The eight status words, code page 932, indexed by CopyStatus. Built once; thread-safe.
const std::array<std::string, kStatusCount>& StatusWords();

// One listed file (or, for a folder too deep to copy, folder). Records of a run live in the
// worker's queue, which owns them and their texts (see ResultQueue); a record made elsewhere (a
// test's) owns the texts assigned to it.
struct FoundFile {
    RecordText name;    // the name as listed (engine text; native bytes via AnsiToNative)
    RecordText folder;  // the full path of the folder holding it, without trailing separator;
                        // the records of one folder share one copy of it (folder.SameText)
    // Set by the window when it takes the record; the worker never reads or writes it.
    const FileType* fileType = nullptr;
    // A CopyStatus. The worker changes it only for the record queued last while that record's
    // copy is not settled (RunWorker::unsettledPosition), through the status-change slot; readers
    // load it at any time (relaxed).
    std::atomic<std::uint8_t> status{StatusCode(CopyStatus::kListed)};
    std::uint32_t attributes = 0;  // platform::kAttr*; kAttrDirectory marks a folder record
    FILETIME lastWriteTime = 0;
    std::uint64_t size = 0;
    // The errno behind a failed record (codes 5, 6 and 7), 0 when there is none. Written before
    // the record's final status is stored; read after that status has been seen.
    std::int32_t reason = 0;

    bool IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }
};

// The result queue: records are only appended, never reordered, so position k is the k-th record
// queued, for the whole run.
//
// Storage. Records are kept in chunks of kChunkRecords, whose addresses never change; their names
// and folder texts in blocks of text owned by the queue (a folder's text is stored once and shared
// by the records of that folder that follow). Nothing is allocated per record: a record costs
// sizeof(FoundFile) plus RecordText::StoredSize of its name (one byte more than the name
// for a name below 128 bytes), and a share of its folder's text.
//
// Lifetime. By default (the window) every record stays where it is until Dispose: the window's
// rows refer to the records until it has emptied its list and released the run. A consumer that
// keeps nothing (the runner, which prints each record and lets it go) calls AllowRelease before
// the run starts and then ReleaseBelow as it finishes with records: whole chunks below that
// position are freed, with the text blocks only they use, so the queue's memory stays bounded by
// what the consumer has not taken yet. Positions stay absolute; a released position reads as null.
class ResultQueue {
  public:
    static constexpr std::size_t kChunkRecords = 1024;
    static constexpr std::size_t kTextBlockBytes = 64 * 1024;

    // A reader's bracket: the queue's lock is held while the view lives. Keep it for one batch.
    class Locked {
      public:
        // The number of records appended so far (released ones included).
        std::size_t size() const { return queue_->size_; }
        // The record at a position below size(); null when it has been released.
        FoundFile* operator[](std::size_t position) const { return queue_->At(position); }

      private:
        friend class ResultQueue;
        Locked(std::mutex& m, const ResultQueue& q) : lock_(m), queue_(&q) {}
        std::unique_lock<std::mutex> lock_;
        const ResultQueue* queue_;
    };

    ResultQueue();
    ~ResultQueue();
    ResultQueue(const ResultQueue&) = delete;
    ResultQueue& operator=(const ResultQueue&) = delete;

    Locked Lock() const { return Locked(mutex_, *this); }

    // Appends a record under the lock and returns it; it stays where it is. The name is copied
    // into the queue's text store; the folder text too, unless an earlier record with the same
    // folder object and the same bytes (the folder being walked, or one of the folders above it
    // that the walk has come back to) left a copy that can be shared. fill sets the record's
    // other fields before any reader can see it.
    template <class Fill>
    FoundFile* Append(std::string_view name, const std::string& folder, Fill&& fill) {
        std::lock_guard lock(mutex_);
        FoundFile* record = NewRecord(name, &folder, folder);
        fill(*record);
        return record;
    }
    // The same for a folder text without a lasting object: shared with an earlier equal text
    // while the slot it took still holds it.
    template <class Fill>
    FoundFile* AppendText(std::string_view name, std::string_view folder, Fill&& fill) {
        std::lock_guard lock(mutex_);
        FoundFile* record = NewRecord(name, nullptr, folder);
        fill(*record);
        return record;
    }

    // Before the run starts: the consumer keeps no record and will release them (ReleaseBelow).
    void AllowRelease();
    // The consumer is done with every record below position end: whole chunks below it are
    // freed, except the chunk of the record appended last (the worker may still change its
    // status). Nothing happens unless AllowRelease was called.
    void ReleaseBelow(std::size_t end);
    // Deletes every record and text, under the lock. Only once no thread uses them.
    void Dispose();

    // What the queue holds now (for tests and benchmarks): chunks of records (a spare one
    // included) and text blocks.
    std::size_t LiveChunks() const;
    std::size_t LiveTextBlocks() const;

  private:
    struct Chunk;
    struct TextBlock;
    struct FolderSlot {
        const void* key = nullptr;  // the folder object the text was appended with
        // Its copy in the store (RecordText::AtStored), or null. Only a plain pointer: the block
        // may be gone, and is then never read (generation).
        const char* text = nullptr;
        std::uint64_t generation = ~0ULL;  // the text block it is in
    };
    static constexpr std::size_t kFolderSlots = 61;

    FoundFile* At(std::size_t position) const;
    FoundFile* NewRecord(std::string_view name, const void* folderKey, std::string_view folder);
    RecordText StoreText(std::string_view text);
    void FreeChunk(std::unique_ptr<Chunk> chunk);

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::size_t size_ = 0;        // records appended
    std::size_t firstChunk_ = 0;  // the position / kChunkRecords of chunks_.front()
    std::deque<std::unique_ptr<Chunk>> chunks_;
    std::deque<TextBlock> blocks_;       // the last is the one being filled
    std::uint64_t generation_ = 0;       // increases whenever a new text block is begun
    std::unique_ptr<Chunk> spareChunk_;  // a released chunk kept for the next one (release mode)
    bool releaseAllowed_ = false;
    std::array<FolderSlot, kFolderSlots> folders_;
};

// Answers to the disk-change request: the dialog's modal results.
inline constexpr int kPromptOk = 1;      // a new disk is in place: copy the same file again
inline constexpr int kPromptAbort = 2;   // give up this file and stop the run (also Esc, close)
inline constexpr int kPromptIgnore = 5;  // give up this file and go on
// Give up this file and end the run there, as a run that ended, not one that was stopped: the
// records so far keep their statuses and the summary counts them (a runner's "stop when full").
inline constexpr int kPromptEndRun = 3;

// The four texts of the disk-change prompt, code page 932, filled in by the worker.
struct DiskPromptTexts {
    std::string fileLabel;  // "ファイル " + the file's name
    std::string fileSize;   // size text of the file
    std::string freeSpace;  // size text of the free space, or "不明"
    std::string totalSize;  // size text of the volume, or "不明"
};

class RunWorker {
  public:
    // Created suspended: nothing runs until Resume.
    RunWorker();
    // Terminates and waits for a worker still running, then deletes the records left in results.
    ~RunWorker();
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // ---- Control: window thread ----

    // Before Resume. The list and its entries must not change until the run is released.
    void SetEntries(const EntryList* list) { entries = list; }
    // Before Resume. A dry run walks and tests exactly as a real run and gives every record the
    // status it would get, but writes nothing at all: no file, folder or temporary file is made
    // or removed, and nothing is synced. A destination level that does not exist yet counts as
    // one the run would make, so that everything below it is new.
    void SetDryRun(bool on) { dryRun_ = on; }
    // Before Resume, for a dry run: a file that does not fit ends the run there, as the answer
    // kPromptEndRun ends a real one (a runner's "stop when full"); otherwise the dry run goes on
    // with the next file, as the answer kPromptIgnore does. A dry run asks nobody.
    void SetDryRunEndsWhenFull(bool on) { dryRunEndsWhenFull_ = on; }
    // Before Resume. The threads of the run: 1 is the single thread of the walk alone (the one
    // order of system calls of a plain depth-first walk); n > 1 adds a pool of n threads that list
    // folders ahead of the walk; 0 (the default) takes DefaultThreads(). Records are the same
    // whatever the number.
    void SetThreads(int n) { threads_ = n < 0 ? 0 : n; }
    // Before Resume. The job file's full path (engine text; "" for an entry given by options):
    // the records of "前回の成功以降" of entries without a destination are keyed by it.
    void SetJobPath(std::string fullPath);
    // What helps on this machine: the cores, at most 4 (more only wait on the kernel's locks).
    static int DefaultThreads();
    // Starts the run on the worker thread. Once only.
    void Resume();
    // Asks the worker to stop, at any time (also before Resume: the run then does nothing but
    // end with "中断しました。"). The walk stops before its next item; waits end at once.
    void Terminate();
    bool TerminateRequested() const;
    // Blocks until the worker thread has ended (tests and the runner; the window polls finished).
    void WaitFor();

    // ---- Shared with the window ----

    // The queue; see ResultQueue. Records stay owned by it.
    ResultQueue results;
    // Records appended so far; increased right after each append (release). Positions below it
    // may be read from results.
    std::atomic<std::int32_t> queuedCount{0};
    // Written by the window alone: records it has put into its list, and that it has all of them.
    std::atomic<std::int32_t> takenCount{0};
    std::atomic<bool> harvested{false};

    // The status-change slot. The worker stores the record's status and updateIndex, then sets
    // updatePending (release); the window loads updatePending (acquire), shows record
    // updateIndex, and clears the flag (ClearUpdatePending wakes the worker at once; a plain
    // store of false is seen within 100 ms).
    std::atomic<std::int32_t> updateIndex{0};  // guarded by updatePending
    std::atomic<bool> updatePending{false};
    void ClearUpdatePending();

    // The record whose copy is not settled: the position of the record queued last while the
    // worker still copies it (or would, in a dry run) or asks about a full disk for it, -1 when
    // there is none. Its status is then only the copy the worker means to make. The worker stores
    // the position (release) before it publishes the record through queuedCount, and -1 (release)
    // once the copy has ended, after any change of its status. So a reader that has seen
    // queuedCount above a position and then loads anything but that position here (acquire) has
    // the record's final status and reason: every record before the last one is settled, and
    // the last one is once this says so. Nothing is raised when it clears: the window looks at
    // each idle turn, and the runner, which prints a record once the next one exists (or the
    // run has finished), never needs it.
    std::atomic<std::int32_t> unsettledPosition{-1};

    // Running counts over the whole run (relaxed; for display while the run goes on).
    std::atomic<std::int32_t> foundCount{0};    // files that passed every test
    std::atomic<std::int32_t> copiedCount{0};   // files copied (dry run: would be)
    std::atomic<std::uint64_t> copiedBytes{0};  // their bytes (dry run: would be)
    std::atomic<std::int32_t> errorCount{0};    // every error of the run, failed records too
    // Records whose final status is 5, 6 or 7 (a copy that was not made); each is also one of
    // errorCount, so that a run with a failed copy is never a success.
    std::atomic<std::int32_t> failedCount{0};
    // Files found in copy mode that were already backed up (no copy needed).
    std::atomic<std::int32_t> upToDateCount{0};
    std::atomic<std::int32_t> entryErrorCount{0};  // those that also set errorText

    // The disk-change request. The worker writes promptTexts while promptPending is clear, then
    // sets it (release); the window loads it (acquire), shows promptTexts, and answers with
    // AnswerPrompt (or stores promptAnswer and then clears promptPending itself, release). After
    // an Abort answer the window also calls Terminate, as the abort command does.
    std::atomic<bool> promptPending{false};
    DiskPromptTexts promptTexts;                  // guarded by promptPending
    std::atomic<int> promptAnswer{kPromptAbort};  // guarded by promptPending
    void AnswerPrompt(int answer);

    // Set as the very last step of the run (release); nothing is written after it.
    std::atomic<bool> finished{false};
    std::string errorText;    // guarded by finished: the last source or destination message
    std::string summaryText;  // guarded by finished: the closing status text
    // Guarded by finished: in a dry run, one text per destination file system that has less free
    // space than the copies would need, naming the destination, the bytes needed and free.
    std::vector<std::string> dryRunWarnings;
    // Guarded by finished: the first source or destination message of the run, or, when a failed
    // record came first, its status word and path ("" when there was neither); and when the run
    // started.
    std::string firstErrorText;
    FILETIME startedAt = 0;
    // Guarded by finished: warnings about the time windows of the run (no record of a last good
    // run, a record not trusted, a window that leaves out time since the last good run).
    std::vector<std::string> notices;

    // A source or destination message of the run: its text, and what the text is made of, so
    // that a runner can print the path and the system's reason apart.
    struct RunMessage {
        // kEntry: the entry itself cannot be run (a time text that is no time window); such an
        // entry is not run at all, and the run goes on with the next.
        enum Side : std::uint8_t { kSource, kDestination, kEntry };
        std::string text;         // the whole message, the text that also went into errorText
        Side side = kSource;      // the side of the run it concerns
        std::string path;         // its source, folder, file or destination (engine text), or ""
        std::int32_t error = 0;   // the errno behind it, 0 when there is none
        bool warning = false;     // a warning: not an error of the run, not in errorText
        std::int32_t entry = -1;  // kEntry: the entry's position (from 0)
        std::string detail;       // kEntry: the message without the entry's name in front
    };
    // The messages queued since the last call, oldest first; taking them empties the queue. Locks.
    std::vector<RunMessage> TakeMessages();

    // The destination file of a record that failed (status 5, 6 or 7), for a runner that names
    // it. Kept only when KeepFailedDestinations was called before Resume (the window names none).
    struct FailedDestination {
        std::int32_t position = 0;  // the record's position in results
        std::string path;           // native: the file or folder the run could not write
    };
    void KeepFailedDestinations() { keepFailedDestinations_ = true; }
    // The word a source's messages start with (engine text): "コピー元" unless a runner names
    // its sources otherwise, as the window does after the caption of its field. Set before Resume.
    void NameSourcesAs(std::string word) { sourceWord_ = std::move(word); }
    // Those noted since the last call, oldest first; each is noted before its record's failed
    // status is stored, so a record seen final has its destination here already. Locks.
    std::vector<FailedDestination> TakeFailedDestinations();

    // Blocks until the worker has raised updatePending, promptPending or finished, or the time
    // is up; true when one of them is set. For a caller that polls without an event loop (the
    // runner), so that it clears the slot as soon as the worker fills it.
    bool WaitForNews(std::chrono::milliseconds timeout);

    // The full path of the folder being walked (engine text), for a progress display. Locks.
    std::string CurrentFolder() const;

    // ---- Feeding a worker that is never resumed (tests of the window and the list) ----

    // Appends a copy of the record (its texts go into the queue's store) as the worker would.
    void QueueForTest(std::unique_ptr<FoundFile> record);
    // Changes the status of the record queued last as the worker would, without waiting.
    void ChangeLastStatusForTest(std::uint8_t status);
    // Marks the record queued last as one whose copy is not settled (true), or none (false), as
    // the worker does around a copy.
    void SetLastUnsettledForTest(bool unsettled);
    void FinishForTest(std::string summary, std::string error);

  private:
    // The listing data of a file or folder that passed its name tests.
    struct Found {
        int folderFd;            // the folder holding it
        const char* nativeName;  // as listed
        std::string_view name;   // engine text
        const std::string* folderText;
        platform::FileData data;
    };

    // ---- The walk (run_worker.cpp) ----
    //
    // The walk is a loop over a stack of open folders, not a recursion, and its memory is bounded
    // by the depth and the widest folder, never by the size of the tree: per open level one
    // handle, a few words, and what is left of that folder's last read (ListingBuffers); one walk
    // path and one folder text for all levels, each level only adding its name.
    //
    // The destination is kept out of the walk by identity: no folder whose device and inode are
    // those of a destination root of the run (every entry's destination that exists when the run
    // starts, each one as it is prepared, each source's mirrored root) is entered, however it is
    // spelled, and a folder that is its own destination copies nothing onto itself.
    struct WalkLevel;  // one open folder of the walk
    // What RunSource found of a source root.
    enum class SourceState : std::uint8_t { kWalked, kMissing, kUnreadable };

    void Execute(std::stop_token stop, bool stoppedBeforeStart);
    void RunEntries();
    SourceState RunSource(const std::string& source, bool severalSources, int& error);
    void WalkTree(platform::UniqueFd root, std::size_t pos, const platform::FileData& rootData);
    // Opens a listed folder as the next level of the walk; false when it is not to be walked.
    bool OpenSubfolder(std::vector<std::unique_ptr<WalkLevel>>& levels, std::size_t pos,
                       int folderFd, const platform::DirItem& item);
    void TestFile(WalkLevel& level, const platform::DirItem& item, bool isLink);
    // A file that passed every test: counted, then listed or copied.
    void TakeFoundFile(const Found& file, const FolderId& folderId, std::int8_t& ownDestination);
    bool IsOwnDestination(const FolderId& folderId, std::int8_t& ownDestination);
    // The walk with a pool listing ahead (walk_ahead.cpp).
    struct AheadFolder;
    struct AheadItem;
    class AheadPool;
    void WalkTreeAhead(platform::UniqueFd root, std::size_t pos,
                       const platform::FileData& rootData);
    void NoteDestinationRootsOfRun();
    // With several sources, the mirrored root of each that is there already, noted when the
    // entry starts; one the run makes is noted as it is made.
    void NoteMirroredRoots(const std::string& sources);
    // Called when a destination root is prepared (an open handle of it).
    void NoteDestinationRoot(int folderFd);
    bool IsDestinationRoot(const FolderId& id) const {
        return WalkRules::IsDestinationRoot(destinationRoots_, id);
    }
    // A folder or file of a source that cannot be read: an error of the run, with the reason.
    void ReportUnreadable(std::string_view path, int error);
    bool Stopped() const {
        return Terminated() || endedAtFullDisk_.load(std::memory_order_relaxed);
    }
    bool Terminated() const { return stoppedBeforeStart_ || stop_.stop_requested(); }

    // The closing status text from the counts: the window's words for a stopped run, for errors,
    // for copies and the copies that failed.
    std::string ClosingText() const;
    // Counts a record whose status becomes a failed one; record is the one at `position`.
    void CountIfFailed(CopyStatus before, CopyStatus after, const FoundFile& record,
                       std::int32_t position);
    FoundFile* QueueRecord(std::string_view name, const std::string& folderText, CopyStatus status,
                           const platform::FileData& data, std::int32_t reason = 0);
    void ChangeLastStatus(CopyStatus status, std::int32_t reason = 0);
    // Waits while the flag is set and no terminate request is pending.
    void WaitWhileSet(const std::atomic<bool>& flag);
    // The entry at `position` is not run: an error of the run, "エントリ N: " + detail.
    void RefuseEntry(int position, std::string detail);
    void AddError(std::string message, RunMessage::Side side = RunMessage::kSource,
                  std::string_view path = {}, std::int32_t error = 0);
    void AddWarning(std::string message, RunMessage::Side side, std::string_view path);
    void NotifyNews();
    void SetCurrentFolder(const std::string& folder);

    // Destination operations (used only while copyMode is set).
    void PrepareEntryDestination(const std::string& dst, std::string& remainingSources);
    void PrepareSourceDestination(std::string_view mirrorPart, int sourceRootFd,
                                  const std::string& sourceRootPath);
    bool EnterFolder(int parentFd, const char* nativeName);
    void LeaveFolder();
    void CopyFoundFile(const Found& file);
    int BuildDestinationSide();
    int EnterDestinationLevel(int parentFd, const char* name, int sourceParentFd,
                              const char* sourceName, platform::UniqueFd& out);
    // The dry run's end of a copy the real run would try, after the replacement rule: the
    // failure the copy would meet (7 for a folder the user may not write, 6 for a file that does
    // not fit once the copies before it are counted), or a would-be copy.
    void DryRunCopy(const Found& file, int folderFd);
    void FinishDryRun();
    void ReleaseDestinationSide();
    void QueryVolume();
    void SyncDestinations();
    void NoteWrittenDestination();
    int AskForDiskChange(const Found& file, std::uint64_t needed);
    int OpenEntryRoot(const std::string& nativeRoot, platform::UniqueFd& root, bool& made);
    void WarnOfCopyNotes(std::uint8_t notes);
    void WarnOfFutureTimes(const Found& file, const platform::ExistingFile* existing, bool exists);

    // ---- The worker's own state: worker thread only, while the run goes on ----

    // The current entry's lists and time window, and the pseudo mounts (see WalkRules).
    WalkRules rules_;
    // The walk path (engine text): the source root in long form, then the folders below it,
    // then the current name.
    std::string srcPath;
    // The destination root of the current source (engine text), ending in one separator.
    std::string dstPath;
    std::size_t mirrorPos_ = 0;  // where the mirror part starts in dstPath
    // Native names of the folders between the source root and the folder being walked; the first
    // stackDepth are in use.
    static constexpr int kMaxStackDepth = WalkRules::kMaxMirrorDepth;
    std::array<std::string, kMaxStackDepth> folderStack;
    std::int32_t stackDepth = 0;
    // Destination levels created and entered (handles in dstLevels_[0..dstDepth]); -1 when not
    // even dstPath is entered. -1 <= dstDepth <= stackDepth. In a dry run a level that does not
    // exist yet, and every level below it, holds no handle.
    std::int32_t dstDepth = -1;
    std::vector<platform::UniqueFd> dstLevels_;
    FILETIME dstTimeStep_ = 1;     // the step of the times its file system keeps (0: unknown)
    bool dstSynced_ = false;       // its file system is among syncTargets_
    platform::CopyWays copyWays_;  // what the destination file system refused so far
    // The walk's own state (run_worker.cpp).
    platform::ListingBuffers listingBuffers_;
    std::string folderText_;                  // full path of the folder being walked (engine text)
    std::vector<FolderId> destinationRoots_;  // of the run, as they became known
    bool copyMode = false;                    // the current entry has a destination
    const EntryList* entries = nullptr;       // set by SetEntries, read only
    bool overwrite = false;
    std::uint64_t freeBytes = ~0ULL;   // all ones: no value
    std::uint64_t totalBytes = ~0ULL;  // all ones: no value
    FoundFile* lastRecord_ = nullptr;
    // One handle per destination file system written to, synced when the run is done with it.
    struct SyncTarget {
        std::uint64_t device;
        platform::UniqueFd handle;
        std::string destination;  // engine text, for the message when the sync fails
    };
    std::vector<SyncTarget> syncTargets_;

    // ---- Destination safety and the dry run: worker thread only ----

    bool dryRun_ = false;  // set before Resume
    bool dryRunEndsWhenFull_ = false;  // set before Resume
    int threads_ = 0;      // set before Resume; 0: DefaultThreads()
    // The current source root's handle (open while it is walked), and for each stacked folder
    // the handle of the source folder holding it, open while that folder is walked: a
    // destination folder made for it takes its permission bits.
    int srcRootFd_ = -1;
    std::string srcRootPath_;  // its full path (engine text), for the folders of the mirror
    std::array<int, kMaxStackDepth> folderParents_{};
    // Dry run: what the copies would need on each destination file system.
    struct DryRunSpace {
        std::uint64_t device;
        std::string destination;  // engine text
        std::uint64_t needed;     // what every would-be copy needs, those that do not fit too
        std::uint64_t free;       // all ones: no value
        std::uint64_t unit = 1;   // its allocation unit: a copy takes whole units
        std::uint64_t used = 0;   // what the copies that fit take, in walk order
    };
    std::vector<DryRunSpace> dryRunSpace_;
    std::size_t dryRunSpaceAt_ = 0;  // the current source's place in dryRunSpace_
    bool entryRootMade_ = false;     // the run made the entry's destination folder itself
    // The device of the entry's destination root, noted when the entry starts and after a disk
    // change (0: not known yet): a root found on another device later is a disk that went away.
    std::uint64_t entryDevice_ = 0;
    bool entryDiskLost_ = false;  // said once for the entry; nothing more is written for it
    bool aclWarned_ = false;      // for the entry's destination
    bool xattrWarned_ = false;    // for the run
    bool rightsFollow_ = true;    // up-to-date copies here may take their source's rights
    FILETIME now_ = 0;            // the clock when the run started

    // ---- "前回の成功以降": worker thread only (last_success.h) ----

    std::unique_ptr<SinceLastSuccessRun> sinceRun_;
    std::int32_t failedRecords_ = 0;  // records given code 5, 6 or 7 so far
    // An entry that ended without error: its record is written once the run is on disk.
    void NoteEntrySucceeded(const std::string& fullDestination);
    void NoteFailedRecord(CopyStatus status);  // lastRecord_ is the record

    // ---- Thread control ----

    std::stop_token stop_;             // worker thread only (the jthread's token)
    bool stoppedBeforeStart_ = false;  // worker thread only (copied at start)
    // Set by the worker thread on a kPromptEndRun answer; read by the pool threads too.
    std::atomic<bool> endedAtFullDisk_{false};
    bool terminateBeforeResume_ = false;  // window thread only
    mutable std::mutex waitMutex_;        // pairs with wake_ for the waits of both threads
    std::condition_variable_any wake_;
    mutable std::mutex folderMutex_;
    std::string currentFolder_;  // guarded by folderMutex_
    mutable std::mutex messageMutex_;
    std::vector<RunMessage> messages_;                   // guarded by messageMutex_
    std::vector<FailedDestination> failedDestinations_;  // guarded by messageMutex_
    bool keepFailedDestinations_ = false;                // set before Resume
    std::string sourceWord_;                             // set before Resume; "" is コピー元
    const std::string& SourceWord() const;               // the word in use (engine text)
    std::jthread thread_;  // last: joined before the members above go away
};

}  // namespace molk
