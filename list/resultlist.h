#pragma once
// The result list's model: one row per found-file record that run control has taken from the
// worker's queue, six columns whose texts are made only when the view asks for a cell.
//
// Ownership: a row refers to its record and never owns it; the records belong to the run's result
// queue, which must keep them until the list has been emptied (Clear). The image list belongs to
// the window and must outlive the model. FileTypes belong to the FileTypeManager.
// Threads: the window's thread only. The worker may change a listed record's status byte at any
// time; the model reads that byte without a lock (it is atomic) and takes a snapshot of the status
// codes before it sorts by them, so that a change during a sort cannot disturb the order.
#include <QAbstractTableModel>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/run_worker.h"

namespace molk {

class QtImageList;

inline constexpr int kResultColumnCount = 6;
using ColumnWidths = std::array<std::int32_t, kResultColumnCount>;

enum ResultColumn : int {
    kColumnName = 0,    // "名前"
    kColumnFolder = 1,  // "場所"
    kColumnSize = 2,    // "サイズ", right-aligned
    kColumnType = 3,    // "ファイルの種類"
    kColumnDate = 4,    // "更新日時"
    kColumnStatus = 5,  // "状態"
};

// The six default column widths in pixels: 160, 132, 60, 104, 104, 50.
ColumnWidths InitColumnWidths();

// The caption and alignment of a column; an empty caption outside 0..5.
QString ColumnCaption(int column);
Qt::Alignment ColumnAlignment(int column);

// "<rows> 個のオブジェクトがあります。", the status text after rows were taken out of the list.
QString ObjectCountText(int rows);

// A record stands for a folder when its attributes carry the directory bit.
inline bool IsFolderItem(const FoundFile& record) {
    return record.IsFolder();
}

// Case-insensitive comparison of engine texts by a locale, as the list sorts names, folders and
// type names.
//
// The comparison is the locale's collator (QCollator, case-insensitive). Converting both texts to
// UTF-16 for every comparison would dominate a sort, so texts made only of printable ASCII are
// compared by a table of ranks instead: at construction the collator itself orders the 95
// printable ASCII characters, and every text of one or two such characters is checked against
// it. Only when the collator agrees on all of them (it compares such texts character by
// character, without contractions or ignorable punctuation) is the table used, and then only when
// both texts are entirely printable ASCII; every other pair goes to the collator. Each result is
// therefore the collator's own, so the order stays consistent for sorting.
//
// A sort converts each other text once and, where the collator's sort keys agree with its
// comparison (checked at construction as well; Qt's C locale has case-sensitive keys), keeps the
// key of each such row for the rest of the sort.
class ListCollator {
  public:
    explicit ListCollator(const QLocale& locale = QLocale());

    // Negative, 0 or positive as a sorts before, equal to, or after b.
    int Compare(std::string_view a, std::string_view b) const;
    // The collator's comparison of texts already converted (what the slow path does).
    int CompareUtf16(const QString& a, const QString& b) const { return collator_.compare(a, b); }
    // Whether two texts are compared by the rank table; if so, stores the result.
    bool CompareByRanks(std::string_view a, std::string_view b, int& result) const;

    bool RankTableInUse() const { return ranksInUse_; }
    // Whether SortKey(a).compare(SortKey(b)) gives what CompareUtf16(a, b) gives.
    bool SortKeysInUse() const { return sortKeysInUse_; }
    QCollatorSortKey SortKey(const QString& text) const { return collator_.sortKey(text); }

  private:
    void BuildRankTable();
    bool SortKeysAgree() const;

    QCollator collator_;
    // Rank of each byte below 0x80 for the fast path; 0: the byte sends the pair to the collator.
    std::array<std::uint8_t, 128> rank_{};
    bool ranksInUse_ = false;
    bool sortKeysInUse_ = false;
};

// The comparison of two records under a sort key (0..5 ascending by that column, its complement
// descending), with the tie-break chain name, folder, size, type, date. The status takes part only
// as the key's own column.
int CompareItems(const FoundFile& a, const FoundFile& b, int key, const ListCollator& collator);

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // images: the small icons the rows' image indices refer to; may be null (no icons).
    explicit ResultListModel(const QtImageList* images, QObject* parent = nullptr,
                             const QLocale& locale = QLocale());
    ~ResultListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text of one cell as the list shows it; empty outside the rows and columns.
    QString CellText(int row, int column) const;
    // The tool tip of a failed record's status cell: the system's text for the reason the worker
    // kept. Empty for other cells, for a record without a reason, and while the reason may still
    // be written (see SetRecordsSettled).
    QString StatusToolTip(int row) const;
    // The worker writes a record's reason just before its final status, without a lock. A row
    // refreshed through RefreshItemStatus has both; the others are read only once the run has
    // ended, when the window calls this with true (Clear sets it back to false).
    void SetRecordsSettled(bool settled) { recordsSettled_ = settled; }
    // The record of a row, or null outside the rows.
    FoundFile* Record(int row) const;
    int ImageIndex(int row) const;

