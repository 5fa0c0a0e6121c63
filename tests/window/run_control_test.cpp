// Run control in the main window: a run started from the window lists its files, locks and
// unlocks the controls, shows its outcome, can be aborted, started again, started from the command
// line, and can close the window when it succeeds.
#include <sys/stat.h>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>

#include "engine/display_text.h"
#include "run_fixture.h"
#include "window/findanimation.h"
#include "window/settings.h"

namespace molk::window::test {
namespace {

using RunControlTest = RunTest;

QString FileTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return QStringLiteral("<no file>");
    return ToQString(
        FileTimeText(platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)));
}

TEST_F(RunControlTest, ARunListsItsFilesWithTheirSixCellTexts) {
    tree.WriteFile("元/報告書.txt", std::string(3000, 'x'));
    tree.WriteFile("元/写真/夏.jpg", "jpeg");
    StartWindow();
    ShowActive();
    TypeJob("元", "先");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());

    ASSERT_EQ(Rows(), 2);
    Model().SortByKey(kColumnName);
    const QString root = Native(tree.Path("元"));
    const struct {
        QString cells[6];
        std::string file;
    } expected[] = {
        {{Q("報告書.txt"), root, Q("3KB"), Q("TXT ファイル"), {}, Q("新しいファイル")},
         tree.Path("元/報告書.txt")},
        {{Q("夏.jpg"), root + Q("/写真"), Q("1KB"), Q("JPG ファイル"), {}, Q("新しいファイル")},
         tree.Path("元/写真/夏.jpg")},
    };
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column) {
            const QString want =
                column == kColumnDate ? FileTime(expected[row].file) : expected[row].cells[column];
            EXPECT_EQ(Model().CellText(row, column), want) << row << "," << column;
        }
    }
    EXPECT_FALSE(Model().CellText(0, kColumnDate).isEmpty());
    EXPECT_EQ(tree.Read("先/報告書.txt"), std::string(3000, 'x'));
    EXPECT_EQ(form->StatusText(), Q("2 個のファイルをコピーしました。"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(Locked());
    EXPECT_FALSE(form->IdleTimerActive()) << "no turns once the run is complete";
}

// Every control the run locks, as the user sees it: enabled or not.
struct LockState {
    const char* name;
    bool locked;    // while a run goes on
    bool unlocked;  // after it, for a job of one entry
};

const LockState kLockStates[] = {
    // Commands, with their buttons and menu items
    {"cmdRunStart", false, true},
    {"cmdRunRestart", false, true},
    {"cmdRunAbort", true, false},
    {"btnRunStart", false, true},
    {"btnRunAbort", true, false},
    {"menuRunStart", false, true},
    {"menuRunRetry", false, true},
    {"menuRunAbort", true, false},
    // Fields and buttons
    {"edSrcPath", false, true},
    {"edDstPath", false, true},
    {"edSelectFilter", false, true},
    {"edIgnoreFilter", false, true},
    {"edTime", false, true},
    {"btnBrowseSrcPath", false, true},
    {"btnBrowseDstPath", false, true},
    {"btnAutoDst", false, true},
    // Menu items (move and delete only ever with several entries)
    {"menuOptionOverwrite", false, true},
    {"menuOptionModified", false, true},
    {"menuEntryNew", false, true},
    {"menuEntryMoveDown", false, false},
    {"menuEntryMoveUp", false, false},
    {"menuEntryDelete", false, false},
    // Left alone by the lock
    {"menuFileSaveAs", true, true},
    {"menuExitOnSuccess", true, true},
    {"menuAppClose", true, true},
    {"menuAppHelp", true, true},
    {"menuRegFileType", true, true},
};

TEST_F(RunControlTest, ARunLocksEveryControlOfTheJobAndUnlocksThemWhenComplete) {
    WriteFiles("src", 3);
    StartWindow();
    ShowActive();
    TypeJob("src");
    auto enabled = [this](const char* name) {
        if (QAction* a = form->findChild<QAction*>(QString::fromLatin1(name)))
            return a->isEnabled();
        return Find<QWidget>(name)->isEnabled();
    };
    auto fieldColour = [this](const char* name) {
        return Find<QWidget>(name)->palette().color(QPalette::Disabled, QPalette::Base);
    };
    const QColor window = fieldColour("edSrcPath");

    Action("cmdRunStart")->trigger();
    // Until the first idle turn the run is in progress, however fast the worker is.
    EXPECT_EQ(form->StatusText(), Q("ファイルを検索しています..."));
    EXPECT_EQ(QApplication::focusWidget(), form->listView);
    for (const LockState& s : kLockStates) EXPECT_EQ(enabled(s.name), s.locked) << s.name;
    auto* animation = Find<FindAnimation>("findAnimation");
    EXPECT_TRUE(animation->IsRunning());
    EXPECT_TRUE(animation->isVisible());
    for (const char* field :
         {"edSrcPath", "edDstPath", "edSelectFilter", "edIgnoreFilter", "edTime"})
        EXPECT_EQ(fieldColour(field), form->palette().color(QPalette::Active, QPalette::Button))
            << field;
    EXPECT_TRUE(form->IdleTimerActive());
    EXPECT_EQ(form->IdleInterval(), 10);

    ASSERT_TRUE(WaitForEnd());
    for (const LockState& s : kLockStates) EXPECT_EQ(enabled(s.name), s.unlocked) << s.name;
    EXPECT_FALSE(animation->IsRunning());
    EXPECT_FALSE(animation->isVisible());
    EXPECT_EQ(fieldColour("edSrcPath"), window);
    EXPECT_EQ(form->StatusText(), Q("3 個のファイルが見つかりました。"));
}

TEST_F(RunControlTest, WithSeveralEntriesTheMoveAndDeleteItemsComeBackAfterTheRun) {
    WriteFiles("src", 1);
    StartWindow();
    ShowActive();
    TypeJob("src");
    Action("cmdEntryNew")->trigger();
    TypeJob("src");
    Action("cmdRunStart")->trigger();
    for (const char* item : {"menuEntryMoveDown", "menuEntryMoveUp", "menuEntryDelete"})
        EXPECT_FALSE(Action(item)->isEnabled()) << item;
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(), 2);
    // The second (last) entry is shown: it may move up, not down.
    for (const char* item : {"menuEntryMoveUp", "menuEntryDelete"})
        EXPECT_TRUE(Action(item)->isEnabled()) << item;
    EXPECT_FALSE(Action("menuEntryMoveDown")->isEnabled());
}

