#include "window/application.h"

#include <QApplication>
#include <QTranslator>
#include <QPixmap>
#include <QTimer>
#include <exception>

#include "window/arguments.h"
#include "window/form1.h"
#include "window/language.h"
#include "window/uifonts.h"

namespace molk::window {

namespace {

void ScheduleScreenshot(TForm1& form) {
    const QString file = qEnvironmentVariable("MOLK_SCREENSHOT");
    if (file.isEmpty()) return;
    QTimer::singleShot(1500, &form, [&form, file] {
        form.grab().save(file, "PNG");
        QCoreApplication::quit();
    });
}

}  // namespace

int RunApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setFont(WindowFont());
    // Qt's file and folder dialogs in Japanese for a Japanese user; MOLK's own boxes are Japanese
    // anyway.
    const std::unique_ptr<QTranslator> translation = InstallQtTranslation();
    try {
        StartOptions options;
        options.arguments = CommandLineArguments(argc, argv);
        std::unique_ptr<TForm1> form = CreateMainWindow(std::move(options));
        form->show();
        ScheduleScreenshot(*form);
        QApplication::exec();
    } catch (const std::exception& e) {
        MessageBox(nullptr, QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                   QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

}  // namespace molk::window
