// Entries and the entry menu, the new-job command, the option marks and the About box.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <cstdio>

#include "window/entry_chooser.h"
#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window {

std::array<std::string, 2> TimeExamples(const platform::SystemTime& today) {
    char date[32];
    std::snprintf(date, sizeof date, "%d/%02d/%02d", today.year, today.month, today.day);
    // Three months back; the day stays as it is even where that month is shorter, and the time
    // window decides what such a date means.
    const int year = today.month > 3 ? today.year : today.year - 1;
    const int month = today.month > 3 ? today.month - 3 : today.month + 9;
    char range[64];
    std::snprintf(range, sizeof range, "%d/%02d/%02d--%s", year, month, today.day, date);
    return {date, range};
}

MolkEntry& MainWindow::NewEntry() {
    MolkEntry& entry = entryList.NewEntry();
    RefreshEntryChooser();
    return entry;
}

void MainWindow::RefreshEntryChooser() {
    QStringList sources;
    for (int i = 0; i < entryList.Count(); ++i) sources << ToQString(entryList.EntryAt(i)->src);
    entryChooser->SetEntries(sources, currentEntry != nullptr ? currentEntry->index : -1);
}

void MainWindow::SelectEntry(MolkEntry& entry) {
    currentEntry = &entry;
    RefreshEntryChooser();

    edSrcPath->setText(ToQString(entry.src));
    edDstPath->setText(ToQString(entry.dst));
    edSelectFilter->setText(ToQString(entry.select));
    edIgnoreFilter->setText(ToQString(entry.ignore));
    edTime->setEditText(ToQString(entry.time));

    menuOptionOverwrite->setChecked(entry.overwrite != 0);
    menuOptionModified->setChecked(entry.modified != 0);

    if (entryList.HasSeveralEntries()) {
        SetStatusText(QStringLiteral("編集中： エントリ %1 / %2")
                          .arg(entry.index + 1)
                          .arg(entryList.Count()));
    } else {
        SetStatusText(QString());
    }
    UpdateEntryCommands();
}

void MainWindow::UpdateEntryCommands() {
    const bool enabled = entryList.HasSeveralEntries() && !runLocked_;
    // An entry moves only where there is room: not up from the top, not down from the bottom.
    const int position = currentEntry != nullptr ? currentEntry->index : -1;
    menuEntryMoveDown->setEnabled(enabled && position >= 0 && position < entryList.Count() - 1);
    menuEntryMoveUp->setEnabled(enabled && position > 0);
    menuEntryDelete->setEnabled(enabled);
}

void MainWindow::ClearJob() {
    SetStatusText(QString());
    edSrcPath->setFocus();
    // A complete run's rows go with the job; a run in progress keeps its job, since the worker
    // is reading these entries.
    ReleaseRun();
    if (runLocked_ || runWorker) return;

    entryList.Clear();
    currentEntry = nullptr;
    RefreshEntryChooser();
    jobEncoding = TextEncoding::kCp932;

    menuEntryMoveDown->setEnabled(false);
    menuEntryMoveUp->setEnabled(false);
    menuEntryDelete->setEnabled(false);
    menuExitOnSuccess->setChecked(false);
    RefreshTimeExamples();
}

void MainWindow::RefreshTimeExamples() {
    const std::array<std::string, 2> examples = TimeExamples(platform::LocalNow());
    const int count = edTime->count();
    edTime->setItemText(count - 2, ToQString(examples[0]));
    edTime->setItemText(count - 1, ToQString(examples[1]));
    FitTimeList();
}

// ---- Entry commands ----

void MainWindow::cmdEntryNewExecute() {
    if (runLocked_) return;
    SelectEntry(NewEntry());
}

void MainWindow::cmdEntryEditExecute(int position) {
    menuEntries->close();
    if (MolkEntry* entry = entryList.EntryAt(position)) SelectEntry(*entry);
}

void MainWindow::cmdEntryMoveUpExecute() {
    if (runLocked_ || currentEntry == nullptr || currentEntry->index == 0) return;
    entryList.MoveUp(*currentEntry);
    SelectEntry(*currentEntry);
}

void MainWindow::cmdEntryMoveDownExecute() {
    if (runLocked_ || currentEntry == nullptr || currentEntry->index + 1 >= entryList.Count())
        return;
    entryList.MoveDown(*currentEntry);
    SelectEntry(*currentEntry);
}

void MainWindow::cmdEntryDeleteExecute() {
    // The last entry of a job stays: the window always shows one.
    if (runLocked_ || currentEntry == nullptr || !entryList.HasSeveralEntries()) return;
    const int count = entryList.Count();
    const int position = currentEntry->index;
    // An entry's folders and lists go with it: a slip of the menu must not cost them.
    if (!desktop.question(this, QString::fromLatin1(kApplicationTitle),
                          QStringLiteral("エントリ %1 を削除しますか?").arg(position + 1)))
        return;
    entryList.Delete(*currentEntry);
    currentEntry = nullptr;
    SelectEntry(*entryList.EntryAt(position == count - 1 ? position - 1 : position));
}

void MainWindow::cmdFileNewExecute() {
    if (runLocked_ || !ConfirmJobMayGo()) return;
    jobFileName.clear();
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    ClearJob();
    cmdEntryNewExecute();
    MarkJobSaved();
}

// ---- Option marks ----
// Each mark mirrors a flag of the current entry: SelectEntry sets it, a toggle writes it back.

void MainWindow::cmdOptionOverwriteExecute() {
    if (runLocked_ || currentEntry == nullptr) return;
    menuOptionOverwrite->setChecked(!menuOptionOverwrite->isChecked());
    currentEntry->overwrite = menuOptionOverwrite->isChecked() ? 1 : 0;
}

void MainWindow::cmdOptionModifiedExecute() {
    if (runLocked_ || currentEntry == nullptr) return;
    menuOptionModified->setChecked(!menuOptionModified->isChecked());
    currentEntry->modified = menuOptionModified->isChecked() ? 1 : 0;
}

void MainWindow::cmdExitOnSuccessExecute() {
    menuExitOnSuccess->setChecked(!menuExitOnSuccess->isChecked());
}

}  // namespace molk::window
