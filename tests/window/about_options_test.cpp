// The About box and the option marks.
#include "resources/version.h"
#include "window/about_box.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

using AboutTest = WindowTest;

// The box made by Start() is remembered first, so that a second one made by CreateDialogs() or by
// a later opening shows up as a different pointer.
TEST_F(AboutTest, TheOneAboutBoxIsShownModallyEachTime) {
    MainWindow& f = Start();
    ASSERT_NE(f.aboutBox, nullptr);
    AboutBox* const created = f.aboutBox;
    f.CreateDialogs();  // start-up makes it once; asking again makes no second one
    EXPECT_EQ(f.aboutBox, created);

    for (int time = 0; time < 2; ++time) {
        // Both start at values that fail the checks below, so a command that opens nothing is not
        // taken for a pass.
        QWidget* shown = nullptr;
        bool wasModal = false;
        // The handler is set up before the command is triggered, since it has to look at the box
        // and close it while the box is open.
        WhenModalOpens([&](QWidget* modal) {
            shown = modal;
            wasModal = modal->isModal();
            QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("btnOK")),
                              Qt::LeftButton);
        });
        Action("menuAppAbout")->trigger();
        EXPECT_EQ(shown, created) << time;
        EXPECT_TRUE(wasModal);
        EXPECT_FALSE(created->isVisible());
        EXPECT_EQ(created->result(), QDialog::Accepted);
    }
    // findChildren searches the whole tree below the window, so a box made by either opening would
    // be counted here.
    EXPECT_EQ(f.findChildren<AboutBox*>().size(), 1);
}

// Two window positions are tried because one could pass by luck. They lie 190 + 110 = 300 pixels
// apart by manhattanLength, so a box that stayed put could be within 2 of the middle in one of
// them at most.
TEST_F(AboutTest, TheBoxOpensOverTheMiddleOfTheMainWindow) {
    MainWindow& f = Start();
    f.show();
    for (const QPoint at : {QPoint(10, 10), QPoint(200, 120)}) {
        f.move(at);
        QPoint centre;
        WhenModalOpens([&](QWidget* modal) {
            // The centre is taken before the key closes the box. Frame geometry is used on both
            // sides, so that title bars and borders count alike.
            centre = modal->frameGeometry().center();
            QTest::keyClick(modal, Qt::Key_Return);
        });
        Action("cmdAppAbout")->trigger();
        // The sum of both offsets may be 2, which leaves room for rounding when sizes are halved:
        // 1 across and 1 down passes, 2 across and 1 down does not.
        EXPECT_LE((centre - f.frameGeometry().center()).manhattanLength(), 2) << at.x();
    }
}

// The key goes to the dialog and not to the button, so the result depends on btnOK being the
// default button, which QDialog presses on Enter.
TEST_F(AboutTest, EnterOnTheBoxClosesIt) {
    MainWindow& f = Start();
    WhenModalOpens([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    Action("cmdAppAbout")->trigger();
    EXPECT_FALSE(f.aboutBox->isVisible());
    EXPECT_EQ(f.aboutBox->result(), QDialog::Accepted);
}

// The box is examined without being opened, so these values have to be in place once start-up has
// made it.
TEST_F(AboutTest, TheBoxShowsTheProductIdentity) {
    AboutBox& about = *Start().aboutBox;
    EXPECT_EQ(about.windowTitle(), Q("バージョン情報"));
    EXPECT_EQ(about.size(), QSize(263, 103));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("lbProductName"))->text(), Q("MOLK"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("lbVersion"))->text(), Q("Version 3.00α3"));
    auto* build = about.findChild<QLabel*>(QStringLiteral("lbBuild"));
    EXPECT_EQ(build->text(), Q("Build 3"));
    EXPECT_EQ(build->pos(), QPoint(220, 28));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("btnOK"));
    EXPECT_EQ(ok->text(), Q("OK"));
    EXPECT_EQ(ok->geometry(), QRect(76, 68, 75, 25));
    EXPECT_TRUE(ok->isDefault());
    auto* icon = about.findChild<QLabel*>(QStringLiteral("imgIcon"));
    EXPECT_EQ(icon->geometry(), QRect(16, 16, 32, 32));
    // The label's geometry would be right without any picture in it, so the picture is checked by
    // itself.
    EXPECT_FALSE(icon->pixmap().isNull());
    // Only the close box: no help button, no resizing.
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The build carries the same identity.
    EXPECT_STREQ(MOLK_PRODUCT_NAME, "MOLK");
    EXPECT_STREQ(MOLK_PRODUCT_VERSION, "3.00α3");
    EXPECT_STREQ(MOLK_FILE_VERSION, "2.99.3.3");
}

