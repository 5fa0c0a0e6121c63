// The commands that reach outside the job: the job file type in the desktop, the help document,
// and the automatic destination; and the desktop services the window's commands go through.
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

#include "platform/shellreg.h"
#include "window/desktop_open.h"
#include "window/language.h"
#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window {

namespace {

const QString kHelpDocument = QStringLiteral("molk.html");

}  // namespace

MainWindow::Desktop MainWindow::PlatformDesktop() {
    Desktop d;
    d.execFileDialog = [](QFileDialog& dialog) -> std::optional<QString> {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
        return files.front();
    };
    d.question = &QuestionBox;
    d.askSave = &SaveChangesBox;
    d.message = [](QWidget* owner, const QString& title, const QString& text) {
        MessageBox(owner, QMessageBox::Warning, title, text);
    };
    d.openUrl = [](const QUrl& url) {
        // A failure found only once the desktop's helper has ended is told on its own.
        return OpenOnDesktop(url, [url](const QString& reason) {
            const QString place =
                url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
            QString text = QStringLiteral("%1 を開けませんでした。").arg(place);
            if (!reason.isEmpty()) text += QStringLiteral("\n") + reason;
            MessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                       QString::fromLatin1(kApplicationTitle), text);
        });
    };
    // In the system's own form: the path goes into registered commands and icon locations.
    d.applicationPath = [] {
        return FromQtPath(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    };
    return d;
}

// Registration and its removal say in the status bar whether they were done: the desktop shows
// nothing of them by itself.
void MainWindow::cmdRegFileTypeExecute() {
    SetStatusText(platform::RegisterJobFileType(desktop.applicationPath())
                      ? QStringLiteral("ファイルの種類を登録しました。")
                      : QStringLiteral("ファイルの種類を登録できませんでした。"));
}

void MainWindow::cmdUnregFileTypeExecute() {
    SetStatusText(platform::UnregisterJobFileType()
                      ? QStringLiteral("ファイルの種類の登録を解除しました。")
                      : QStringLiteral("ファイルの種類の登録を解除できませんでした。"));
}

// The help document: beside the application (a build tree, a portable copy, an install that put
// it into bin/), else where an install puts it, <prefix>/share/doc/molk below the application's
// <prefix>/bin. The user hears of a document that is missing or that the desktop cannot open.
QStringList MainWindow::HelpDocumentPlaces() const {
    const QDir folder = QFileInfo(ToQtPath(desktop.applicationPath())).absoluteDir();
    return {QDir::cleanPath(folder.filePath(kHelpDocument)),
            QDir::cleanPath(folder.filePath(QStringLiteral("../share/doc/molk/") + kHelpDocument))};
}

void MainWindow::cmdAppHelpExecute() {
    const QString title = QString::fromLatin1(kApplicationTitle);
    const QStringList places = HelpDocumentPlaces();
    for (const QString& place : places) {
        if (!QFileInfo(place).isFile()) continue;
        if (!desktop.openUrl(QUrl::fromLocalFile(place)))
            desktop.message(this, title,
                            QStringLiteral("ヘルプ文書 %1 を開けませんでした。").arg(place));
        return;
    }
    desktop.message(this, title,
                    QStringLiteral("ヘルプ文書 %1 が見つかりません。次の場所にありません:\n%2")
                        .arg(kHelpDocument, places.join(u'\n')));
}

// Fills an empty destination with the default one and makes the source a list (it ends in ";"):
// a list's files are copied below the destination by their full source path, so the sources of
// several entries cannot collide there.
void MainWindow::cmdAutoDstExecute() {
    if (runLocked_ || !edDstPath->text().isEmpty()) return;
    const QString src = edSrcPath->text();
    if (!src.endsWith(u';')) edSrcPath->setText(src + u';');
    edDstPath->setText(ToQString(defaultDstPath));
}

}  // namespace molk::window
