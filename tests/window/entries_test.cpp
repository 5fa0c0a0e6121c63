// Entries and the entry menu: a new job, adding, choosing, moving and deleting entries, the run
// lock, and the date examples of the time list.
#include <QApplication>
#include <QScrollBar>
#include <optional>

#include "platform/filetime.h"
#include "window/entry_chooser.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

class EntriesTest : public WindowTest {
  protected:
    QMenu* Menu() const { return Find<QMenu>("menuEntries"); }

    EntryChooser* Rows() const { return Find<EntryChooser>("entryChooser"); }

    // The menu's rows as the user sees them when the menu opens.
    QStringList Captions() const {
        Menu()->popup(QPoint(0, 0));
        QStringList captions;
        for (int i = 0; i < Rows()->count(); ++i) captions << Rows()->item(i)->text();
        Menu()->close();
        return captions;
    }
    // The row marked (selected, in bold) as the entry shown, -1 for none.
    int Ticked() const {
        Menu()->popup(QPoint(0, 0));
        const QList<QListWidgetItem*> selected = Rows()->selectedItems();
        EXPECT_LE(selected.size(), 1) << "two marked rows";
        const int ticked = selected.isEmpty() ? -1 : Rows()->row(selected.front());
        for (int i = 0; i < Rows()->count(); ++i)
            EXPECT_EQ(Rows()->item(i)->font().bold(), i == ticked) << i;
        Menu()->close();
        return ticked;
    }
    // Whether delete is enabled; the moves then are where the current entry has room to move.
    bool MoveAndDeleteEnabled() const {
        const bool on = Action("menuEntryDelete")->isEnabled();
        const int at = form->currentEntry != nullptr ? form->currentEntry->index : -1;
        EXPECT_EQ(Action("menuEntryMoveUp")->isEnabled(), on && at > 0) << at;
        EXPECT_EQ(Action("menuEntryMoveDown")->isEnabled(),
                  on && at >= 0 && at < form->entryList.Count() - 1)
            << at;
        return on;
    }
    QString SrcField() const { return Find<QLineEdit>("edSrcPath")->text(); }

    // A job of entries whose sources are the given texts, the last one current.
    void MakeJob(const std::vector<const char*>& sources) {
        Start();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (i > 0) Action("cmdEntryNew")->trigger();
            Find<QLineEdit>("edSrcPath")->setText(QString::fromUtf8(sources[i]));
        }
    }
    std::vector<std::string> Sources() const {
        std::vector<std::string> s;
        for (int i = 0; i < form->entryList.Count(); ++i) {
            EXPECT_EQ(form->entryList.EntryAt(i)->index, i);
            s.push_back(form->entryList.EntryAt(i)->src);
        }
        return s;
    }
    // A click on the row of an entry in the open menu.
    void Choose(int row) {
        Menu()->popup(QPoint(0, 0));
        QListWidgetItem* item = Rows()->item(row);
        ASSERT_NE(item, nullptr) << row;
        Rows()->scrollToItem(item);
        QTest::mouseClick(Rows()->viewport(), Qt::LeftButton, {},
                          Rows()->visualItemRect(item).center());
        EXPECT_FALSE(Menu()->isVisible()) << "the menu closes once a row is chosen";
        Menu()->close();
    }
};

TEST_F(EntriesTest, ANewJobHasOneEntryTickedAndNothingToMoveOrDelete) {
    MainWindow& f = Start();
    ASSERT_EQ(f.entryList.Count(), 1);
    EXPECT_EQ(Captions(), QStringList{Q("エントリ 1  /")});
    EXPECT_EQ(Ticked(), 0);
    EXPECT_EQ(f.StatusText(), QString());
    EXPECT_FALSE(MoveAndDeleteEnabled());
    // The new-entry values, shown in the fields.
    EXPECT_EQ(SrcField(), Q(kDriveRoots));
    EXPECT_EQ(Find<QLineEdit>("edDstPath")->text(), QString());
    EXPECT_EQ(Find<QLineEdit>("edSelectFilter")->text(), Q("*.*"));
    EXPECT_EQ(Find<QLineEdit>("edIgnoreFilter")->text(), Q("$~*;~*;*~;*.~*;*.tmp;*.$$$"));
    EXPECT_EQ(Find<QComboBox>("edTime")->currentText(), Q("すべての日時"));
    // The rows stand above the separator and the commands.
    const QList<QAction*> all = Menu()->actions();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0]->objectName(), Q("menuEntryRows"));
    EXPECT_TRUE(all[1]->isSeparator());
    EXPECT_EQ(all[1]->objectName(), Q("N3"));
    EXPECT_EQ(all[2]->objectName(), Q("menuEntryNew"));
}