TEST_F(RunControlTest, StartingDuringARunDoesNothing) {
    WriteFiles("src", 2000);
    StartWindow();
    ShowActive();
    TypeJob("src");
    QTest::keyClick(Find<QLineEdit>("edSrcPath"), Qt::Key_Return);
    RunWorker* running = Worker();
    ASSERT_NE(running, nullptr);
    QTest::keyClick(form->listView, Qt::Key_Return);
    QTest::keyClick(form->listView, Qt::Key_F5);
    EXPECT_EQ(Worker(), running);
    // Even the command itself, were it enabled, leaves a run in progress alone.
    Action("cmdRunStart")->setEnabled(true);
    Action("cmdRunStart")->trigger();
    EXPECT_EQ(Worker(), running);
    Action("cmdRunStart")->setEnabled(false);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Worker(), running);
    EXPECT_EQ(Rows(), 2000);
}

// The start command and "再実行" both empty the list of a complete run first, then run the job as
// it stands.
TEST_F(RunControlTest, StartingAfterACompleteRunEmptiesTheListFirst) {
    WriteFiles("a", 3);
    WriteFiles("b", 1);
    StartWindow();
    ShowActive();
    TypeJob("a");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Rows(), 3);

    const struct {
        const char* how;
        std::function<void()> start;
        const char* src;
        int rows;
    } starts[] = {
        {"開始", [this] { Action("cmdRunStart")->trigger(); }, "b", 1},
        {"F5", [this] { QTest::keyClick(form->listView, Qt::Key_F5); }, "b", 1},
        {"再実行", [this] { Action("menuRunRetry")->trigger(); }, "a", 3},
    };
    for (const auto& s : starts) {
        TypeJob(s.src);
        s.start();
        EXPECT_FALSE(Complete()) << s.how << ": a new run";
        EXPECT_EQ(Rows(), 0) << s.how << ": the rows of the last run go first";
        EXPECT_TRUE(Locked()) << s.how;
        ASSERT_TRUE(WaitForEnd()) << s.how;
        EXPECT_EQ(Rows(), s.rows) << s.how;
    }
}

