// The frame: every command with its caption and key, the menus in their order, the controls
// bound to commands, the fonts, the tab order and the place of the result list.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QWidgetAction>
#include <cstdlib>
#include <utility>

#include "window/findanimation.h"
#include "window_fixture.h"
#ifdef _WIN32
#include "platform/shellreg.h"
#include "platform/user_classes_lock.h"
#endif

namespace molk::window::test {
namespace {

class FrameTest : public WindowTest {
  protected:
    void UseEmptySource();
    void WaitForRunEnd();
};

TEST_F(FrameTest, EveryCommandHasItsCaptionAndKey) {
    const struct {
        const char* name;
        const char* caption;
        QKeySequence key;
    } commands[] = {
        {"cmdFileNew", "新規作成(&N)", {}},
        {"cmdFileOpen", "開く(&O)...", {}},
        {"cmdFileSaveAs", "名前を付けて保存(&A)...", {}},
        {"cmdExitOnSuccess", "成功したら &MOLK を終了", {}},
        {"cmdAppClose", "終了(&X)", {}},
        {"cmdRunStart", "開始", QKeySequence(Qt::Key_Return)},
        {"cmdRunAbort", "中止", QKeySequence(Qt::Key_Escape)},
        {"cmdRunRestart", "再実行", QKeySequence(Qt::Key_F5)},
        {"cmdEntryNew", "新しいエントリを追加(&N)", {}},
        {"cmdEntryMoveUp", "１つ上へ移動(&U)", {}},
        {"cmdEntryMoveDown", "１つ下へ移動(&D)", {}},
        {"cmdEntryDelete", "このエントリを削除(&R)", {}},
        {"cmdOptionOverwrite", "すべて上書き(&O)", {}},
        {"cmdOptionModified", "更新日時のみ(&M)", {}},
        {"cmdAppHelp", "目次(&C)", {}},
        {"cmdAppAbout", "バージョン情報(&A)...", {}},
#ifdef _WIN32
        {"cmdRegFileType", "レジストリに登録(&R)", {}},
        {"cmdUnregFileType", "レジストリから消去(&D)", {}},
#else
        // Elsewhere the words say what the commands do to the desktop.
        {"cmdRegFileType", "ファイルの種類を登録(&R)", {}},
        {"cmdUnregFileType", "ファイルの種類の登録を解除(&U)", {}},
#endif
        {"cmdAutoDst", "自動", {}},
        {"cmdListShellExecute", "開く(&O)", {}},
        {"cmdListExcludeFile", "一覧から外す(&X)", {}},
        {"cmdListExcludeExt", "この拡張子を一覧から外す(&G)", {}},
        {"cmdListDelete", "このファイルをごみ箱に捨てる(&D)", {}},
        {"cmdListOpenFolder", "フォルダを開く(&F)", {}},
        {"cmdListExcludeFolder", "このフォルダを一覧から外す(&E)", {}},
    };
    MainWindow& f = Start();
    for (const auto& c : commands) {
        QAction* a = Action(c.name);
        if (a == nullptr) continue;
        EXPECT_EQ(a->text(), Q(c.caption)) << c.name;
        EXPECT_EQ(a->shortcut(), c.key) << c.name;
        EXPECT_TRUE(f.actions().contains(a)) << c.name << " must be the window's for its key";
    }
    EXPECT_FALSE(Action("cmdRunAbort")->isEnabled());
    EXPECT_EQ(Action("cmdListDelete")->property("category").toString(), Q("一覧"));
}

// The texts of a menu's items, "-" for a separator and ">" before a submenu's title.
QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            texts << QStringLiteral("-");
        } else if (qobject_cast<const QWidgetAction*>(a) != nullptr) {
            texts << QStringLiteral("[") + a->objectName() + u']';
        } else if (a->menu() != nullptr) {
            texts << u'>' + a->text();
        } else {
            texts << a->text();
        }
    }
    return texts;
}