TEST_F(EntriesTest, AddingASecondEntryShowsItAndEnablesMoveAndDelete) {
    MainWindow& f = Start();
    Find<QLineEdit>("edSrcPath")->setText(QStringLiteral("/first"));
    Action("menuEntryNew")->trigger();
    EXPECT_EQ(Captions(), (QStringList{Q("エントリ 1  /first"), Q("エントリ 2  /")}));
    EXPECT_EQ(Ticked(), 1);
    EXPECT_EQ(f.currentEntry, f.entryList.EntryAt(1));
    EXPECT_EQ(f.StatusText(), Q("編集中： エントリ 2 / 2"));
    EXPECT_TRUE(MoveAndDeleteEnabled());
    EXPECT_EQ(SrcField(), Q(kDriveRoots));
    Action("cmdEntryNew")->trigger();
    EXPECT_EQ(f.StatusText(), Q("編集中： エントリ 3 / 3"));
}

TEST_F(EntriesTest, ChoosingANumberedItemShowsItsEntry) {
    MakeJob({"/a", "/b", "/c"});
    Choose(0);
    EXPECT_EQ(form->currentEntry, form->entryList.EntryAt(0));
    EXPECT_EQ(SrcField(), Q("/a"));
    EXPECT_EQ(Ticked(), 0);
    EXPECT_EQ(form->StatusText(), Q("編集中： エントリ 1 / 3"));
    Choose(2);
    EXPECT_EQ(SrcField(), Q("/c"));
    EXPECT_EQ(Ticked(), 2);
    // Showing an entry stores nothing else into it.
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST_F(EntriesTest, DeleteMakesTheNeighbourCurrent) {
    const struct {
        int deleted;
        std::vector<std::string> left;
        int ticked;
        const char* shown;
    } cases[] = {
        {2, {"/a", "/b"}, 1, "/b"},  // the last of three: the new last one
        {0, {"/b", "/c"}, 0, "/b"},  // the first of three: the former second, now エントリ 1
        {1, {"/a", "/c"}, 1, "/c"},
    };
    for (const auto& c : cases) {
        MakeJob({"/a", "/b", "/c"});
        Choose(c.deleted);
        Action("menuEntryDelete")->trigger();
        EXPECT_EQ(Sources(), c.left) << c.deleted;
        EXPECT_EQ(Captions(), (QStringList{QStringLiteral("エントリ 1  ") + Q(c.left[0].c_str()),
                                           QStringLiteral("エントリ 2  ") + Q(c.left[1].c_str())}))
            << c.deleted;
        EXPECT_EQ(Ticked(), c.ticked) << c.deleted;
        EXPECT_EQ(SrcField(), Q(c.shown)) << c.deleted;
        EXPECT_EQ(form->currentEntry, form->entryList.EntryAt(c.ticked)) << c.deleted;
        EXPECT_EQ(form->StatusText(), QStringLiteral("編集中： エントリ %1 / 2").arg(c.ticked + 1))
            << c.deleted;
        form.reset();
    }
}

TEST_F(EntriesTest, DeletingDownToOneEntryDisablesMoveAndDelete) {
    MakeJob({"/a", "/b"});
    Action("menuEntryDelete")->trigger();
    EXPECT_EQ(Sources(), std::vector<std::string>{"/a"});
    EXPECT_EQ(Captions(), QStringList{Q("エントリ 1  /a")});
    EXPECT_EQ(Ticked(), 0);
    EXPECT_FALSE(MoveAndDeleteEnabled());
    EXPECT_EQ(form->StatusText(), QString());
}

TEST_F(EntriesTest, TheLastEntryIsNeverDeleted) {
    MainWindow& f = Start();
    Action("cmdEntryDelete")->trigger();  // its menu item is disabled; the command does nothing
    EXPECT_EQ(f.entryList.Count(), 1);
    EXPECT_EQ(f.currentEntry, f.entryList.EntryAt(0));
    EXPECT_EQ(Captions(), QStringList{Q("エントリ 1  /")});
}

TEST_F(EntriesTest, MovingCarriesTheValuesAndTheTickWhileNumbersStay) {
    MakeJob({"/a", "/b", "/c"});
    Choose(1);
    Action("menuEntryMoveUp")->trigger();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/b", "/a", "/c"}));
    EXPECT_EQ(Ticked(), 0);
    EXPECT_EQ(SrcField(), Q("/b"));
    EXPECT_EQ(form->StatusText(), Q("編集中： エントリ 1 / 3"));
    EXPECT_EQ(Captions(),
              (QStringList{Q("エントリ 1  /b"), Q("エントリ 2  /a"), Q("エントリ 3  /c")}));

    Action("menuEntryMoveUp")->trigger();  // already first: nothing
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/b", "/a", "/c"}));
    EXPECT_EQ(Ticked(), 0);

    Action("menuEntryMoveDown")->trigger();
    Action("menuEntryMoveDown")->trigger();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/c", "/b"}));
    EXPECT_EQ(Ticked(), 2);
    EXPECT_EQ(SrcField(), Q("/b"));
    Action("menuEntryMoveDown")->trigger();  // already last: nothing
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/c", "/b"}));

    // The moved entry is still the one the fields edit.
    Find<QLineEdit>("edSrcPath")->setText(QStringLiteral("/moved"));
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/c", "/moved"}));
    EXPECT_EQ(Captions(),
              (QStringList{Q("エントリ 1  /a"), Q("エントリ 2  /c"), Q("エントリ 3  /moved")}));
}

TEST_F(EntriesTest, RowsNameTheFirstSourceWholeInTheirTipAndSixtyEntriesScroll) {
    MakeJob({"/データ/経理;/データ/総務", "", "/a&b"});
    EXPECT_EQ(Captions(),
              (QStringList{Q("エントリ 1  /データ/経理"), Q("エントリ 2"), Q("エントリ 3  /a&b")}));
    EXPECT_EQ(Rows()->item(0)->toolTip(), Q("/データ/経理;/データ/総務"));
    // A source typed into the field is in its row the next time the menu opens.
    Choose(1);
    Find<QLineEdit>("edSrcPath")->setText(QStringLiteral("/新しい場所"));
    EXPECT_EQ(Captions().at(1), Q("エントリ 2  /新しい場所"));

    for (int i = 3; i < 60; ++i) Action("cmdEntryNew")->trigger();
    ASSERT_EQ(Captions().size(), 60);
    EXPECT_EQ(Captions().at(59), Q("エントリ 60  /"));
    Menu()->popup(QPoint(0, 0));
    const int rowHeight = Rows()->sizeHintForRow(0);
    // Twelve rows are seen at a time; the rest are reached by scrolling, never by a longer menu.
    EXPECT_LE(Rows()->height(), EntryChooser::kRowsShown * rowHeight + 4);
    EXPECT_LT(Menu()->height(), 20 * rowHeight);
    EXPECT_GT(Rows()->verticalScrollBar()->maximum(), 0);
    // The entry shown is in view when the menu opens, and a choice far down the list works.
    EXPECT_TRUE(
        Rows()->viewport()->rect().contains(Rows()->visualItemRect(Rows()->item(59)).center()));
    Menu()->close();
    Choose(0);
    Choose(41);
    EXPECT_EQ(form->currentEntry, form->entryList.EntryAt(41));
    EXPECT_EQ(form->StatusText(), Q("編集中： エントリ 42 / 60"));
}

TEST_F(EntriesTest, TheKeyboardChoosesARowAndLeavesThemAtEitherEnd) {
    MakeJob({"/a", "/b", "/c"});
    // The rows are the menu's first item, where the keyboard starts.
    Menu()->popup(QPoint(0, 0));
    QTest::keyClick(Menu(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), Rows());
    EXPECT_EQ(Rows()->currentRow(), 2);
    QTest::keyClick(Rows(), Qt::Key_Up);
    QTest::keyClick(Rows(), Qt::Key_Up);
    QTest::keyClick(Rows(), Qt::Key_Return);
    EXPECT_EQ(form->currentEntry, form->entryList.EntryAt(0));
    EXPECT_EQ(SrcField(), Q("/a"));
    EXPECT_FALSE(Menu()->isVisible());

    // Down from the last row goes on to the commands below, as in any menu.
    Menu()->popup(QPoint(0, 0));
    QTest::keyClick(Menu(), Qt::Key_Down);
    Rows()->setCurrentRow(2);
    QTest::keyClick(Rows(), Qt::Key_Down);
    EXPECT_EQ(Rows()->currentRow(), 2);
    EXPECT_EQ(Menu()->activeAction(), Action("menuEntryNew"));
    Menu()->close();

    // With the rows in focus, a command's access letter still runs it: N adds an entry.
    Menu()->popup(QPoint(0, 0));
    QTest::keyClick(Menu(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), Rows());
    QTest::keyClick(Rows(), Qt::Key_N);
    EXPECT_EQ(form->entryList.Count(), 4);
    EXPECT_FALSE(Menu()->isVisible());
}

TEST_F(EntriesTest, NewJobStartsOverWithOneFreshEntry) {
    MakeJob({"/a", "/b", "/c"});
    Action("cmdExitOnSuccess")->trigger();
    form->setWindowTitle(QStringLiteral("MOLK - old.molk"));
    form->jobFileName = "old.molk";
    Action("menuFileNew")->trigger();
    EXPECT_EQ(Sources(), (std::vector<std::string>{kDriveRoots}));
    EXPECT_EQ(Captions(), QStringList{Q("エントリ 1  /")});
    EXPECT_EQ(Ticked(), 0);
    EXPECT_FALSE(Action("menuExitOnSuccess")->isChecked());
    EXPECT_FALSE(MoveAndDeleteEnabled());
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));
    EXPECT_EQ(form->jobFileName, "");
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_EQ(SrcField(), Q(kDriveRoots));
}

