// The input fields: live storing into the current entry, the keys that fill an empty field, the
// day-count completion of the time field, the browse buttons and the caption labels.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "engine/run_worker.h"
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

// Typing never changes what is typed: a date or a unit that starts with a digit stays whole.
TEST_F(TimeFieldTest, TypedTextStaysAsTypedWhileTheFieldHasTheFocus) {
    MainWindow& f = Start();
    ShowActive();
    Edit()->setFocus();
    for (const char* typed : {"5", "2020/1/1", "24時間以内", "3ヶ月以内", "14", "1--3"}) {
        Type(Q(typed));
        EXPECT_EQ(Edit()->text(), Q(typed));
        EXPECT_EQ(Edit()->cursorPosition(), Q(typed).size()) << typed;
        EXPECT_EQ(f.currentEntry->time, A(typed)) << typed;
    }
}

// A lone digit 1 to 9 left in the field becomes a day count, by whichever way the field is left.
struct CompleteCase {
    const char* typed;
    const char* text;  // after leaving the field
};

const CompleteCase kCompleteCases[] = {
    {"5", "5日以内"}, {"1", "1日以内"}, {"9", "9日以内"},   {"0", "0"},
    {"14", "14"},     {"x", "x"},       {"３", "３日以内"},  // as a Japanese input method types it
    {"０", "０"},
};

TEST_F(TimeFieldTest, ALoneDigitIsCompletedWhenTheFieldIsLeft) {
    MainWindow& f = Start();
    ShowActive();
    for (const CompleteCase& c : kCompleteCases) {
        Edit()->setFocus();
        Type(Q(c.typed));
        EXPECT_EQ(Edit()->text(), Q(c.typed)) << c.typed;
        QTest::keyClick(Edit(), Qt::Key_Tab);
        EXPECT_FALSE(Edit()->hasFocus()) << c.typed;
        EXPECT_EQ(Edit()->text(), Q(c.text)) << c.typed;
        EXPECT_EQ(f.currentEntry->time, A(c.text)) << c.typed;
    }
}

TEST_F(TimeFieldTest, EnterAndTheStartCommandCompleteALoneDigitBeforeTheRunReadsIt) {
    QTemporaryDir empty;
    MainWindow& f = Start();
    ShowActive();
    f.errorBox = [](const QString&) {};
    Find<QLineEdit>("edSrcPath")->setText(empty.path());
    for (bool byEnter : {true, false}) {
        Edit()->setFocus();
        Type(QStringLiteral("7"));
        if (byEnter) {
            QTest::keyClick(Edit(), Qt::Key_Return);
        } else {
            Action("cmdRunStart")->trigger();
        }
        EXPECT_EQ(Edit()->text(), Q("7日以内")) << byEnter;
        EXPECT_EQ(f.currentEntry->time, A("7日以内")) << byEnter;
        ASSERT_NE(f.runWorker, nullptr) << byEnter << ": the run started";
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.runWorker->harvested.load(); }, 20000));
    }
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

// Without a fixed default, a new job searches the home folder on Linux (a Japanese one here, to
// see the name arrive whole) and BackSpace in an empty source field gives it back; Windows keeps
// the drive roots.
TEST_F(FieldsTest, ANewJobAndBackSpaceGiveTheHomeFolderOnLinux) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the drive roots";
#else
    struct RestoreHome {
        QByteArray saved = qgetenv("HOME");
        ~RestoreHome() { qputenv("HOME", saved); }
    } restore;
    const QString home = TempPath("ホーム");
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    StartOptions options;  // no drive roots given: the window's own default
    options.iniFileName = IniPath();
    options.registry = std::make_unique<MemoryRegistry>();
    form = std::make_unique<MainWindow>(std::move(options));
    form->desktop = TestDesktop();
    form->errorBox = [this](const QString& text) { unexpectedBoxes << text; };
    form->Initialize();
    ShowActive();
    auto* src = Find<QLineEdit>("edSrcPath");
    EXPECT_EQ(src->text(), home);
    EXPECT_EQ(form->currentEntry->src, FromQtPath(home));
    src->clear();
    QTest::keyClick(src, Qt::Key_Backspace);
    EXPECT_EQ(src->text(), home);
    EXPECT_EQ(form->currentEntry->src, FromQtPath(home));
    Action("cmdFileNew")->trigger();
    EXPECT_EQ(form->currentEntry->src, FromQtPath(home));
#endif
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

TEST_F(FieldsTest, AHeldEraseKeyClearsTheFieldAndFillsNothing) {
    Start();
    ShowActive();
    for (const char* name : {"edSrcPath", "edSelectFilter"}) {
        auto* edit = Find<QLineEdit>(name);
        // One press and then the repeats of a key held down, past the end of the text; an odd
        // and an even number of repeats end alike.
        for (int repeats : {6, 7}) {
            edit->setText(QStringLiteral("/x"));
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_Backspace);
            for (int i = 0; i < repeats; ++i) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(),
                                true);
                QApplication::sendEvent(edit, &press);
            }
            EXPECT_EQ(edit->text(), QString()) << name << " " << repeats;
        }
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
        EXPECT_EQ(calls[0].prompt, Q("検索する場所のフォルダを選択して下さい。"));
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

// Alt with the button's letter opens its folder picker (answered at once, as cancelled).
TEST_F(BrowseTest, EachBrowseButtonIsReachedByTabAndByItsLetter) {
    Start();
    ShowActive();
    for (const char* name : {"btnBrowseSrcPath", "btnBrowseDstPath"})
        EXPECT_TRUE(Find<QPushButton>(name)->focusPolicy() & Qt::TabFocus) << name;
    Answer(std::nullopt);
    // A button's letter clicks it a moment later, as a pressed button shows itself down first.
    QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return calls.size() == 1; }, 2000));
    QTest::keyClick(form.get(), Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return calls.size() == 2; }, 2000));
    EXPECT_EQ(calls[0].prompt, Q("検索する場所のフォルダを選択して下さい。"));
    EXPECT_EQ(calls[1].prompt, Q("コピー先のフォルダを選択して下さい。"));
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
