// Qt's own file dialog as the window fits it: whole columns, a size that holds them, the screen's
// bounds.
#include "window/file_dialog_fit.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include "file_dialog_checks.h"

namespace molk::window::test {
namespace {

class FileDialogFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ForgetEarlierFileDialogs();
        ASSERT_TRUE(dir_.isValid());
        // A job folder's usual neighbours: a folder, a job, a text, a file of no known type.
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromUtf8("写真")));
        Write("job.molk", QByteArray("[default]\r\nExitOnSuccess=0\r\n"));
        Write("メモ.txt", QByteArray("買い物\n"));
        Write("data.bin", QByteArray(1023, '\x01'));
    }
    void Write(const char* name, const QByteArray& bytes) {
        QFile file(dir_.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Shows the dialog modally, runs check once it is open, then closes it.
    static void WhileOpen(QFileDialog& dialog, const std::function<void()>& check) {
        bool checked = false;
        QTimer::singleShot(0, &dialog, [&] {
            check();
            checked = true;
            dialog.reject();
        });
        dialog.exec();
        EXPECT_TRUE(checked);
    }
    QString Folder() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

TEST_F(FileDialogFitTest, EveryColumnShowsItsTextsWholeInADialogThatHoldsThemAll) {
    QFileDialog dialog(nullptr, QStringLiteral("t"), Folder());
    FitFileDialog(dialog);
    WhileOpen(dialog, [&] { ExpectAllColumnsShown(dialog, 4); });
}

// However wide the columns, the dialog stays within the screen's available area.
TEST_F(FileDialogFitTest, TheDialogNeverOutgrowsItsScreen) {
    QFileDialog dialog(nullptr, QStringLiteral("t"), Folder());
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // Only the view's font: Qt keeps the side bar's width for its next dialogs, as it keeps the
    // columns' widths, which are put back below, so that nothing of this reaches other tests.
    QFont large = view->font();
    large.setPixelSize(40);
    view->setFont(large);
    const QByteArray columns = view->header()->saveState();
    FitFileDialog(dialog);
    WhileOpen(dialog, [&] {
        const QRect area = dialog.screen()->availableGeometry();
        ASSERT_GT(view->header()->length(), area.width())
            << "columns that need more than the screen";
        EXPECT_TRUE(area.contains(dialog.frameGeometry()))
            << dialog.frameGeometry().width() << " on " << area.width();
        EXPECT_GE(dialog.frameGeometry().width(), area.width() - 1) << "as wide as it may be";
    });
    view->header()->restoreState(columns);
}

}  // namespace
}  // namespace molk::window::test
