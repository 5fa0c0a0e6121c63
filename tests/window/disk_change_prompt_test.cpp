/*
 * Tests the disk change prompt's fixed look, its answers and the texts it shows. The look is read
 * from a form that has not been asked anything. For the rest, Ask returns only when the prompt has
 * been answered, so AskAndDo queues the answering step beforehand and the prompt's own event loop
 * runs it. A second timer ends a prompt that nothing answers. Several prompts in one test share
 * one form, so these tests also show that nothing is left over from the prompt before.
 */
#include "window/disk_change_prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/text.h"

namespace molk::window {
namespace {

// The order is file label, size, free space, total. The literals are UTF-8 and are converted to
// the ANSI bytes the prompt takes, while the tests compare the labels with Unicode text, so the
// way back is covered too.
DiskPromptTexts Texts(const char* fileLabel, const char* size, const char* free,
                      const char* total) {
    return {platform::Utf8ToAnsi(fileLabel), platform::Utf8ToAnsi(size), platform::Utf8ToAnsi(free),
            platform::Utf8ToAnsi(total)};
}

// This must differ from every kPrompt value, or a prompt ended by the watchdog could pass for a
// real answer.
constexpr int kNoAnswer = -1;

// GoogleTest makes a new fixture for each test, so the form is fresh at the start of a test but is
// reused by every AskAndDo call within it.
class DiskChangePromptTest : public ::testing::Test {
  protected:
    // Finds a child by type and object name. A missing one is reported but the test goes on,
    // because ASSERT_NE cannot be used in a function that returns a value; callers get null and
    // must check it before use.
    template <class T>
    T* Child(const char* name) {
        T* child = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Runs a prompt; act answers it once the dialog is on the screen.
    int AskAndDo(std::function<void()> act, const DiskPromptTexts& texts = {}) {
        bool acted = false;
        QString focusOnOpen;
        // A timer of 0 ms fires only once an event loop runs, and here that is the loop inside
        // Ask. The lambda may refer to locals because Ask returns before they go.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_TRUE(form.isVisible());
            acted = true;
            // The focus is noted before act, which may move it or close the form. For a window,
            // focusWidget() names the child that has or will get the focus, so it does not depend
            // on the window being active yet.
            focusOnOpen = form.focusWidget() ? form.focusWidget()->objectName() : QString();
            // Keys reach only the active window, and Alt+letter goes through the shortcut map,
            // which matches nothing in a window that is not active yet. The platform makes the
            // shown dialog active through its own event queue, which may come after this timer.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form, 3000));
            act();
        });
        // A key that answers nothing must fail the test, not leave it waiting: the watchdog ends
        // the prompt with a value no button gives.
        bool timedOut = false;
        // Being local, the timer dies with this call, so it cannot cut short a later prompt on the
        // same form.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &form, [&] {
            timedOut = true;
            form.done(kNoAnswer);
        });
        // This is longer than the 3000 ms wait for activation, so act still gets about two seconds
        // when the window never becomes active.
        watchdog.start(5000);
        const int answer = form.Ask(texts);
        EXPECT_FALSE(timedOut) << "the prompt was not answered";
        EXPECT_EQ(focusOnOpen, QStringLiteral("btnOk"));
        EXPECT_TRUE(acted);
        EXPECT_FALSE(form.isVisible());
        return answer;
    }

    DiskChangePrompt form;
};

TEST_F(DiskChangePromptTest, FormSettings) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ディスク交換 - MOLK"));
    // 298 by 138 as designed, wider only where the font needs it for the message.
    EXPECT_EQ(form.height(), 138);
    EXPECT_GE(form.width(), 298);
    const QLabel* message = form.findChild<QLabel*>(QStringLiteral("lbText1"));
    // right() is the last pixel inside the label, hence the + 1; 12 is the margin. A label at x 12
    // in a form 298 wide may be 274 wide: its right() is 285, and 285 + 1 + 12 = 298.
    EXPECT_LE(message->geometry().right() + 1 + 12, form.width());
    EXPECT_GE(message->width(), message->sizeHint().width());
    // A wider form must be just as wide as the message needs: 300 pixels of text would give 12 +
    // 300 + 12 = 324.
    if (form.width() > 298) {
        EXPECT_EQ(message->geometry().right() + 1 + 12, form.width());
    }
    // Equal limits mean the user cannot resize the form.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // The result is nonzero if any one of the three bits is set, so one check covers them all.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    // pixelSize() is -1 for a font set in points, so this also requires a size given in pixels.
    EXPECT_EQ(form.font().pixelSize(), 12);
}

