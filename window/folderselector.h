#pragma once
// The folder picker: shows a folder dialog with a prompt, opened at a given folder, and gives the
// confirmed folder's full path, or a value the caller chose for a cancel. The main window owns one.
// Window thread only; Browse is modal.
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QWidget;

namespace molk::window {

class FolderSelector {
  public:
    // Shows a folder dialog owned by owner, titled prompt, opened at startFolder (empty: the
    // dialog's own default). Returns the confirmed folder, or none when the user cancelled.
    using Dialog = std::function<std::optional<QString>(QWidget* owner, const QString& startFolder,
                                                        const QString& prompt)>;

    FolderSelector();  // the platform's folder dialog (QFileDialog)
    explicit FolderSelector(Dialog dialog);

    // Tests answer the dialog through this seam.
    void SetDialog(Dialog dialog) { dialog_ = std::move(dialog); }

    // The chosen folder (engine text), or cancelValue. A start folder that is not an existing
    // folder (the empty text, a ";"-list of several) opens the dialog at its default.
    std::string Browse(QWidget* owner, const std::string& startFolder, const QString& prompt,
                       const std::string& cancelValue) const;

    // Browse owned by the edit's window, starting at the edit's text and giving it back on a
    // cancel; the edit's text becomes the result.
    void BrowseForEdit(QLineEdit* edit, const QString& prompt) const;

    // The dialog used when none is set: the platform's folder dialog (folders only), as
    // QFileDialog::getExistingDirectory shows it; Qt's own one opens wide enough for its columns.
    static std::optional<QString> ShowFolderDialog(QWidget* owner, const QString& startFolder,
                                                   const QString& prompt);

  private:
    Dialog dialog_;
};

}  // namespace molk::window
