#include "list/harvest.h"

#include <algorithm>

#include "list/filetype.h"
#include "list/resultlist.h"
#include "list/resultview.h"
#include "platform/text.h"

namespace molk {
namespace {

QString ToQString(std::string_view ansi) {
    return QString::fromStdU16String(platform::AnsiToUtf16(ansi));
}

}  // namespace

QString RunningCountText(int count) {
    return QString::number(count) + QStringLiteral(" 個のファイル");
}

ResultHarvester::ResultHarvester(ResultListModel& model, FileTypeManager& types,
                                 ResultListView* view)
    : model_(model), types_(types), view_(view) {}

bool IsFailedStatus(int code) {
    return code == StatusCode(CopyStatus::kBadDestination) ||
           code == StatusCode(CopyStatus::kNoSpace) || code == StatusCode(CopyStatus::kWriteFailed);
}

namespace {

// Records of the queue whose status is a failure. Read once the worker has finished, when every
// status is final.
int CountFailedRecords(RunWorker& worker) {
    const int queued = worker.queuedCount.load(std::memory_order_acquire);
    const ResultQueue::Locked records = worker.results.Lock();
    int failed = 0;
    for (int k = 0; k < queued; ++k)
        if (IsFailedStatus(
                records[static_cast<std::size_t>(k)]->status.load(std::memory_order_relaxed)))
            ++failed;
    return failed;
}

}  // namespace

void ResultHarvester::FollowUnsettledRecord(RunWorker& worker) {
    // Loaded after takenCount's records were seen queued: any value but a listed record's position
    // means that record's copy has ended, and its status and reason are final.
    const int unsettled = worker.unsettledPosition.load(std::memory_order_acquire);
    const int taken = worker.takenCount.load(std::memory_order_relaxed);
    model_.SetUnsettledPosition(unsettled >= 0 && unsettled < taken ? unsettled : -1);
}

HarvestTurn ResultHarvester::HarvestResults(RunWorker& worker, const HarvestInputs& inputs) {
    HarvestTurn turn;
    if (worker.harvested.load(std::memory_order_relaxed)) return turn;

    // A record not taken yet shows its new status when it is appended.
    if (worker.updatePending.load(std::memory_order_acquire)) {
        const int index = worker.updateIndex.load(std::memory_order_relaxed);
        if (index < worker.takenCount.load(std::memory_order_relaxed))
            model_.RefreshItemStatus(index);
        worker.ClearUpdatePending();
    }
    // Before the end is looked at: a finished worker has settled every copy.
    FollowUnsettledRecord(worker);

    if (worker.finished.load(std::memory_order_acquire)) {
        const int queued = worker.queuedCount.load(std::memory_order_acquire);
        // A file that was not copied keeps the window open however the worker counted it: the
        // window reads every record's final status itself, once per finished run.
        if (failedCountedFor_ != &worker) {
            failedCount_ = CountFailedRecords(worker);
            failedCountedFor_ = &worker;
        }
        if (inputs.exitOnSuccess && worker.errorCount.load(std::memory_order_relaxed) == 0 &&
            failedCount_ == 0) {
            worker.Terminate();  // it has ended already; the request only makes sure
            failedCountedFor_ = nullptr;
            turn.outcome = HarvestOutcome::ExitOnSuccess;
            return turn;
        }
        if (worker.takenCount.load(std::memory_order_relaxed) == queued) {
            worker.harvested.store(true, std::memory_order_relaxed);
            model_.SetRecordsSettled(true);  // the worker has ended: nothing is written any more
            turn.outcome = HarvestOutcome::Complete;
            turn.failedCount = failedCount_;
            failedCountedFor_ = nullptr;
            turn.errorText = ToQString(worker.errorText);
            turn.statusText = ToQString(worker.summaryText);
            // An entry that was not run at all (its time text is no time window) is named beside
            // the summary, so that the status line says which and why; so is the run's first
            // warning (rights a destination refused, a time far ahead), with how many followed.
            // A warning is no error: the copies were made.
            int warnings = 0;
            QString firstWarning;
            for (const RunWorker::RunMessage& m : worker.TakeMessages()) {
                if (m.side == RunWorker::RunMessage::kEntry) {
                    turn.statusText += QStringLiteral("  ") + ToQString(m.text);
                } else if (m.warning && warnings++ == 0) {
                    firstWarning = ToQString(m.text);
                }
            }
            if (warnings > 0) turn.statusText += QStringLiteral("  ") + firstWarning;
            if (warnings > 1)
                turn.statusText +=
                    QStringLiteral("（ほかに %1 件の警告があります）").arg(warnings - 1);
            return turn;
        }
    }

    if (!inputs.windowVisible) {
        turn.outcome = HarvestOutcome::Hidden;
        return turn;
    }

    const auto start = std::chrono::steady_clock::now();
    const int first = worker.takenCount.load(std::memory_order_relaxed);
    int taken = first;
    for (;;) {
        const int queued = worker.queuedCount.load(std::memory_order_acquire);
        if (taken >= queued) break;
        const int end = std::min(queued, taken + kHarvestChunk);
        chunk_.clear();
        {
            const ResultQueue::Locked records = worker.results.Lock();
            for (int k = taken; k < end; ++k)
                chunk_.push_back(records[static_cast<std::size_t>(k)]);
        }
        for (FoundFile* record : chunk_) {
            const FileType* type =
                types_.GetFileType(IsFolderItem(*record) ? std::string_view(".*") : record->name);
            record->fileType = type;
            model_.StageRow(record, type != nullptr ? type->icon : 0);
        }
        taken = end;
        if (std::chrono::steady_clock::now() - start >= inputs.budget) break;
    }

    const int count = taken - first;
    worker.takenCount.store(taken, std::memory_order_relaxed);
    model_.InsertStagedRows();
    // Before the new rows are ever drawn: the last of them may be a copy still being made.
    FollowUnsettledRecord(worker);

    const int rows = model_.rowCount();
    if (count > 0 && view_ != nullptr) view_->EnsureLastRowVisible();
    turn.outcome = HarvestOutcome::Running;
    turn.taken = count;
    turn.backlog = taken < worker.queuedCount.load(std::memory_order_acquire);
    // The files listed so far, failed ones included: the count says how far the run has got,
    // and errors that are no row (an unreadable folder) must not make it smaller.
    turn.statusText = RunningCountText(rows);
    // While the walk goes on, where it is: a long run shows that it is moving and where.
    if (!worker.finished.load(std::memory_order_acquire)) {
        const std::string folder = worker.CurrentFolder();
        if (!folder.empty()) turn.statusText += QStringLiteral("  ") + ToQString(folder);
    }
    return turn;
}

}  // namespace molk
