#pragma once
// The worker of a run. TFindDirThread takes the job's entries in order, walks each source tree
// depth first, queues a FileListItemData record for every file that passes the entry's select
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
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/entry.h"
#include "engine/fnmatch.h"
#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/filetime.h"

namespace molk {

using platform::FILETIME;

struct FileType;  // the result list's record of a file type; the worker never touches it

// The status of a listed file, shown by the word at its position in StatusWords().
enum CopyStatus : std::uint8_t {
    csNone = 0,            // "" - the entry has no destination; only listed
    csUpdated = 1,         // "更新しました" - the destination file was older; copied over it
    csNew = 2,             // "新しいファイル" - there was no destination file
    csOverwritten = 3,     // "上書きしました" - not older, but overwrite is on
    csMissing = 4,         // "存在せず" - part of the table; no run assigns it
    csBadDestination = 5,  // "コピー先が不正" - a destination folder cannot be made or entered,
                           //   or the folder lies more than 32 levels below the source root
    csNoSpace = 6,      // "空き容量不足" - the destination was full and OK was not chosen
    csWriteFailed = 7,  // "書き込み失敗" - the copy failed for any other reason
};

inline constexpr int kStatusCount = 8;
// The eight status words, code page 932, indexed by CopyStatus. Built once; thread-safe.
const std::array<std::string, kStatusCount>& StatusWords();

// One listed file (or, for a folder too deep to copy, folder). Owned by the worker's queue.
struct FileListItemData {
    std::string name;    // the name as listed (engine text; native bytes via AnsiToNative)
    std::string folder;  // the full path of the folder holding it, without trailing separator
    // Set by the window when it takes the record; the worker never reads or writes it.
    const FileType* fileType = nullptr;
    // A CopyStatus. The worker changes it only for the record queued last, through the
    // status-change slot; readers load it at any time (relaxed).
    std::atomic<std::uint8_t> status{csNone};
    std::uint32_t attributes = 0;  // platform::kAttr*; kAttrDirectory marks a folder record
    FILETIME lastWriteTime = 0;
    std::uint64_t size = 0;
    // The errno behind a failed record (codes 5, 6 and 7), 0 when there is none. Written before
    // the record's final status is stored; read after that status has been seen.
    std::int32_t reason = 0;

    bool IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }
};

// The result queue: records are only appended, never removed or reordered while a run goes on, so
// position k is the k-th record queued and a record's address is stable until Dispose.
class ResultQueue {
  public:
    // A reader's bracket: the queue's lock is held while the view lives. Keep it for one batch.
    class Locked {
      public:
        std::size_t size() const { return records_->size(); }
        FileListItemData* operator[](std::size_t position) const {
            return (*records_)[position].get();
        }

      private:
        friend class ResultQueue;
        Locked(std::mutex& m, const std::vector<std::unique_ptr<FileListItemData>>& r)
            : lock_(m), records_(&r) {}
        std::unique_lock<std::mutex> lock_;
        const std::vector<std::unique_ptr<FileListItemData>>* records_;
    };

    ResultQueue() = default;
    ~ResultQueue() { Dispose(); }
    ResultQueue(const ResultQueue&) = delete;
    ResultQueue& operator=(const ResultQueue&) = delete;

    Locked Lock() const { return Locked(mutex_, records_); }
    // Appends under the lock; returns the record, which stays where it is.
    FileListItemData* Append(std::unique_ptr<FileListItemData> record);
    // Deletes every record, last to first, under the lock. Only once no thread uses them.
    void Dispose();

  private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FileListItemData>> records_;  // guarded by mutex_
};

// Answers to the disk-change request: the dialog's modal results.
inline constexpr int kPromptOk = 1;      // a new disk is in place: copy the same file again
inline constexpr int kPromptAbort = 2;   // give up this file and stop the run (also Esc, close)
inline constexpr int kPromptIgnore = 5;  // give up this file and go on

// The four texts of the disk-change prompt, code page 932, filled in by the worker.
struct DiskPromptTexts {
    std::string fileLabel;  // "ファイル " + the file's name
    std::string fileSize;   // size text of the file
    std::string freeSpace;  // size text of the free space, or "不明"
    std::string totalSize;  // size text of the volume, or "不明"
};

