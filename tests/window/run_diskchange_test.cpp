// The disk-change prompt during a run in the window: a destination on a small tmpfs fills up, the
// window restores itself and asks, keeps listing results while it asks, and passes the answer on.
// Mounting needs root; the tests skip where it fails.
#include <QLabel>
#include <QPushButton>

#include "run_fixture.h"
#include "window/findanimation.h"
#include "window/notifyform.h"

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
    {"Ignore", "空き容量不足", "新しいファイル", "2002 個のファイルをコピーしました。"},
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

TEST_F(DiskChangeTest, EachAnswerDoesWhatItSaysWhileRowsKeepArriving) {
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
        int rowsAtPrompt = -1, rowsBeforeAnswer = -1, queuedAtPrompt = -1;
        QString fileLabel, fileSize, title;
        WhenModalOpens([&](QWidget* modal) {
            auto* prompt = qobject_cast<TNotifyForm*>(modal);
            ASSERT_NE(prompt, nullptr);
            asked = true;
            title = prompt->windowTitle();
            minimisedAtPrompt = form->isMinimized();
            animationAtPrompt = Find<FindAnimation>("Animate1")->IsRunning();
            rowsAtPrompt = Rows();
            queuedAtPrompt = Worker()->queuedCount.load();
            fileLabel = prompt->findChild<QLabel*>(QStringLiteral("lbFileLabel"))->text();
            fileSize = prompt->findChild<QLabel*>(QStringLiteral("lbFile"))->text();
            // The idle turns go on inside the prompt's own event loop.
            (void)QTest::qWaitFor([&] { return Rows() == queuedAtPrompt; }, 10000);
            rowsBeforeAnswer = Rows();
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
        EXPECT_EQ(rowsAtPrompt, 0);
        EXPECT_EQ(queuedAtPrompt, kSmallFiles + 2);
        EXPECT_EQ(rowsBeforeAnswer, kSmallFiles + 2) << "rows arrive while the prompt is open";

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

}  // namespace
}  // namespace molk::window::test
