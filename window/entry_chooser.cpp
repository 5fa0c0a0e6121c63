#include "window/entry_chooser.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace molk::window {

EntryChooser::EntryChooser(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("entryChooser"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A long path keeps its start (the drive or top folder) and its end (the folder's own name).
    setTextElideMode(Qt::ElideMiddle);
    setUniformItemSizes(true);
    setMouseTracking(true);  // the row under the pointer is lit, as a menu item is
    setFrameShape(QFrame::NoFrame);
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit chosen(row(item)); });
}

QString EntryChooser::Caption(int position, const QString& sources) {
    QString caption = QStringLiteral("エントリ ") + QString::number(position + 1);
    const QString first = sources.section(u';', 0, 0);
    if (!first.isEmpty()) caption += QStringLiteral("  ") + first;
    return caption;
}

void EntryChooser::SetEntries(const QStringList& sources, int current) {
    // Rows are kept and their texts set, so that an open list does not jump while it is rebuilt.
    while (count() > sources.size()) delete takeItem(count() - 1);
    while (count() < sources.size()) addItem(QString());
    for (int i = 0; i < sources.size(); ++i) {
        QListWidgetItem* row = item(i);
        row->setText(Caption(i, sources[i]));
        // The whole list of sources, which the row may have to cut.
        row->setToolTip(sources[i].isEmpty() ? QString() : sources[i]);
        // The entry the fields show stays marked while the arrow keys move the highlight.
        QFont font = this->font();
        font.setBold(i == current);
        row->setFont(font);
    }
    if (current >= 0 && current < count()) {
        setCurrentRow(current);
        scrollToItem(item(current), QAbstractItemView::EnsureVisible);
    } else {
        clearSelection();
    }
    updateGeometry();
    // The menu lays out its items when it opens; the list's new height must reach it first.
    setFixedHeight(sizeHint().height());
}

QSize EntryChooser::sizeHint() const {
    const int rowHeight = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
    const int rows = std::min(std::max(count(), 1), kRowsShown);
    // Wide enough for "エントリ 60" and a path of some forty characters; longer ones are cut in
    // the middle and shown whole in the row's tool tip.
    const int width = fontMetrics().averageCharWidth() * 48;
    return {width + verticalScrollBar()->sizeHint().width(), rows * rowHeight + 2 * frameWidth()};
}

void EntryChooser::keyPressEvent(QKeyEvent* event) {
    // A letter is the access key of a command of the menu (新しいエントリを追加(N) and the
    // others), never a search in the rows.
    const QString text = event->text();
    if (text.size() == 1 && text[0].isLetterOrNumber() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return event->ignore();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (currentRow() >= 0) emit chosen(currentRow());
            return;
        case Qt::Key_Escape:
            event->ignore();  // the menu closes
            return;
        // Past the first or the last row the keys go on to the menu's own items.
        case Qt::Key_Up:
            if (currentRow() <= 0) return event->ignore();
            break;
        case Qt::Key_Down:
            if (currentRow() >= count() - 1) return event->ignore();
            break;
        default:
            break;
    }
    QListWidget::keyPressEvent(event);
}
}  // namespace molk::window