TEST_F(FrameTest, TheMainMenuHasEveryItemInItsOrder) {
    Start();
    auto* bar = Find<QMenuBar>("MainMenu1");
    QStringList titles;
    for (const QAction* a : bar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{Q("作業内容(&F)"), Q("実行(&R)"), Q("エントリ(&E)"),
                                   Q("詳細設定(&O)"), Q("ヘルプ(&H)")}));
    EXPECT_EQ(MenuTexts(Find<QMenu>("menuFile")),
              (QStringList{Q("新規作成(&N)"), Q("開く(&O)..."), Q("名前を付けて保存(&A)..."),
                           Q("スケジュール..."), Q("-"), Q("成功したら &MOLK を終了"), Q("-"),
                           Q("終了(&X)")}));
    EXPECT_EQ(MenuTexts(Find<QMenu>("menuRun")),
              (QStringList{Q("開始\tEnter"), Q("中止\tEsc"), Q("再実行\tF5")}));
    EXPECT_EQ(
        MenuTexts(Find<QMenu>("menuEntries")),
        (QStringList{Q("[menuEntryRows]"), Q("-"), Q("新しいエントリを追加(&N)"),
                     Q("１つ上へ移動(&U)"), Q("１つ下へ移動(&D)"), Q("このエントリを削除(&R)")}));
    EXPECT_EQ(MenuTexts(Find<QMenu>("menuOption")),
              (QStringList{Q("すべて上書き(&O)"), Q("更新日時のみ(&M)")}));
    EXPECT_EQ(MenuTexts(Find<QMenu>("menuHelp")),
              (QStringList{Q("目次(&C)"), Q("バージョン情報(&A)..."), Q("-"), Q(">ツール(&T)")}));
    EXPECT_EQ(MenuTexts(Find<QMenu>("menuTools")),
#ifdef _WIN32
              (QStringList{Q("レジストリに登録(&R)"), Q("レジストリから消去(&D)")}));
#else
              (QStringList{Q("ファイルの種類を登録(&R)"), Q("ファイルの種類の登録を解除(&U)")}));
#endif
    EXPECT_EQ(MenuTexts(Find<QMenu>("popupListItem")),
              (QStringList{Q("開く(&O)"), Q("一覧から外す(&X)"), Q("この拡張子を一覧から外す(&G)"),
                           Q("このファイルをごみ箱に捨てる(&D)"), Q("-"), Q("フォルダを開く(&F)"),
                           Q("このフォルダを一覧から外す(&E)"), Q("パスをコピー(&C)\tCtrl+C")}));
}

// The run commands really run: point the job at an empty folder, so each run ends at once, and
// wait for it to end before the next command (a run in progress locks start and restart).
void FrameTest::UseEmptySource() {
    Find<QLineEdit>("edSrcPath")->setText(TempPath("empty-source"));
    ASSERT_TRUE(QDir().mkpath(TempPath("empty-source")));
    form->errorBox = [](const QString&) {};
}

void FrameTest::WaitForRunEnd() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Action("cmdRunStart")->isEnabled(); }, 10000));
}

TEST_F(FrameTest, MenuItemsAndButtonsRunTheirCommands) {
#ifdef _WIN32
    // The registration writes the user's classes of the system's registry, not a test folder:
    // taken away again afterwards unless the user had one before.
    const molk::testing::UserClassesLock lock;
    HKEY existing = nullptr;
    const bool registeredBefore = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\molk.cmd",
                                                0, KEY_READ, &existing) == ERROR_SUCCESS;
    if (existing != nullptr) RegCloseKey(existing);
    if (registeredBefore)
        GTEST_SKIP() << "the job file type is registered: the test would replace it";
    struct Unregister {
        ~Unregister() { platform::UnregisterJobFileType(); }
    } unregister;
