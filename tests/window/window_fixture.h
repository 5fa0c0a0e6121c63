#pragma once
// What every window test needs: a main window started the way the application starts it, with
// its settings file in a fresh folder, fixed drive roots and an in-memory file-type registry;
// lookups of controls and actions by name; and a way to answer a modal dialog.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inifile.h"
#include "list/memory_registry.h"
#include "platform/text.h"
#include "window/form1.h"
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
    }
    void TearDown() override {
        form.reset();
        QDir::setCurrent(savedCwd_);  // opening a job makes its folder current
    }

    std::string IniPath() const { return FromQtPath(dir_.filePath(QStringLiteral("molk.ini"))); }
    QString TempPath(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Builds the window and runs its creation handler and the dialogs' creation, as start-up does.
    // before runs between construction and the creation handler (to watch what start-up does).
    TForm1& Start(std::vector<std::string> arguments = {},
                  const std::function<void(TForm1&)>& before = {}) {
        StartOptions options;
        options.arguments = std::move(arguments);
        options.iniFileName = IniPath();
        options.driveRoots = [] { return std::string(kDriveRoots); };
        options.registry = std::make_unique<MemoryRegistry>();
        form = std::make_unique<TForm1>(std::move(options));
        if (before) before(*form);
        form->FormCreate();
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

    std::unique_ptr<TForm1> form;

  private:
    QTemporaryDir dir_;
    QString savedCwd_;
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