TEST_F(EntriesTest, DuringARunTheJobStaysAsItIs) {
    MakeJob({"/a", "/b"});
    form->SetRunLocked(true);
    EXPECT_FALSE(Action("cmdFileNew")->isEnabled());
    EXPECT_FALSE(Action("cmdFileOpen")->isEnabled());
    EXPECT_FALSE(Action("menuFileNew")->isEnabled());
    EXPECT_FALSE(Action("menuFileOpen")->isEnabled());

    // Choosing an item shows the entry but leaves move and delete disabled.
    Choose(0);
    EXPECT_EQ(SrcField(), Q("/a"));
    EXPECT_EQ(Ticked(), 0);
    EXPECT_FALSE(MoveAndDeleteEnabled());

    // Showing an entry stores nothing into it, even where a field would complete its text.
    form->entryList.EntryAt(1)->time = "3";
    Choose(1);
    EXPECT_EQ(form->entryList.EntryAt(1)->time, "3");
    Find<QLineEdit>("edDstPath")->setText(QStringLiteral("/by a command"));
    EXPECT_EQ(form->entryList.EntryAt(1)->dst, "");
    Choose(0);

    // The commands that would change the entries do nothing, whoever calls them.
    for (const char* command : {"cmdEntryNew", "cmdEntryMoveDown", "cmdEntryDelete"})
        Action(command)->trigger();
    form->ClearJob();
    form->OpenJobFile();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(Captions(), (QStringList{Q("エントリ 1  /a"), Q("エントリ 2  /b")}));

    form->SetRunLocked(false);
    EXPECT_TRUE(Action("menuFileNew")->isEnabled());
    EXPECT_TRUE(Action("menuFileOpen")->isEnabled());
    Choose(1);
    EXPECT_TRUE(MoveAndDeleteEnabled());
}