#endif
    Start();
    UseEmptySource();
    const struct {
        const char* item;
        const char* command;
    } bindings[] = {
        {"menuRunStart", "cmdRunStart"},       {"menuRunRetry", "cmdRunRestart"},
        {"menuFileSaveAs", "cmdFileSaveAs"},   {"menuAppHelp", "cmdAppHelp"},
        {"menuRegFileType", "cmdRegFileType"}, {"menuListOpenFolder", "cmdListOpenFolder"},
    };
    for (const auto& b : bindings) {
        QSignalSpy ran(Action(b.command), &QAction::triggered);
        Action(b.item)->trigger();
        EXPECT_EQ(ran.count(), 1) << b.item;
        WaitForRunEnd();
    }
    for (const auto& [button, command] :
         {std::pair{"btnRunStart", "cmdRunStart"}, std::pair{"btnAutoDst", "cmdAutoDst"}}) {
        QSignalSpy ran(Action(command), &QAction::triggered);
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
        EXPECT_EQ(ran.count(), 1) << button;
        WaitForRunEnd();
        EXPECT_EQ(Find<QPushButton>(button)->text(), Action(command)->text());
    }
    EXPECT_FALSE(Find<QPushButton>("btnRunStart")->icon().isNull());
    EXPECT_FALSE(Find<QPushButton>("btnRunAbort")->icon().isNull());
}

TEST_F(FrameTest, ItemsAndButtonsTakeTheCommandsEnabledStateWhenItChanges) {
    Start();
    QAction* abort = Action("cmdRunAbort");
    QAction* item = Action("menuRunAbort");
    auto* button = Find<QPushButton>("btnRunAbort");
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    abort->setEnabled(true);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(button->isEnabled());

    // An item locked on its own stays so while its command changes only its caption ...
    QAction* entryNew = Action("cmdEntryNew");
    QAction* entryNewItem = Action("menuEntryNew");
    entryNewItem->setEnabled(false);
    entryNew->setText(entryNew->text());
    entryNew->setIcon(QIcon());
    EXPECT_FALSE(entryNewItem->isEnabled());
    // ... and follows the command again once the command's state changes.
    entryNew->setEnabled(false);
    entryNew->setEnabled(true);
    EXPECT_TRUE(entryNewItem->isEnabled());
}

TEST_F(FrameTest, EnterStartsAndF5RestartsFromTheFields) {
    Start();
    UseEmptySource();
    ShowActive();
    QSignalSpy start(Action("cmdRunStart"), &QAction::triggered);
    QSignalSpy restart(Action("cmdRunRestart"), &QAction::triggered);
    QTest::keyClick(Find<QLineEdit>("edSrcPath"), Qt::Key_Return);
    WaitForRunEnd();
    QTest::keyClick(Find<QComboBox>("edTime")->lineEdit(), Qt::Key_Return);
    WaitForRunEnd();
    EXPECT_EQ(start.count(), 2);
    QTest::keyClick(Find<QLineEdit>("edDstPath"), Qt::Key_F5);
    WaitForRunEnd();
    EXPECT_EQ(restart.count(), 1);
    // Esc belongs to the abort command, disabled while nothing runs.
    QSignalSpy abort(Action("cmdRunAbort"), &QAction::triggered);
    QTest::keyClick(Find<QLineEdit>("edSrcPath"), Qt::Key_Escape);
    EXPECT_EQ(abort.count(), 0);
    Action("cmdRunAbort")->setEnabled(true);
    QTest::keyClick(Find<QLineEdit>("edSrcPath"), Qt::Key_Escape);
    EXPECT_EQ(abort.count(), 1);
}

TEST_F(FrameTest, TabVisitsTheFieldsThenTheButtonsThenTheList) {
    Start();
    ShowActive();
    Find<QLineEdit>("edSrcPath")->setFocus();
    QStringList visited;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (w != nullptr && w->parentWidget() != nullptr && w->objectName().isEmpty())
            w = w->parentWidget();  // the combo box's own line edit
        visited << (w != nullptr ? w->objectName() : QStringLiteral("<none>"));
    }
    // btnRunAbort is disabled while nothing runs, so Tab passes it by.
    EXPECT_EQ(visited,
              (QStringList{Q("btnBrowseSrcPath"), Q("edDstPath"), Q("btnBrowseDstPath"),
                           Q("edSelectFilter"), Q("edIgnoreFilter"), Q("edTime"), Q("btnRunStart"),
                           Q("btnAutoDst"), Q("resultList"), Q("edSrcPath")}));
}

