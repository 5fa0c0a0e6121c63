#pragma once
// What the run tests share: the main window over a real temporary tree, its job typed into the
// fields, the run's error box recorded instead of shown, and waits that never hang.
#include <QAction>
#include <QTest>
#include <chrono>
#include <thread>

#include "engine/run_worker.h"
#include "list/resultview.h"
#include "platform/fs_test_tree.h"
#include "window_fixture.h"

namespace molk::window::test {

class RunTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tree.ok());
    }

    // The window as start-up makes it, with the error box recorded.
    MainWindow& StartWindow(std::vector<std::string> arguments = {}) {
        MainWindow& f = Start(std::move(arguments));
        f.errorBox = [this](const QString& text) { boxes << text; };
        return f;
    }

    // Types a job of one entry into the fields. Paths (native, ";"-separated for several sources)
    // are relative to the tree unless absolute.
    void TypeJob(const std::string& src, const std::string& dst = {}, const char* select = "*.*") {
        Find<QLineEdit>("edSrcPath")->setText(Native(TreePath(src)));
        Find<QLineEdit>("edDstPath")->setText(dst.empty() ? QString() : Native(TreePath(dst)));
        Find<QLineEdit>("edSelectFilter")->setText(Q(select));
    }
    // A native path (the tree's names are UTF-8) as the window shows it.
    static QString Native(const std::string& path) {
        return QFile::decodeName(QByteArray::fromStdString(path));
    }
    std::string TreePath(const std::string& path) const {
        return !path.empty() && path[0] == '/' ? path : tree.Path(path);
    }

    RunWorker* Worker() const { return form->runWorker.get(); }
    ResultListModel& Model() const { return *form->listView->Model(); }
    int Rows() const { return Model().rowCount(); }
    bool Complete() const { return Worker() != nullptr && Worker()->harvested.load(); }
    bool Locked() const {
        return !form->findChild<QAction*>(QStringLiteral("cmdRunStart"))->isEnabled();
    }

    // Runs the event loop until the run is complete; false after the time is up.
    bool WaitForEnd(int milliseconds = 20000) {
        return QTest::qWaitFor([this] { return Complete(); }, milliseconds);
    }
    // Waits for the worker without running the event loop, so that no idle turn happens.
    static bool SpinUntil(const std::function<bool()>& done, int milliseconds = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The row of a name, or -1.
    int RowOf(const char* utf8Name) const {
        for (int row = 0; row < Rows(); ++row)
            if (Model().CellText(row, kColumnName) == Q(utf8Name)) return row;
        return -1;
    }
    QString StatusOf(const char* utf8Name) const {
        const int row = RowOf(utf8Name);
        return row < 0 ? QStringLiteral("<not listed>") : Model().CellText(row, kColumnStatus);
    }

    // count empty files "f0000.txt", ... in a folder of the tree.
    void WriteFiles(const std::string& folder, int count) const {
        tree.MakeDir(folder);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%04d.txt", i);
            tree.WriteFile(folder + name, "");
        }
    }

    molk::testing::TempTree tree{"molk-run"};
    QStringList boxes;  // the error boxes the window would have shown, in order
};

}  // namespace molk::window::test
