// Run control: starting a run, locking the controls it must not see changed, moving its results
// into the list on the idle timer, showing its end, aborting it and releasing it afterwards.
//
// The window learns of the worker's progress only by polling on the idle timer; the worker sends
// no message. The disk-change prompt is opened without an event loop of its own and answered
// through its finished signal: the idle handler returns at once, so the timer goes on firing and
// results keep arriving while the prompt is open. (Qt does not fire a timer again while its own
// slot runs, so a prompt run with exec() from the handler would stop the list until answered.)
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/paths.h"
#include "engine/run_history.h"
#include "engine/run_worker.h"
#include "list/harvest.h"
#include "list/resultview.h"
#include "window/disk_change_prompt.h"
#include "window/findanimation.h"
#include "window/language.h"
#include "window/last_run_status.h"
#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window {

namespace {

constexpr int kIdleInterval = 10;          // ms between turns while the window is shown
constexpr int kHiddenIdleInterval = 1000;  // ms between turns while it is hidden or minimised
constexpr int kBacklogIdleInterval = 0;    // while records wait that the last turn left

// The closing status with the run's warnings about its time windows after it: a window that
// leaves out time since the last good run must be seen where the result is read.
QString WithRunNotices(const QString& status, const RunWorker& worker) {
    QString text = status;
    for (const std::string& notice : worker.notices) {
        if (!text.isEmpty()) text += QStringLiteral("　");
        text += ToQString(notice);
    }
    return text;
}

}  // namespace

// ---- Commands ----

void MainWindow::cmdRunStartExecute() {
    ReleaseRun();
    if (runWorker) return;  // a run is in progress: it is left alone
    // A lone digit the start completes is the same time window, not an edit: a job run as it was
    // opened (an unattended /RUN) must still close on success without a question.
    const bool unchanged = !JobChanged();
    CompleteTimeField();
    if (unchanged) MarkJobSaved();
    abortRequested = false;
    keptOpenAfterRun_ = false;
    runWorker = std::make_unique<RunWorker>();
    runWorker->SetEntries(&entryList);
    // The field that holds the sources is captioned 検索する場所, and its messages say so.
    runWorker->NameSourcesAs(ToAnsi(QStringLiteral("検索する場所")));
    if (!jobFileName.empty()) runWorker->SetJobPath(FolderFullPath(jobFileName));
    if (listView != nullptr) listView->setFocus();
    SetStatusText(QStringLiteral("ファイルを検索しています..."));
    cmdLockUI();
    runWorker->Resume();
    IdleTimerFollowWindow();
    idleTimer_->start();
}

// "再実行" runs the job as it stands once more: after a run the entries are the ones just run, so
// this is the start command under another key. Like "開始" it is disabled while a run goes on.
void MainWindow::cmdRunRestartExecute() {
    cmdRunStartExecute();
}

void MainWindow::cmdRunAbortExecute() {
    if (!runWorker || runWorker->harvested.load(std::memory_order_relaxed)) return;
    runWorker->Terminate();
    abortRequested = true;
}

void MainWindow::cmdAppCloseExecute() {
    if (!ConfirmJobMayGo()) return;
    closeWithoutQuestion_ = true;
    if (runWorker && !runWorker->harvested.load(std::memory_order_relaxed)) runWorker->Terminate();
    close();  // the destruction handler waits for the worker and saves the settings
}

void MainWindow::ReleaseRun() {
    if (!runWorker) return;
    if (!runWorker->harvested.load(std::memory_order_relaxed)) return;
    // The rows go first: they refer to the records the worker's queue is about to delete.
    if (listView != nullptr) listView->Model()->Clear();
    runWorker->results.Dispose();
    runWorker.reset();
}

// ---- Locking ----

void MainWindow::SetFieldsColour(bool locked) {
    for (QWidget* field : std::initializer_list<QWidget*>{edSrcPath, edDstPath, edSelectFilter,
                                                          edIgnoreFilter, edTime}) {
        const QPalette standard = QApplication::palette(field);
        QPalette p = field->palette();
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base,
                       locked ? standard.color(QPalette::Active, QPalette::Button)
                              : standard.color(group, QPalette::Base));
        field->setPalette(p);
    }
}

void MainWindow::cmdLockUI() {
    SetRunLocked(true);
    // The buttons, menu items and shortcuts bound to these commands follow them.
    cmdRunStart->setEnabled(false);
    cmdRunRestart->setEnabled(false);
    cmdRunAbort->setEnabled(true);
    findAnimation->Start();
    for (QWidget* field : std::initializer_list<QWidget*>{edSrcPath, edDstPath, edSelectFilter,
                                                          edIgnoreFilter, edTime})
        field->setEnabled(false);
    SetFieldsColour(true);
    btnBrowseSrcPath->setEnabled(false);
    btnBrowseDstPath->setEnabled(false);
    btnAutoDst->setEnabled(false);
    for (QAction* item : {menuOptionOverwrite, menuOptionModified, menuEntryNew, menuEntryMoveDown,
                          menuEntryMoveUp, menuEntryDelete})
        item->setEnabled(false);
}

