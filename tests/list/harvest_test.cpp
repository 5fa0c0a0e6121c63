/*
 * Checks how records pass from a worker's queue into the result list, turn by turn, until the run
 * is reported as complete or the window may close. In most tests the worker is not started: the
 * test queues records, changes the status of the last one and finishes the run by hand, calling
 * HarvestResults in between as the window would. The rows refer to the worker's own records, so a
 * status changed there reaches the list in a later turn. The last tests start a real worker on
 * temporary folders and repeat turns until it has ended.
 */
#include "list/harvest.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/display_text.h"
#include "engine/entry.h"
#include "list/filetype.h"
#include "list/imagelist.h"
#include "list/memory_registry.h"
#include "list/resultlist.h"
#include "list/resultview.h"
#include "platform/copyfile.h"
#include "platform/text.h"

namespace molk {
namespace {

// Worker texts, names and registry contents are ANSI, while the literals here are UTF-8.
std::string A(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// Brings ANSI text into the form in which the model gives its cell texts, for comparison.
QString Q(std::string_view ansi) {
    return QString::fromStdU16String(platform::AnsiToUtf16(ansi));
}

// Fixed, so that the expected texts do not depend on the locale of the machine running the tests.
const QLocale kJapanese(QLocale::Japanese, QLocale::Japan);

// ---- Harvesting a worker that the test feeds ----

class HarvestFixture : public ::testing::Test {
  protected:
    // Idle turns, as the window takes them, until the run is complete (or five seconds or so).
    HarvestTurn HarvestToTheEnd(RunWorker& run) {
        HarvestTurn turn;
        // Stops at the first Complete, because that outcome comes once: a further turn would give
        // Idle and the summary would be lost. 1000 waits of 5 ms make the five seconds.
        for (int i = 0; i < 1000 && turn.outcome != HarvestOutcome::Complete; ++i) {
            turn = harvester.HarvestResults(run, {});
            // The wait also runs the event loop and leaves the worker's thread time to find more.
            if (turn.outcome != HarvestOutcome::Complete) QTest::qWait(5);
        }
        return turn;
    }
    HarvestFixture()
        : types(registry),
          model(nullptr, nullptr, kJapanese),
          tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning),
          harvester(model, types) {
        // The stock icons must be in the registry before LoadStandardTypes below. They take the
        // first three positions, so the icon of .txt cannot be mistaken for the plain file icon at
        // 0.
        for (const char* stock : {"0", "2", "3"})
            registry.SetValue(RegistryRoot::LocalMachine, kShellIconsKey, stock,
                              std::string("shell32.dll,") + stock);
        registry.AddIconFile("shell32.dll", {0, 2, 3});
        registry.SetDefault(RegistryRoot::ClassesRoot, ".txt", "txtfile");
        registry.SetDefault(RegistryRoot::ClassesRoot, "txtfile", A("テキスト ドキュメント"));
        registry.SetDefault(RegistryRoot::ClassesRoot, "txtfile\\DefaultIcon", "icons.dll,4");
        registry.AddIconFile("icons.dll", {4});
        types.LoadStandardTypes(&images);
    }

    void Queue(int count, const char* name = "f.txt", std::uint32_t attributes = 0x20) {
        for (int i = 0; i < count; ++i) {
            auto r = std::make_unique<FoundFile>();
            r->name = A(name);
            r->folder = "/src";
            r->attributes = attributes;
            // Sizes count up from 0 in each call, which tells records of the same name apart.
            r->size = static_cast<std::uint64_t>(i);
            // The queue takes ownership here; the rows of the model later refer to this same
            // record.
            worker.QueueForTest(std::move(r));
        }
    }

    // A turn with no time budget takes one chunk, so that a test knows where each turn ends.
    HarvestTurn Turn(HarvestInputs inputs = {.budget = std::chrono::nanoseconds(0)}) {
        return harvester.HarvestResults(worker, inputs);
    }
    // Leaves the budget at its default, so one turn may take many chunks.
    HarvestTurn TurnWithBudget(bool exitOnSuccess = false) {
        return harvester.HarvestResults(worker, {.exitOnSuccess = exitOnSuccess});
    }

    // Turns until the queue is empty, giving where each turn ended.
    std::vector<int> TurnEnds() {
        std::vector<int> ends;
        // Ends because a turn takes at least one chunk while records wait, even with no time left.
        // 300 records give the ends 256 and 300.
        while (worker.takenCount < worker.queuedCount) {
            Turn();
            ends.push_back(worker.takenCount);
        }
        return ends;
    }

    // The order of these members is the order of construction: the manager needs the registry, and
    // the tester and harvester need the model.
    MemoryRegistry registry;
    MemoryImageList images;
    FileTypeManager types;
    ResultListModel model;
    // Follows the model's signals and checks them for consistency on each change. In Warning mode
    // a finding is logged and does not fail the test by itself.
    QAbstractItemModelTester tester;
    ResultHarvester harvester;
    RunWorker worker;  // never resumed: the test plays the worker's part
};

TEST_F(HarvestFixture, ATurnWithinItsBudgetTakesEveryQueuedRecordInOneInsertion) {
    Queue(1234);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const HarvestTurn t = TurnWithBudget();
    EXPECT_EQ(t.outcome, HarvestOutcome::Running);
    EXPECT_EQ(t.taken, 1234) << "1234 records take far less than 8 ms";
    EXPECT_FALSE(t.backlog);
    EXPECT_EQ(t.statusText, QStringLiteral("1234 個のファイル"));
    // The 1234 records fill four chunks of 256 and part of a fifth, yet the view must hear of one
    // insertion, not five.
    ASSERT_EQ(inserted.size(), 1);
    // The signal's arguments are the parent, the first row and the last row, so the range is 0 to
    // 1233.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1233);
    // The rows are the queue's records in order.
    const ResultQueue::Locked records = worker.results.Lock();
    // 255 and 256 lie on both sides of the first chunk's end, where a slip in the numbering would
    // show.
    for (int i : {0, 255, 256, 1233}) EXPECT_EQ(model.Record(i), records[i]);
}

TEST_F(HarvestFixture, AnExhaustedBudgetStillTakesOneChunkAndSaysWhatIsLeft) {
    Queue(kHarvestChunk * 2 + 10);
    const HarvestTurn first = Turn();
    EXPECT_EQ(first.taken, kHarvestChunk);
    EXPECT_TRUE(first.backlog);
    EXPECT_EQ(model.rowCount(), kHarvestChunk);
    // The first turn has already ended at 256, so the ends left are 512 and 522.
    EXPECT_EQ(TurnEnds(), (std::vector<int>{kHarvestChunk * 2, kHarvestChunk * 2 + 10}));
    // An empty queue does not end the run: until the worker has finished, the outcome stays
    // Running with nothing taken.
    const HarvestTurn idle = Turn();
    EXPECT_EQ(idle.outcome, HarvestOutcome::Running);
    EXPECT_EQ(idle.taken, 0);
    EXPECT_FALSE(idle.backlog);
}

TEST_F(HarvestFixture, EachRecordGetsItsTypeAndIconAFolderAsDotStar) {
    Queue(1, "memo.TXT");
    Queue(1, "写真", platform::kAttrDirectory);
    Queue(1, "noext");
    // Three records fit in one chunk, so a single turn lists them.
    Turn();
    ASSERT_EQ(model.rowCount(), 3);
    // Asking the manager again gives the stored record, so comparing pointers shows that the
    // harvester used the same manager, and that "memo.TXT" and "a.txt" share a type.
    const FileType* txt = types.GetFileType("a.txt");
    EXPECT_EQ(model.Record(0)->fileType, txt);
    EXPECT_EQ(model.ImageIndex(0), txt->icon);
    // Rules out that the two icons agree merely because both fell back to position 0.
    EXPECT_NE(txt->icon, 0);
    EXPECT_EQ(model.Record(1)->fileType, types.GetFileType(".*"));
    EXPECT_EQ(model.Record(2)->fileType, types.GetFileType("noext"));
    EXPECT_EQ(model.CellText(0, 3), QStringLiteral("テキスト ドキュメント"));
    // The folder record has an empty display name, so the type column stays blank.
    EXPECT_EQ(model.CellText(1, 3), QString());
    EXPECT_EQ(model.CellText(2, 3), QStringLiteral("ファイル"));
}

TEST_F(HarvestFixture, TheRunningCountIsEveryRowListedWhateverTheErrors) {
    Queue(10);
    // Both counters are set without any failed record in the queue, to show that the running text
    // counts rows and subtracts nothing.
    worker.errorCount = 3;  // say two failed rows and an unreadable folder
    worker.entryErrorCount = 1;
    EXPECT_EQ(Turn().statusText, QStringLiteral("10 個のファイル"));
}

TEST_F(HarvestFixture, AStatusChangeOfAListedRowIsShown) {
    Queue(3);
    Turn();
    // Changes the last record queued, which is row 2 and already listed, and flags an update for
    // the next turn.
    worker.ChangeLastStatusForTest(StatusCode(CopyStatus::kNoSpace));
    // The row shows the live status anyway; the refresh stores it, so check the stored text
    // stays when the record changes again.
    Turn();
    EXPECT_FALSE(worker.updatePending);
    // Written straight into the record without flagging an update. The row keeps the word stored
    // by the turn before, so the text must not follow this change.
    worker.results.Lock()[2]->status = StatusCode(CopyStatus::kWriteFailed);
    EXPECT_EQ(model.CellText(2, 5), QStringLiteral("空き容量不足"));
}

TEST_F(HarvestFixture, AStatusChangeOfARecordNotYetTakenIsShownWhenItIsTaken) {
    Queue(300);
    Turn();                                                            // 256 taken
    worker.ChangeLastStatusForTest(StatusCode(CopyStatus::kNoSpace));  // record 299
    // Created after the first turn, so it would catch a change signal sent for a row that does not
    // exist yet.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    Turn();
    EXPECT_FALSE(worker.updatePending);
    // Record 299 enters the list in this very turn with its new status. The insertion alone shows
    // it, and a separate change signal would be superfluous.
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(model.CellText(299, 5), QStringLiteral("空き容量不足"));
}

// ---- A copy the worker has not settled ----

// The row of the record being copied (or asked about) shows no status until the worker has
// settled it, then its final one: what happens between two turns, and what the row shows after.
struct SettleCase {
    const char* what;
    bool giveUp;    // the worker gives the file up for want of space (the prompt's 無視)
    bool settle;    // and has ended the copy
    bool nextCopy;  // and has begun the next one
    // What the row shows after the second turn, with the run still going on.
    const char* rowText;
    const char* finalText;  // once the run has ended
};

// The status code alone does not decide the text: in the second case it already says that space
// ran out, but the row stays blank because the copy is not settled. Beginning another copy must
// not blank the row before it.
const SettleCase kSettleCases[] = {
    {"still copying, or asking", false, false, false, "", "新しいファイル"},
    {"given up, not yet settled", true, false, false, "", "空き容量不足"},
    {"copied", false, true, false, "新しいファイル", "新しいファイル"},
    {"given up", true, true, false, "空き容量不足", "空き容量不足"},
    {"copied, the next copy begun", false, true, true, "新しいファイル", "新しいファイル"},
    {"given up, the next copy begun", true, true, true, "空き容量不足", "空き容量不足"},
};

TEST(HarvestUnsettled, TheRowOfACopyBeingMadeShowsNoWordUntilTheWorkerHasSettledIt) {
    for (const SettleCase& c : kSettleCases) {
        SCOPED_TRACE(c.what);
        MemoryRegistry registry;
        FileTypeManager types(registry);
        ResultListModel model(nullptr, nullptr, kJapanese);
        ResultHarvester harvester(model, types);
        RunWorker worker;
        // The status says "new" from the moment of queueing, before the copy is made. Without the
        // unsettled mark the row would announce a copy that does not exist yet.
        auto queueCopy = [&](const char* name) {
            auto r = std::make_unique<FoundFile>();
            r->name = name;
            r->status = StatusCode(CopyStatus::kNew);
            worker.QueueForTest(std::move(r));
        };
        // Looks a row up by the record's place in the queue, which holds wherever the row stands
        // in the list.
        auto statusText = [&](int position) {
            return model.CellText(model.RowOfPosition(position), kColumnStatus);
        };
        queueCopy("a.txt");
        queueCopy("b.txt");
        queueCopy("big.bin");
        // The mark concerns the last record alone, so the two rows before it show their words in
        // the same turn.
        worker.SetLastUnsettledForTest(true);
        harvester.HarvestResults(worker, {});
        ASSERT_EQ(model.rowCount(), 3);
        EXPECT_EQ(statusText(0), QStringLiteral("新しいファイル"));
        EXPECT_EQ(statusText(1), QStringLiteral("新しいファイル"));
        EXPECT_EQ(statusText(2), QString()) << "the copy is still being made";

        // Starts after the first turn, so the signals seen belong to the second.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The order of these steps matters, since the test calls act on the last record queued:
        // once "next.bin" is in the queue, big.bin can no longer be given up or settled through
        // them.
        if (c.giveUp) worker.ChangeLastStatusForTest(StatusCode(CopyStatus::kNoSpace));
        if (c.settle) worker.SetLastUnsettledForTest(false);
        if (c.nextCopy) {
            queueCopy("next.bin");
            worker.SetLastUnsettledForTest(true);
        }
        harvester.HarvestResults(worker, {});
        EXPECT_EQ(statusText(2), Q(A(c.rowText)));
        // The tooltip stays empty too, so it does not give away a status that the cell holds back.
        EXPECT_EQ(model.StatusToolTip(model.RowOfPosition(2)), QString());
        if (c.settle) {
            // The settled row is redrawn.
            EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [&](const QList<QVariant>& a) {
                // One signal may cover several rows, so it is enough that its range contains this
                // row and reaches the status column.
                return a[0].toModelIndex().row() <= model.RowOfPosition(2) &&
                       a[1].toModelIndex().row() >= model.RowOfPosition(2) &&
                       a[1].toModelIndex().column() == kColumnStatus;
            }));
        }
        if (c.nextCopy) {
            // The mark has moved on to the new record, which is now the blank row.
            EXPECT_EQ(statusText(3), QString()) << "the next copy is still being made";
        }