TEST_F(DiskChangePromptTest, LabelsWithTheirDesignTextsAndPlaces) {
    struct Row {
        const char* name;
        const char* text;
        QPoint place;
        bool right;
    };
    // These are the texts before any Ask; a prompt replaces the file label and the three sizes
    // with its own.
    const Row rows[] = {
        {"lbText1", "コピー先が一杯です。ディスクを交換してください。", {12, 12}, false},
        {"lbFreeLabel", "ディスク空き容量", {40, 36}, false},
        {"lbFree", "72KB", {212, 36}, true},
        {"lbFileLabel", "ファイル", {40, 56}, false},
        {"lbFile", "72KB", {236, 56}, true},
        {"lbTotalLabel", "ディスク全容量", {40, 76}, false},
        {"lbTotal", "72KB", {236, 76}, true},
    };
    for (const Row& r : rows) {
        QLabel* label = Child<QLabel>(r.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(r.text)) << r.name;
        EXPECT_EQ(label->pos(), r.place) << r.name;
        EXPECT_EQ(bool(label->alignment() & Qt::AlignRight), r.right) << r.name;
    }
    // The two widths keep the columns apart: lbFileLabel ends at 40 + 169 = 209, before lbFree
    // begins at 212, and lbFree ends at 212 + 51 = 263.
    EXPECT_EQ(Child<QLabel>("lbFree")->width(), 51);
    EXPECT_EQ(Child<QLabel>("lbFileLabel")->width(), 169);
}

TEST_F(DiskChangePromptTest, ButtonsTheirSizesAndTabOrder) {
    struct Row {
        const char* name;
        const char* caption;
        QRect bounds;
    };
    const Row rows[] = {
        {"btnOk", "O&K", {28, 100, 77, 25}},
        {"btnIgnore", "無視(&I)", {116, 100, 75, 25}},
        {"btnAbort", "中止(&A)", {200, 100, 73, 25}},
    };
    for (const Row& r : rows) {
        QPushButton* b = Child<QPushButton>(r.name);
        ASSERT_NE(b, nullptr);
        // The & makes the next letter the Alt key. "O&K" therefore gives Alt+K only, and the Alt+O
        // in kAnswers does not come from this caption.
        EXPECT_EQ(b->text(), QString::fromUtf8(r.caption)) << r.name;
        EXPECT_EQ(b->geometry(), r.bounds) << r.name;
        // All three carry a glyph of the same size, not just the one the style happens to have.
        EXPECT_FALSE(b->icon().isNull()) << r.name;
        EXPECT_EQ(b->icon().pixmap(16).size(), QSize(16, 16)) << r.name;
    }
    QPushButton* ok = Child<QPushButton>("btnOk");
    QPushButton* ignore = Child<QPushButton>("btnIgnore");
    QPushButton* abort = Child<QPushButton>("btnAbort");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ignore->isDefault());
    // The focus chain is a ring that also holds the labels and the form itself. The loop steps at
    // least once and passes over whatever Tab does not stop at.
    auto nextTabStop = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    // Together the three checks close the ring OK, Ignore, Abort and back to OK, with no other tab
    // stop between them.
    EXPECT_EQ(nextTabStop(abort), ok);
    EXPECT_EQ(nextTabStop(ok), ignore);
    EXPECT_EQ(nextTabStop(ignore), abort);
}

struct AnswerCase {
    const char* what;
    // The form is passed in because the table is built before any fixture exists.
    std::function<void(DiskChangePrompt&)> act;
    int answer;
};

