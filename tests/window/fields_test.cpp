// The input fields: live storing into the current entry, the keys that fill an empty field, the
// day-count completion of the time field, the browse buttons and the caption labels.
#include <QAbstractItemView>
#include <QDir>
#include <QFontMetrics>
#include <QInputMethodEvent>

#include "window_fixture.h"

namespace molk::window::test {
namespace {

using FieldsTest = WindowTest;

struct FieldCase {
    const char* field;
    std::string MolkEntry::*member;
};

const FieldCase kFields[] = {
    {"edSrcPath", &MolkEntry::src},
    {"edDstPath", &MolkEntry::dst},
    {"edSelectFilter", &MolkEntry::select},
    {"edIgnoreFilter", &MolkEntry::ignore},
};

TEST_F(FieldsTest, TypingStoresEveryFieldIntoTheCurrentEntryAtOnce) {
    MainWindow& f = Start();
    ShowActive();
    for (const FieldCase& c : kFields) {
        auto* edit = Find<QLineEdit>(c.field);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("ab"));
        EXPECT_EQ(f.currentEntry->*c.member, "ab") << c.field;
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(f.currentEntry->*c.member, "a") << c.field;
    }
    QLineEdit* time = Find<QComboBox>("edTime")->lineEdit();
    time->clear();
    QTest::keyClicks(time, QStringLiteral("ab"));
    EXPECT_EQ(f.currentEntry->time, "ab");
}

TEST_F(FieldsTest, TextSetByACommandIsStoredLosslessly) {
    MainWindow& f = Start();
    // Japanese, a character code page 932 lacks, one outside the BMP, and a raw native byte.
    const QString texts[] = {Q("C:\\データ;D:\\"), Q("/home/José/Ärger"), Q("/tmp/𠮷野家"),
                             QString(QChar(0xDC00 + 0xFF)) + QStringLiteral("/raw")};
    for (const QString& text : texts) {
        for (const FieldCase& c : kFields) {
            Find<QLineEdit>(c.field)->setText(text);
            EXPECT_EQ(ToQString(f.currentEntry->*c.member), text) << c.field;
        }
        Find<QComboBox>("edTime")->setEditText(text);
        EXPECT_EQ(ToQString(f.currentEntry->time), text);
    }
    Find<QLineEdit>("edSrcPath")->setText(Q("/tmp/𠮷野家"));
    EXPECT_EQ(f.currentEntry->src, A("/tmp/") + platform::CodePointsToAnsi(U"𠮷") + A("野家"));
}

TEST_F(FieldsTest, EachEntryKeepsItsOwnTexts) {
    MainWindow& f = Start();
    Find<QLineEdit>("edDstPath")->setText(QStringLiteral("/one"));
    Action("cmdEntryNew")->trigger();
    EXPECT_EQ(Find<QLineEdit>("edDstPath")->text(), QString());
    Find<QLineEdit>("edDstPath")->setText(QStringLiteral("/two"));
    EXPECT_EQ(f.entryList.EntryAt(0)->dst, "/one");
    EXPECT_EQ(f.entryList.EntryAt(1)->dst, "/two");
}

// ---- The time field ----

class TimeFieldTest : public WindowTest {
  protected:
    QLineEdit* Edit() const { return Find<QComboBox>("edTime")->lineEdit(); }
    // ASCII arrives as keys, anything else as an input method's committed text (as Japanese
    // input does).
    void Type(const QString& text) {
        Edit()->clear();
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(Edit(), c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(Edit(), &commit);
            }
        }
    }
};

// The time list's items are longer than the field is wide (the date-range example above all): the
// open list is as wide as its longest item, which shows in full.
TEST_F(FieldsTest, TheTimeListOpensAsWideAsItsLongestItem) {
    Start();
    ShowActive();
    auto* time = Find<QComboBox>("edTime");
    time->showPopup();
    QAbstractItemView* list = time->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    const QFontMetrics metrics(list->font());
    int longest = 0;
    for (int i = 0; i < time->count(); ++i) {
        longest = std::max(longest, metrics.horizontalAdvance(time->itemText(i)));
        EXPECT_GE(list->viewport()->width(),
                  list->sizeHintForIndex(list->model()->index(i, 0)).width())
            << time->itemText(i).toStdString();
    }
    EXPECT_GT(longest, time->width()) << "the case this is about: an item wider than the field";
    EXPECT_GE(list->viewport()->width(), longest);
    time->hidePopup();
}