// ---- Option marks ----

struct OptionCase {
    const char* command;
    const char* item;
    // A pointer to the member lets one test body read either flag of any entry, as in
    // f.currentEntry->*c.flag.
    std::uint8_t MolkEntry::*flag;
};

// The three parts of a row must belong to the same option. Both tests below loop over this table,
// so a new row is covered by each of them.
const OptionCase kOptions[] = {
    {"cmdOptionOverwrite", "menuOptionOverwrite", &MolkEntry::overwrite},
    {"cmdOptionModified", "menuOptionModified", &MolkEntry::modified},
};

using OptionsTest = WindowTest;

// The menu item switches the option on and the command switches it off, which shows that both work
// on the same mark and the same flag.
TEST_F(OptionsTest, AToggleFlipsTheMarkAndTheCurrentEntrysFlag) {
    for (const OptionCase& c : kOptions) {
        MainWindow& f = Start();
        QAction* item = Action(c.item);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->isChecked());
        item->trigger();  // chosen from the menu
        EXPECT_TRUE(item->isChecked()) << c.item;
        EXPECT_EQ(f.currentEntry->*c.flag, 1) << c.item;
        Action(c.command)->trigger();  // the command itself
        EXPECT_FALSE(item->isChecked()) << c.item;
        EXPECT_EQ(f.currentEntry->*c.flag, 0) << c.item;
        // The window goes away here so that the next option starts with clear marks and one entry;
        // f and item must not be used after this.
        form.reset();
    }
}

// The mark has to show the flag of whichever entry is current: on for entry 1, off once entry 2 is
// added, and on again when entry 1 is selected.
TEST_F(OptionsTest, TheMarksFollowTheCurrentEntry) {
    for (const OptionCase& c : kOptions) {
        MainWindow& f = Start();
        QAction* item = Action(c.item);
        item->trigger();  // entry 1 on
        Action("cmdEntryNew")->trigger();
        EXPECT_FALSE(item->isChecked()) << c.item;  // entry 2's flag
        // EntryAt counts from 0, so EntryAt(1) is entry 2.
        EXPECT_EQ(f.entryList.EntryAt(1)->*c.flag, 0) << c.item;
        f.SelectEntry(*f.entryList.EntryAt(0));
        EXPECT_TRUE(item->isChecked()) << c.item;
        // Each option is its own: the other mark stays as entry 1 has it.
        for (const OptionCase& other : kOptions) {
            // Pointers to members are equal only for the same member, so this skips the option
            // that was just switched on.
            if (other.flag != c.flag) {
                EXPECT_FALSE(Action(other.item)->isChecked()) << other.item;
            }
        }
        form.reset();
    }
}

TEST_F(OptionsTest, ExitOnSuccessIsAMarkOfTheJob) {
    Start();
    QAction* mark = Action("menuExitOnSuccess");
    EXPECT_TRUE(mark->isCheckable());
    mark->trigger();
    EXPECT_TRUE(mark->isChecked());
    Action("cmdEntryNew")->trigger();  // the mark belongs to the job, not to an entry
    EXPECT_TRUE(mark->isChecked());
    Action("cmdExitOnSuccess")->trigger();
    EXPECT_FALSE(mark->isChecked());
    // The command above left the mark off. It is switched on again so that the new job has
    // something to clear.
    mark->trigger();
    Action("cmdFileNew")->trigger();
    EXPECT_FALSE(mark->isChecked());
}

}  // namespace
}  // namespace molk::window::test