void MainWindow::cmdUnlockUI() {
    SetRunLocked(false);
    cmdRunStart->setEnabled(true);
    cmdRunRestart->setEnabled(true);
    cmdRunAbort->setEnabled(false);
    findAnimation->Stop();
    for (QWidget* field : std::initializer_list<QWidget*>{edSrcPath, edDstPath, edSelectFilter,
                                                          edIgnoreFilter, edTime})
        field->setEnabled(true);
    SetFieldsColour(false);
    btnBrowseSrcPath->setEnabled(true);
    btnBrowseDstPath->setEnabled(true);
    btnAutoDst->setEnabled(true);
    for (QAction* item : {menuOptionOverwrite, menuOptionModified, menuEntryNew})
        item->setEnabled(true);
    UpdateEntryCommands();  // move and delete only when the job has more than one entry
}

// ---- The idle timer ----

bool MainWindow::IdleTimerActive() const {
    return idleTimer_ != nullptr && idleTimer_->isActive();
}

int MainWindow::IdleInterval() const {
    return idleTimer_ != nullptr ? idleTimer_->interval() : 0;
}

void MainWindow::IdleTimerFollowWindow(bool backlog) {
    if (idleTimer_ == nullptr) return;
    // With records still waiting, the next turn comes as soon as the events of this one are
    // handled: each turn fills for its budget only, so the window stays responsive.
    const int interval = !isVisible() || isMinimized() ? kHiddenIdleInterval
                         : backlog                     ? kBacklogIdleInterval
                                                       : kIdleInterval;
    if (idleTimer_->interval() != interval) idleTimer_->setInterval(interval);  // restarts it
}

void MainWindow::AppIdle() {
    if (!runWorker || runWorker->harvested.load(std::memory_order_relaxed)) {
        idleTimer_->stop();  // nothing to poll until the next start
        return;
    }
    RunWorker* worker = runWorker.get();

    // The stopped animation keeps the turns that run while the prompt is open from showing it a
    // second time; they go on taking results.
    if (worker->promptPending.load(std::memory_order_acquire) && findAnimation->IsRunning() &&
        promptWorker_ == nullptr) {
        findAnimation->Stop();
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        if (diskChangePrompt == nullptr) CreateDialogs();
        promptWorker_ = worker;
        diskChangePrompt->Open(worker->promptTexts);
    }
    HarvestResults();
}

void MainWindow::DiskChangePromptFinished(int answer) {
    RunWorker* worker = promptWorker_;
    promptWorker_ = nullptr;
    // The prompt was closed for a run that has ended or gone (the window is closing).
    if (worker == nullptr || runWorker.get() != worker ||
        worker->harvested.load(std::memory_order_relaxed))
        return;
    if (answer != kPromptOk && answer != kPromptIgnore) answer = kPromptAbort;
    if (answer == kPromptAbort) cmdRunAbortExecute();
    worker->AnswerPrompt(answer);
    findAnimation->Start();
}

void MainWindow::CloseDiskChangePrompt() {
    if (diskChangePrompt == nullptr || !diskChangePrompt->isVisible()) return;
    promptWorker_ = nullptr;  // no answer goes to the worker
    diskChangePrompt->done(kPromptAbort);
}

void MainWindow::HarvestResults() {
    RunWorker& worker = *runWorker;
    HarvestInputs inputs;
    inputs.exitOnSuccess = menuExitOnSuccess->isChecked() && !keptOpenAfterRun_;
    inputs.windowVisible = isVisible() && !isMinimized();
    const HarvestTurn turn = harvester_->HarvestResults(worker, inputs);

    switch (turn.outcome) {
        case HarvestOutcome::Running:
            SetStatusText(turn.statusText);
            IdleTimerFollowWindow(turn.backlog);
            break;
        case HarvestOutcome::Hidden:
            IdleTimerFollowWindow();
            break;
        case HarvestOutcome::Complete:
            // The box's event loop must not run more turns of a run that is over.
            idleTimer_->stop();
            RecordRunInHistory(worker, jobFileName, entryList.Count());
            if (startedToRun_) exitStatus_ = RunExitStatus(worker);
            CloseDiskChangePrompt();  // a run terminated while it asked
            if (!turn.errorText.isEmpty()) {
                QApplication::beep();
                ShowErrorBox(turn.errorText);
            }
            SetStatusText(WithRunNotices(turn.statusText, worker));
            cmdUnlockUI();
            break;
        case HarvestOutcome::ExitOnSuccess:
            // The run stays with the window, not released: its rows refer to its records until the
            // window itself goes. An unattended run of a job as it was opened asks nothing; edits
            // made here since are not thrown away unasked.
            idleTimer_->stop();
            // The question is read beside what the run did.
            if (JobChanged()) SetStatusText(WithRunNotices(ToQString(worker.summaryText), worker));
            if (!ConfirmJobMayGo()) {
                // The rest of the run is listed and it ends as a run shown in the window.
                keptOpenAfterRun_ = true;
                idleTimer_->start();
                break;
            }
            RecordRunInHistory(worker, jobFileName, entryList.Count());
            if (startedToRun_) exitStatus_ = RunExitStatus(worker);
            closeWithoutQuestion_ = true;
            close();
            break;
        case HarvestOutcome::Idle:
            idleTimer_->stop();
            break;
    }
}

void MainWindow::ShowErrorBox(const QString& text) {
    if (errorBox) {
        errorBox(text);
        return;
    }
    MessageBox(this, QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
               QStringLiteral("errorBox"));
}

}  // namespace molk::window