        // The end: a finished worker has settled every copy.
        worker.SetLastUnsettledForTest(false);
        worker.FinishForTest(A("終わり"), "");
        HarvestTurn t;
        // Listing the remaining records and reporting the end can take separate turns, hence the
        // loop; its limit keeps a run that does not end from hanging the test.
        for (int turn = 0; turn < 10 && t.outcome != HarvestOutcome::Complete; ++turn)
            t = harvester.HarvestResults(worker, {});
        ASSERT_EQ(t.outcome, HarvestOutcome::Complete);
        EXPECT_EQ(statusText(2), Q(A(c.finalText)));
        if (c.nextCopy) {
            EXPECT_EQ(statusText(3), QStringLiteral("新しいファイル"));
        }
        // A file given up for want of space counts as failed, although the worker's own error
        // counter was not touched.
        EXPECT_EQ(t.failedCount, c.giveUp ? 1 : 0);
    }
}

// The copy may be the last of many records: its row is found when a later turn takes it, and
// wherever a sort has moved it. Sorted by status it stands with the rows that show none.
TEST_F(HarvestFixture, AnUnsettledRowTakenInALaterTurnOrSortedAwayStillShowsNoWord) {
    for (int i = 0; i < kHarvestChunk + 44; ++i) {
        auto r = std::make_unique<FoundFile>();
        r->name = "f" + std::to_string(i) + ".txt";
        r->folder = "/src";
        // One different status among the "new" ones gives the later sort a row that must come
        // last.
        r->status = StatusCode(i == 7 ? CopyStatus::kWriteFailed : CopyStatus::kNew);
        worker.QueueForTest(std::move(r));
    }
    // The chunk and 44 more make 300 records, so the last is at position 299 and falls into the
    // second turn.
    const int last = kHarvestChunk + 43;
    worker.SetLastUnsettledForTest(true);
    Turn();  // the first chunk: every row settled
    // The unsettled record has not been taken yet, so no row of the first chunk may be blank on
    // its account.
    for (int row = 0; row < kHarvestChunk; ++row)
        ASSERT_FALSE(model.CellText(row, kColumnStatus).isEmpty()) << row;
    Turn();
    ASSERT_EQ(model.rowCount(), last + 1);
    EXPECT_EQ(model.CellText(last, kColumnStatus), QString());

    model.ColumnClick(kColumnStatus);  // ascending: no word, 新しいファイル, 書き込み失敗
    // The position in the queue stays 299 while the row becomes 0: the harvester has to find the
    // row through the model and not by counting.
    EXPECT_EQ(model.RowOfPosition(last), 0);
    EXPECT_EQ(model.CellText(0, kColumnStatus), QString());
    EXPECT_EQ(model.CellText(1, kColumnStatus), QStringLiteral("新しいファイル"));
    // This is record 7, the failed write, which sorts behind the others.
    EXPECT_EQ(model.CellText(last, kColumnStatus), QStringLiteral("書き込み失敗"));

    worker.SetLastUnsettledForTest(false);
    Turn();
    // The word appears where the row stands. It is not sorted in again at once, although it now
    // equals the words below it.
    EXPECT_EQ(model.CellText(0, kColumnStatus), QStringLiteral("新しいファイル"));
    // Confirms that row 0 is still the last record queued, and not another one that took its
    // place.
    EXPECT_EQ(model.Record(0), worker.results.Lock()[static_cast<std::size_t>(last)]);
}

