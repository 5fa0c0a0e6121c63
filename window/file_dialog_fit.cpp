#include "window/file_dialog_fit.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTime>
#include <QTreeView>
#include <algorithm>

namespace molk::window {
namespace {

// The columns of the detail view after the name, as Qt's file system model numbers them.
enum Column { kSize = 1, kType = 2, kTime = 3 };

// The widest texts of each column, made the way the dialog's model makes them: sizes and dates in
// the system's locale, types from the MIME database in the user's language.
QStringList SizeTexts() {
    const QLocale locale = QLocale::system();
    QStringList texts;
    for (int bits : {10, 20, 30, 40}) texts << locale.formattedDataSize((qint64(1) << bits) - 1);
    return texts;
}

QStringList TimeTexts() {
    const QLocale locale = QLocale::system();
    QStringList texts;
    for (int month = 1; month <= 12; ++month)
        for (int hour : {11, 23})
            texts << locale.toString(QDateTime(QDate(2000, month, 28), QTime(hour, 58, 58)),
                                     QLocale::ShortFormat);
    return texts;
}

// A folder's type, worded as the model's icon provider words it: after each system's file manager.
#ifdef Q_OS_WIN
QString FolderType() {
    return QCoreApplication::translate("QAbstractFileIconProvider", "File Folder",
                                       "Match Windows Explorer");
}
#else
QString FolderType() {
    return QCoreApplication::translate("QAbstractFileIconProvider", "Folder",
                                       "All other platforms");
}
#endif

QStringList TypeTexts() {
    const QMimeDatabase mime;
    QStringList texts{
        FolderType(),
        mime.mimeTypeForFile(QStringLiteral("job.molk"), QMimeDatabase::MatchExtension).comment(),
    };
    for (const char* name : {"text/plain", "application/octet-stream"})
        texts << mime.mimeTypeForName(QString::fromLatin1(name)).comment();
    return texts;
}

// How wide a cell of the view must be for text, as its item delegate measures a text-only cell.
int CellWidth(const QTreeView& view, const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

void WidenColumn(QTreeView& view, int column, const QStringList& texts) {
    QHeaderView* header = view.header();
    int width = std::max(header->sectionSize(column), header->sectionSizeHint(column));
    for (const QString& text : texts) width = std::max(width, CellWidth(view, text));
    header->resizeSection(column, width);
}

// What the window system's frame adds to a window's size, where it is known yet.
QSize FrameExtra(const QWidget& window) {
    return window.frameGeometry().size() - window.size();
}

// The room the dialog may take: its screen's available area, less the frame around it (its own,
// or where the window system has not framed it yet, its owner's).
QSize AvailableSize(const QFileDialog& dialog) {
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : dialog.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize frame = FrameExtra(dialog);
    if (owner != nullptr && owner->isVisible()) frame = frame.expandedTo(FrameExtra(*owner));
    return screen->availableGeometry().size() - frame;
}

// Sizes the dialog when it is first shown: by then its splitter has given the side bar its width,
// so the room the columns get is known.
class FirstShowSize : public QObject {
  public:
    FirstShowSize(QFileDialog* dialog, QTreeView* view)
        : QObject(dialog), dialog_(dialog), view_(view) {
        dialog->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::Show) return false;
        dialog_->removeEventFilter(this);
        deleteLater();
        // The columns' room, with the vertical scroll bar that a long folder brings.
        const int scrollBar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                          view_->verticalScrollBar());
        QSize wanted = dialog_->size().expandedTo(kFileDialogSize);
        // The view takes all the width the dialog gains; the side bar keeps its own.
        const int room = view_->width() + (wanted.width() - dialog_->width()) -
                         2 * view_->frameWidth() - scrollBar;
        wanted.rwidth() += std::max(0, view_->header()->length() - room);
        dialog_->resize(wanted.boundedTo(AvailableSize(*dialog_)));
        return false;
    }

  private:
    QFileDialog* dialog_;
    QTreeView* view_;
};

}  // namespace

void FitFileDialog(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;  // the platform's own dialog
    WidenColumn(*view, kSize, SizeTexts());
    WidenColumn(*view, kType, TypeTexts());
    WidenColumn(*view, kTime, TimeTexts());
    new FirstShowSize(&dialog, view);
}

}  // namespace molk::window
