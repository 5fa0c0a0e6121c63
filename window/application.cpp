#include "window/application.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <exception>
#include <memory>

#include "engine/run_worker.h"
#include "window/arguments.h"
#include "window/disk_change_prompt.h"
#include "window/language.h"
#include "window/main_window.h"
#include "window/uifonts.h"

namespace molk::window {

namespace {

// MOLK_SCREENSHOT=file: the window saves a picture of itself after a moment and the application
// ends (scripts/screenshot.sh). With MOLK_SCREENSHOT_PROMPT set, the picture waits for the
// disk-change prompt and shows the screen under both windows, the prompt over the list.
void ScheduleScreenshot(MainWindow& form) {
    const QString file = qEnvironmentVariable("MOLK_SCREENSHOT");
    if (file.isEmpty()) return;
    if (const int esc = qEnvironmentVariableIntValue("MOLK_SCREENSHOT_ESC"); esc > 0) {
        // The abort command (Esc) that long after the start, as a user stops a run; the picture
        // once the run has ended and every row it found is listed. A posted key event would not
        // pass the shortcut map, so the command itself is given.
        QTimer::singleShot(esc, &form, [&form] {
            if (auto* abort = form.findChild<QAction*>(QStringLiteral("cmdRunAbort")))
                abort->trigger();
        });
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, file, poll] {
            if (!form.runWorker || !form.runWorker->harvested.load()) return;
            poll->stop();
            QTimer::singleShot(300, &form, [&form, file] {
                form.grab().save(file, "PNG");
                QCoreApplication::exit(0);  // no close events: nothing asks
            });
        });
        poll->start(50);
        return;
    }
    if (!qEnvironmentVariableIsSet("MOLK_SCREENSHOT_PROMPT")) {
        QTimer::singleShot(1500, &form, [&form, file] {
            form.grab().save(file, "PNG");
            QCoreApplication::exit(0);  // no close events: nothing asks
        });
        return;
    }
    auto* poll = new QTimer(&form);
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, file, poll, seen] {
        const QWidget* prompt = form.diskChangePrompt;
        // A second after it opened, so that the rows queued before it have arrived under it.
        if (prompt == nullptr || !prompt->isVisible() || ++*seen < 10) return;
        poll->stop();
        QRect area = form.frameGeometry() | prompt->frameGeometry();
        if (QScreen* screen = form.screen()) {
            area &= screen->geometry();
            QPixmap picture =
                screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            // Without a window manager the prompt has no frame of its own: a thin line marks it.
            QPainter painter(&picture);
            painter.setPen(QColor(0x60, 0x60, 0x60));
            painter.drawRect(
                prompt->frameGeometry().translated(-area.topLeft()).adjusted(0, 0, -1, -1));
            painter.end();
            picture.save(file, "PNG");
        }
        QCoreApplication::exit(0);  // no close events: nothing asks
    });
    poll->start(100);
}

}  // namespace

int RunApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setFont(WindowFont());
    // Qt's file and folder dialogs in Japanese for a Japanese user; MOLK's own boxes are Japanese
    // anyway.
    const std::unique_ptr<QTranslator> translation = InstallQtTranslation();
    int status = 0;
    try {
        StartOptions options;
        options.arguments = CommandLineArguments(argc, argv);
        std::unique_ptr<MainWindow> form = CreateMainWindow(std::move(options));
        form->show();
        ScheduleScreenshot(*form);
        QApplication::exec();
        status = form->ExitStatus();
    } catch (const std::exception& e) {
        MessageBox(nullptr, QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                   QString::fromLocal8Bit(e.what()));
    }
    return status;
}

}  // namespace molk::window
