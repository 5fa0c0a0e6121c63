#pragma once
// Moving a run's results from the worker's queue into the result list, one idle turn at a time.
//
// The window's idle timer calls HarvestResults once per turn while a run is not complete, and acts
// on the outcome it returns: the running count for the status bar, the end of the run (the error
// box when there is an error text, then the summary and unlocking), exit on success, or a hidden
// window (the next turn comes after 1000 ms instead of 10 ms). The harvester shows no window and
// never waits; the window shows the disk-change prompt itself, before calling it.
//
// Threads: the window's thread only. It reads the worker's published members as run_worker.h says,
// holds the queue's lock for one batch at a time, and is the only writer of takenCount and
// harvested.
#include <QString>
#include <chrono>
#include <utility>
#include <vector>

#include "engine/run_worker.h"

namespace molk {

class FileTypeManager;
class ResultListModel;
class ResultListView;

// Records are taken by time, not by count: a turn fills the list for about kHarvestBudget, a
// chunk of records at a time, then hands the thread back to the event loop. The queue's lock is
// held for one chunk only (the record pointers are copied out; types and rows are made after it
// is given back), so the worker's next append never waits long.
inline constexpr std::chrono::milliseconds kHarvestBudget{8};
inline constexpr int kHarvestChunk = 256;

// What the window knows and the harvester needs, read at the start of each turn.
struct HarvestInputs {
    bool exitOnSuccess = false;  // the job's "成功したら &MOLK を終了" is ticked
    bool windowVisible = true;   // the main window is shown and not minimised
    // How long a turn may take records. A turn takes at least one chunk whatever the budget, so
    // a budget of zero takes exactly one chunk (or what is left) per turn.
    std::chrono::nanoseconds budget = kHarvestBudget;
};

enum class HarvestOutcome {
    Idle,           // the run was already complete: nothing done (the window should not call)
    Running,        // records were taken (perhaps none); statusText is the running count
    Hidden,         // the window is not visible: nothing taken; wait 1000 ms before the next turn
    Complete,       // harvested is set: beep and show errorText when it is not empty, then put
                    // statusText (the run's summary) into the status bar and unlock the controls
    ExitOnSuccess,  // the run finished without error and without a failed record, and the job
                    // asks to close: close the window without releasing the run (its rows still
                    // refer to its records)
};

struct HarvestTurn {
    HarvestOutcome outcome = HarvestOutcome::Idle;
    int taken = 0;         // records appended to the list in this turn
    bool backlog = false;  // Running: records are queued that this turn left for the next
    int failedCount = 0;   // Complete: records whose final status is a failure (5, 6 or 7)
    QString statusText;    // Running: the count text; Complete: the summary
    QString errorText;     // Complete: the error box's message, empty when the run had none
};

// "<count> 個のファイル", the status text while a run goes on.
QString RunningCountText(int count);

// Whether a status code says the file was not copied: "コピー先が不正", "空き容量不足" or
// "書き込み失敗".
bool IsFailedStatus(int code);

class ResultHarvester {
  public:
    // The model receives the rows; view (may be null) is scrolled to the last row after a batch.
    // types looks up each record's file type. All must outlive the harvester.
    ResultHarvester(ResultListModel& model, FileTypeManager& types, ResultListView* view = nullptr);

    // One idle turn, in this order: a pending status change of a listed row is shown (and the
    // worker's slot cleared; see ResultListModel::RefreshItemStatus for how the queue position
    // finds its row); a listed row whose copy the worker has settled since the last turn shows
    // its final status (see FollowUnsettledRecord); a finished worker whose job asks to close on
    // success, and whose records all ended without failure, gives ExitOnSuccess at once, listed or
    // not; a finished worker whose every queued record is listed gives Complete (also after an
    // abort: every record the worker queued is listed before the run ends); a hidden window takes
    // nothing; otherwise records are taken for the budget: each gets its file type (".*" for a
    // folder) and becomes a row, all of them in one insertion, and the list shows its last row;
    // if the last of them is still being copied, its row shows no status until a later turn
    // finds the copy settled.
    HarvestTurn HarvestResults(RunWorker& worker, const HarvestInputs& inputs);

  private:
    // Tells the model which listed row, if any, stands for the copy the worker has not settled
    // (RunWorker::unsettledPosition): the row shows no copy word until the copy has ended. A row
    // that was so marked gets its final status once the worker has cleared the position or
    // moved it to a later record. The worker is never waited for.
    void FollowUnsettledRecord(RunWorker& worker);

    ResultListModel& model_;
    FileTypeManager& types_;
    ResultListView* view_;
    std::vector<FoundFile*> chunk_;  // the pointers copied out under the lock, reused
    // The failed records of the finished run being listed; dropped when its harvest ends, so a
    // later run at the same address is counted afresh.
    const RunWorker* failedCountedFor_ = nullptr;
    int failedCount_ = 0;
};

}  // namespace molk
