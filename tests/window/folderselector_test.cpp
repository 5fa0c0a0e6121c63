// The folder picker: the cancel value, the start folder, the answer as engine text, and the
// platform's folder dialog itself.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include "file_dialog_checks.h"
#include "window/folderselector.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

// Most tests replace the dialog with a function that answers at once and notes its arguments, so
// Browse runs without a window. The tests of the platform's dialog use a default FolderSelector
// and close the real modal dialog from a callback. Both kinds work on the same small folder tree,
// made anew for each test.
class FolderSelectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // mkpath makes the parents too, so this one call gives both "a" and "a/b".
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("a/b")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(Q("データ")));
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // A selector whose dialog answers with answer and notes where it was opened.
    FolderSelector Answering(std::optional<QString> answer) {
        // answer is captured by copy because the parameter is gone once Answering returns. The
        // fixture is captured by pointer, so the selector must not outlive the test.
        return FolderSelector([this, answer](QWidget*, const QString& start, const QString& p) {
            starts.push_back(start);
            prompts.push_back(p);
            return answer;
        });
    }

    std::vector<QString> starts;
    std::vector<QString> prompts;

  private:
    QTemporaryDir dir_;
};

TEST_F(FolderSelectorTest, CancelGivesTheCancelValueUnchanged) {
    for (const char* cancel : {"", "/kept", "C:\\A;D:\\B", "still;"}) {
        EXPECT_EQ(Answering(std::nullopt).Browse(nullptr, "", QStringLiteral("p"), A(cancel)),
                  A(cancel));
        // QString() makes an optional that holds a value, unlike nullopt, so this takes a
        // different path to the same cancel value.
        EXPECT_EQ(Answering(QString()).Browse(nullptr, "", QStringLiteral("p"), A(cancel)),
                  A(cancel))
            << "an empty answer is no folder";
    }
}

TEST_F(FolderSelectorTest, TheAnswerIsAFullPathInEngineText) {
    EXPECT_EQ(Answering(Path("データ")).Browse(nullptr, "", QStringLiteral("p"), "x"),
              FromQtPath(Path("データ")));
    // Path("") is the temporary folder without a trailing separator, so the + 1 skips the
    // separator: with "/tmp/x", six characters, the name starts at index 7.
    EXPECT_EQ(FromQtPath(Path("データ")).substr(FromQtPath(Path("")).size() + 1), A("データ"));
    // A trailing separator or a relative answer still gives the folder's full path.
    EXPECT_EQ(Answering(Path("a/b/")).Browse(nullptr, "", QStringLiteral("p"), "x"),
              FromQtPath(Path("a/b")));
    // In the root the trailing separator is the whole path, so it has to stay.
    EXPECT_EQ(Answering(QStringLiteral("/")).Browse(nullptr, "", QStringLiteral("p"), "x"), "/");
}

TEST_F(FolderSelectorTest, TheDialogOpensAtAnExistingStartFolderOnly) {
    const struct {
        std::string start;
        QString opened;
    } cases[] = {
        {FromQtPath(Path("a/b")), Path("a/b")},
        {FromQtPath(Path("データ")), Path("データ")},
        {"", QString()},
        {FromQtPath(Path("missing")), QString()},
        {FromQtPath(Path("a")) + ";" + FromQtPath(Path("a/b")), QString()},  // several folders
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the size check counts this call alone; prompts keeps
        // growing, hence back() below.
        starts.clear();
        Answering(std::nullopt).Browse(nullptr, c.start, Q("選んで下さい"), "");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0], c.opened) << c.start;
        EXPECT_EQ(prompts.back(), Q("選んで下さい"));
    }
}

TEST_F(FolderSelectorTest, BrowseForEditStartsAtTheTextAndWritesTheResultBack) {
    QLineEdit edit;
    edit.setText(Path("a"));
    Answering(std::nullopt).BrowseForEdit(&edit, QStringLiteral("p"));
    EXPECT_EQ(edit.text(), Path("a"));
    EXPECT_EQ(starts.back(), Path("a"));
    Answering(Path("データ")).BrowseForEdit(&edit, QStringLiteral("p"));
    EXPECT_EQ(edit.text(), Path("データ"));
}

// The platform's dialog: titled with the prompt, opened at the start folder, folders only.
TEST_F(FolderSelectorTest, ThePlatformDialogShowsThePromptAndGivesTheChosenFolder) {
    QWidget owner;
    owner.show();
    const FolderSelector selector;

    QString title;
    QString opened;
    bool foldersOnly = false;
    // Set before Browse, which returns only once the modal dialog is closed.
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        opened = dialog->directory().absolutePath();
        foldersOnly = dialog->fileMode() == QFileDialog::Directory;
        // Another folder than the start, so that the result can't pass by merely repeating where
        // the dialog opened.
        dialog->setDirectory(Path("a/b"));
        // QFileDialog declares accept() protected; through the public QDialog one the virtual call
        // still reaches QFileDialog's own.
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
    });
    EXPECT_EQ(selector.Browse(&owner, FromQtPath(Path("a")),
                              Q("コピー元のフォルダを選択して下さい。"), "cancelled"),
              FromQtPath(Path("a/b")));
    EXPECT_EQ(title, Q("コピー元のフォルダを選択して下さい。"));
    EXPECT_EQ(opened, Path("a"));
    EXPECT_TRUE(foldersOnly);

    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(selector.Browse(&owner, FromQtPath(Path("a")), QStringLiteral("p"), "cancelled"),
              "cancelled");
}

// Qt's own folder dialog (where the platform lends none) opens with every column whole.
TEST_F(FolderSelectorTest, ThePlatformDialogOpensWithAllItsColumns) {
    ForgetEarlierFileDialogs();
    QWidget owner;
    owner.show();
    // Stays false if the modal is no QFileDialog, so the test can't pass without the column check.
    bool checked = false;
    WhenModalOpens([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ExpectAllColumnsShown(*dialog, 2);  // the folders "a" and "データ"
            checked = true;
        }
        // Outside the if, so that another kind of dialog is closed too and Browse can return.
        qobject_cast<QDialog*>(modal)->reject();
    });
    FolderSelector().Browse(&owner, FromQtPath(Path("")), QStringLiteral("p"), "cancelled");
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace molk::window::test
