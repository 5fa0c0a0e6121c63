#include "window/desktop_open.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace molk::window {

#ifdef _WIN32

bool OpenOnDesktop(const QUrl& url, std::function<void(const QString&)>) {
    // The shell's own call says at once whether a program took the file.
    return QDesktopServices::openUrl(url);
}

#else

namespace {

// A helper that fails fails at once; one that ends later with a failure is the program it
// started, closed by the user, and says nothing about the opening.
constexpr qint64 kFailureWithinMs = 10'000;

}  // namespace

bool OpenOnDesktop(const QUrl& url, std::function<void(const QString&)> failed) {
    const QString helper = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (helper.isEmpty()) return QDesktopServices::openUrl(url);
    // Without a parent: a process object is deleted only once its helper has ended, and one left
    // at the window's exit does not take the program the user opened down with it.
    auto* process = new QProcess;
    process->setProgram(helper);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::finished, process,
                     [process, started, failed](int code, QProcess::ExitStatus status) {
                         const bool soon = started->elapsed() < kFailureWithinMs;
                         if (soon && (status != QProcess::NormalExit || code != 0) && failed) {
                             const QString words =
                                 QString::fromLocal8Bit(process->readAllStandardError())
                                     .section(u'\n', 0, 0)
                                     .trimmed();
                             failed(words);
                         }
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         if (failed) failed(process->errorString());
                         process->deleteLater();
                     });
    process->start();
    return true;
}

#endif

}  // namespace molk::window