TEST_F(RunControlTest, ANewJobReleasesACompleteRunAndItsRows) {
    WriteFiles("a", 3);
    StartWindow();
    ShowActive();
    TypeJob("a");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(Rows(), 3);
    Action("cmdFileNew")->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(form->runWorker, nullptr);
}

TEST_F(RunControlTest, EscAbortsAndTheControlsUnlockAsSoonAsTheWorkerHasEnded) {
    for (int i = 0; i < 10; ++i) WriteFiles("src/d" + std::to_string(i), 300);
    StartWindow();
    ShowActive();
    TypeJob("src");
    QTest::keyClick(Find<QLineEdit>("edSrcPath"), Qt::Key_Return);
    ASSERT_TRUE(Locked());
    QTest::keyClick(form->listView, Qt::Key_Escape);
    EXPECT_TRUE(form->abortRequested);
    EXPECT_TRUE(Worker()->TerminateRequested());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(Locked());
    EXPECT_EQ(form->StatusText(), Q("中断しました。"));
    EXPECT_LT(Worker()->queuedCount.load(), 3000) << "the walk stopped";
    EXPECT_EQ(Rows(), Worker()->queuedCount.load()) << "every record found is listed";
    EXPECT_TRUE(boxes.isEmpty());
    // Esc again does nothing once the run is complete.
    QTest::keyClick(form->listView, Qt::Key_Escape);
    EXPECT_FALSE(Action("cmdRunAbort")->isEnabled());
}

// A minimised window takes no records; after an abort the run still ends only once every record
// the worker queued is listed, with its final status, when the window is shown again.
TEST_F(RunControlTest, AfterAnAbortEveryQueuedRecordIsListedBeforeTheRunEnds) {
    for (int i = 0; i < 10; ++i) WriteFiles("src/d" + std::to_string(i), 300);
    StartWindow();
    form->show();
    form->setWindowState(Qt::WindowMinimized);
    TypeJob("src");
    Action("cmdRunStart")->trigger();
    EXPECT_EQ(form->IdleInterval(), 1000);
    ASSERT_TRUE(SpinUntil([this] { return Worker()->queuedCount.load() > 0; }));
    Action("cmdRunAbort")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Worker()->finished.load(); }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Complete());

    form->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(WaitForEnd());
    const int queued = Worker()->queuedCount.load();
    EXPECT_GT(queued, 0);
    EXPECT_EQ(Rows(), queued);
    EXPECT_EQ(form->StatusText(), Q("中断しました。"));
    EXPECT_FALSE(Locked());
}

TEST_F(RunControlTest, AMinimisedWindowStopsTheListGrowingUntilItIsShownAgain) {
    WriteFiles("src", 700);
    StartWindow();
    ShowActive();
    form->setWindowState(Qt::WindowMinimized);
    TypeJob("src");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Worker()->finished.load(); }, 20000));
    QTest::qWait(1100);  // at least one turn at the slow pace
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Locked()) << "the end is seen, but not every record is listed yet";
    EXPECT_EQ(form->IdleInterval(), 1000);

    form->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(form->IdleInterval(), 10);
    ASSERT_TRUE(WaitForEnd(3000));
    EXPECT_EQ(Rows(), 700);
    EXPECT_EQ(form->StatusText(), Q("700 個のファイルが見つかりました。"));
}

