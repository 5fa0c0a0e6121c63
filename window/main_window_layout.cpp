// The main window's controls and where they stand: a line at the top, the tool panel with the
// four rows of fields, the list area and the status bar.
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <limits>

#include "engine/time_window.h"
#include "window/findanimation.h"
#include "window/main_window.h"
#include "window/qtext.h"
#include "window/uifonts.h"

namespace molk::window {

// The panel of fields. Its children keep their designed rows; edits stretch with the width and
// the buttons, the time field and the animation stay anchored to the right edge.
class ToolPanel : public QWidget {
  public:
    using QWidget::QWidget;
    std::function<void(int width)> place;

  protected:
    void resizeEvent(QResizeEvent*) override {
        if (place) place(width());
    }
    // A child's size hint changed (a caption's font was resolved or changed): place them again.
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest && place) place(width());
        return handled;
    }
};

namespace {

constexpr int kToolBarHeight = 99;
constexpr int kEditLeft = 108;
constexpr int kEditHeight = 20;
constexpr int kButtonHeight = 21;
constexpr int kBrowseWidth = 72;  // "参照(B)..." in full
constexpr int kAutoWidth = 41;
constexpr int kRunButtonWidth = 57;
constexpr int kRunButtonHeight = 25;
constexpr int kAnimationWidth = 48;
constexpr int kAnimationHeight = 50;
constexpr int kDesignTimeLabelWidth = 100;
constexpr int kMargin = 4;  // right margin and the gap between neighbours

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);  // its mnemonic focuses the field
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(EditFont());
    // A job may hold a thousand sources or a long ignore list: the field keeps every character
    // (Qt would cut at 32767 and the cut text would be what runs).
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A button bound to a command: a click runs it, and it shows the command's caption, picture and
// enabled state.
void BindButton(QPushButton* button, QAction* command) {
    auto sync = [button, command] {
        button->setText(command->text());
        button->setIcon(command->icon());
        button->setEnabled(command->isEnabled());
    };
    sync();
    QObject::connect(command, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, command, &QAction::trigger);
}

// A caption beside its field, its text centred on the field's text at any font. A line edit that
// cannot centre its line exactly puts it half a pixel low; the caption's middle goes there too
// (its height is chosen to make that a whole pixel), so both texts fall on the same rows. The
// caption is never shorter than its own text.
void PlaceCaption(QLabel* label, int left, int width, const QWidget* field) {
    const int middle2 = 2 * field->y() + field->height() + 1;  // twice the field text's middle
    int height = std::max(field->height() + 1, label->sizeHint().height());
    if ((middle2 - height) % 2 != 0) ++height;
    label->setGeometry(left, (middle2 - height) / 2, width, height);
}

}  // namespace

