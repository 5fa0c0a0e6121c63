#pragma once
// The run history: one line of JSON per run (the window's or molk-cli's) in history.jsonl in the
// user's state folder, appended with one write so that runs at the same time never mix their
// lines, and trimmed to its newest lines when it grows past kHistoryMaxBytes.
//
// Texts here are UTF-8; times are FILETIME. Any thread; the file is shared by every process of
// the user, and a line that cannot be read (another program's, or cut by a full disk) is skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filetime.h"

namespace molk {

class RunWorker;

inline constexpr const char* kHistoryFileName = "history.jsonl";
// Past this size the oldest lines go, down to about half of it.
inline constexpr std::uint64_t kHistoryMaxBytes = 1 << 20;

struct RunHistoryLine {
    std::string job;  // the job file's full path (UTF-8), "" for an entry given by options
    std::string by;   // "molk-cli" or "molk"
    int entries = 0;
    platform::FILETIME start = 0, end = 0;
    int exitStatus = 0;  // as molk-cli's: 0 no error, 1 errors, 3 stopped
    std::int64_t found = 0, copied = 0, failed = 0;
    std::uint64_t bytes = 0;
    std::string error;  // the first error of the run, "" when there was none
    bool dryRun = false;

    bool Succeeded() const { return exitStatus == 0 && !dryRun; }
};

// The line as it is stored (without the line break), and its reading.
std::string HistoryJson(const RunHistoryLine& line);
bool ParseHistoryJson(std::string_view text, RunHistoryLine& line);

// The line of a finished run: its counts and first error from the worker.
RunHistoryLine HistoryLineOf(const RunWorker& worker, std::string jobUtf8, std::string by,
                             int entries, platform::FILETIME start, int exitStatus,
                             std::int64_t failed);

// The exit status of a finished run, as molk-cli gives it: 3 stopped, 1 errors or failed records,
// 0 otherwise.
int RunExitStatus(const RunWorker& worker);
// The history's name of a job file (engine text, relative to the current directory or full).
std::string HistoryJobName(std::string_view jobPath);

// Appends a line to the history of the state folder (made when missing). Returns 0 or the errno;
// a run is never failed by its history.
int AppendHistory(const RunHistoryLine& line);
// Every readable line of the history, oldest first.
std::vector<RunHistoryLine> ReadHistory();

// "2026/12/18 18:00" in local time.
std::string LocalDateTimeText(platform::FILETIME t);
// The window's status text for a job's last run: "前回の実行: 2026/12/18 18:00 成功 (1,234 個の
// ファイル)", or "前回の実行: … 失敗: <first error>"; "" when the history has no run of it.
std::string LastRunText(const std::vector<RunHistoryLine>& history, std::string_view jobUtf8);

}  // namespace molk
