#pragma once
// The status bar's line about an opened job's last run, from the run history, and the history line
// of a run of the window.
#include <QString>
#include <string>

namespace molk {
class RunWorker;
}

namespace molk::window {

// "前回の実行: 2026/12/18 18:00 成功 (1,234 個のファイル)" or "… 失敗: <first error>" for the job
// file (engine text, as the window holds its name); empty when the history has no run of it.
QString LastRunStatus(const std::string& jobFileName);

// Appends the finished run of the window to the history. Failures are silent: a run is never
// failed by its history.
void RecordRunInHistory(const RunWorker& worker, const std::string& jobFileName, int entries);

}  // namespace molk::window