TEST_F(RunControlTest, NoFileFoundEndsWithItsTextAndNoBox) {
    WriteFiles("src", 3);
    StartWindow();
    ShowActive();
    TypeJob("src", {}, "*.none");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(form->StatusText(), Q("ファイルは見つかりませんでした。"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(RunControlTest, AMissingSourceShowsTheErrorBoxThenTheErrorSummary) {
    StartWindow();
    ShowActive();
    form->errorBox = nullptr;  // the real box, answered below
    const std::string missing = tree.Path("無い");
    TypeJob(missing);

    QString text, title, statusWhileOpen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool lockedWhileOpen = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        statusWhileOpen = form->StatusText();
        lockedWhileOpen = Locked();
        QTest::keyClick(box, Qt::Key_Return);
    });
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty() && !Locked(); }, 20000));
    EXPECT_EQ(text, Q("検索する場所 ") + Native(missing) + Q(" が存在しません。"));
    EXPECT_EQ(title, Q("MOLK"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(lockedWhileOpen) << "the summary and the unlocking come after the box";
    EXPECT_NE(statusWhileOpen, Q("エラーがあります。"));
    EXPECT_EQ(form->StatusText(), Q("エラーがあります。"));
}

// With records already queued, one turn takes as many as its budget allows (here all of them, in
// one insertion) and the next sees the end.
TEST_F(RunControlTest, QueuedRecordsAreTakenByTimeInOneInsertionPerTurn) {
    WriteFiles("src", 1234);
    StartWindow();  // not shown yet: the turns take nothing
    TypeJob("src");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Worker()->finished.load(); }, 20000));
    ASSERT_EQ(Worker()->queuedCount.load(), 1234);
    EXPECT_EQ(Rows(), 0);

    form->show();  // the test turns the handler itself from here, without the event loop
    QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
    int turns = 0;
    while (Worker()->takenCount.load() < 1234 && turns < 100) {
        form->AppIdle();
        ++turns;
    }
    EXPECT_EQ(Rows(), 1234);
    EXPECT_EQ(inserted.size(), turns);
    EXPECT_LE(turns, 2) << "1234 records take far less than a turn's 8 ms";
    EXPECT_EQ(form->StatusText(), Q("1234 個のファイル"));
    form->AppIdle();
    EXPECT_EQ(form->StatusText(), Q("1234 個のファイルが見つかりました。"));
    EXPECT_TRUE(Complete());
    EXPECT_FALSE(Locked());
}

// An empty 検索する場所 searches nothing: that is an error of the entry, never "nothing found".
TEST_F(RunControlTest, AnEntryWithoutASourceIsAnErrorNotARunThatFoundNothing) {
    WriteFiles("two", 3);
    StartWindow();
    ShowActive();
    Find<QLineEdit>("edSrcPath")->clear();
    Action("cmdEntryNew")->trigger();
    TypeJob("two");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(), 3) << "the other entry ran";
    EXPECT_EQ(boxes, QStringList{Q("エントリ 1: 検索する場所が指定されていません。")});
    EXPECT_EQ(form->StatusText(), Q("3 個のファイルが見つかりました。エラーがあります。  エントリ 1: "
                                    "検索する場所が指定されていません。"));
}

// A time text that is no time window: that entry is not run, and the status line names it; the
// other entries run as usual. What is typed stays as typed (no day count is added to a date).
TEST_F(RunControlTest, AnEntryWhoseTimeIsNoTimeWindowIsNotRunAndTheStatusLineNamesIt) {
    WriteFiles("one", 2);
    WriteFiles("two", 3);
    StartWindow();
    ShowActive();
    TypeJob("one");
    Find<QComboBox>("edTime")->setEditText(Q("2020/1/1x"));
    Action("cmdEntryNew")->trigger();
    TypeJob("two");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(), 3) << "only the second entry ran";
    EXPECT_EQ(form->entryList.EntryAt(0)->time, A("2020/1/1x"));
    EXPECT_TRUE(form->StatusText().endsWith(
        Q("  エントリ 1: 作成/更新日時 \"2020/1/1x\" を解釈できません。")))
        << form->StatusText().toStdString();
    EXPECT_EQ(boxes, QStringList{Q("エントリ 1: 作成/更新日時 \"2020/1/1x\" を解釈できません。")});
}

