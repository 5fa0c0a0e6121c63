#include "list/harvest.h"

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

int HarvestBatchSize(int taken) {
    if (taken <= 9999) return 500;
    if (taken <= 19999) return 200;
    if (taken <= 29999) return 100;
    return 50;
}

int HarvestBatchEnd(int taken, int queued) {
    const int size = HarvestBatchSize(taken);
    const int end = (taken + size) / size * size;
    return end < queued ? end : queued;
}

QString RunningCountText(int count) {
    return QString::number(count) + QStringLiteral(" 個のファイル");
}

ResultHarvester::ResultHarvester(ResultListModel& model, FileTypeManager& types,
                                 ResultListView* view)
    : model_(model), types_(types), view_(view) {}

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

    if (worker.finished.load(std::memory_order_acquire)) {
        if (inputs.exitOnSuccess && worker.errorCount.load(std::memory_order_relaxed) == 0) {
            worker.Terminate();  // it has ended already; the request only makes sure
            turn.outcome = HarvestOutcome::ExitOnSuccess;
            return turn;
        }
        if (worker.takenCount.load(std::memory_order_relaxed) ==
                worker.queuedCount.load(std::memory_order_acquire) ||
            inputs.abortRequested) {
            worker.harvested.store(true, std::memory_order_relaxed);
            model_.SetRecordsSettled(true);  // the worker has ended: nothing is written any more
            turn.outcome = HarvestOutcome::Complete;
            turn.errorText = ToQString(worker.errorText);
            turn.statusText = ToQString(worker.summaryText);
            return turn;
        }
    }

    if (!inputs.windowVisible) {
        turn.outcome = HarvestOutcome::Hidden;
        return turn;
    }

    const int taken = worker.takenCount.load(std::memory_order_relaxed);
    const int end = HarvestBatchEnd(taken, worker.queuedCount.load(std::memory_order_acquire));
    const int count = end > taken ? end - taken : 0;
    model_.SetItemCount(model_.rowCount() + count);
    model_.BeginAppend(count);
    {
        const ResultQueue::Locked records = worker.results.Lock();
        for (int k = taken; k < taken + count; ++k) {
            FoundFile* record = records[static_cast<std::size_t>(k)];
            const FileType* type =
                types_.GetFileType(IsFolderItem(*record) ? std::string_view(".*") : record->name);
            record->fileType = type;
            model_.AppendRow(record, type != nullptr ? type->icon : 0);
            worker.takenCount.store(k + 1, std::memory_order_relaxed);
        }
    }
    // The view learns of the rows after the lock is given back, so the worker's next append
    // does not wait for the view's own bookkeeping.
    model_.EndAppend();

    const int rows = model_.rowCount();
    if (count > 0 && view_ != nullptr) view_->EnsureLastRowVisible();
    turn.outcome = HarvestOutcome::Running;
    turn.taken = count;
    turn.statusText = RunningCountText(rows - worker.errorCount.load(std::memory_order_relaxed) +
                                       worker.entryErrorCount.load(std::memory_order_relaxed));
    return turn;
}

}  // namespace molk
