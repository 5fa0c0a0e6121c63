// The disk-change prompt during a run in the window: a destination on a small tmpfs fills up, the
// window restores itself and asks, keeps listing results while it asks, and passes the answer on.
// Mounting needs root; the tests skip where it fails.
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "run_fixture.h"
#include "window/disk_change_prompt.h"
#include "window/findanimation.h"

namespace molk::window::test {
namespace {

constexpr int kSmallFiles = 2000;

struct PromptCase {
    const char* answer;  // "OK", "Ignore" or "Esc"
    const char* bStatus;
    const char* cStatus;
    const char* summary;
};

const PromptCase kPromptCases[] = {
    // OK once the test has made room: the same file is copied again.
    {"OK", "新しいファイル", "新しいファイル", "2003 個のファイルをコピーしました。"},
    // Ignore gives the file up and the run goes on.
    {"Ignore", "空き容量不足", "新しいファイル",
     "2002 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。"},
    // Esc is the Abort button: the file is given up and the run stops.
    {"Esc", "空き容量不足", "<not listed>", "中断しました。"},
};

class DiskChangeTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        disk = std::make_unique<molk::testing::SmallTmpfs>(tree, "disk", 1024 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        // Walked in this order: many small files, a.bin (fits), b.bin (fills the disk), c.txt.
        WriteFiles("many", kSmallFiles);
        tree.WriteFile("one/a.bin", std::string(600 * 1024, 'a'));
        tree.WriteFile("two/b.bin", b = std::string(600 * 1024, 'b'));
        tree.WriteFile("three/c.txt", "c");
    }
    // Where a file of a source lands: below the destination, the source's path without its "/".
    std::string Copy(const char* source, const char* name) const {
        return "disk/dst/" + tree.Path(source).substr(1) + "/" + name;
    }

    std::unique_ptr<molk::testing::SmallTmpfs> disk;
    std::string b;
};

TEST_F(DiskChangeTest, AMinimisedWindowIsRestoredAndEachAnswerDoesWhatItSays) {
    for (const PromptCase& c : kPromptCases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::remove_all(tree.Path("disk/dst"));
        StartWindow();
        ShowActive();
        TypeJob(tree.Path("many") + ";" + tree.Path("one") + ";" + tree.Path("two") + ";" +
                    tree.Path("three"),
                "disk/dst");
        // Minimised, the window takes nothing until the prompt restores it.
        form->setWindowState(Qt::WindowMinimized);

        bool asked = false, minimisedAtPrompt = true, animationAtPrompt = true;
        int rowsBeforeAnswer = -1, queuedAtPrompt = -1, rowsWhileMinimised = 0;
        QString statusAtPrompt, aAtPrompt, bAtPrompt;
        QObject::connect(&Model(), &QAbstractItemModel::rowsInserted, form.get(),
                         [&](const QModelIndex&, int first, int last) {
                             if (form->isMinimized()) rowsWhileMinimised += last - first + 1;
                         });
        QString fileLabel, fileSize, title;
        WhenModalOpens([&](QWidget* modal) {
            auto* prompt = qobject_cast<DiskChangePrompt*>(modal);
            ASSERT_NE(prompt, nullptr);
            asked = true;
            title = prompt->windowTitle();
            minimisedAtPrompt = form->isMinimized();
            animationAtPrompt = Find<FindAnimation>("findAnimation")->IsRunning();
            queuedAtPrompt = Worker()->queuedCount.load();
            fileLabel = prompt->findChild<QLabel*>(QStringLiteral("lbFileLabel"))->text();
            fileSize = prompt->findChild<QLabel*>(QStringLiteral("lbFile"))->text();
            // The idle turns go on inside the prompt's own event loop.
            (void)QTest::qWaitFor([&] { return Rows() == queuedAtPrompt; }, 10000);
            rowsBeforeAnswer = Rows();
            QTest::qWait(30);  // one more turn, with every row in
            statusAtPrompt = form->StatusText();
            aAtPrompt = StatusOf("a.bin");
            bAtPrompt = StatusOf("b.bin");
            const QString answer = QString::fromLatin1(c.answer);
            if (answer == QStringLiteral("OK")) {
                std::filesystem::remove(tree.Path(Copy("one", "a.bin")));  // the new disk
                QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnOk")),
                                  Qt::LeftButton);
            } else if (answer == QStringLiteral("Ignore")) {
                QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnIgnore")),
                                  Qt::LeftButton);
            } else {
                QTest::keyClick(prompt, Qt::Key_Escape);
            }
        });
        Action("cmdRunStart")->trigger();
        ASSERT_TRUE(WaitForEnd());