// Esc and the close box press no button, yet must answer as Abort does. The key rows need the
// active window that AskAndDo waits for; the click() rows do not.
const AnswerCase kAnswers[] = {
    {"OK button",
     [](DiskChangePrompt& f) { f.findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); },
     kPromptOk},
    {"Ignore button",
     [](DiskChangePrompt& f) { f.findChild<QPushButton*>(QStringLiteral("btnIgnore"))->click(); },
     kPromptIgnore},
    {"Abort button",
     [](DiskChangePrompt& f) { f.findChild<QPushButton*>(QStringLiteral("btnAbort"))->click(); },
     kPromptAbort},
    {"Esc", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_Escape); }, kPromptAbort},
    {"the close box", [](DiskChangePrompt& f) { f.close(); }, kPromptAbort},
    {"Enter: the default button", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_Return); },
     kPromptOk},
    {"Alt+I", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_I, Qt::AltModifier); },
     kPromptIgnore},
    {"Alt+O", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_O, Qt::AltModifier); },
     kPromptOk},
    {"Alt+K", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_K, Qt::AltModifier); },
     kPromptOk},
    {"Alt+A", [](DiskChangePrompt& f) { QTest::keyClick(&f, Qt::Key_A, Qt::AltModifier); },
     kPromptAbort},
};

// All the answers are given to one form in turn, so a result kept from the prompt before would
// show up as a wrong answer in a later row.
TEST_F(DiskChangePromptTest, AnswersAreTheModalResults) {
    for (const AnswerCase& c : kAnswers)
        EXPECT_EQ(AskAndDo([&] { c.act(form); }), c.answer) << c.what;
}

TEST_F(DiskChangePromptTest, EachPromptShowsItsOwnTextsFromTheMomentItOpens) {
    QLabel* file = Child<QLabel>("lbFile");
    QLabel* total = Child<QLabel>("lbTotal");
    // Taken before the first prompt, this is the edge that both prompts below must keep.
    const int right = file->geometry().right();
    const auto first = Texts("ファイル 大きな動画.mp4", "1,048,576KB", "1,000KB", "4GB");
    EXPECT_EQ(AskAndDo(
                  [&] {
                      // The labels are read while the prompt is open, before the click that ends
                      // it, so texts set too late would be caught.
                      EXPECT_EQ(Child<QLabel>("lbFileLabel")->text(),
                                QStringLiteral("ファイル 大きな動画.mp4"));
                      EXPECT_EQ(file->text(), QStringLiteral("1,048,576KB"));
                      EXPECT_EQ(Child<QLabel>("lbFree")->text(), QStringLiteral("1,000KB"));
                      EXPECT_EQ(total->text(), QStringLiteral("4GB"));
                      form.findChild<QPushButton*>(QStringLiteral("btnIgnore"))->click();
                  },
                  first),
              kPromptIgnore);
    // The sizes grow to the left: their right edge stays under the free space's.
    EXPECT_EQ(file->geometry().right(), right);
    EXPECT_EQ(total->geometry().right(), right);
    // The edge alone would also be right for a label too narrow for its text, so the width is
    // checked against what the text needs.
    EXPECT_GE(file->width(), file->sizeHint().width());

    // Shorter texts follow on the same form, and sizes that are words instead of numbers must
    // appear as given.
    const auto second = Texts("ファイル a.txt", "3KB", "不明", "不明");
    EXPECT_EQ(AskAndDo(
                  [&] {
                      EXPECT_EQ(Child<QLabel>("lbFileLabel")->text(),
                                QStringLiteral("ファイル a.txt"));
                      EXPECT_EQ(Child<QLabel>("lbFree")->text(), QStringLiteral("不明"));
                      EXPECT_EQ(total->text(), QStringLiteral("不明"));
                      form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
                  },
                  second),
              kPromptOk);
    // Going from a long size to a short one must not shift the edge, as it would if the label
    // shrank towards its left side.
    EXPECT_EQ(file->geometry().right(), right);
}

}  // namespace
}  // namespace molk::window