TEST_F(RunControlTest, CloseDuringARunStopsItWaitsForItAndSavesTheColumnWidths) {
    for (int i = 0; i < 10; ++i) WriteFiles("src/d" + std::to_string(i), 300);
    StartWindow();
    ShowActive();
    TypeJob("src");
    form->listView->horizontalHeader()->resizeSection(kColumnFolder, 250);
    Action("cmdRunStart")->trigger();
    RunWorker* worker = Worker();
    Action("menuAppClose")->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(worker->TerminateRequested());
    EXPECT_TRUE(worker->finished.load()) << "the window waited for the worker to end";
    EXPECT_FALSE(form->IdleTimerActive());
    ColumnWidths widths = ResultListView::DefaultColumnWidths(form->font(), form->style());
    widths[kColumnFolder] = 250;
    EXPECT_EQ(IniValue("ColWidths"), FormatIntList(widths));
    EXPECT_TRUE(boxes.isEmpty());
}

// ---- Exit on success ----

struct ExitCase {
    const char* what;
    const char* src;  // relative to the tree
    bool abort;       // abort right after the start
    bool closes;
    const char* summary;  // when it stays open
};

const ExitCase kExitCases[] = {
    {"an error-free run", "src", false, true, nullptr},
    {"an aborted run without error", "big", true, true, nullptr},
    {"a run with an error", "missing", false, false, "エラーがあります。"},
};

TEST_F(RunControlTest, ExitOnSuccessClosesTheWindowUnlessTheRunHadAnError) {
    WriteFiles("src", 3);
    for (int i = 0; i < 10; ++i) WriteFiles("big/d" + std::to_string(i), 300);
    for (const ExitCase& c : kExitCases) {
        QFile::remove(ToQtPath(IniPath()));
        StartWindow();
        ShowActive();
        TypeJob(c.src);
        Action("menuExitOnSuccess")->trigger();
        ASSERT_TRUE(Action("menuExitOnSuccess")->isChecked());
        Action("cmdRunStart")->trigger();
        if (c.abort) Action("cmdRunAbort")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible() || Complete(); }, 20000))
            << c.what;
        if (c.closes) {
            EXPECT_FALSE(form->isVisible()) << c.what;
            EXPECT_FALSE(Complete()) << c.what << ": the run is not shown as complete";
            EXPECT_TRUE(boxes.isEmpty()) << c.what;
            EXPECT_NE(IniValue("ColWidths"), "<missing>") << c.what << ": the settings are saved";
        } else {
            EXPECT_TRUE(form->isVisible()) << c.what;
            EXPECT_EQ(boxes.size(), 1) << c.what;
            EXPECT_EQ(form->StatusText(), Q(c.summary)) << c.what;
        }
        form.reset();
        boxes.clear();
    }
}

// A job changed in the window and not saved is not lost to the closing: the save question comes
// first, and its キャンセル keeps the window with the whole run shown. A job run as it was opened
// closes without a question.
TEST_F(RunControlTest, ExitOnSuccessAsksBeforeItDropsChangesMadeInTheWindow) {
    WriteFiles("src", 3);
    const struct {
        const char* what;
        const char* timeLine;  // of the job file
        bool edited;
        SaveAnswer answer;
        bool closes;
    } cases[] = {
        {"opened and run as it is", "", false, SaveAnswer::kCancel, true},
        {"a lone digit the start completes", "time=3\r\n", false, SaveAnswer::kCancel, true},
        {"edited, then いいえ", "", true, SaveAnswer::kDiscard, true},
        {"edited, then キャンセル", "", true, SaveAnswer::kCancel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(TempPath("job.molk"), "[default]\r\nExitOnSuccess=1\r\n[1]\r\nsrc=" +
                                            TreePath("src") + "\r\n" + c.timeLine);
        StartWindow();
        ShowActive();
        form->jobFileName = FromQtPath(TempPath("job.molk"));
        ASSERT_TRUE(form->OpenJobFile());
        ASSERT_TRUE(Action("menuExitOnSuccess")->isChecked());
        if (c.edited) Find<QLineEdit>("edSelectFilter")->setText(Q("*"));
        saveAnswer = c.answer;
        saveQuestions.clear();
        QString statusAtQuestion;
        desktopAskSaveHook = [&] { statusAtQuestion = form->StatusText(); };
        Action("cmdRunStart")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible() || Complete(); }, 20000));
        EXPECT_EQ(saveQuestions.size(), c.edited ? 1 : 0);
        if (c.edited) {
            EXPECT_EQ(statusAtQuestion, Q("3 個のファイルが見つかりました。"));
        }
        desktopAskSaveHook = nullptr;
        EXPECT_EQ(!form->isVisible(), c.closes);
        if (!c.closes) {
            EXPECT_EQ(Rows(), 3);
            EXPECT_EQ(form->StatusText(), Q("3 個のファイルが見つかりました。"));
            EXPECT_TRUE(form->JobChanged()) << "the edit is still there to be saved";
            EXPECT_TRUE(Action("cmdRunStart")->isEnabled());
        }
        form.reset();
    }
}