TEST_F(TimeFieldTest, ALoneDigitBecomesADayCountWithTheCaretAfterIt) {
    MainWindow& f = Start();
    ShowActive();
    const struct {
        const char* typed;
        const char* text;
        int caret;
    } cases[] = {
        {"5", "5日以内", 1}, {"9", "9日以内", 1}, {"1", "1日以内", 1}, {"14", "14日以内", 2},
        {"0", "0", 1},       {"07", "07", 2},     {"x", "x", 1},       {"5x", "5x日以内", 2},
        {"３", "３", 1},  // a full-width digit is not completed
    };
    for (const auto& c : cases) {
        Type(Q(c.typed));
        EXPECT_EQ(Edit()->text(), Q(c.text)) << c.typed;
        EXPECT_EQ(Edit()->cursorPosition(), c.caret) << c.typed;
        EXPECT_FALSE(Edit()->hasSelectedText()) << c.typed;
        EXPECT_EQ(f.currentEntry->time, A(c.text)) << c.typed;
    }
}

TEST_F(TimeFieldTest, OnlyASingleCharacterIsCompleted) {
    MainWindow& f = Start();
    ShowActive();
    Edit()->setText(QStringLiteral("12"));  // pasted
    EXPECT_EQ(Edit()->text(), QStringLiteral("12"));
    EXPECT_EQ(f.currentEntry->time, "12");

    // Deleting 14日以内 back to 1 completes it again.
    Edit()->setText(Q("14日以内"));
    Edit()->setSelection(1, 5);
    QTest::keyClick(Edit(), Qt::Key_Delete);
    EXPECT_EQ(Edit()->text(), Q("1日以内"));
    EXPECT_EQ(Edit()->cursorPosition(), 1);
    EXPECT_EQ(f.currentEntry->time, A("1日以内"));

    // A job's own "3" is completed when it is shown, as typing it would be.
    f.currentEntry->time = "3";
    Action("cmdEntryNew")->trigger();
    f.SelectEntry(*f.entryList.EntryAt(0));
    EXPECT_EQ(f.entryList.EntryAt(0)->time, A("3日以内"));
}

// ---- Keys in an empty field ----

TEST_F(FieldsTest, EraseKeysInAnEmptySourceFieldGiveTheDriveRootsSelected) {
    MainWindow& f = Start();
    ShowActive();
    auto* src = Find<QLineEdit>("edSrcPath");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Backspace, Qt::NoModifier},
                {Qt::Key_Backspace, Qt::ShiftModifier},
                {Qt::Key_Delete, Qt::NoModifier},
                {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto& k : keys) {
        src->clear();
        QTest::keyClick(src, k.key, k.modifiers);
        EXPECT_EQ(src->text(), Q(kDriveRoots)) << k.key;  // the key itself deleted nothing
        EXPECT_EQ(src->selectedText(), Q(kDriveRoots)) << k.key;
        EXPECT_EQ(f.currentEntry->src, kDriveRoots) << k.key;
        QTest::keyClicks(src, QStringLiteral("/x"));
        EXPECT_EQ(src->text(), QStringLiteral("/x")) << "typing replaces the selection";
    }
}

TEST_F(FieldsTest, EraseKeysInAnEmptySelectFieldGiveTwoStarsAroundTheCaret) {
    MainWindow& f = Start();
    ShowActive();
    auto* select = Find<QLineEdit>("edSelectFilter");
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        select->clear();
        QTest::keyClick(select, key);
        EXPECT_EQ(select->text(), QStringLiteral("**"));
        EXPECT_EQ(select->cursorPosition(), 1);
        EXPECT_FALSE(select->hasSelectedText());
        QTest::keyClicks(select, QStringLiteral("abc"));
        EXPECT_EQ(select->text(), QStringLiteral("*abc*"));
        EXPECT_EQ(f.currentEntry->select, "*abc*");
    }
}

TEST_F(FieldsTest, EraseKeysInAFieldWithTextWorkAsUsual) {
    Start();
    ShowActive();
    for (const char* name : {"edSrcPath", "edSelectFilter"}) {
        auto* edit = Find<QLineEdit>(name);
        edit->setText(QStringLiteral("abc"));
        edit->setCursorPosition(1);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QStringLiteral("bc")) << name;
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), QStringLiteral("c")) << name;
        QTest::keyClick(edit, Qt::Key_Delete);
        // Emptied by the key: the next key fills it.
        EXPECT_EQ(edit->text(), QString()) << name;
    }
    // The other fields have no such keys.
    auto* dst = Find<QLineEdit>("edDstPath");
    dst->clear();
    QTest::keyClick(dst, Qt::Key_Backspace);
    EXPECT_EQ(dst->text(), QString());
}