TEST_F(HarvestFixture, AFinishedRunIsCompleteOnceEveryRecordIsListed) {
    Queue(300);
    worker.FinishForTest(A("1 個のファイルをコピーしました。"), "");
    // The worker has finished, but 44 records still wait, so the turn must not report the end.
    EXPECT_EQ(Turn().outcome, HarvestOutcome::Running);  // 256
    EXPECT_EQ(Turn().outcome, HarvestOutcome::Running);  // 300
    // The end comes in a turn of its own, after the one that emptied the queue.
    const HarvestTurn done = Turn();
    EXPECT_EQ(done.outcome, HarvestOutcome::Complete);
    EXPECT_EQ(done.statusText, QStringLiteral("1 個のファイルをコピーしました。"));
    EXPECT_TRUE(done.errorText.isEmpty());
    EXPECT_EQ(done.failedCount, 0);
    EXPECT_TRUE(worker.harvested);
    // With harvested set, a further turn does nothing, so the window does not show the same
    // summary twice.
    EXPECT_EQ(Turn().outcome, HarvestOutcome::Idle);
    EXPECT_EQ(model.rowCount(), 300);
}

TEST_F(HarvestFixture, AnErrorTextComesWithTheSummary) {
    worker.errorCount = 1;
    worker.entryErrorCount = 1;
    worker.FinishForTest(A("エラーがあります。"), A("コピー元 /nowhere が存在しません。"));
    // There are no records at all here: the error count alone turns the asked-for exit into
    // Complete, so that the text can be read.
    const HarvestTurn done = TurnWithBudget(true);  // an error keeps the window open
    EXPECT_EQ(done.outcome, HarvestOutcome::Complete);
    EXPECT_EQ(done.errorText, QStringLiteral("コピー元 /nowhere が存在しません。"));
    EXPECT_EQ(done.statusText, QStringLiteral("エラーがあります。"));
}

