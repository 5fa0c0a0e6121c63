// The window tests need the application object, so this binary brings its own main instead of
// gtest_main.
#include <QApplication>
#include <QFontDatabase>
#include <QSettings>
#include <QTemporaryDir>
#ifdef Q_OS_WIN
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#endif

#include <gtest/gtest.h>

namespace {

// Qt's offscreen platform on Windows knows none of the system's fonts: it reads font files only
// from the "fonts" folder of Qt's own libraries, which an installation does not have, and draws
// every character as the same empty box, so that the tests would measure boxes (where a caption's
// characters stand, how wide a column must be for its texts) and Qt's file dialogs would keep
// widths made for boxes. The fonts Windows lists in its registry (the files of its Fonts folder;
// under Wine the host's fonts that Wine draws with) are loaded instead. On Linux the offscreen
// platform has the system's fonts, and the windows platform has Windows': nothing to do there.
#ifdef Q_OS_WIN
void UseTheSystemsFonts() {
    if (!QFontDatabase::families().isEmpty()) return;
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::FontsLocation));
    // The fonts of all users, then the user's own; a value is a file of the Fonts folder or a
    // full path, and a file of several faces is listed once for each.
    QStringList files;
    for (const char* key :
         {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
          "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"}) {
        const QSettings fonts(QString::fromLatin1(key), QSettings::NativeFormat);
        for (const QString& name : fonts.childKeys())
            files << folder.absoluteFilePath(fonts.value(name).toString());
    }
    files.removeDuplicates();
    for (const QString& file : files) QFontDatabase::addApplicationFont(file);
}
#else
void UseTheSystemsFonts() {}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test environment; it must never need a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseTheSystemsFonts();
    // Qt's own settings (its file dialogs keep their folders and column widths there) go to a
    // folder of this run: what one test's dialog leaves must not reach another's, nor the user's.
    // Windows keeps them in the registry whatever this says (there, the Wine prefix's).
    QTemporaryDir qtSettings;
    if (qtSettings.isValid()) {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qtSettings.path());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