        ASSERT_TRUE(asked);
        EXPECT_EQ(title, Q("ディスク交換 - MOLK"));
        EXPECT_FALSE(minimisedAtPrompt) << "the window is restored before it asks";
        EXPECT_FALSE(animationAtPrompt);
        EXPECT_EQ(fileLabel, Q("ファイル b.bin"));
        EXPECT_EQ(fileSize, Q("600KB"));
        EXPECT_EQ(rowsWhileMinimised, 0) << "a minimised window takes nothing";
        EXPECT_EQ(queuedAtPrompt, kSmallFiles + 2);
        EXPECT_EQ(rowsBeforeAnswer, kSmallFiles + 2) << "rows arrive while the prompt is open";
        // The count, and the folder the run is in while it waits for the answer.
        EXPECT_EQ(statusAtPrompt, QString::number(kSmallFiles + 2) + Q(" 個のファイル  ") +
                                      Native(tree.Path("two")));
        // The copy that filled the disk is not made yet: its row claims nothing. The one before
        // it is made, and says so while the run waits.
        EXPECT_EQ(bAtPrompt, QString());
        EXPECT_EQ(aAtPrompt, Q("新しいファイル"));

        EXPECT_EQ(StatusOf("a.bin"), Q("新しいファイル"));
        EXPECT_EQ(StatusOf("b.bin"), Q(c.bStatus));
        EXPECT_EQ(StatusOf("c.txt"), Q(c.cStatus));
        EXPECT_EQ(form->StatusText(), Q(c.summary));
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_FALSE(Locked());
        EXPECT_EQ(tree.Exists(Copy("two", "b.bin")), c.bStatus == std::string("新しいファイル"));
        if (tree.Exists(Copy("two", "b.bin"))) {
            EXPECT_TRUE(tree.Read(Copy("two", "b.bin")) == b);
        }
        EXPECT_TRUE(tree.TemporaryFiles("disk").empty());
        form.reset();
    }
}

// The prompt as a user meets it: the window stays shown, the records queued before the disk filled
// all arrive while the prompt is open, the status bar counts them, and after the answer each is
// listed with its final status.
struct ShownCase {
    const char* answer;  // "OK", "無視" or "Esc"
    const char* bigStatus;
    const char* summary;
};

const ShownCase kShownCases[] = {
    // OK once the test has made room: the same file is copied again.
    {"OK", "新しいファイル", "151 個のファイルをコピーしました。"},
    {"無視", "空き容量不足",
     "150 個のファイルをコピーしました。1 個のファイルはコピーできませんでした。"},
    // Esc is 中止: the run stops, yet no record queued before the answer is lost.
    {"Esc", "空き容量不足", "中断しました。"},
};

constexpr int kFilesBeforeBig = 150;

class ShownDiskChangeTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        // 256 pages: the 150 one-byte copies take a page each, and what is left holds no 600 KB.
        disk = std::make_unique<molk::testing::SmallTmpfs>(tree, "disk", 1024 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        WriteFiles("many", 0);
        for (int i = 0; i < kFilesBeforeBig; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many/f%03d.txt", i);
            tree.WriteFile(name, "x");
        }
        tree.WriteFile("big/big.bin", big = std::string(600 * 1024, 'b'));
    }
    std::string Copied(const char* source) const {
        return "disk/dst/" + tree.Path(source).substr(1);
    }

    std::unique_ptr<molk::testing::SmallTmpfs> disk;
    std::string big;
};