// After an abort nothing the worker found is dropped: the run ends once every record is listed.
TEST_F(HarvestFixture, AfterAnAbortEveryQueuedRecordIsListedBeforeTheEnd) {
    Queue(800);
    // Takes 256 of the 800 records, leaving 544 in the queue when the run is ended.
    Turn();
    worker.ChangeLastStatusForTest(StatusCode(CopyStatus::kNew));  // record 799, not yet taken
    worker.FinishForTest(A("中断しました。"), "");
    HarvestTurn t;
    int turns = 0;
    do {
        t = Turn();
        // The turns end at 512, 768 and 800, and a last one reports the end. The limit of 100
        // turns a run that does not end into a failed check.
        ++turns;
    } while (t.outcome == HarvestOutcome::Running && turns < 100);
    EXPECT_EQ(t.outcome, HarvestOutcome::Complete);
    EXPECT_EQ(t.statusText, QStringLiteral("中断しました。"));
    EXPECT_EQ(model.rowCount(), 800);
    // The change was made while record 799 was still waiting, and must be shown once the row
    // exists.
    EXPECT_EQ(model.CellText(799, 5), QStringLiteral("新しいファイル"));
}

// Which finished runs close the window when the job asks to: any record that was not copied keeps
// it open, whatever the worker counted as errors.
struct ExitCase {
    const char* what;
    // Becomes the worker's error counter, set apart from the records' own status.
    int errors;
    CopyStatus lastStatus;
    HarvestOutcome outcome;
    // Compared for Complete only; the exit cases do not look at it.
    int failed;
};