// The ink of one character drawn in black on white in a font: the box of the pixels that are not
// white, and the ink in all of them counted as whole black pixels.
struct Ink {
    QRect box;
    double pixels = 0;
};
Ink InkOf(const QFont& font, QChar c) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, QString(c));
    p.end();
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int gray = qGray(image.pixel(x, y)); gray < 220) {
                ink.box |= QRect(x, y, 1, 1);
                ink.pixels += (255 - gray) / 255.0;
            }
    return ink;
}

// The default ignore list is full of "~": at 12 pixels it must be a plain wave, not a dash of four
// pixels by two (as IPA's gothics draw it).
TEST_F(FrameTest, TheTildeOfTheIgnoreListIsPlainlyVisible) {
    Start();
    for (const char* name : {"edIgnoreFilter", "lbIgnoreFilter"}) {
        QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        const Ink tilde = InkOf(w->font(), u'~');
        EXPECT_GE(tilde.box.width(), 5)
            << name << " " << QFontInfo(w->font()).family().toStdString();
        EXPECT_GE(tilde.pixels, 4.0) << name << " " << QFontInfo(w->font()).family().toStdString();
    }
}

TEST_F(FrameTest, ControlsHaveTheirCaptionsAndFonts) {
    MainWindow& f = Start();
    f.show();  // the panel places its controls once it has its width
    EXPECT_EQ(f.windowTitle(), Q("MOLK"));
    const struct {
        const char* label;
        const char* caption;
    } labels[] = {{"lbSrcPath", "検索する場所(&S)"},
                  {"lbDstPath", "コピー先(&D)"},
                  {"lbSelectFilter", "選択フィルタ(&C)"},
                  {"lbIgnoreFilter", "非選択フィルタ(&G)"},
                  {"lbTime", "作成/更新日時(&T)"}};
    for (const auto& l : labels) EXPECT_EQ(Find<QLabel>(l.label)->text(), Q(l.caption));
    EXPECT_TRUE(Find<QLabel>("lbTime")->alignment() & Qt::AlignRight);
    EXPECT_EQ(Find<QPushButton>("btnBrowseSrcPath")->text(), Q("参照(&B)..."));
    EXPECT_EQ(Find<QPushButton>("btnBrowseDstPath")->text(), Q("参照(&W)..."));
    EXPECT_EQ(Find<QPushButton>("btnRunStart")->size(), QSize(57, 25));
    EXPECT_EQ(Find<QPushButton>("btnRunAbort")->size(), QSize(57, 25));

    // A Japanese gothic at 12 pixels; fixed-pitch in the fields.
    EXPECT_EQ(f.font().pixelSize(), 12);
    const QFontInfo windowFont(Find<QLabel>("lbSrcPath")->font());
    EXPECT_TRUE(
        QFontDatabase::writingSystems(windowFont.family()).contains(QFontDatabase::Japanese))
        << windowFont.family().toStdString();
    for (const char* name : {"edSrcPath", "edDstPath", "edSelectFilter", "edIgnoreFilter"}) {
        auto* edit = Find<QLineEdit>(name);
        const QFontInfo editFont(edit->font());
        EXPECT_EQ(editFont.pixelSize(), 12) << name;
        EXPECT_NE(editFont.family(), windowFont.family()) << name;
        // Every ASCII character takes the same width.
        const QFontMetrics metrics(edit->font());
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
                  metrics.horizontalAdvance(QLatin1Char('W')))
            << name << " " << editFont.family().toStdString();
    }

    auto* animation = Find<FindAnimation>("findAnimation");
    EXPECT_FALSE(animation->isVisibleTo(&f));
    EXPECT_EQ(animation->size(), QSize(48, 50));
    animation->Start();
    EXPECT_TRUE(animation->IsRunning());
    EXPECT_TRUE(animation->isVisibleTo(&f));
    animation->Stop();
    EXPECT_FALSE(animation->isVisibleTo(&f));

    auto* placeholder = Find<QPlainTextEdit>("listPlaceholder");
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_NE(Find<QStatusBar>("statusBar"), nullptr);
}