class TFindDirThread {
  public:
    // Created suspended: nothing runs until Resume.
    TFindDirThread();
    // Terminates and waits for a worker still running, then deletes the records left in results.
    ~TFindDirThread();
    TFindDirThread(const TFindDirThread&) = delete;
    TFindDirThread& operator=(const TFindDirThread&) = delete;

    // ---- Control: window thread ----

    // Before Resume. The list and its entries must not change until the run is released.
    void SetEntries(const EntryList* list) { entries = list; }
    // Before Resume. A dry run walks and tests exactly as a real run and gives every record the
    // status it would get, but writes nothing at all: no file, folder or temporary file is made
    // or removed, and nothing is synced. A destination level that does not exist yet counts as
    // one the run would make, so that everything below it is new.
    void SetDryRun(bool on) { dryRun_ = on; }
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

    // Running counts over the whole run (relaxed; for display while the run goes on).
    std::atomic<std::int32_t> foundCount{0};       // files that passed every test
    std::atomic<std::int32_t> copiedCount{0};      // files copied (dry run: would be)
    std::atomic<std::uint64_t> copiedBytes{0};     // their bytes (dry run: would be)
    std::atomic<std::int32_t> errorCount{0};       // every error of the run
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

    // The source and destination messages of the run queued since the last call, each the text
    // that also went into errorText, oldest first; taking them empties the queue. Locks.
    std::vector<std::string> TakeMessages();

    // Blocks until the worker has raised updatePending, promptPending or finished, or the time
    // is up; true when one of them is set. For a caller that polls without an event loop (the
    // runner), so that it clears the slot as soon as the worker fills it.
    bool WaitForNews(std::chrono::milliseconds timeout);

    // The full path of the folder being walked (engine text), for a progress display. Locks.
    std::string CurrentFolder() const;

    // ---- Feeding a worker that is never resumed (tests of the window and the list) ----

    void QueueForTest(std::unique_ptr<FileListItemData> record);
    // Changes the status of the record queued last as the worker would, without waiting.
    void ChangeLastStatusForTest(std::uint8_t status);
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

    void Execute(std::stop_token stop, bool stoppedBeforeStart);
    void RunEntries();
    bool RunSource(const std::string& source, bool severalSources);
    void WalkFolder(std::size_t pos, int folderFd);
    void WalkSubfolder(std::size_t pos, int folderFd, const platform::DirItem& item,
                       const std::string& folderText);
    void TestFile(std::size_t pos, int folderFd, const platform::DirItem& item, bool isLink,
                  const std::string& folderText);
    bool PassesTimeTest(const platform::FileData& data) const;
    bool Stopped() const { return stoppedBeforeStart_ || stop_.stop_requested(); }

    FileListItemData* QueueRecord(std::string_view name, const std::string& folderText,
                                  std::uint8_t status, const platform::FileData& data,
                                  std::int32_t reason = 0);
    void ChangeLastStatus(std::uint8_t status, std::int32_t reason = 0);
    // Waits while the flag is set and no terminate request is pending.
    void WaitWhileSet(const std::atomic<bool>& flag);
    void AddError(std::string message);
    void NotifyNews();
    void SetCurrentFolder(const std::string& folder);

    // Destination operations (used only while copyMode is set).
    void PrepareEntryDestination(const std::string& dst, std::string& remainingSources);
    void PrepareSourceDestination(std::string_view mirrorPart, int sourceRootFd);
    bool EnterFolder(int parentFd, const char* nativeName);
    void LeaveFolder();
    void CopyFoundFile(const Found& file);
    int BuildDestinationSide();
    int EnterDestinationLevel(int parentFd, const char* name, int sourceParentFd,
                              const char* sourceName, platform::UniqueFd& out);
    void NoteDryRunCopy(const Found& file);
    void FinishDryRun();
    void ReleaseDestinationSide();
    void QueryVolume();
    void SyncDestinations();
    void NoteWrittenDestination();
    int AskForDiskChange(const Found& file, std::uint64_t needed);

