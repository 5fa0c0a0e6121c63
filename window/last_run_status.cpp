/*
 * Looks up a job's last run in the history and appends finished runs to it. Both functions form
 * the job's key with HistoryJobName, so that a recorded run is found again.
 */
#include "window/last_run_status.h"

#include "engine/run_history.h"
#include "engine/run_worker.h"

namespace molk::window {

QString LastRunStatus(const std::string& jobFileName) {
    // A new job has no file name to look up.
    if (jobFileName.empty()) return {};
    return QString::fromStdString(LastRunText(ReadHistory(), HistoryJobName(jobFileName)));
}

void RecordRunInHistory(const RunWorker& worker, const std::string& jobFileName, int entries) {
    AppendHistory(HistoryLineOf(worker, HistoryJobName(jobFileName), "molk", entries,
                                worker.startedAt, RunExitStatus(worker),
                                worker.failedCount.load()));
}

}  // namespace molk::window