TEST_F(FrameTest, FieldsStretchAndButtonsKeepToTheRightEdge) {
    MainWindow& f = Start();
    f.show();
    auto rightGap = [](QWidget* w) { return w->parentWidget()->width() - w->geometry().right(); };
    const char* anchored[] = {"btnBrowseSrcPath", "btnBrowseDstPath", "btnAutoDst",
                              "btnRunStart",      "btnRunAbort",      "edTime"};
    std::vector<int> gaps;
    for (const char* name : anchored) gaps.push_back(rightGap(Find<QWidget>(name)));
    const int srcWidth = Find<QLineEdit>("edSrcPath")->width();
    const int editLeft = Find<QLineEdit>("edSrcPath")->x();

    f.resize(f.width() + 100, f.height());
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(anchored); ++i)
        EXPECT_EQ(rightGap(Find<QWidget>(anchored[i])), gaps[i]) << anchored[i];
    EXPECT_EQ(Find<QLineEdit>("edSrcPath")->width(), srcWidth + 100);
    EXPECT_EQ(Find<QLineEdit>("edSrcPath")->x(), editLeft);
}

// The fields start where the design put them, or further right when the font's captions need
// it: every caption shows in full, beside its field.
TEST_F(FrameTest, CaptionsAreNeverCut) {
    MainWindow& f = Start();
    f.show();
    QApplication::processEvents();
    const int editLeft = Find<QLineEdit>("edSrcPath")->x();
    EXPECT_GE(editLeft, 108);
    for (const char* name :
         {"lbSrcPath", "lbDstPath", "lbSelectFilter", "lbIgnoreFilter", "lbTime"}) {
        auto* label = Find<QLabel>(name);
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        EXPECT_FALSE(label->geometry().intersects(label->buddy()->geometry())) << name;
    }
    for (const char* name : {"edSrcPath", "edDstPath", "edSelectFilter", "edIgnoreFilter"})
        EXPECT_EQ(Find<QLineEdit>(name)->x(), editLeft) << name;
}

const struct CaptionAndField {
    const char* label;
    const char* field;
} kCaptionsAndFields[] = {{"lbSrcPath", "edSrcPath"},
                          {"lbDstPath", "edDstPath"},
                          {"lbSelectFilter", "edSelectFilter"},
                          {"lbIgnoreFilter", "edIgnoreFilter"},
                          {"lbTime", "edTime"}};

// Each caption sits on its field's line: the middles of the two agree, at the window's font and
// at larger ones, and the caption is tall enough for its text.
TEST_F(FrameTest, EachCaptionIsCentredOnItsField) {
    MainWindow& f = Start();
    f.show();
    QApplication::processEvents();
    for (int pixels : {12, 16, 20}) {
        QFont font = f.font();
        font.setPixelSize(pixels);
        f.setFont(font);
        QApplication::processEvents();  // the panel places its captions again
        for (const CaptionAndField& p : kCaptionsAndFields) {
            auto* label = Find<QLabel>(p.label);
            const QRect field = Find<QWidget>(p.field)->geometry();
            ASSERT_EQ(QFontInfo(label->font()).pixelSize(), pixels) << p.label;
            EXPECT_TRUE(label->alignment() & Qt::AlignVCenter) << p.label;
            // Twice the middle, so that odd heights compare exactly.
            const int labelMiddle = 2 * label->y() + label->height();
            const int fieldMiddle = 2 * field.y() + field.height();
            EXPECT_LE(std::abs(labelMiddle - fieldMiddle), 2)
                << p.label << " at " << pixels << " px: " << label->y() << "+" << label->height()
                << " beside " << field.y() << "+" << field.height();
            EXPECT_GE(label->height(), label->sizeHint().height()) << p.label << " " << pixels;
        }
    }
}