TEST_F(ShownDiskChangeTest, RowsAndTheCountGoOnUnderThePromptAndNoneIsLostAfterTheAnswer) {
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::remove_all(tree.Path("disk/dst"));
        StartWindow();
        ShowActive();
        TypeJob(tree.Path("many") + ";" + tree.Path("big"), "disk/dst");

        // What happens while the prompt is on the screen.
        int rowsUnderPrompt = 0, prompts = 0;
        QStringList countsUnderPrompt;
        auto promptOpen = [&] {
            return form->diskChangePrompt != nullptr && form->diskChangePrompt->isVisible();
        };
        QObject::connect(&Model(), &QAbstractItemModel::rowsInserted, form.get(),
                         [&](const QModelIndex&, int first, int last) {
                             if (promptOpen()) rowsUnderPrompt += last - first + 1;
                         });
        QObject::connect(Find<QStatusBar>("statusBar"), &QStatusBar::messageChanged, form.get(),
                         [&](const QString& text) {
                             if (promptOpen()) countsUnderPrompt << text;
                         });

        // A prompt that holds the window's own loop would leave the test waiting: it is closed
        // after a while, and that is a failure.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, form.get(), [&] {
            if (!promptOpen()) return;
            ADD_FAILURE() << "the test never got to answer the prompt";
            form->diskChangePrompt->reject();
        });
        guard.start(10000);

        Action("cmdRunStart")->trigger();
        // No idle turn until the worker asks: every record is still to be listed then.
        ASSERT_TRUE(SpinUntil([&] { return Worker()->promptPending.load(); }));
        EXPECT_EQ(Rows(), 0);
        EXPECT_EQ(Worker()->queuedCount.load(), kFilesBeforeBig + 1);
        ASSERT_TRUE(QTest::qWaitFor(promptOpen, 5000));
        QObject::connect(form->diskChangePrompt, &QDialog::finished, form.get(),
                         [&] { ++prompts; });
        auto* prompt = qobject_cast<DiskChangePrompt*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->findChild<QLabel*>(QStringLiteral("lbFileLabel"))->text(),
                  Q("ファイル big.bin"));

        EXPECT_TRUE(QTest::qWaitFor([&] { return Rows() == kFilesBeforeBig + 1; }, 5000))
            << Rows() << " rows under the prompt";
        // The prompt stays open for a while: it is not shown a second time, the worker still
        // waits, and the window is neither hidden nor minimised.
        QTest::qWait(300);
        EXPECT_TRUE(promptOpen());
        EXPECT_TRUE(Worker()->promptPending.load());
        EXPECT_TRUE(form->isVisible() && !form->isMinimized());
        EXPECT_EQ(rowsUnderPrompt, kFilesBeforeBig + 1);
        // The count (beside the folder the run waits in).
        EXPECT_TRUE(
            std::any_of(countsUnderPrompt.begin(), countsUnderPrompt.end(),
                        [](const QString& t) { return t.startsWith(Q("151 個のファイル")); }))
            << countsUnderPrompt.join(u'|').toStdString();
        // The file asked about has no copy yet, and its row claims none; the copies made before
        // it, the last of them too, say what they made.
        EXPECT_EQ(StatusOf("big.bin"), QString());
        EXPECT_TRUE(Model().StatusToolTip(RowOf("big.bin")).isEmpty());
        int newUnderPrompt = 0;
        for (int row = 0; row < Rows(); ++row)
            newUnderPrompt += Model().CellText(row, kColumnStatus) == Q("新しいファイル");
        EXPECT_EQ(newUnderPrompt, kFilesBeforeBig);

        const std::string answer = c.answer;
        if (answer == "OK") {
            std::filesystem::remove_all(tree.Path(Copied("many")));  // the new disk
            QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnOk")),
                              Qt::LeftButton);
        } else if (answer == "無視") {
            QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("btnIgnore")),
                              Qt::LeftButton);
        } else {
            QTest::keyClick(prompt, Qt::Key_Escape);
        }
        ASSERT_TRUE(WaitForEnd());
        guard.stop();

        EXPECT_EQ(prompts, 1);
        EXPECT_FALSE(promptOpen());
        ASSERT_EQ(Rows(), kFilesBeforeBig + 1);
        EXPECT_EQ(Model().CellText(kFilesBeforeBig, kColumnName), Q("big.bin"));
        EXPECT_EQ(StatusOf("big.bin"), Q(c.bigStatus));
        // A file given up tells why in its status cell's tool tip.
        const QString tip =
            Model().data(Model().index(kFilesBeforeBig, kColumnStatus), Qt::ToolTipRole).toString();
        EXPECT_EQ(tip.isEmpty(), answer == "OK") << tip.toStdString();
        int newFiles = 0;
        for (int row = 0; row < kFilesBeforeBig; ++row)
            newFiles += Model().CellText(row, kColumnStatus) == Q("新しいファイル");
        EXPECT_EQ(newFiles, kFilesBeforeBig);
        EXPECT_EQ(form->StatusText(), Q(c.summary));
        EXPECT_FALSE(Locked());
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_EQ(tree.Exists(Copied("big") + "/big.bin"), answer == "OK");
        if (answer == "OK") {
            EXPECT_TRUE(tree.Read(Copied("big") + "/big.bin") == big);
        }
        EXPECT_TRUE(tree.TemporaryFiles("disk").empty());
        form.reset();
    }
}

}  // namespace
}  // namespace molk::window::test