void MainWindow::CreateControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    topRule = new QFrame(central);
    topRule->setObjectName(QStringLiteral("topRule"));
    topRule->setFrameShape(QFrame::HLine);
    topRule->setFrameShadow(QFrame::Sunken);
    topRule->setFixedHeight(4);
    column->addWidget(topRule);

    pnlToolBar = new ToolPanel(central);
    pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    pnlToolBar->setFixedHeight(kToolBarHeight);
    column->addWidget(pnlToolBar);

    listPlaceholder = new QPlainTextEdit(central);
    listPlaceholder->setObjectName(QStringLiteral("listPlaceholder"));
    listPlaceholder->setEnabled(false);
    listPlaceholder->setFocusPolicy(Qt::NoFocus);
    listPlaceholder->installEventFilter(
        this);  // LayOutControls follows the placeholder's moves and sizes
    column->addWidget(listPlaceholder, 1);
    setCentralWidget(central);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(statusBar_);

    QWidget* p = pnlToolBar;
    edSrcPath = MakeEdit(p, "edSrcPath");
    edDstPath = MakeEdit(p, "edDstPath");
    edSelectFilter = MakeEdit(p, "edSelectFilter");
    edIgnoreFilter = MakeEdit(p, "edIgnoreFilter");
    edTime = new QComboBox(p);
    edTime->setObjectName(QStringLiteral("edTime"));
    edTime->setEditable(true);
    edTime->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    edTime->setFont(EditFont());
    // What the user types is the text; no completion from the list and no insertion into it.
    edTime->setCompleter(nullptr);
    edTime->setInsertPolicy(QComboBox::NoInsert);
    edTime->setMaxVisibleItems(9);
    for (const std::string& text : TimeListTexts()) edTime->addItem(ToQString(text));
    FitTimeList();

    lbSrcPath = MakeLabel(p, "lbSrcPath", QStringLiteral("検索する場所(&S)"), edSrcPath);
    lbDstPath = MakeLabel(p, "lbDstPath", QStringLiteral("コピー先(&D)"), edDstPath);
    lbSelectFilter =
        MakeLabel(p, "lbSelectFilter", QStringLiteral("選択フィルタ(&C)"), edSelectFilter);
    lbIgnoreFilter =
        MakeLabel(p, "lbIgnoreFilter", QStringLiteral("非選択フィルタ(&G)"), edIgnoreFilter);
    lbTime = MakeLabel(p, "lbTime", QStringLiteral("作成/更新日時(&T)"), edTime);
    lbTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Each browse button follows its field in the Tab order and has a letter of its own, so that
    // the folder picker is reached without the mouse.
    btnBrowseSrcPath = MakeButton(p, "btnBrowseSrcPath", QStringLiteral("参照(&B)..."));
    btnBrowseDstPath = MakeButton(p, "btnBrowseDstPath", QStringLiteral("参照(&W)..."));
    btnAutoDst = MakeButton(p, "btnAutoDst", QString());
    BindButton(btnAutoDst, cmdAutoDst);
    btnRunStart = MakeButton(p, "btnRunStart", QString());
    BindButton(btnRunStart, cmdRunStart);
    btnRunAbort = MakeButton(p, "btnRunAbort", QString());
    BindButton(btnRunAbort, cmdRunAbort);
    findAnimation = new FindAnimation(p);
    findAnimation->setObjectName(QStringLiteral("findAnimation"));

    setTabOrder(edSrcPath, btnBrowseSrcPath);
    setTabOrder(btnBrowseSrcPath, edDstPath);
    setTabOrder(edDstPath, btnBrowseDstPath);
    setTabOrder(btnBrowseDstPath, edSelectFilter);
    setTabOrder(edSelectFilter, edIgnoreFilter);
    setTabOrder(edIgnoreFilter, edTime);
    setTabOrder(edTime, btnRunStart);
    setTabOrder(btnRunStart, btnAutoDst);
    setTabOrder(btnAutoDst, btnRunAbort);

    pnlToolBar->place = [this](int w) {
        const int right = w - kMargin;
        // The fields begin where the design put them, or further right if a caption of the
        // font in use needs more room: a caption is never cut.
        int captionWidth = kEditLeft - 12 - kMargin;
        for (QLabel* label : {lbSrcPath, lbDstPath, lbSelectFilter, lbIgnoreFilter})
            captionWidth = std::max(captionWidth, label->sizeHint().width());
        const int editLeft = 12 + captionWidth + kMargin;
        const int timeLabelWidth = std::max(kDesignTimeLabelWidth, lbTime->sizeHint().width());
        // The right-hand column: the animation on top, the time field, the two run buttons.
        const int columnLeft = right - (2 * kRunButtonWidth + kMargin);
        findAnimation->setGeometry(right - kAnimationWidth, 0, kAnimationWidth, kAnimationHeight);
        const int rowsRight = right - kAnimationWidth - kMargin;

        // Row 1: source, its browse button right-aligned with the automatic button below.
        btnBrowseSrcPath->setGeometry(rowsRight - kBrowseWidth, 0, kBrowseWidth, kButtonHeight);
        edSrcPath->setGeometry(
            editLeft, 0, std::max(0, rowsRight - kBrowseWidth - kMargin - editLeft), kEditHeight);
        PlaceCaption(lbSrcPath, 12, editLeft - 12, edSrcPath);

        // Row 2: destination, browse and automatic.
        btnAutoDst->setGeometry(rowsRight - kAutoWidth, 24, kAutoWidth, kButtonHeight);
        const int dstBrowseLeft = rowsRight - kAutoWidth - kMargin - kBrowseWidth;
        btnBrowseDstPath->setGeometry(dstBrowseLeft, 24, kBrowseWidth, kButtonHeight);
        edDstPath->setGeometry(editLeft, 24, std::max(0, dstBrowseLeft - kMargin - editLeft),
                               kEditHeight);
        PlaceCaption(lbDstPath, 12, editLeft - 12, edDstPath);

        // Row 3: select list, then the time label and field on the right.
        edTime->setGeometry(columnLeft, 50, right - columnLeft, kEditHeight);
        const int timeLabelLeft = columnLeft - kMargin - timeLabelWidth;
        PlaceCaption(lbTime, timeLabelLeft, timeLabelWidth, edTime);
        edSelectFilter->setGeometry(editLeft, 48, std::max(0, timeLabelLeft - kMargin - editLeft),
                                    kEditHeight);
        PlaceCaption(lbSelectFilter, 12, editLeft - 12, edSelectFilter);

        // Row 4: ignore list, then start and abort.
        btnRunStart->setGeometry(columnLeft, 72, kRunButtonWidth, kRunButtonHeight);
        btnRunAbort->setGeometry(right - kRunButtonWidth, 72, kRunButtonWidth, kRunButtonHeight);
        edIgnoreFilter->setGeometry(editLeft, 72, std::max(0, columnLeft - kMargin - editLeft),
                                    kEditHeight);
        PlaceCaption(lbIgnoreFilter, 12, editLeft - 12, edIgnoreFilter);
    };
}

void MainWindow::FitTimeList() {
    QAbstractItemView* list = edTime->view();
    // The list is at least as wide as the field; its items, their margins, its frame and, when it
    // scrolls, its scroll bar.
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (edTime->count() > edTime->maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(width);
}

QRect MainWindow::ResultListRect(const QRect& placeholder) {
    return QRect(placeholder.left() + 2, placeholder.top() + 2,
                 std::max(0, placeholder.width() - 4), std::max(0, placeholder.height() - 4));
}

void MainWindow::SetResultListWidget(QWidget* list) {
    resultList_ = list;
    LayOutControls();
}

void MainWindow::LayOutControls() {
    if (resultList_ == nullptr || resultList_->parentWidget() == nullptr) return;
    QRect area = listPlaceholder->geometry();
    area.moveTopLeft(
        listPlaceholder->parentWidget()->mapTo(resultList_->parentWidget(), area.topLeft()));
    resultList_->setGeometry(ResultListRect(area));
    resultList_->raise();
}

}  // namespace molk::window