    // ---- The worker's own state: worker thread only, while the run goes on ----

    std::unique_ptr<FileNameMatch> selectMatch;  // the current entry's select list
    std::unique_ptr<FileNameMatch> ignoreMatch;  // its ignore list, widened by the destination
    bool ignoreHasPaths_ = false;                // ignoreMatch holds a path pattern
    // The walk path (engine text): the source root in short form, then the folders below it,
    // then the current name.
    std::string srcPath;
    // The destination root of the current source (engine text), ending in one separator.
    std::string dstPath;
    std::size_t mirrorPos_ = 0;  // where the mirror part starts in dstPath
    // Native names of the folders between the source root and the folder being walked; the first
    // stackDepth are in use.
    static constexpr int kMaxStackDepth = 32;
    std::array<std::string, kMaxStackDepth> folderStack;
    std::int32_t stackDepth = 0;
    // Destination levels created and entered (handles in dstLevels_[0..dstDepth]); -1 when not
    // even dstPath is entered. -1 <= dstDepth <= stackDepth. In a dry run a level that does not
    // exist yet, and every level below it, holds no handle.
    std::int32_t dstDepth = -1;
    std::vector<platform::UniqueFd> dstLevels_;
    FILETIME dstTimeStep_ = 1;        // the step of the times its file system keeps (0: unknown)
    bool dstSynced_ = false;          // its file system is among syncTargets_
    platform::CopyWays copyWays_;     // what the destination file system refused so far
    // One listing buffer per level of the walk, kept for the whole run.
    std::vector<std::unique_ptr<char[]>> listingBuffers_;
    std::size_t walkLevel_ = 0;
    bool copyMode = false;               // the current entry has a destination
    const EntryList* entries = nullptr;  // set by SetEntries, read only
    FILETIME timeFrom = 0;               // inclusive
    FILETIME timeTo = 0;                 // exclusive
    bool overwrite = false;
    bool modified = false;
    std::uint64_t freeBytes = ~0ULL;   // all ones: no value
    std::uint64_t totalBytes = ~0ULL;  // all ones: no value
    FileListItemData* lastRecord_ = nullptr;
    platform::PseudoMounts pseudoMounts_;
    bool checkPseudo_ = true;  // the current source holds a pseudo mount somewhere below it
    // One handle per destination file system written to, synced when the run is done with it.
    struct SyncTarget {
        std::uint64_t device;
        platform::UniqueFd handle;
        std::string destination;  // engine text, for the message when the sync fails
    };
    std::vector<SyncTarget> syncTargets_;

    // ---- Destination safety and the dry run: worker thread only ----

    bool dryRun_ = false;  // set before Resume
    // The current source root's handle (open while it is walked), and for each stacked folder
    // the handle of the source folder holding it, open while that folder is walked: a
    // destination folder made for it takes its permission bits.
    int srcRootFd_ = -1;
    std::array<int, kMaxStackDepth> folderParents_{};
    // Dry run: what the copies would need on each destination file system.
    struct DryRunSpace {
        std::uint64_t device;
        std::string destination;  // engine text
        std::uint64_t needed;
        std::uint64_t free;  // all ones: no value
    };
    std::vector<DryRunSpace> dryRunSpace_;
    std::size_t dryRunSpaceAt_ = 0;  // the current source's place in dryRunSpace_
    bool entryRootMade_ = false;  // the run made the entry's destination folder itself

    // ---- Thread control ----

    std::stop_token stop_;                // worker thread only (the jthread's token)
    bool stoppedBeforeStart_ = false;     // worker thread only (copied at start)
    bool terminateBeforeResume_ = false;  // window thread only
    mutable std::mutex waitMutex_;        // pairs with wake_ for the waits of both threads
    std::condition_variable_any wake_;
    mutable std::mutex folderMutex_;
    std::string currentFolder_;  // guarded by folderMutex_
    mutable std::mutex messageMutex_;
    std::vector<std::string> messages_;  // guarded by messageMutex_
    std::jthread thread_;        // last: joined before the members above go away
};

}  // namespace molk