    // ---- Appending, a batch at a time ----
    // Reserves room for the count the list is about to reach (grows geometrically, so a stream of
    // small batches does not copy the rows each time).
    void SetItemCount(int count);
    // BeginAppend(n), exactly n AppendRow calls, EndAppend: one insertion of n rows at the end.
    void BeginAppend(int count);
    void AppendRow(FoundFile* record, int imageIndex);
    void EndAppend();

    // The harvest's way, which costs one pass over the rows instead of two: StageRow puts rows in
    // place that rowCount does not count yet, InsertStagedRows makes all of them one insertion and
    // returns how many. Nothing else may be called on the model between the two.
    void StageRow(FoundFile* record, int imageIndex);
    int InsertStagedRows();

    // Stores the status word of the record appended at that queue position (the n-th row ever
    // appended, counted from the last Clear) as its row's status text, which the row shows from
    // then on, and redraws the row: the row is found wherever sorting moved it. Nothing for a
    // position without a row (not yet appended, or removed).
    void RefreshItemStatus(int position);
    // The row of the record appended at that queue position, or -1.
    int RowOfPosition(int position) const;

    // The queue position of the one record whose copy the worker has not settled (see
    // RunWorker::unsettledPosition), -1 for none. Its row shows no status word and no tool tip,
    // and sorts as a row without one: what its record says is only the copy meant to be made.
    // Moving it away from a position refreshes that row as RefreshItemStatus does, so the caller
    // moves it only once the record's status is final; both rows are redrawn. Clear sets -1.
    void SetUnsettledPosition(int position);
    int UnsettledPosition() const { return unsettledPosition_; }

    // Removes all rows (before the run's records are released). The sort key stays.
    void Clear();
    // Removes the rows at the given positions (any order, duplicates allowed).
    void RemoveRows(std::vector<int> positions);

    // ---- Sorting ----
    // A click on column's header: the first click on any column sorts ascending, the same column
    // again toggles between ascending and descending (the complement).
    void ColumnClick(int column);
    // Whether the rows stand in the order of SortKey: set by a click, cleared when rows are
    // appended after it (they go at the end) and by Clear. SortStateChanged tells the view.
    bool Sorted() const { return sorted_; }
    // Sorts by a key as CompareItems takes it, keeping rows that compare equal in their order.
    // Selection and other persistent indexes follow their rows.
    void SortByKey(int key);
    int SortKey() const { return listSortKey_; }

    const ListCollator& Collator() const { return collator_; }

  signals:
    void SortStateChanged();

  private:
    void RowsAppended(int count);
    bool IsUnsettledRow(int row) const {
        return unsettledPosition_ >= 0 && RowOfPosition(unsettledPosition_) == row;
    }
    // 16 bytes: a list of millions of rows spends little beside its records.
    struct Row {
        FoundFile* record;
        std::int32_t image : 24;  // an icon position; the image lists hold far fewer icons
        // The status code whose word RefreshItemStatus stored for this row; -1: none stored, the
        // cell shows the record's current status.
        std::int32_t storedStatus : 8;
        std::int32_t storedReason;  // the record's reason when RefreshItemStatus stored its status
    };
    static_assert(sizeof(Row) <= 16);

    const QtImageList* images_;
    ListCollator collator_;
    std::vector<Row> rows_;
    int Shown() const { return static_cast<int>(rows_.size()) - staged_; }
    int staged_ = 0;        // rows at the end of rows_ that StageRow put there, not yet inserted
    int appendFirst_ = -1;  // BeginAppend's position while a batch is open
    int appendCount_ = 0;
    std::int32_t listSortKey_ = 0;
    bool sorted_ = false;
    // Per queue position, the row its record stands in now; -1 once removed.
    std::vector<std::int32_t> rowOfPosition_;
    bool recordsSettled_ = false;
    std::int32_t unsettledPosition_ = -1;
};

}  // namespace molk