// The middle cases leave the error counter at 0, so the failed record itself must be noticed. In
// the last case no record failed, and the counter alone keeps the window open.
const ExitCase kExitCases[] = {
    {"every file copied", 0, CopyStatus::kNew, HarvestOutcome::ExitOnSuccess, 0},
    {"only listed", 0, CopyStatus::kListed, HarvestOutcome::ExitOnSuccess, 0},
    {"a file left out for want of space", 0, CopyStatus::kNoSpace, HarvestOutcome::Complete, 1},
    {"a write that failed", 0, CopyStatus::kWriteFailed, HarvestOutcome::Complete, 1},
    {"a bad destination folder", 0, CopyStatus::kBadDestination, HarvestOutcome::Complete, 1},
    {"an error of the run", 1, CopyStatus::kNew, HarvestOutcome::Complete, 0},
};

TEST(HarvestExitOnSuccess, AFailedRecordKeepsTheWindowOpenHoweverTheWorkerCounted) {
    // Listed only after the end, or (as a copy) while it was being made and settled before it.
    for (const bool listedWhileCopying : {false, true}) {
        for (const ExitCase& c : kExitCases) {
            SCOPED_TRACE(listedWhileCopying ? "listed while copying" : "listed after the end");
            MemoryRegistry registry;
            FileTypeManager types(registry);
            ResultListModel model(nullptr, nullptr, kJapanese);
            ResultHarvester harvester(model, types);
            RunWorker worker;
            for (int i = 0; i < 3; ++i) {
                auto r = std::make_unique<FoundFile>();
                r->name = "f.txt";
                worker.QueueForTest(std::move(r));
            }
            if (listedWhileCopying) {
                // Lists the three rows while the third is still unsettled, so its final status
                // arrives after it has been taken.
                worker.SetLastUnsettledForTest(true);
                harvester.HarvestResults(worker, {.exitOnSuccess = true});
            }
            worker.ChangeLastStatusForTest(StatusCode(c.lastStatus));
            // Drops the update flag that the status change has just set. The harvester then has to
            // pick up the final status because the copy is settled, not because a change was
            // announced.
            worker.ClearUpdatePending();
            worker.SetLastUnsettledForTest(false);
            worker.errorCount = c.errors;
            worker.FinishForTest(A("3 個のファイルをコピーしました。"), "");
            HarvestTurn t;
            for (int turn = 0; turn < 10; ++turn) {
                // Asks for the exit in each turn, and stops at the first outcome other than
                // Running.
                t = harvester.HarvestResults(worker, {.exitOnSuccess = true});
                if (t.outcome != HarvestOutcome::Running) break;
            }
            EXPECT_EQ(t.outcome, c.outcome) << c.what;
            // Rows are checked for Complete only, because an exit may come before the waiting
            // records are listed.
            if (t.outcome == HarvestOutcome::Complete) {
                EXPECT_EQ(t.failedCount, c.failed) << c.what;
                EXPECT_EQ(model.rowCount(), 3) << c.what;
                // The words are indexed by status code, so the same table serves whichever status
                // the case sets.
                EXPECT_EQ(model.CellText(2, kColumnStatus),
                          Q(StatusWords()[StatusCode(c.lastStatus)]))
                    << c.what;
            }
        }
    }
}