// ---- The browse buttons ----

class BrowseTest : public WindowTest {
  protected:
    struct Call {
        QString start;
        QString prompt;
        QWidget* owner;
    };

    // The folder dialog answers with answer (none: cancel) and records how it was called.
    void Answer(std::optional<QString> answer) {
        form->folderSelector.SetDialog(
            [this, answer](QWidget* owner, const QString& start, const QString& prompt) {
                calls.push_back({start, prompt, owner});
                return answer;
            });
    }
    std::vector<Call> calls;
};

TEST_F(BrowseTest, SourceButtonAddsToAListOrReplacesTheText) {
    QDir(TempPath("")).mkpath(QStringLiteral("a"));
    const QString a = TempPath("a");
    const QString picked = TempPath("データ");
    const struct {
        QString text;
        std::optional<QString> answer;
        QString result;
        QString start;  // where the dialog opened
    } cases[] = {
        // Add mode: the text ends with ";"
        {a + u';', picked, a + u';' + picked + u';', QString()},
        {a + u';', std::nullopt, a + QStringLiteral(";;"), QString()},
        {QStringLiteral(";"), picked, u';' + picked + u';', QString()},
        // Replace mode
        {a, picked, picked, a},
        {a, std::nullopt, a, a},
        {QString(), picked, picked, QString()},
        {QString(), std::nullopt, QString(), QString()},
        {a + u';' + a, picked, picked, QString()},  // several folders: the dialog's default
        {TempPath("missing"), std::nullopt, TempPath("missing"), QString()},
    };
    MainWindow& f = Start();
    for (const auto& c : cases) {
        calls.clear();
        Answer(c.answer);
        Find<QLineEdit>("edSrcPath")->setText(c.text);
        QTest::mouseClick(Find<QPushButton>("btnBrowseSrcPath"), Qt::LeftButton);
        ASSERT_EQ(calls.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(calls[0].start, c.start) << c.text.toStdString();
        EXPECT_EQ(calls[0].prompt, Q("コピー元のフォルダを選択して下さい。"));
        EXPECT_EQ(calls[0].owner, &f);
        EXPECT_EQ(Find<QLineEdit>("edSrcPath")->text(), c.result) << c.text.toStdString();
        EXPECT_EQ(ToQString(f.currentEntry->src), c.result) << c.text.toStdString();
    }
}

TEST_F(BrowseTest, DestinationButtonStartsAtTheFieldAndKeepsItOnCancel) {
    MainWindow& f = Start();
    auto* dst = Find<QLineEdit>("edDstPath");
    dst->setText(TempPath(""));
    Answer(std::nullopt);
    QTest::mouseClick(Find<QPushButton>("btnBrowseDstPath"), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].start, TempPath(""));
    EXPECT_EQ(calls[0].prompt, Q("コピー先のフォルダを選択して下さい。"));
    EXPECT_EQ(dst->text(), TempPath(""));

    // The picker's answer in Qt's form; the field shows the platform's.
    Answer(TempPath("new"));
    QTest::mouseClick(Find<QPushButton>("btnBrowseDstPath"), Qt::LeftButton);
    EXPECT_EQ(dst->text(), QDir::toNativeSeparators(TempPath("new")));
    EXPECT_EQ(ToQString(f.currentEntry->dst), QDir::toNativeSeparators(TempPath("new")));
}

TEST_F(BrowseTest, BrowseButtonsTakeNoFocusByTab) {
    Start();
    for (const char* name : {"btnBrowseSrcPath", "btnBrowseDstPath"})
        EXPECT_FALSE(Find<QPushButton>(name)->focusPolicy() & Qt::TabFocus) << name;
}

// ---- Caption labels ----

TEST_F(FieldsTest, PressingACaptionFocusesItsField) {
    Start();
    ShowActive();
    const struct {
        const char* label;
        const char* field;
    } pairs[] = {{"lbSrcPath", "edSrcPath"},
                 {"lbDstPath", "edDstPath"},
                 {"lbSelectFilter", "edSelectFilter"},
                 {"lbIgnoreFilter", "edIgnoreFilter"},
                 {"lbTime", "edTime"}};
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        for (const auto& p : pairs) {
            Find<QPushButton>("btnAutoDst")->setFocus();
            QTest::mousePress(Find<QLabel>(p.label), button);
            QTest::mouseRelease(Find<QLabel>(p.label), button);
            EXPECT_TRUE(Find<QWidget>(p.field)->hasFocus()) << p.label << " " << button;
        }
    }
}

}  // namespace
}  // namespace molk::window::test
