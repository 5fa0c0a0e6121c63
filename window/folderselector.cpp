#include "window/folderselector.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "window/file_dialog_fit.h"
#include "window/qtext.h"

namespace molk::window {

FolderSelector::FolderSelector() : dialog_(&FolderSelector::ShowFolderDialog) {}

FolderSelector::FolderSelector(Dialog dialog) : dialog_(std::move(dialog)) {}

std::optional<QString> FolderSelector::ShowFolderDialog(QWidget* owner, const QString& startFolder,
                                                        const QString& prompt) {
    // What QFileDialog::getExistingDirectory does, with a dialog of our own, so that Qt's own
    // dialog can be given a size that shows its columns.
    QFileDialog dialog(owner, prompt, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::string FolderSelector::Browse(QWidget* owner, const std::string& startFolder,
                                   const QString& prompt, const std::string& cancelValue) const {
    QString start = ToQtPath(startFolder);
    if (start.isEmpty() || !QFileInfo(start).isDir()) start.clear();
    const std::optional<QString> chosen = dialog_ ? dialog_(owner, start, prompt) : std::nullopt;
    if (!chosen || chosen->isEmpty()) return cancelValue;
    // The dialog answers with a full path; a relative answer of a stand-in dialog is made full.
    return FromQtPath(QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath()));
}

void FolderSelector::BrowseForEdit(QLineEdit* edit, const QString& prompt) const {
    const std::string text = ToAnsi(edit->text());
    edit->setText(ToQString(Browse(edit->window(), text, prompt, text)));
}

}  // namespace molk::window