TEST_F(HarvestFixture, ExitOnSuccessAsSoonAsTheWorkerFinishedWithoutErrorListedOrNot) {
    // 800 records and one turn leave 544 waiting when the worker finishes.
    Queue(800);
    Turn();
    worker.FinishForTest(A("中断しました。"), "");
    const HarvestTurn t = TurnWithBudget(true);
    EXPECT_EQ(t.outcome, HarvestOutcome::ExitOnSuccess);
    // The exit skips the rest of the harvest, so the worker is not marked as harvested and the
    // list keeps its first 256 rows. Code that reacts to this outcome must not count on a full
    // list.
    EXPECT_FALSE(worker.harvested);
    EXPECT_EQ(model.rowCount(), kHarvestChunk);
}

TEST_F(HarvestFixture, AHiddenWindowTakesNothingButStillSeesTheEnd) {
    Queue(100);
    EXPECT_EQ(Turn({.windowVisible = false}).outcome, HarvestOutcome::Hidden);
    // The records stay queued while the window is hidden, and the next visible turn takes all 100.
    EXPECT_EQ(worker.takenCount, 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(Turn().taken, 100);
    worker.FinishForTest(A("ファイルは見つかりませんでした。"), "");
    // Nothing is left to list here, so the end is reported in spite of the hidden window.
    EXPECT_EQ(Turn({.windowVisible = false}).outcome, HarvestOutcome::Complete);
}

TEST_F(HarvestFixture, TheViewShowsTheLastRowAfterEachBatch) {
    ResultListView view(InitColumnWidths(), nullptr, nullptr, kJapanese);
    view.resize(400, 200);
    view.show();
    // Row positions mean little before the view is laid out, so the test waits until the window is
    // on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Works on the view's own model; the fixture's model stays empty in this test.
    ResultHarvester withView(*view.Model(), types, &view);
    Queue(kHarvestChunk * 2 + 100);
    // The turns end at 256, 512 and 612 rows.
    for (int turn = 0; turn < 3; ++turn) {
        withView.HarvestResults(worker, {.budget = std::chrono::nanoseconds(0)});
        const QRect last = view.visualRect(view.Model()->index(view.Model()->rowCount() - 1, 0));
        // The rectangle is in viewport coordinates: the last row counts as visible if some part of
        // it lies between the top and the bottom edge.
        EXPECT_TRUE(last.bottom() >= 0 && last.top() < view.viewport()->height()) << turn;
    }
    EXPECT_EQ(view.Model()->rowCount(), kHarvestChunk * 2 + 100);
}

// ---- A real run on a temporary tree ----

class TempFolder {
  public:
    // mkdtemp replaces the X's in the buffer itself, so the pattern must be a writable string. If
    // it fails, root stays empty, which the tests check before they use the folder.
    TempFolder() {
        std::string pattern = "/tmp/molk-harvest-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~TempFolder() {
        // Taking an error code keeps remove_all from throwing out of the destructor. The check for
        // an empty root keeps it from running without a folder of our own.
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path p = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so a modification time set
        // afterwards is not overwritten. Binary mode keeps the size equal to that of the content.
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string root;
};

TEST_F(HarvestFixture, TheSummaryNamesTheFirstWarningAndHowManyFollowed) {
    TempFolder tree;
    TempFolder backup;
    ASSERT_FALSE(tree.root.empty());
    ASSERT_FALSE(backup.root.empty());
    tree.Write("a.txt", "a");
    tree.Write("b.txt", "b");
    tree.Write("c.txt", "c");
    // Two files dated two days ahead, as from a camera whose clock is wrong.
    const auto ahead = std::filesystem::file_time_type::clock::now() + std::chrono::hours(48);
    // Two of the three files are dated ahead, so one warning is named and one is left to be
    // counted.
    for (const char* name : {"a.txt", "b.txt"})
        std::filesystem::last_write_time(std::filesystem::path(tree.root) / name, ahead);

    EntryList entries;
    entries.driveRoots = [] { return std::string("/"); };
    MolkEntry& entry = entries.NewEntry();
    entry.src = platform::NativeToAnsi(tree.root);
    entry.dst = platform::NativeToAnsi(backup.root) + A("/控え");
    entry.ignore = "";
    RunWorker run;
    // The entries must be in place before Resume sets the worker going.
    run.SetEntries(&entries);
    run.Resume();
    const HarvestTurn turn = HarvestToTheEnd(run);
    ASSERT_EQ(turn.outcome, HarvestOutcome::Complete);
    // Warnings belong in the status line: they give no error text and no failed file.
    EXPECT_TRUE(turn.errorText.isEmpty()) << turn.errorText.toStdString();
    EXPECT_EQ(turn.failedCount, 0);
    const QString status = turn.statusText;
    // The text is checked in three parts, because the file named in the middle is either a.txt or
    // b.txt, and the test does not fix which.
    EXPECT_TRUE(status.startsWith(QStringLiteral("3 個のファイルをコピーしました。  ファイル ")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" の更新日時が 1 日以上先の日時です。")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral("（ほかに 1 件の警告があります）")))
        << status.toStdString();
}

// The copy of a large file held half-way by the copy's seam: the list shows its row without a
// word for as long as the copy goes on, and the word once it is made; the rows copied before it
// show theirs meanwhile.
std::atomic<bool> largeCopyHeld{false};
// Atomic like the flag above, since the worker's thread and the test's thread share the two.
std::atomic<bool> letLargeCopyGo{false};

// Runs inside the copy, before the content is written. Files below 1 << 20 bytes, or whose size
// cannot be read, pass at once; the 3 << 20 bytes of the test file are held.
void HoldLargeCopies(int sourceFd, int) {
    struct stat st {};
    if (::fstat(sourceFd, &st) != 0 || st.st_size < (1 << 20)) return;
    largeCopyHeld = true;
    // A deadline, so that a test that does not release the copy cannot block the worker for good.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!letLargeCopyGo && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(HarvestFixture, ALargeFileBeingCopiedShowsNoWordUntilItsCopyIsMade) {
    TempFolder tree;
    TempFolder backup;
    ASSERT_FALSE(tree.root.empty());
    ASSERT_FALSE(backup.root.empty());
    tree.Write("small/a.txt", "a");
    tree.Write("small/b.txt", "b");
    tree.Write("large/" + std::string("動画.mp4"), std::string(3 << 20, 'v'));
    EntryList entries;
    entries.driveRoots = [] { return std::string("/"); };
    MolkEntry& entry = entries.NewEntry();
    // The folder of small files comes first, so their copies are done by the time the large one is
    // held.
    entry.src = platform::NativeToAnsi(tree.root + "/small") + ";" +
                platform::NativeToAnsi(tree.root + "/large");
    entry.dst = platform::NativeToAnsi(backup.root);
    entry.ignore = "";
    // The flags are global and keep their values between runs, so they are reset before the seam
    // is set and the worker starts.
    largeCopyHeld = false;
    letLargeCopyGo = false;
    platform::CopyTestSeams().beforeContent = &HoldLargeCopies;
    RunWorker run;
    // Whatever happens below, the copy is let go and the run ends before the seam goes.
    struct LetGo {
        RunWorker& run;
        // Declared after the worker, so this runs before the worker is destroyed, also when an
        // ASSERT leaves the test early. The copy is released first, or WaitFor would sit out the
        // deadline; the seam is cleared last, when the worker no longer calls it.
        ~LetGo() {
            letLargeCopyGo = true;
            run.WaitFor();
            platform::CopyTestSeams().beforeContent = nullptr;
        }
    } letGo{run};
    run.SetEntries(&entries);
    run.Resume();
    // Looks the row up by name, so the order of the rows does not matter. The text for a missing
    // row keeps it apart from a listed row with a blank status.
    auto statusOf = [&](const char* utf8) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.CellText(row, kColumnName) == QString::fromUtf8(utf8))
                return model.CellText(row, kColumnStatus);
        return QStringLiteral("<not listed>");
    };
    // Waits at most 10 seconds, well within the 20 for which the copy is held.
    const bool held = QTest::qWaitFor([&] { return largeCopyHeld.load(); }, 10000);
    EXPECT_TRUE(held);
    // The large file's row may arrive later than the small ones, so turns are repeated until the
    // three rows are there.
    for (int i = 0; i < 100 && model.rowCount() < 3; ++i) {
        harvester.HarvestResults(run, {});
        QTest::qWait(5);
    }
    ASSERT_EQ(model.rowCount(), 3);
    harvester.HarvestResults(run, {});  // another turn while the copy still goes on
    EXPECT_EQ(statusOf("動画.mp4"), QString()) << "its copy is not made yet";
    EXPECT_EQ(statusOf("a.txt"), QStringLiteral("新しいファイル"));
    EXPECT_EQ(statusOf("b.txt"), QStringLiteral("新しいファイル"));

    letLargeCopyGo = true;
    const HarvestTurn turn = HarvestToTheEnd(run);
    ASSERT_EQ(turn.outcome, HarvestOutcome::Complete);
    EXPECT_EQ(turn.failedCount, 0);
    EXPECT_EQ(statusOf("動画.mp4"), QStringLiteral("新しいファイル"));
    EXPECT_EQ(statusOf("a.txt"), QStringLiteral("新しいファイル"));
}

