// The main window's own run over a tree, list only: the job typed into the fields as a user would
// ("*.*", no ignore list, "すべての日時", no destination), started with the start command, and
// timed from the start to the moment every found file is listed and the run is complete, with the
// window shown (offscreen unless QT_QPA_PLATFORM says otherwise) and its real file-type registry.
// A 1 ms timer measures the longest time the event loop was kept from it (a turn of the list plus
// the painting after it).
//
// Usage: window_run_qt_bench TREE      prints one line:
//   RESULT files=N window_ms=T longest_stall_ms=S
// bench/window-vs-cli.sh runs it against molk-cli over the same tree.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "list/resultview.h"
#include "window/main_window.h"
#include "window/qtext.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_run_qt_bench TREE\n");
        return 2;
    }
    QTemporaryDir settings;
    molk::window::StartOptions options;
    options.iniFileName = molk::window::FromQtPath(settings.filePath(QStringLiteral("molk.ini")));
    molk::window::MainWindow form(std::move(options));
    form.Initialize();
    form.CreateDialogs();
    // An error of the run is printed rather than shown in a box nobody would answer.
    QString runError;
    form.errorBox = [&runError](const QString& text) { runError = text; };
    form.show();
    QCoreApplication::processEvents();

    form.findChild<QLineEdit*>(QStringLiteral("edSrcPath"))
        ->setText(QString::fromLocal8Bit(argv[1]));
    form.findChild<QLineEdit*>(QStringLiteral("edDstPath"))->clear();
    form.findChild<QLineEdit*>(QStringLiteral("edSelectFilter"))->setText(QStringLiteral("*.*"));
    form.findChild<QLineEdit*>(QStringLiteral("edIgnoreFilter"))->clear();
    form.findChild<QComboBox*>(QStringLiteral("edTime"))
        ->setEditText(QStringLiteral("すべての日時"));

    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
        sinceTick.restart();

        // exit, not quit: quit closes the windows, and the typed job would ask to be saved.
        if (form.runWorker && form.runWorker->harvested.load()) QCoreApplication::exit(0);
    });

    QElapsedTimer run;
    run.start();
    sinceTick.start();
    tick.start();
    form.findChild<QAction*>(QStringLiteral("cmdRunStart"))->trigger();
    app.exec();
    const double ms = static_cast<double>(run.nsecsElapsed()) / 1e6;
    if (!runError.isEmpty()) {
        std::fprintf(stderr, "window_run_qt_bench: the run had an error: %s\n",
                     runError.toUtf8().constData());
        return 1;
    }
    std::printf("RESULT files=%d window_ms=%.0f longest_stall_ms=%.1f\n",
                form.listView->Model()->rowCount(), ms, static_cast<double>(longestStall) / 1e6);
    return 0;
}