// ---- Started from the command line ----

std::string JobText(const std::string& src, bool exitOnSuccess) {
    return "[default]\r\nExitOnSuccess=" + std::string(exitOnSuccess ? "1" : "0") +
           "\r\n[1]\r\nsrc=" + src +
           "\r\ndst=\r\nselect=*.*\r\nignore=\r\ntime=" + A("すべての日時") + "\r\n";
}

// Started with /RUN, the process tells its starter how the run went, as molk-cli's status does;
// a window started to edit a job ends with 0 whatever it ran.
TEST_F(RunControlTest, ARunFromTheCommandLineEndsWithTheStatusOfTheRun) {
    WriteFiles("src", 3);
    for (int i = 0; i < 10; ++i) WriteFiles("big/d" + std::to_string(i), 300);
    const struct {
        const char* what;
        const char* src;
        bool stop;
        int status;
    } cases[] = {
        {"a good run", "src", false, 0},
        {"a missing source", "missing", false, 1},
        {"stopped with Esc", "big", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString job = TempPath("job.molk");
        WriteFile(job, JobText(tree.Path(c.src), false));
        StartWindow({"/run", job.toStdString()});
        if (c.stop) Action("cmdRunAbort")->trigger();  // at once: the walk has just begun
        form->show();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(form->ExitStatus(), c.status);
        // The same job run again from the window's own start command gives its own status.
        if (c.status != 0) {
            Find<QLineEdit>("edSrcPath")->setText(Native(tree.Path("src")));
            Action("cmdRunStart")->trigger();
            ASSERT_TRUE(WaitForEnd());
            EXPECT_EQ(form->ExitStatus(), 0) << "the last run decides";
        }
        form.reset();
        boxes.clear();
    }
    StartWindow();
    TypeJob("missing");
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(form->ExitStatus(), 0);
}

TEST_F(RunControlTest, ARunFromTheCommandLineListsOnceTheEventLoopRuns) {
    WriteFiles("src", 5);
    const QString job = TempPath("job.molk");
    WriteFile(job, JobText(tree.Path("src"), false));
    StartWindow({"/run", job.toStdString()});
    // Started inside the creation handler: locked, but nothing listed before the loop runs.
    ASSERT_NE(Worker(), nullptr);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(Rows(), 0);
    form->show();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(form->StatusText(), Q("5 個のファイルが見つかりました。"));
}

// The application itself: started with the switch, it runs the job, closes and ends with 0.
TEST_F(RunControlTest, TheApplicationRunsAJobAndEndsWithExitCodeZero) {
    const QString molk = QCoreApplication::applicationDirPath() + QStringLiteral("/molk");
    if (!QFileInfo(molk).isExecutable()) GTEST_SKIP() << "the molk executable is not built";
    WriteFiles("src", 5);
    const QString job = TempPath("job.molk");
    WriteFile(job, JobText(tree.Path("src"), true));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MOLK_INI"), TempPath("molk.ini"));
    process.setProcessEnvironment(env);
    process.start(molk, {QStringLiteral("/RUN"), job});
    ASSERT_TRUE(process.waitForFinished(20000)) << "the window did not close itself";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_NE(IniValue("ColWidths"), "<missing>");
}

}  // namespace
}  // namespace molk::window::test
