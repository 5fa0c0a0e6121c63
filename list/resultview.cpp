/*
 * Shows the rows of a ResultListModel in a table and turns mouse and key input into signals and an
 * item menu, leaving the commands themselves to whoever connects. Header clicks go straight to the
 * model, whose SortStateChanged comes back to set the sort mark. The folder column's stretching
 * rests on two shared fields: folderWidth_ holds the width it was given, and fitting_ marks
 * resizes made by the view itself. Menu requests from the mouse and from the keyboard both pass
 * through PrepareItemMenu, which sets the entries' state from the selection and the lock.
 * SetItemMenu has to be called before any menu can show.
 */
#include "list/resultview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "engine/display_text.h"
#include "list/imagelist.h"
#include "platform/text.h"

namespace molk {
namespace {

// Positions of the item menu's entries; 4 is the separator.
enum ItemMenuPosition {
    // The values index QMenu::actions(), where a separator counts as an action too, hence the jump
    // from 3 to 5.
    kMenuShellExecute = 0,
    kMenuExcludeFile = 1,
    kMenuExcludeExt = 2,
    kMenuDelete = 3,
    kMenuOpenFolder = 5,
    kMenuExcludeFolder = 6,
    kItemMenuEntries = 7,
};

// Cells without the focus frame: the view draws one around the current row.
class RowFocusDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option arrives const, so the focus bit is cleared in a copy; the selection and other
        // state bits still reach the base painter.
        QStyleOptionViewItem cell(option);
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
    }
    // Whether the cell's text is wider than the room the style gives it there (it shows cut).
    bool IsCut(const QStyleOptionViewItem& option, const QModelIndex& index,
               const QWidget* view) const {
        QStyleOptionViewItem cell(option);
        // Fills in the text and font that painting would use for this index, so the measurement
        // matches what is drawn.
        initStyleOption(&cell, index);
        if (cell.text.isEmpty()) return false;
        const QStyle* style = view != nullptr ? view->style() : QApplication::style();
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // The style keeps a margin inside the text's rectangle on both sides.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // With 100 pixels of room and a margin of 3, a text 94 pixels wide still fits and one of
        // 95 counts as cut.
        return cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin;
    }
};

}  // namespace

