// The window tests need the application object, so this binary brings its own main instead of
// gtest_main.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test environment; it must never need a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's own settings (its file dialogs keep their folders and column widths there) go to a
    // folder of this run: what one test's dialog leaves must not reach another's, nor the user's.
    QTemporaryDir qtSettings;
    if (qtSettings.isValid()) {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qtSettings.path());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
