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

#include "engine/run_worker.h"

namespace molk {

class FileTypeManager;
class ResultListModel;
class ResultListView;

// What the window knows and the harvester needs, read at the start of each turn.
struct HarvestInputs {
    bool exitOnSuccess = false;   // the job's "成功したら &MOLK を終了" is ticked
    bool abortRequested = false;  // the abort command was given during this run
    bool windowVisible = true;    // the main window is shown and not minimised
};

enum class HarvestOutcome {
    Idle,           // the run was already complete: nothing done (the window should not call)
    Running,        // a batch was taken (perhaps empty); statusText is the running count
    Hidden,         // the window is not visible: nothing taken; wait 1000 ms before the next turn
    Complete,       // harvested is set: beep and show errorText when it is not empty, then put
                    // statusText (the run's summary) into the status bar and unlock the controls
    ExitOnSuccess,  // the run finished without error and the job asks to close: close the window
                    // without releasing the run (its rows still refer to its records)
};

struct HarvestTurn {
    HarvestOutcome outcome = HarvestOutcome::Idle;
    int taken = 0;       // records appended to the list in this turn
    QString statusText;  // Running: the count text; Complete: the summary
    QString errorText;   // Complete: the error box's message, empty when the run had none
};

// Batch sizes by the number of records already taken: 500 up to 9999, 200 up to 19999, 100 up to
// 29999, 50 above, so one turn stays short however long the list grows.
int HarvestBatchSize(int taken);
// Where the batch that starts at taken ends: the next multiple of its size, but not beyond queued.
int HarvestBatchEnd(int taken, int queued);

// "<count> 個のファイル", the status text while a run goes on.
QString RunningCountText(int count);

class ResultHarvester {
  public:
    // The model receives the rows; view (may be null) is scrolled to the last row after a batch.
    // types looks up each record's file type. All must outlive the harvester.
    ResultHarvester(ResultListModel& model, FileTypeManager& types, ResultListView* view = nullptr);

    // One idle turn, in this order: a pending status change of a listed row is shown (and the
    // worker's slot cleared; the queue index is taken as the list position, which is the
    // record's row as long as the list has not been sorted during the run); a finished worker ends
    // the run (ExitOnSuccess, or Complete once every queued record is listed or the run was
    // aborted); a hidden window takes nothing; otherwise the next batch is taken under the queue's
    // lock: each record gets its file type
    // (".*" for a folder) and becomes a row, and the list shows its last row.
    HarvestTurn HarvestResults(RunWorker& worker, const HarvestInputs& inputs);

  private:
    ResultListModel& model_;
    FileTypeManager& types_;
    ResultListView* view_;
};

}  // namespace molk