ResultListView::ResultListView(const ColumnWidths& widths, const QtImageList* images,
                               QWidget* parent, const QLocale& locale)
    : QTableView(parent), model_(new ResultListModel(images, this, locale)) {
    setObjectName(QStringLiteral("resultList"));
    // The model goes in before any column is sized: the header has no sections to resize until
    // then.
    setModel(model_);
    setItemDelegate(new RowFocusDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then moves the focus on to the next widget instead of walking through the cells.
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);  // the list sorts only on a header click, by its own rule
    setIconSize(QSize(QtImageList::kIconSize, QtImageList::kIconSize));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    // A row is as tall as a line of text plus 4 pixels or an icon plus 2, whichever is larger.
    rows->setDefaultSectionSize(std::max(fontMetrics().height() + 4, QtImageList::kIconSize + 2));

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(0);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // A negative width is taken as 0, which the minimum section size of 0 set above lets stand.
    for (int c = 0; c < kResultColumnCount; ++c) columns->resizeSection(c, std::max(0, widths[c]));
    connect(columns, &QHeaderView::sectionClicked, model_, &ResultListModel::ColumnClick);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit OpenRequested();
    });
    // "場所" takes the room the other columns leave; the width the user gives it is its least.
    folderWidth_ = std::max(0, widths[kColumnFolder]);
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // FitFolderColumn's own resize also arrives here; without this test the stretched width
        // would be stored as the one the user chose.
        if (fitting_) return;
        if (column == kColumnFolder) {
            // Only the new width is noted. The column keeps the size it was dragged to until the
            // next fit, which may widen it again.
            folderWidth_ = size;
        } else {
            FitFolderColumn();
        }
    });
    // The header's mark says how the rows stand, and goes when rows arrive outside that order.
    connect(model_, &ResultListModel::SortStateChanged, this, [this, columns] {
        // The key holds column and direction in one number: 2 is column 2 ascending, and -3, being
        // ~2, is column 2 descending. The complement is used because a minus sign could not mark
        // column 0.
        const int key = model_->SortKey();
        columns->setSortIndicatorShown(model_->Sorted());
        if (model_->Sorted())
            columns->setSortIndicator(key >= 0 ? key : ~key,
                                      key >= 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
}

ResultListView::~ResultListView() = default;

QStringList ResultListView::TypicalCellTexts(int column) {
    auto fromAnsi = [](std::string_view text) {
        return QString::fromStdU16String(platform::AnsiToUtf16(text));
    };
    QStringList texts;
    switch (column) {
        case kColumnFolder:
            texts << QStringLiteral("/home/user/ドキュメント/写真/夏休み");  // a few levels down
            break;
        case kColumnSize:
            texts << fromAnsi(SizeText(0xFFFFFFFFull));  // "4,194,304KB"
            break;
        case kColumnType:
            // The desktop's names of the commonest types (the MIME database's Japanese comments).
            texts << QStringLiteral("平文テキストドキュメント")
                  << QStringLiteral("Excel 2007 スプレッドシート");
            break;
        case kColumnDate:
            texts << QStringLiteral("2026/12/31 23:59");  // the widest "yyyy/MM/dd H:mm"
            break;
        case kColumnStatus:
            for (const std::string& word : StatusWords()) texts << fromAnsi(word);
            break;
        default:
            break;
    }
    return texts;
}

// Each width is the largest of the design width, the scaled design width, the sample texts with
// their margin and the caption with its margin, so a column never gets less than its design width.
ColumnWidths ResultListView::DefaultColumnWidths(const QFont& font, const QStyle* style) {
    if (style == nullptr) style = QApplication::style();
    const QFontMetrics fm(font);
    // Ten digits of 6 pixels make the 60 of the design font; a font that sets them in 80 pixels
    // gives a scale of about 1.33.
    const double scale = fm.horizontalAdvance(QStringLiteral("0123456789")) / 60.0;
    // A cell's text sits between the item's margins on both sides; a caption between the header's.
    const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
    const int headerMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin) + 4;
    const ColumnWidths design = InitColumnWidths();
    ColumnWidths widths{};
    for (int c = 0; c < kResultColumnCount; ++c) {
        // A design width of 100 becomes 133 at a scale of 1.33; at 0.8 the scaled 80 loses to the
        // design's 100. Adding 0.5 rounds to the nearest pixel.
        int width = std::max(design[c], static_cast<int>(design[c] * scale + 0.5));
        for (const QString& text : TypicalCellTexts(c))
            width = std::max(width, fm.horizontalAdvance(text) + cellMargin);
        width = std::max(width, fm.horizontalAdvance(ColumnCaption(c)) + headerMargin);
        widths[c] = width;
    }
    return widths;
}

ColumnWidths ResultListView::ReadColumnWidths() const {
    ColumnWidths widths{};
    for (int c = 0; c < kResultColumnCount; ++c) widths[c] = horizontalHeader()->sectionSize(c);
    // The constructor takes this value as the column's least width, so handing back the stretched
    // one would stop the column from shrinking in a narrower window.
    widths[kColumnFolder] = folderWidth_;  // its own width, not the room it took
    return widths;
}

// Gives the folder column the viewport's spare width, but no less than folderWidth_. With 500
// pixels in the other columns and a folderWidth_ of 200, a viewport of 800 gives 300; one of 600
// gives 200, and the columns then overflow into horizontal scrolling.
void ResultListView::FitFolderColumn() {
    QHeaderView* columns = horizontalHeader();
    int others = 0;
    for (int c = 0; c < kResultColumnCount; ++c)
        if (c != kColumnFolder) others += columns->sectionSize(c);
    const int width = std::max(folderWidth_, viewport()->width() - others);
    if (width == columns->sectionSize(kColumnFolder)) return;
    // resizeSection emits sectionResized before it returns, so the flag has to be up around the
    // call.
    fitting_ = true;
    columns->resizeSection(kColumnFolder, width);
    fitting_ = false;
}

void ResultListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Qt also sends this event when a scroll bar appears or goes and changes the viewport's width,
    // so the column is fitted again then too.
    FitFolderColumn();
}

QString ResultListView::CutCellText(const QModelIndex& index) const {
    if (!index.isValid() || index.column() == kColumnStatus) return QString();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // IsCut measures the room inside this rectangle, so it has to be the cell's real place in the
    // view.
    option.rect = visualRect(index);
    // The cast relies on the constructor having installed a RowFocusDelegate; installing a
    // delegate of another type would break it.
    const auto* delegate = static_cast<const RowFocusDelegate*>(itemDelegate());
    if (!delegate->IsCut(option, index, this)) return QString();
    return model_->CellText(index.row(), index.column());
}

bool ResultListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    // A cut cell shows its whole text; the status cell keeps its own tip (a failure's reason).
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (!index.isValid() || index.column() == kColumnStatus)
        return QTableView::viewportEvent(event);
    const QString tip = CutCellText(index);
    if (!tip.isEmpty()) {
        // Passing the cell's rectangle makes the tip go away once the mouse leaves that cell.
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    } else {
        // Takes down a tip that may still be showing from a cell visited before.
        QToolTip::hideText();
    }
    return true;
}

void ResultListView::SetItemMenu(QMenu* menu, std::function<bool()> unlocked) {
    itemMenu_ = menu;
    unlocked_ = std::move(unlocked);
}

// selectedRows lists rows selected in full, which fits the SelectRows behaviour set in the
// constructor.
int ResultListView::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

// To walk the selection, start at -1 and pass each result back as start until -1 returns.
int ResultListView::SelectedRowAfter(int start) const {
    // The selection is a list of ranges; the nearest selected row below start is the smallest
    // top of a range that reaches below start, clipped to start + 1.
    int best = INT_MAX;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.isValid() || range.bottom() <= start) continue;
        // The ranges need not be in row order, so all are looked at. With ranges 2 to 5 and 9 to
        // 9, a start of 3 gives the candidates 4 and 9, hence 4; a start of 5 skips the first
        // range and gives 9.
        best = std::min(best, std::max(range.top(), start + 1));
    }
    return best == INT_MAX || best >= model_->rowCount() ? -1 : best;
}

