// Job files in the window: the open and save commands with their dialogs, the open without a
// dialog that start-up uses, and the caption that names the job's file.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "engine/jobfile.h"
#include "engine/paths.h"
#include "platform/path.h"
#include "platform/system.h"
#include "window/file_dialog_fit.h"
#include "window/last_run_status.h"
#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window {

namespace {

const QString kJobFileFilter = QStringLiteral("MOLK 作業内容 (*.molk);;全てのファイル (*.*)");
const QString kOpenTitle = QStringLiteral("作業内容を開く");
const QString kSaveTitle = QStringLiteral("作業内容を保存する");

}  // namespace

QFileDialog* MainWindow::JobFileDialog(bool save) {
    QFileDialog*& dialog = save ? SaveDialog1 : OpenDialog1;
    if (dialog == nullptr) {
        dialog = new QFileDialog(this);
        dialog->setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
        dialog->setWindowTitle(save ? kSaveTitle : kOpenTitle);
        dialog->setDefaultSuffix(QStringLiteral("molk"));
        dialog->setNameFilter(kJobFileFilter);
        if (save) {
            // The dialog asks before it replaces a file; it offers no read-only choice.
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setSizeGripEnabled(true);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
        }
        // Made once, the dialog keeps the size the user gives it for the rest of the session.
        FitFileDialog(*dialog);
    }
    dialog->setDirectory(QDir::currentPath());
    dialog->selectFile(jobFileName.empty() ? QString() : ToQtPath(jobFileName));
    return dialog;
}

void MainWindow::cmdFileOpenExecute() {
    // The worker reads the entries for the whole run, and an open would replace them.
    if (runLocked_ || !ConfirmJobMayGo()) return;
    const std::optional<QString> chosen = desktop.execFileDialog(*JobFileDialog(false));
    if (!chosen || runLocked_) return;
    const std::string previous = jobFileName;
    jobFileName = FromQtPath(*chosen);
    if (!OpenJobFile()) jobFileName = previous;  // the job shown stays, with its own file
}

void MainWindow::cmdFileSaveAsExecute() {
    const std::optional<QString> chosen = desktop.execFileDialog(*JobFileDialog(true));
    if (!chosen) return;
    const std::string typed = FromQtPath(*chosen);
    // The old ending is replaced in the file's own name, so a file named just ".mlk" keeps it.
    const std::string folder = FolderPart(typed);
    const std::string name = folder + JobSaveName(std::string_view(typed).substr(folder.size()));
    // The dialog asked about the name typed; a file of the new name would go without a question.
    if (name != typed && QFileInfo::exists(ToQtPath(name)) &&
        !desktop.question(this, kSaveTitle,
                          ToQString(name.substr(folder.size())) +
                              QStringLiteral(" は既に存在します。\n上書きしますか?"))) {
        return;
    }
    jobFileName = name;
    // The whole file is written anew; a file that could not be written leaves the job without a
    // file name and the caption as it was, as when the caption step finds no file.
    if (!WriteJobFile(name, entryList, menuExitOnSuccess->isChecked(), nullptr, jobEncoding)) {
        jobFileName.clear();
        return;
    }
    MarkJobSaved();
    cmdCaptionFileName->trigger();
}

bool MainWindow::OpenJobFile() {
    if (runLocked_) return false;
    const std::string path = jobFileName;
    // The file is tried before the job is touched: a file that is no job leaves the job shown as
    // it was, so that a save cannot put a default job over the file the user meant to open.
    EntryList probe;
    const JobReadResult check = ReadJobFile(path, probe);
    if (const QString refusal = JobFileRefusal(path, check, probe.Count()); !refusal.isEmpty()) {
        ShowErrorBox(refusal);
        return false;
    }
    ClearJob();
    const JobReadResult read = ReadJobFile(path, entryList);
    jobEncoding = read.encoding;
    menuExitOnSuccess->setChecked(read.exitOnSuccess);
    cmdCaptionFileName->trigger();
    if (MolkEntry* first = entryList.EntryAt(0)) {
        SelectEntry(*first);
    } else {
        cmdEntryNewExecute();  // the file changed between the two reads
    }
    MarkJobSaved();
    // The job's last run, when the history knows one.
    const QString lastRun = LastRunStatus(jobFileName);
    if (!lastRun.isEmpty()) SetStatusText(lastRun);
    return true;
}

void MainWindow::MarkJobSaved() {
    savedJob_ = JobIni(entryList, menuExitOnSuccess->isChecked(), jobEncoding).Text();
    jobSnapshotTaken_ = true;
}

bool MainWindow::JobChanged() const {
    return jobSnapshotTaken_ &&
           JobIni(entryList, menuExitOnSuccess->isChecked(), jobEncoding).Text() != savedJob_;
}

bool MainWindow::ConfirmJobMayGo() {
    if (!JobChanged()) return true;
    switch (desktop.askSave(this, QString::fromLatin1(kApplicationTitle),
                            QStringLiteral("変更を保存しますか?"))) {
        case SaveAnswer::kDiscard:
            return true;
        case SaveAnswer::kCancel:
            return false;
        case SaveAnswer::kSave:
            break;
    }
    if (!jobFileName.empty() && WriteJobFile(jobFileName, entryList, menuExitOnSuccess->isChecked(),
                                             nullptr, jobEncoding)) {
        MarkJobSaved();
        return true;
    }
    // No file yet, or it cannot be written: the save dialog; the job goes only once it is saved.
    cmdFileSaveAsExecute();
    return !JobChanged();
}

QString MainWindow::JobFileRefusal(const std::string& path, const JobReadResult& read,
                                   int entries) {
    switch (read.status) {
        case JobReadStatus::kMissing:
            return ToQString(path) + QStringLiteral(" が見つかりません。");
        case JobReadStatus::kUnreadable:
            // A FIFO, a device, a huge file or one the system will not read.
            return QStringLiteral("作業内容 ") + ToQString(path) +
                   QStringLiteral(" を読み込めません。\n") +
                   QString::fromStdString(platform::ErrorCodeText(read.error));
        case JobReadStatus::kRead:
            break;
    }
    // Binary garbage, an empty file or one without an entry section reads as no entry at all;
    // every job the window saves has at least one.
    if (entries == 0)
        return ToQString(path) + QStringLiteral(" は MOLK の作業ファイルではありません。");
    return QString();
}

// Looks the job file up on disk: when it is there, its folder becomes the current directory, the
// job file name becomes its bare name as stored on disk, and the caption names it; when it is
// not, the job has no file name and the caption stays.
void MainWindow::cmdCaptionFileNameExecute() {
    const std::string found = StoredFileName(jobFileName);
    if (found.empty()) {
        jobFileName.clear();
        return;
    }
    EnterJobFileFolder(jobFileName);  // as molk-cli run JOB does
    jobFileName = found;
    setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" - ") +
                   ToQString(found));
}

}  // namespace molk::window