// The first and last rows of a region of a picture that hold ink (pixels darker than mid grey).
std::pair<int, int> InkRows(const QImage& image, const QRect& region) {
    int first = -1;
    int last = -1;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

// What the user sees: with its caption's own words in a field, the caption's characters and the
// field's stand on the same rows of pixels.
TEST_F(FrameTest, EachCaptionsTextIsOnTheRowsOfItsFieldsText) {
    MainWindow& f = Start();
    f.show();
    QApplication::processEvents();
    QWidget* panel = Find<QWidget>("pnlToolBar");
    Find<QPushButton>("btnRunStart")->setFocus();  // no text cursor in a field
    for (const CaptionAndField& p : kCaptionsAndFields) {
        const QString words = Find<QLabel>(p.label)->text().remove(u'&');
        if (auto* combo = qobject_cast<QComboBox*>(Find<QWidget>(p.field))) {
            combo->setEditText(words);
        } else {
            Find<QLineEdit>(p.field)->setText(words);
        }
    }
    QApplication::processEvents();
    const QImage picture = panel->grab().toImage();
    for (const CaptionAndField& p : kCaptionsAndFields) {
        auto* label = Find<QLabel>(p.label);
        QWidget* field = Find<QWidget>(p.field);
        // The field's text area: inside the line edit's frame, or the combo box's edit part.
        QRect text = field->geometry().adjusted(2, 2, -2, -2);
        if (auto* combo = qobject_cast<QComboBox*>(field)) {
            text = combo->lineEdit()->geometry().translated(field->pos());
        }
        const auto [labelTop, labelBottom] = InkRows(picture, label->geometry());
        const auto [fieldTop, fieldBottom] = InkRows(picture, text);
        ASSERT_GE(labelTop, 0) << p.label;
        ASSERT_GE(fieldTop, 0) << p.field;
        // The middles of the two inks, within half a pixel: the underline of the caption's
        // mnemonic letter adds a row below its characters, and the brackets of the two fonts
        // differ by a row.
        EXPECT_LE(std::abs((labelTop + labelBottom) - (fieldTop + fieldBottom)), 1)
            << p.label << " " << labelTop << "-" << labelBottom << ", its field " << fieldTop << "-"
            << fieldBottom;
    }
}

// ---- The result list's place ----

TEST(ResultListRect, TwoPixelsInsideThePlaceholderAndNeverNegative) {
    const struct {
        QRect placeholder, list;
    } cases[] = {
        {QRect(0, 103, 640, 250), QRect(2, 105, 636, 246)},
        {QRect(10, 10, 4, 4), QRect(12, 12, 0, 0)},
        {QRect(10, 10, 3, 1), QRect(12, 12, 0, 0)},
        {QRect(5, 5, 0, 0), QRect(7, 7, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(MainWindow::ResultListRect(c.placeholder), c.list);
}

TEST_F(FrameTest, TheResultListFollowsItsPlaceholder) {
    MainWindow& f = Start();
    f.show();
    auto* list = new QWidget(f.centralWidget());
    f.SetResultListWidget(list);
    auto* placeholder = Find<QPlainTextEdit>("listPlaceholder");
    auto inside = [&] {
        return MainWindow::ResultListRect(placeholder->geometry()) == list->geometry();
    };
    EXPECT_TRUE(inside());
    EXPECT_GT(list->width(), 600);
    f.resize(800, 600);
    QApplication::processEvents();
    EXPECT_TRUE(inside());
    f.resize(300, 10);  // no room left for the list
    QApplication::processEvents();
    EXPECT_TRUE(inside());
    EXPECT_GE(list->width(), 0);
    EXPECT_GE(list->height(), 0);
}

// Every menu (the main menu's, the entry menu with its entries, the item menu) uses each
// keyboard letter once, so that the letter reaches the item it names.
TEST_F(FrameTest, NoMenuUsesALetterTwice) {
    Start();
    for (const QMenu* menu : form->findChildren<QMenu*>()) {
        QStringList seen;
        for (const QAction* a : menu->actions()) {
            const QString text = a->text();
            const qsizetype amp = text.indexOf(u'&');
            if (amp < 0 || amp + 1 >= text.size() || text[amp + 1] == u'&') continue;
            const QString letter = text.mid(amp + 1, 1).toUpper();
            EXPECT_FALSE(seen.contains(letter))
                << menu->objectName().toStdString() << ": " << text.toStdString();
            seen << letter;
        }
    }
}

}  // namespace
}  // namespace molk::window::test