FoundFile* ResultListView::SelectedItemAfter(int start) const {
    const int row = SelectedRowAfter(start);
    return row < 0 ? nullptr : model_->Record(row);
}

bool ResultListView::PrepareItemMenu() {
    const int n = SelectedCount();
    if (n == 0) return false;
    // The lock is asked afresh each time; with no callback set, the list counts as unlocked.
    const bool unlocked = unlocked_ ? unlocked_() : true;
    if (itemMenu_ != nullptr) {
        const QList<QAction*> items = itemMenu_->actions();
        auto enable = [&items](int position, bool on) {
            // A position past the end of the menu is ignored, so a shorter menu does no harm.
            if (position < items.size()) items[position]->setEnabled(on);
        };
        // With three rows selected and the lock open, the two file exclusions and the delete entry
        // are on, while both open entries and the folder exclusion are off, as those need exactly
        // one row.
        enable(kMenuShellExecute, n == 1);
        enable(kMenuExcludeFile, unlocked);
        enable(kMenuExcludeExt, unlocked);
        enable(kMenuDelete, unlocked);
        enable(kMenuOpenFolder, n == 1);
        enable(kMenuExcludeFolder, n == 1 && unlocked);
        static_assert(kItemMenuEntries == 7);
        // Entries the window adds after these (copying the paths) work on any selection.
        for (int i = kItemMenuEntries; i < items.size(); ++i) enable(i, true);
    }
    return true;
}

void ResultListView::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted before the checks, so the request does not travel on to the parent widget even when
    // no menu shows.
    event->accept();
    if (!PrepareItemMenu() || itemMenu_ == nullptr) return;
    if (event->reason() == QContextMenuEvent::Mouse) {
        itemMenu_->popup(QCursor::pos());
        return;
    }
    // From the keyboard: below the current row, or the first selected one.
    QModelIndex at = currentIndex();
    // The current row can be unselected, for instance after a Ctrl+click that took it out of the
    // selection; the menu should then point at a row it acts on.
    if (!at.isValid() || !selectionModel()->isRowSelected(at.row(), QModelIndex()))
        at = model_->index(std::max(0, SelectedRowAfter(-1)), 0);
    // Scrolling comes before visualRect, because it changes where the row lies in the viewport.
    scrollTo(at);
    const QRect row = visualRect(model_->index(at.row(), 0));
    itemMenu_->popup(viewport()->mapToGlobal(QPoint(row.left() + 8, row.bottom())));
}

namespace {

// The keypad's Enter carries KeypadModifier, so that one is masked out; with Shift, Ctrl or Alt
// held the key does not count.
bool IsEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool ResultListView::event(QEvent* event) {
    // Enter on a selected row is the row's own: it must not reach the start command's shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((IsEnter(key) || key->matches(QKeySequence::Copy)) && SelectedCount() > 0) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then turns into a signal. The keys and the selection test here must
            // stay in step with those there.
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 is the menu key's other form; not every platform turns it into a menu request.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The Keyboard reason makes the handler place the menu by row, so the empty position given
        // here is not used.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        contextMenuEvent(&request);
        return;
    }
    if (SelectedCount() > 0) {
        if (IsEnter(event)) {
            event->accept();
            emit OpenRequested();
            return;
        }
        // Handled ahead of the base class, which would copy the current cell's text instead.
        if (event->matches(QKeySequence::Copy)) {
            event->accept();
            emit CopyRequested();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void ResultListView::paintEvent(QPaintEvent* event) {
    // The cells are painted first so that the frame lies on top of them.
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) return;
    QRect row;
    // Joins the rectangles of the visible cells into one that spans the row, including parts
    // scrolled out at the sides.
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) row |= visualRect(model_->index(current.row(), c));
    if (!row.isValid() || !row.intersects(viewport()->rect())) return;
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = row;
    // Some styles draw a focus frame only when the focus is marked as coming from the keyboard, so
    // that bit is set whatever moved it.
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    const bool selected = selectionModel()->isRowSelected(current.row(), QModelIndex());
    // Tells the style what lies behind the frame, so it can pick a line that stands out on a
    // selected or a plain row.
    frame.backgroundColor = palette().color(selected ? QPalette::Highlight : QPalette::Base);
    // In a scroll area the contents are painted on the viewport, not on the view itself.
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

void ResultListView::EnsureLastRowVisible() {
    const int last = model_->rowCount() - 1;
    if (last < 0) return;
    const QRect rect = visualRect(model_->index(last, 0));
    // In a viewport 300 pixels high, a last row whose top is at 290 counts as visible though its
    // lower part is hidden; with its top at 300 the list scrolls.
    if (rect.isValid() && rect.bottom() >= 0 && rect.top() < viewport()->height()) return;
    scrollToBottom();
}

}  // namespace molk
