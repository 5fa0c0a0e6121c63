#pragma once
// The result list's view: a report of six columns over a ResultListModel, several rows
// selectable, sorted by a click on a column header, with the item menu on a right click.
//
// The view owns its model. With the focus, the current row carries one focus frame across it. The
// item menu and its actions belong to the window, which hands them over with SetItemMenu; the
// menu's commands are the window's too. Window's thread only.
#include <QTableView>
#include <functional>

#include "list/resultlist.h"

class QMenu;

namespace molk {

class ResultListView : public QTableView {
    Q_OBJECT
  public:
    // The list's creation: the six columns with the given widths, the small icons of images (may
    // be null), nothing to show yet.
    ResultListView(const ColumnWidths& widths, const QtImageList* images, QWidget* parent = nullptr,
                   const QLocale& locale = QLocale());
    ~ResultListView() override;

    ResultListModel* Model() const { return model_; }

    // The column widths for a list that shows its rows in font (style: the one whose cell margins
    // apply; null: the application's), used when the settings hold none. The design widths were
    // made for a 12-pixel Japanese gothic whose digits are 6 pixels wide: they are scaled by how
    // wide this font sets the digits, and each cell of a typical run fits as well: a full date
    // and time, the longest status word, a common type name, the largest size in kilobytes, a
    // folder a few levels below a home folder, and every column's caption.
    static ColumnWidths DefaultColumnWidths(const QFont& font, const QStyle* style = nullptr);
    // The texts DefaultColumnWidths makes room for in a column (none for the name).
    static QStringList TypicalCellTexts(int column);

    // The current width of each column, as the user left them. "場所" stretches with the view to
    // take the room the other columns leave; its width here is the one it was given (by the
    // constructor or by the user), which is also the least it keeps.
    ColumnWidths ReadColumnWidths() const;

    // The item menu: its first seven actions are, in order, open, exclude the file, exclude the
    // extension, move to the trash, a separator, open the folder, exclude the folder. unlocked
    // tells whether the job's fields are open for editing (no run in progress).
    void SetItemMenu(QMenu* menu, std::function<bool()> unlocked);
    // What a right click does before the menu shows: false (and no menu) when no row is
    // selected; otherwise each entry is enabled by the selection count and the lock, and true.
    bool PrepareItemMenu();
    QMenu* ItemMenu() const { return itemMenu_; }

    int SelectedCount() const;
    // The record of the first selected row after position start (-1: from the top), or null.
    FoundFile* SelectedItemAfter(int start) const;
    // The position of that row, or -1.
    int SelectedRowAfter(int start) const;

    // The whole text of a cell that shows cut, its tool tip; empty when it shows in full, and for
    // the status column, whose tip is a failure's reason.
    QString CutCellText(const QModelIndex& index) const;

    // Brings the last row into view; a row already partly visible is enough.
    void EnsureLastRowVisible();

  signals:
    // A double-click on a row, or Enter with rows selected (Enter does not reach the window's
    // start command then): the window opens the file.
    void OpenRequested();
    // Ctrl+C (the platform's copy key) with rows selected: the window copies their paths.
    void CopyRequested();

  protected:
    // The mouse, the Menu key and Shift+F10 open the item menu; from the keyboard it opens at the
    // current row.
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The cells draw no focus frame of their own; the view frames the whole current row instead,
    // since a row, not a cell, is what the list selects.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A cell whose text shows cut has the whole text as its tool tip.
    bool viewportEvent(QEvent* event) override;

  private:
    void FitFolderColumn();
    ResultListModel* model_;
    QMenu* itemMenu_ = nullptr;
    std::function<bool()> unlocked_;
    int folderWidth_ = 0;   // "場所"'s own width; the column may be wider
    bool fitting_ = false;  // FitFolderColumn is resizing it
};

}  // namespace molk
