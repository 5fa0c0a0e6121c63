#pragma once
// What every window test needs: a main window started the way the application starts it, with
// its settings file in a fresh folder, fixed drive roots and an in-memory file-type registry;
// lookups of controls and actions by name; and a way to answer a modal dialog.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inifile.h"
#include "list/memory_registry.h"
#include "platform/text.h"
#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window::test {

// Engine text of a UTF-8 literal, and back, for readable expectations.
inline std::string A(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}
inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline constexpr const char* kDriveRoots = "/;/srv/data/";

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        savedCwd_ = QDir::currentPath();
        // Registration and the trash write below the user's data folder: a fresh one per test.
        savedDataHome_ = qgetenv("XDG_DATA_HOME");
        hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome()));
    }
    void TearDown() override {
        EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(u'\n').toStdString();
        form.reset();
        QDir::setCurrent(savedCwd_);  // opening a job makes its folder current
        if (hadDataHome_) {
            qputenv("XDG_DATA_HOME", savedDataHome_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }

    QStringList unexpectedBoxes;  // error boxes of a test that records none itself

    // XDG_DATA_HOME during the test (it need not exist yet).
    QString DataHome() const { return dir_.filePath(QStringLiteral("xdg-data")); }

    std::string IniPath() const { return FromQtPath(dir_.filePath(QStringLiteral("molk.ini"))); }
    QString TempPath(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Builds the window and runs its creation handler and the dialogs' creation, as start-up does.
    // before runs between construction and the creation handler (to watch what start-up does).
    MainWindow& Start(std::vector<std::string> arguments = {},
                      const std::function<void(MainWindow&)>& before = {}) {
        StartOptions options;
        options.arguments = std::move(arguments);
        options.iniFileName = IniPath();
        options.driveRoots = [] { return std::string(kDriveRoots); };
        options.registry = std::make_unique<MemoryRegistry>();
        form = std::make_unique<MainWindow>(std::move(options));
        form->desktop = TestDesktop();
        // An error box nobody answers would hold the test until its time-out; a test that wants
        // the real box (or its own record) sets errorBox again.
        form->errorBox = [this](const QString& text) { unexpectedBoxes << text; };
        if (before) before(*form);
        form->Initialize();
        form->CreateDialogs();
        return *form;
    }

    // Shows the window and makes it the active one (focus and shortcuts need that).
    void ShowActive() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    template <class T>
    T* Find(const char* name) const {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << "no " << name;
        return found;
    }
    QAction* Action(const char* name) const { return Find<QAction>(name); }

    void WriteFile(const QString& path, const std::string& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    void WriteIni(const std::string& bytes) const { WriteFile(ToQtPath(IniPath()), bytes); }
    std::string ReadIni() const {
        QFile f(ToQtPath(IniPath()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
    std::string IniValue(const char* key) const {
        IniFile ini;
        ini.Load(IniPath());
        return ini.ReadString("default", key, "<missing>");
    }

    // The desktop as tests see it: file dialogs answered by fileDialogAnswer (unset: cancelled),
    // questions by questionAnswer, the save question by saveAnswer, messages and opened addresses
    // recorded, nothing launched.
    MainWindow::Desktop TestDesktop() {
        MainWindow::Desktop d;
        d.execFileDialog = [this](QFileDialog& dialog) -> std::optional<QString> {
            ++fileDialogs;
            return fileDialogAnswer ? fileDialogAnswer(dialog) : std::nullopt;
        };
        d.question = [this](QWidget*, const QString&, const QString& text) {
            questions << text;
            return questionAnswer;
        };
        d.askSave = [this](QWidget*, const QString& title, const QString& text) {
            saveQuestions << title + u'|' + text;
            if (desktopAskSaveHook) desktopAskSaveHook();
            return saveAnswer;
        };
        d.message = [this](QWidget*, const QString&, const QString& text) { messages << text; };
        d.openUrl = [this](const QUrl& url) {
            openedUrls.push_back(url);
            return openUrlResult;
        };
        d.applicationPath = [this] {
            return applicationPath.empty() ? FromQtPath(QCoreApplication::applicationFilePath())
                                           : applicationPath;
        };
        return d;
    }

    std::unique_ptr<MainWindow> form;

    std::function<std::optional<QString>(QFileDialog&)> fileDialogAnswer;
    int fileDialogs = 0;
    bool questionAnswer = true;
    QStringList questions;
    // The save question before a changed job goes ("title|text"), and its answer: discard
    // unless a test says otherwise, so that tests of other things go on as before.
    QStringList saveQuestions;
    std::function<void()> desktopAskSaveHook;  // called as the save question is asked
    SaveAnswer saveAnswer = SaveAnswer::kDiscard;
    QStringList messages;
    std::vector<QUrl> openedUrls;
    bool openUrlResult = true;    // what the desktop answers when asked to open something
    std::string applicationPath;  // engine text; empty: the test binary

  private:
    QTemporaryDir dir_;
    QString savedCwd_;
    QByteArray savedDataHome_;
    bool hadDataHome_ = false;
};

// Calls answer with the modal dialog as soon as one is open; the dialog's own event loop runs
// the check, so a test can open the dialog right after this call. A dialog that never opens
// fails the test after a few seconds instead of leaving the test waiting.
inline void WhenModalOpens(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer(qApp);
    auto turns = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, turns, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        } else if (++*turns > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog opened";
        }
    });
    timer->start(10);
}

}  // namespace molk::window::test