TEST_F(HarvestFixture, ARunListsItsFilesWithTheirSixCellTexts) {
    TempFolder tree;
    ASSERT_FALSE(tree.root.empty());
    // The three files cover the size column: 3000 bytes are rounded up to 3KB, the 4 bytes of
    // "jpeg" to 1KB, and an empty file stays at 0KB.
    tree.Write("報告書.txt", std::string(3000, 'x'));
    tree.Write("写真/夏.jpg", "jpeg");
    tree.Write("写真/memo.txt", "");

    EntryList entries;
    entries.driveRoots = [] { return std::string("/"); };
    MolkEntry& entry = entries.NewEntry();
    // No destination is set, which makes this a run that lists and copies nothing.
    entry.src = platform::NativeToAnsi(tree.root);
    entry.ignore = "";
    RunWorker run;
    run.SetEntries(&entries);
    run.Resume();
    const HarvestTurn turn = HarvestToTheEnd(run);
    ASSERT_EQ(turn.outcome, HarvestOutcome::Complete);
    EXPECT_TRUE(turn.errorText.isEmpty()) << turn.errorText.toStdString();
    ASSERT_EQ(model.rowCount(), 3);

    // The order in which a run finds files is not fixed here, so the rows are sorted before they
    // are compared one by one.
    model.ColumnClick(1);  // by folder, then name: the root's file first
    const std::string root = platform::NativeToAnsi(tree.root);
    const std::string photos = root + "/" + A("写真");
    struct Expected {
        const char* name;
        std::string folder;
        const char* size;
        QString type;
        // The path below the temporary folder in UTF-8, for asking the file system; the folder
        // above is ANSI, as the record holds it.
        std::string file;
    };
    // The fixture registers no .jpg, so that type gets the name made from its extension.
    const Expected expected[] = {
        {"報告書.txt", root, "3KB", QStringLiteral("テキスト ドキュメント"), "報告書.txt"},
        {"memo.txt", photos, "0KB", QStringLiteral("テキスト ドキュメント"), "写真/memo.txt"},
        {"夏.jpg", photos, "1KB", QStringLiteral("JPG ファイル"), "写真/夏.jpg"},
    };
    for (int row = 0; row < 3; ++row) {
        const Expected& e = expected[row];
        EXPECT_EQ(model.CellText(row, 0), QString::fromUtf8(e.name)) << row;
        EXPECT_EQ(model.CellText(row, 1), Q(e.folder)) << row;
        EXPECT_EQ(model.CellText(row, 2), QString::fromUtf8(e.size)) << row;
        EXPECT_EQ(model.CellText(row, 3), e.type) << row;
        struct stat st {};
        ASSERT_EQ(::stat((tree.root + "/" + e.file).c_str(), &st), 0);
        // Converts the file's own time, nanoseconds included, so the record can be compared
        // exactly and not just as displayed text.
        const FILETIME written = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        EXPECT_EQ(model.Record(row)->lastWriteTime, written) << row;
        EXPECT_EQ(model.CellText(row, 4), Q(FileTimeText(written))) << row;
        // The comparison above would also pass if both texts were empty, so that is ruled out
        // here.
        EXPECT_FALSE(model.CellText(row, 4).isEmpty());
        EXPECT_EQ(model.CellText(row, 5), QString()) << "listing only: no status word";
    }
}

}  // namespace
}  // namespace molk