// ---- The date examples of the time list ----

TEST(TimeExamples, ThreeMonthsBackWithTheSameDay) {
    const struct {
        int year, month, day;
        const char* date;
        const char* range;
    } cases[] = {
        {2001, 5, 7, "2001/05/07", "2001/02/07--2001/05/07"},
        {2001, 3, 15, "2001/03/15", "2000/12/15--2001/03/15"},
        {2001, 1, 1, "2001/01/01", "2000/10/01--2001/01/01"},
        {2001, 2, 28, "2001/02/28", "2000/11/28--2001/02/28"},
        {2001, 4, 30, "2001/04/30", "2001/01/30--2001/04/30"},
        {2001, 12, 31, "2001/12/31", "2001/09/31--2001/12/31"},  // the day stays, September or not
        {2024, 5, 31, "2024/05/31", "2024/02/31--2024/05/31"},
        {987, 1, 9, "987/01/09", "986/10/09--987/01/09"},  // the year in plain digits
    };
    for (const auto& c : cases) {
        platform::SystemTime day;
        day.year = c.year;
        day.month = c.month;
        day.day = c.day;
        const std::array<std::string, 2> examples = TimeExamples(day);
        EXPECT_EQ(examples[0], c.date);
        EXPECT_EQ(examples[1], c.range);
    }
}

class TimeListTest : public EntriesTest {
  protected:
    void TearDown() override {
        platform::SetFixedNow(std::nullopt);
        EntriesTest::TearDown();
    }
    static void SetToday(int year, int month, int day) {
        platform::SystemTime noon;
        noon.year = year;
        noon.month = month;
        noon.day = day;
        noon.hour = 12;
        platform::FILETIME t = 0;
        ASSERT_TRUE(platform::LocalTimeToFileTime(noon, t));
        platform::SetFixedNow(t);
    }
    QStringList TimeItems() const {
        QStringList items;
        auto* time = Find<QComboBox>("edTime");
        for (int i = 0; i < time->count(); ++i) items << time->itemText(i);
        return items;
    }
};

TEST_F(TimeListTest, ANewJobOnAJanuaryDateStartsTheRangeInOctober) {
    SetToday(2027, 1, 20);
    Start();
    EXPECT_EQ(TimeItems(),
              (QStringList{Q("すべての日時"), Q("前回の成功以降"), Q("3分以内"), Q("60分以内"),
                           Q("24時間以内"), Q("4日以内"), Q("20日以内"), Q("3か月以内"),
                           Q("1年以内"), Q("2027/01/20"), Q("2026/10/20--2027/01/20")}));
    EXPECT_EQ(Find<QComboBox>("edTime")->maxVisibleItems(), 9);
    // The fields show the entry, not an example.
    EXPECT_EQ(Find<QComboBox>("edTime")->currentText(), Q("すべての日時"));

    SetToday(2027, 3, 31);
    Action("cmdFileNew")->trigger();
    EXPECT_EQ(TimeItems().mid(9), (QStringList{Q("2027/03/31"), Q("2026/12/31--2027/03/31")}));
    EXPECT_EQ(form->currentEntry->time, A("すべての日時"));
}

TEST_F(TimeListTest, ChoosingAnItemPutsItsTextIntoTheEntry) {
    SetToday(2027, 2, 3);
    MainWindow& f = Start();
    auto* time = Find<QComboBox>("edTime");
    time->setCurrentIndex(10);
    EXPECT_EQ(f.currentEntry->time, "2026/11/03--2027/02/03");
    time->setCurrentIndex(4);
    EXPECT_EQ(f.currentEntry->time, A("24時間以内"));
    time->setCurrentIndex(1);
    EXPECT_EQ(f.currentEntry->time, A("前回の成功以降"));
}

// Deleting an entry asks first; いいえ keeps it.
TEST_F(EntriesTest, DeletingAnEntryAsksFirst) {
    MakeJob({"/a", "/b", "/c"});
    form->SelectEntry(*form->entryList.EntryAt(1));
    questionAnswer = false;
    Action("menuEntryDelete")->trigger();
    EXPECT_EQ(questions, QStringList{Q("エントリ 2 を削除しますか?")});
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/b", "/c"}));
    questionAnswer = true;
    Action("menuEntryDelete")->trigger();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/c"}));
}

// 1つ上へ移動 is disabled on the first entry, 1つ下へ移動 on the last.
TEST_F(EntriesTest, AnEntryMovesOnlyWhereThereIsRoom) {
    MakeJob({"/a", "/b", "/c"});
    for (int i = 0; i < 3; ++i) {
        form->SelectEntry(*form->entryList.EntryAt(i));
        EXPECT_EQ(Action("menuEntryMoveUp")->isEnabled(), i > 0) << i;
        EXPECT_EQ(Action("menuEntryMoveDown")->isEnabled(), i < 2) << i;
    }
    Action("menuEntryMoveUp")->trigger();  // the last one goes up: now in the middle
    EXPECT_TRUE(Action("menuEntryMoveDown")->isEnabled());
    EXPECT_TRUE(Action("menuEntryMoveUp")->isEnabled());
}

}  // namespace
}  // namespace molk::window::test
