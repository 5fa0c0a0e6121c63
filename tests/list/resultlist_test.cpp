/*
 * Tests the result list from the comparison of two texts up to the visible widget. ListFixture
 * turns short Rec rows into records it owns and appends them to a ResultListModel, which keeps
 * plain pointers to them; the model is then sorted, refreshed, emptied or cut, and its cell texts
 * are compared. ViewFixture puts a ResultListView with five rows and an item menu on top, and the
 * view tests drive it through selections, resizes and synthetic events. Sort orders and menu
 * states are tables run by parameterized tests. Warnings from Qt's model tester go to a shared
 * message list, which the tests using a tester check at their end.
 */
#include "list/resultlist.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <cerrno>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/display_text.h"
#include "list/filetype.h"
#include "list/imagelist.h"
#include "list/resultview.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {
namespace {

// Records hold their texts in the ANSI encoding, so a literal with Japanese text has to pass
// through here before it is stored or compared.
std::string A(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// The tests fix the list's locale, so that the expected orders do not depend on the environment.
const QLocale kJapanese(QLocale::Japanese, QLocale::Japan);

// Qt's model checks report through warnings; any warning fails the test that caused it.
class WarningCatcher {
  public:
    // The message list outlives the catcher, so it is emptied here; otherwise a test would fail
    // for the warnings of an earlier one.
    WarningCatcher() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // Debug and info messages are dropped; warnings and anything graver are kept.
                if (type == QtDebugMsg || type == QtInfoMsg) return;
#ifdef _WIN32
                // The collator's probe of sort keys asks for the key of the empty text, which
                // Wine's LCMapStringW refuses; the list then compares without keys.
                if (text.startsWith(
                        QStringLiteral("there were problems when generating the ::sortKey")))
                    return;
                // The offscreen platform of Qt for Windows looks for fonts beside Qt, where the
                // package has none; the tests draw nothing that needs them.
                if (text.startsWith(QStringLiteral("QFontDatabase: Cannot find font directory")))
                    return;
#endif
                messages().push_back(text);
            });
    }
    ~WarningCatcher() {
        // Puts the earlier handler back, so that catchers built one after another do not pile up.
        qInstallMessageHandler(previous_);
    }
    // The handler is a plain function pointer and cannot capture the catcher, so the texts live in
    // a static that all catchers share. Only one catcher may be in use at a time.
    static std::vector<QString>& messages() {
        static std::vector<QString> m;
        return m;
    }
    std::string Text() const {
        std::string s;
        for (const QString& m : messages()) s += m.toStdString() + "\n";
        return s;
    }

  private:
    QtMessageHandler previous_;
};

// One record as a test row describes it.
struct Rec {
    // Points at the caller's text. Make copies it into the record, so it has to live only until
    // the row is appended.
    const char* name;
    const char* folder = "/data";
    std::uint64_t size = 0;
    int type = 0;  // index into the fixture's types; -1: none
    FILETIME date = 0;
    std::uint8_t status = StatusCode(CopyStatus::kListed);
    bool isFolder = false;
};

// Owns the types and records that the models point at. A model made in a test body, or the view of
// a derived fixture, is destroyed before these members, so its pointers stay valid for its whole
// life.
class ListFixture : public ::testing::Test {
  protected:
    // The order of the names matters, as Rec::type is an index into them. Types 1 and 2 differ in
    // the first byte, upper-case Z against lower-case a, while types 3 and 4 share their first
    // four bytes "abcd" and differ only after them. The sort cases by type build on both pairs.
    ListFixture() {
        for (const char* name : {"テキスト ドキュメント", "Zip アーカイブ", "archive ファイル",
                                 "abcdZ ファイル", "abcdy ファイル"})
            types_.push_back(std::make_unique<FileType>(A(name)));
        // Gives type 1 an image index of its own, so that a row's icon can be told from that of
        // type 0.
        types_[1]->icon = 1;
    }

    // Builds a record from the row, keeps it in records_ and returns a plain pointer to it. The
    // pointer stays good when records_ grows, because the vector moves only the owning pointers
    // and not the records. A type of -1 gives a record without a file type.
    FoundFile* Make(const Rec& r) {
        auto record = std::make_unique<FoundFile>();
        record->name = A(r.name);
        record->folder = A(r.folder);
        record->size = r.size;
        record->fileType = r.type >= 0 ? types_[r.type].get() : nullptr;
        record->lastWriteTime = r.date;
        record->status = r.status;
        record->attributes = r.isFolder ? platform::kAttrDirectory : platform::kAttrNormal;
        records_.push_back(std::move(record));
        return records_.back().get();
    }

    // Follows the model's protocol for adding rows: BeginAppend with the exact number, one
    // AppendRow for each record, then EndAppend. The image index is handed over with the row,
    // taken from the type, or 0 when the record has none.
    void Append(ResultListModel& model, const std::vector<Rec>& rows) {
        model.BeginAppend(static_cast<int>(rows.size()));
        for (const Rec& r : rows) {
            FoundFile* record = Make(r);
            model.AppendRow(record, record->fileType ? record->fileType->icon : 0);
        }
        model.EndAppend();
    }

    // The names of the rows from the top, as UTF-8.
    static std::vector<std::string> Names(const ResultListModel& model) {
        std::vector<std::string> names;
        for (int i = 0; i < model.rowCount(); ++i)
            names.push_back(platform::AnsiToUtf8(model.Record(i)->name));
        return names;
    }

    // Held by pointer because a test may add types later, and the records keep the addresses of
    // the earlier ones.
    std::vector<std::unique_ptr<FileType>> types_;
    std::vector<std::unique_ptr<FoundFile>> records_;
    // Catches from the start of a test to its end, but a test learns of a warning only by checking
    // messages() itself.
    WarningCatcher warnings_;
};

// ---- Columns and cell texts ----

TEST_F(ListFixture, ColumnsHaveTheirCaptionsAlignmentsAndDefaultWidths) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    const char* captions[] = {"名前", "場所", "サイズ", "ファイルの種類", "更新日時", "状態"};
    ASSERT_EQ(model.columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(captions[c]));
        const int align = model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        // Only the horizontal bits are compared; a vertical flag in the same value does not count.
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, c == 2 ? Qt::AlignRight : Qt::AlignLeft) << c;
    }
    // Later tests reckon with these numbers: together they make 610 pixels, of which the folder
    // column has 132.
    EXPECT_EQ(InitColumnWidths(), (ColumnWidths{160, 132, 60, 104, 104, 50}));
}

TEST_F(ListFixture, CellTextsOfAFileAndOfAFolder) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    // Watches the model's signals from its construction on, so it has to exist before the rows are
    // appended. It reports through warnings, which warnings_ collects.
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    const FILETIME when = 133000000000000000ULL;
    // The folder row carries a size, a type and a date like any other, so its three empty cells
    // show that the model holds them back and not that they were missing.
    Append(model,
           {{"報告書.txt", "/home/太郎", 1048576, 0, when, StatusCode(CopyStatus::kNew)},
            {"写真", "/home/太郎", 4096, 0, when, StatusCode(CopyStatus::kBadDestination), true},
            {"x", "/", 0, 0, 0, 99}});

    // A size is shown in whole KB with a thousands separator: 1048576 / 1024 = 1024, hence
    // "1,024KB". The date is taken from FileTimeText, so the test does not depend on the machine's
    // time zone.
    const QString file[] = {QStringLiteral("報告書.txt"),
                            QStringLiteral("/home/太郎"),
                            QStringLiteral("1,024KB"),
                            QStringLiteral("テキスト ドキュメント"),
                            QString::fromStdU16String(platform::AnsiToUtf16(FileTimeText(when))),
                            QStringLiteral("新しいファイル")};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(model.index(0, c).data().toString(), file[c]) << c;
        EXPECT_EQ(model.index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
                  c == 2 ? Qt::AlignRight : 0);
    }
    // Without this check, an empty result of FileTimeText would match an empty date cell and go
    // unnoticed.
    EXPECT_FALSE(file[4].isEmpty());

    // A folder record shows only its name, its folder and its status word.
    const QString folder[] = {
        QStringLiteral("写真"),          QStringLiteral("/home/太郎"), {}, {}, {},
        QStringLiteral("コピー先が不正")};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(model.index(1, c).data().toString(), folder[c]) << c;

    // An unknown status code, a column above 5 and a row past the end give empty texts.
    EXPECT_EQ(model.CellText(2, 5), QString());
    EXPECT_EQ(model.CellText(0, 6), QString());
    EXPECT_EQ(model.CellText(3, 0), QString());
    EXPECT_TRUE(warnings_.messages().empty()) << warnings_.Text();
}

TEST_F(ListFixture, TheNameCellShowsTheIconOfTheRowsImageIndex) {
    QtImageList images;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Index 0 gets an empty icon and index 1 a red one, so the colour of the cell tells which
    // index the model looked up.
    images.Add(QtIcon(QIcon()));
    images.Add(QtIcon(QIcon(red)));
    ResultListModel model(&images, nullptr, kJapanese);
    // Type 1 has image index 1, so "a.zip" gets the red icon, while "a.txt" gets the empty one.
    Append(model, {{"a.zip", "/", 1, 1}, {"a.txt", "/", 1, 0}});
    EXPECT_EQ(model.ImageIndex(0), 1);
    const QIcon icon = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(model.index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    // Columns other than the name give no value at all for the icon, not an empty icon.
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
}

// ---- Status refresh ----

TEST_F(ListFixture, RefreshStoresTheStatusWordTheRowShowsFromThenOn) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    Append(model, {{"a"}, {"b"}});
    FoundFile* b = model.Record(1);
    // Before a refresh the cell follows the record.
    b->status = StatusCode(CopyStatus::kWriteFailed);
    EXPECT_EQ(model.CellText(1, 5), QStringLiteral("書き込み失敗"));

    // Attached only now, so the count below covers nothing but the calls to RefreshItemStatus.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    b->status = StatusCode(CopyStatus::kNoSpace);
    model.RefreshItemStatus(1);
    ASSERT_EQ(changed.size(), 1);
    // One signal reports the whole row, from column 0 to column 5, although only the status word
    // has changed.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 5));
    b->status = StatusCode(CopyStatus::kUpdated);  // the stored word stays
    EXPECT_EQ(model.CellText(1, 5), QStringLiteral("空き容量不足"));

    // With two records the positions are 0 and 1. A position outside them is ignored without a
    // signal.
    model.RefreshItemStatus(2);
    model.RefreshItemStatus(-1);
    EXPECT_EQ(changed.size(), 1);
}

// ---- Sorting ----

struct SortCase {
    const char* what;
    std::vector<Rec> rows;
    std::vector<int> clicks;                 // header clicks, in order
    std::vector<std::string> expectedNames;  // names from the top after the last click
    // The column number when ascending and its bitwise complement when descending: 2 for the size
    // going up, ~2, which is -3, going down. The complement works for column 0 as well, since ~0
    // is -1, whereas a minus sign would leave 0 as it is.
    int expectedKey;
};

// Only their order matters: a record without a date has 0 and comes before kT1, which comes before
// kT2.
const FILETIME kT1 = 130000000000000000ULL;
const FILETIME kT2 = 131000000000000000ULL;

// Only a repeated click on the sorted column turns the order round; a click on another column
// ascends, so clicks {1, 0} end with key 0. Equal names fall back on the folder: "B.txt" in "/a"
// comes before "b.TXT" in "/data". In the descending size case the three records of size 7 come
// out as c, b, a, because the complement reverses the whole comparison, tie-break included. For
// types 3 and 4 the bytes "abcd" are equal, so the locale decides and puts y before Z.
const SortCase kSortCases[] = {
    // Clicks and the sort key
    {"first click on the name ascends, as on any column",
     {{"b"}, {"c"}, {"a"}},
     {0},
     {"a", "b", "c"},
     0},
    {"second click on the name descends", {{"b"}, {"c"}, {"a"}}, {0, 0}, {"c", "b", "a"}, ~0},
    {"first click on the size ascends",
     {{"m", "/", 30}, {"l", "/", 10}, {"s", "/", 20}},
     {2},
     {"l", "s", "m"},
     2},
    {"second click on the size descends",
     {{"m", "/", 30}, {"l", "/", 10}, {"s", "/", 20}},
     {2, 2},
     {"m", "s", "l"},
     ~2},
    {"third click on the size ascends",
     {{"m", "/", 30}, {"l", "/", 10}, {"s", "/", 20}},
     {2, 2, 2},
     {"l", "s", "m"},
     2},
    {"after a descending size, a click on the name ascends",
     {{"b", "/", 1}, {"c", "/", 3}, {"a", "/", 2}},
     {2, 2, 0},
     {"a", "b", "c"},
     0},

    // The locale comparison of names
    {"names compare without regard to letter case",
     {{"b.TXT"}, {"B.txt", "/a"}, {"a.txt"}, {"C"}},
     {1, 0},
     {"a.txt", "B.txt", "b.TXT", "C"},
     0},
    {"punctuation and digits sort as the locale puts them",
     {{"a_b"}, {"a.b"}, {"a1"}, {"ab"}},
     {1, 0},
     {"a_b", "a.b", "a1", "ab"},
     0},
    {"Japanese names by the locale, after ASCII ones",
     {{"う.txt"}, {"い.txt"}, {"Z.txt"}, {"あ.txt"}},
     {1, 0},
     {"Z.txt", "あ.txt", "い.txt", "う.txt"},
     0},

    // Tie-breaks
    {"descending by size reverses the name tie-break too",
     {{"a", "/", 7}, {"c", "/", 7}, {"b", "/", 7}, {"z", "/", 1}},
     {2, 2},
     {"c", "b", "a", "z"},
     ~2},

    // Column comparisons
    {"status by code, not by word",
     {{"w7", "/", 0, 0, 0, StatusCode(CopyStatus::kWriteFailed)},
      {"w3", "/", 0, 0, 0, StatusCode(CopyStatus::kOverwritten)},
      {"w0", "/", 0, 0, 0, StatusCode(CopyStatus::kListed)},
      {"w1", "/", 0, 0, 0, StatusCode(CopyStatus::kUpdated)},
      {"w6", "/", 0, 0, 0, StatusCode(CopyStatus::kNoSpace)}},
     {5},
     {"w0", "w1", "w3", "w6", "w7"},
     5},
    {"type: the first four bytes beat the locale (upper-case Z before lower-case a)",
     {{"arc", "/", 0, 2}, {"zip", "/", 0, 1}, {"doc", "/", 0, 0}},
     {3},
     {"zip", "arc", "doc"},
     3},
    {"type: equal first four bytes leave it to the locale",
     {{"big", "/", 0, 3}, {"small", "/", 0, 4}},
     {3},
     {"small", "big"},
     3},
    {"date ascending",
     {{"new", "/", 0, 0, kT2}, {"old", "/", 0, 0, kT1}, {"none", "/", 0, 0, 0}},
     {4},
     {"none", "old", "new"},
     4},
    {"sizes compare unsigned, above 4 GiB too",
     {{"huge", "/", 0xFFFFFFFFFFFFFFFFULL}, {"5G", "/", 5ULL << 30}, {"1", "/", 1}},
     {2},
     {"1", "5G", "huge"},
     2},
    {"a folder record sorts by its own size although it shows none",
     {{"big", "/", 1000}, {"dir", "/", 500, 0, 0, 0, true}, {"small", "/", 100}},
     {2},
     {"small", "dir", "big"},
     2},
    {"a folder record sorts by its own date although it shows none",
     {{"f", "/", 0, 0, kT2}, {"dir", "/", 0, 0, kT1, 0, true}},
     {4},
     {"dir", "f"},
     4},
};

// Each case gets a fixture of its own, so records and caught warnings do not pass from one case to
// the next.
class SortTable : public ListFixture, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTable, OrdersRows) {
    const SortCase& c = GetParam();
#ifdef _WIN32
    // The case is recognized by a phrase in its description, so a change of that wording has to be
    // made here too.
    if (std::string_view(c.what).find("as the locale puts them") != std::string_view::npos)
        GTEST_SKIP() << "Windows' collation (CompareStringEx) puts punctuation otherwise than ICU";
#endif
    ResultListModel model(nullptr, nullptr, kJapanese);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    Append(model, c.rows);
    // The clicks go straight to the model; the way from a real header click is tested with the
    // view.
    for (int column : c.clicks) model.ColumnClick(column);
    EXPECT_EQ(Names(model), c.expectedNames) << c.what;
    EXPECT_EQ(model.SortKey(), c.expectedKey) << c.what;
    EXPECT_TRUE(warnings_.messages().empty()) << warnings_.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, SortTable, ::testing::ValuesIn(kSortCases));

// The rows have equal names, so the order has to be read from the column that broke the tie. In
// the first list that is the folder, where "/A" comes before "/b" without regard to case. In the
// second the folders and sizes are equal too, which leaves the type to decide.
TEST_F(ListFixture, TieBreakByFolderThenTypeIsVisibleInThoseColumns) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    Append(model, {{"x", "/b"}, {"x", "/A"}, {"x", "/c"}});
    model.ColumnClick(1);
    model.ColumnClick(0);
    EXPECT_EQ(model.CellText(0, 1), QStringLiteral("/A"));
    EXPECT_EQ(model.CellText(1, 1), QStringLiteral("/b"));
    EXPECT_EQ(model.CellText(2, 1), QStringLiteral("/c"));

    ResultListModel byType(nullptr, nullptr, kJapanese);
    Append(byType, {{"x", "/", 5, 2}, {"x", "/", 5, 1}, {"x", "/", 5, 0}});
    byType.ColumnClick(1);
    byType.ColumnClick(0);
    EXPECT_EQ(byType.CellText(0, 3), QStringLiteral("Zip アーカイブ"));
    EXPECT_EQ(byType.CellText(1, 3), QStringLiteral("archive ファイル"));
    EXPECT_EQ(byType.CellText(2, 3), QStringLiteral("テキスト ドキュメント"));
}

TEST_F(ListFixture, CompareItemsIsZeroOnlyWhenTheChainFindsNoDifference) {
    const ListCollator collator(kJapanese);
    FoundFile* a = Make({"same", "/f", 3, 0, kT1, StatusCode(CopyStatus::kNew)});
    FoundFile* b = Make({"same", "/f", 3, 0, kT1, StatusCode(CopyStatus::kWriteFailed)});
    // The two records differ only in their status, which is not part of the tie-break chain.
    // Sorting by any other column, up or down, therefore finds them equal.
    for (int key : {0, 1, 2, 3, 4, ~0, ~1, ~2, ~3, ~4})
        EXPECT_EQ(CompareItems(*a, *b, key, collator), 0);
    EXPECT_LT(CompareItems(*a, *b, 5, collator), 0);
    EXPECT_GT(CompareItems(*a, *b, ~5, collator), 0);
    b->lastWriteTime = kT2;  // the date is the last link of the chain
    EXPECT_LT(CompareItems(*a, *b, 0, collator), 0);
    EXPECT_GT(CompareItems(*a, *b, ~0, collator), 0);
    // The sizes are equal at 3, so a sort by size passes down the chain to the date as well.
    EXPECT_LT(CompareItems(*a, *b, 2, collator), 0);
}

// Rows that arrive after a sort (a click during a run) go to the end, and the list no longer
// claims to be sorted: the next click on that column ascends again, over every row.
TEST_F(ListFixture, RowsAppendedAfterASortGoToTheEndAndTheListIsUnsorted) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    QSignalSpy changes(&model, &ResultListModel::SortStateChanged);
    Append(model, {{"c"}, {"a"}});
    model.ColumnClick(0);
    EXPECT_TRUE(model.Sorted());
    Append(model, {{"b"}, {"0"}});
    EXPECT_EQ(Names(model), (std::vector<std::string>{"a", "c", "b", "0"}));
    EXPECT_FALSE(model.Sorted());
    // One signal comes from the click that sorted the list and one from the second Append that
    // ended the order. The first Append adds to a list that was not sorted and changes nothing.
    EXPECT_EQ(changes.size(), 2);
    model.ColumnClick(0);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"0", "a", "b", "c"}));
    EXPECT_EQ(model.SortKey(), 0);
}

// The worker reports a status change by queue position; after a sort that is another row.
TEST_F(ListFixture, AStatusChangeAfterASortIsShownInTheRecordsOwnRow) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    Append(model, {{"c"}, {"a"}, {"b"}});
    model.ColumnClick(0);  // a b c: position 0 ("c") is row 2
    FoundFile* c = model.Record(2);
    // Makes sure the pointer really is the record appended first before the test builds on it.
    ASSERT_EQ(c->name, "c");
    EXPECT_EQ(model.RowOfPosition(0), 2);
    c->status = StatusCode(CopyStatus::kWriteFailed);
    // The argument is the place in the order of appending, not a row. Taken as a row, 0 would
    // store the word in the row of "a", whose status cell is checked below to be empty.
    model.RefreshItemStatus(0);
    c->status = StatusCode(CopyStatus::kNew);  // the row keeps what was refreshed
    EXPECT_EQ(model.CellText(2, kColumnStatus), QStringLiteral("書き込み失敗"));
    EXPECT_EQ(model.CellText(0, kColumnStatus), QString());
    // Removing rows keeps the positions pointing at their records.
    model.RemoveRows({0});
    // Row 0 was "a", appended at position 1, so that position has no row any more and gives -1.
    // The rows behind it move up by one: "c" from 2 to 1 and "b" from 1 to 0.
    EXPECT_EQ(model.RowOfPosition(1), -1);
    EXPECT_EQ(model.RowOfPosition(0), 1);
    EXPECT_EQ(model.RowOfPosition(2), 0);
}

TEST_F(ListFixture, EmptyingKeepsTheSortKey) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    Append(model, {{"a"}, {"b"}});
    model.ColumnClick(3);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    // The key alone does not say that the rows are in order; that takes Sorted() as well. A caller
    // that looks only at the key would take the emptied list for a sorted one.
    EXPECT_EQ(model.SortKey(), 3);
    EXPECT_FALSE(model.Sorted());
    model.ColumnClick(3);  // a new list is unsorted: the click ascends
    EXPECT_EQ(model.SortKey(), 3);
    EXPECT_TRUE(warnings_.messages().empty()) << warnings_.Text();
}

TEST_F(ListFixture, RemovingRowsLeavesTheOthersInOrder) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    Append(model, {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    // The rows may come in any order, with repeats and with numbers past the end. Here 4 is given
    // twice and 9 does not exist, so rows 1, 2 and 4 go. Each number means a row as it stood
    // before the call.
    model.RemoveRows({4, 1, 2, 4, 9});
    EXPECT_EQ(Names(model), (std::vector<std::string>{"0", "3", "5"}));
    EXPECT_EQ(ObjectCountText(model.rowCount()), QStringLiteral("3 個のオブジェクトがあります。"));
    EXPECT_TRUE(warnings_.messages().empty()) << warnings_.Text();
}

TEST_F(ListFixture, ASortOfManyRowsIsATotalOrder) {
    // Names from a small alphabet give many ties and many ASCII/Japanese pairs; a comparison that
    // disagreed with itself would show as rows out of order. The Japanese locale sorts by keys,
    // the C locale (whose keys do not fold case) by converted texts.
    QRandomGenerator random(7);
    const char* parts[] = {"a", "B", "_", ".", "1", "あ", "ア", "z", "-", "亜"};
    std::vector<std::string> names;
    // Each name has one to four parts, as the upper bound of bounded() is excluded. With ten
    // parts, many of the 3000 names are equal or differ only in case.
    for (int i = 0; i < 3000; ++i) {
        std::string n;
        for (int k = random.bounded(1, 5); k > 0; --k) n += parts[random.bounded(10)];
        names.push_back(n);
    }
    for (const QLocale& locale : {kJapanese, QLocale::c()}) {
        ResultListModel model(nullptr, nullptr, locale);
#ifndef _WIN32
        // Windows' collation gives no sort keys Qt uses; the order must be total all the same.
        EXPECT_EQ(model.Collator().SortKeysInUse(), locale == kJapanese);
#endif
        std::vector<Rec> rows;
        // The row keeps only a pointer into names, which is complete by now and must not change
        // before Append has copied the texts. The size is 0, 1 or 2, so a sort by size leans
        // heavily on the tie-break.
        for (const std::string& n : names) rows.push_back({n.c_str(), "/", random.bounded(3u)});
        Append(model, rows);
        const ListCollator& collator = model.Collator();
        // SortByKey takes the key as it is, without the turning round that a repeated click
        // brings, so each direction can be asked for directly.
        for (int key : {0, ~0, 2, ~2}) {
            model.SortByKey(key);
            // CompareItems reverses its result for a complemented key, so the same condition holds
            // for both directions: no row may compare greater than the one below it.
            for (int i = 0; i + 1 < model.rowCount(); ++i)
                ASSERT_LE(CompareItems(*model.Record(i), *model.Record(i + 1), key, collator), 0)
                    << locale.name().toStdString() << " key " << key << " at " << i;
        }
    }
}

// ---- The locale comparison ----

TEST(ListCollatorTest, TheRankTableAgreesWithTheCollator) {
#ifdef _WIN32
    GTEST_SKIP() << "the rank table is built from ICU's collation; Qt for Windows compares with "
                    "the system's CompareStringEx, which orders ASCII punctuation otherwise";
#endif
    // The order of punctuation may differ between locales, so the table is checked against the
    // collator in each of them.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Japanese, QLocale::Japan),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        const ListCollator list(locale);
        // Without the table, Compare would have only the collator to ask, and the comparison below
        // would prove nothing about the ranks.
        EXPECT_TRUE(list.RankTableInUse()) << locale.name().toStdString();
        QCollator reference(locale);
        // The list ignores case, so the reference has to do the same for the results to be
        // comparable.
        reference.setCaseSensitivity(Qt::CaseInsensitive);
        QRandomGenerator random(11);
        for (int i = 0; i < 4000; ++i) {
            std::string a, b;
            // Up to five printable ASCII characters, 0x20 to 0x7E; the upper bounds are excluded.
            for (int k = random.bounded(0, 6); k > 0; --k) a += char(random.bounded(0x20, 0x7F));
            // The second text begins with a random part of the first, from nothing to all of it,
            // and gets up to three characters more. Long common beginnings, prefixes and equal
            // texts thus come up often, where two independent texts would mostly differ at once.
            b = a.substr(0, random.bounded(0, int(a.size()) + 1));
            for (int k = random.bounded(0, 4); k > 0; --k) b += char(random.bounded(0x20, 0x7F));
            const int expected = reference.compare(QString::fromLatin1(a), QString::fromLatin1(b));
            const int got = list.Compare(a, b);
            // Only the sign of a comparison has a meaning, so both results are reduced to -1, 0 or
            // 1 before they are compared.
            ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0))
                << locale.name().toStdString() << " '" << a << "' '" << b << "'";
        }
    }
}

TEST(ListCollatorTest, CaseIsIgnoredAndOtherTextGoesToTheCollator) {
    const ListCollator list(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(list.Compare("README.TXT", "readme.txt"), 0);
    EXPECT_LT(list.Compare("a", "B"), 0);
    // CompareByRanks tells by its return value whether it could rank both texts. The calls below
    // expect a refusal, so the value of r is not looked at.
    int r;
    EXPECT_FALSE(list.CompareByRanks(A("aあ"), "ab", r));
    EXPECT_FALSE(list.CompareByRanks("a\tb", "ab", r));  // control characters are not ranked
    EXPECT_LT(list.Compare(A("あ"), A("い")), 0);
    EXPECT_LT(list.Compare("Z", A("あ")), 0);
    // A second byte in the ASCII range belongs to its character: "ソ" is 0x83 0x5C, no backslash.
    EXPECT_FALSE(list.CompareByRanks(A("ソ"), "\\", r));
    // Refused by the ranks, the pair goes to the collator, which sees one Japanese character and
    // puts it after the backslash.
    EXPECT_GT(list.Compare(A("ソ"), "\\"), 0);
}

// A failed record's status cell tells why in its tool tip, once the reason can no longer change.
TEST_F(ListFixture, AFailedRecordsStatusCellTellsTheReason) {
    ResultListModel model(nullptr, nullptr, kJapanese);
    // A reason is told only if the status is a failure and the reason is not 0. The last three
    // cases each lack at least one of the two.
    const struct {
        std::uint8_t status;
        int reason;
        bool told;
    } cases[] = {
        {StatusCode(CopyStatus::kWriteFailed), EACCES, true},
        {StatusCode(CopyStatus::kNoSpace), ENOSPC, true},
        {StatusCode(CopyStatus::kBadDestination), ENOTDIR, true},
        {StatusCode(CopyStatus::kWriteFailed), 0, false},
        {StatusCode(CopyStatus::kNew), EACCES, false},
        {StatusCode(CopyStatus::kListed), 0, false},
    };
    std::vector<Rec> rows;
    for (const auto& c : cases) rows.push_back({"f.txt", "/data", 1, 0, 0, c.status});
    Append(model, rows);
    // Rec has no field for the reason, so it is set on the records afterwards. The list is not
    // sorted and holds all the records made so far, so row i is records_[i].
    for (std::size_t i = 0; i < std::size(cases); ++i) records_[i]->reason = cases[i].reason;
    auto tip = [&](int row, int column = kColumnStatus) {
        return model.data(model.index(row, column), Qt::ToolTipRole).toString();
    };
    auto reasonText = [](int reason) {
        return QString::fromStdU16String(platform::AnsiToUtf16(platform::ErrorText(reason)));
    };
    // If the system had no text for the error, the checks below would compare empty with empty and
    // pass for the wrong reason.
    ASSERT_FALSE(reasonText(ENOSPC).isEmpty());

    // While the run goes on, only a row the worker reported through its status slot tells.
    for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(tip(row), QString()) << row;
    // Reports row 0 alone, so row 1, which has failed as well, must stay silent until the records
    // are settled.
    model.RefreshItemStatus(0);
    EXPECT_EQ(tip(0), reasonText(EACCES));
    EXPECT_EQ(tip(1), QString());

    model.SetRecordsSettled(true);  // the run has ended
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(tip(row), cases[row].told ? reasonText(cases[row].reason) : QString()) << row;
        // The other columns have no tip at all from the model, which is an invalid value and not
        // an empty text.
        for (int column = 0; column < kColumnStatus; ++column)
            EXPECT_FALSE(model.data(model.index(row, column), Qt::ToolTipRole).isValid());
    }
    model.Clear();
    Append(model, {{"g.txt", "/data", 1, 0, 0, StatusCode(CopyStatus::kWriteFailed)}});
    // Clear empties the model but not the fixture's records_, so the new record is the last one
    // there and not the first.
    records_.back()->reason = EIO;
    EXPECT_EQ(tip(0), QString()) << "a new run starts unsettled";
}

// ---- The view: columns, selection, item menu ----

class ViewFixture : public ListFixture {
  protected:
    // The base fixture is complete before this body runs, so the types are there for Append, and
    // the view and the menu both exist before they are joined.
    ViewFixture() : view(InitColumnWidths(), nullptr, nullptr, kJapanese) {
        menu.setObjectName(QStringLiteral("popupListItem"));
        for (const char* caption : {"開く(&O)", "一覧から外す(&X)", "この拡張子を一覧から外す(&G)",
                                    "このファイルをごみ箱に捨てる(&D)"})
            menu.addAction(QString::fromUtf8(caption));
        // The separator counts as an entry: it has index 4 in menu.actions(), which puts the two
        // folder entries at 5 and 6. The flags of MenuCase follow this order.
        menu.addSeparator();
        menu.addAction(QStringLiteral("フォルダを開く(&F)"));
        menu.addAction(QStringLiteral("このフォルダを一覧から外す(&E)"));
        // The view gets a function and not a value, so a test can change unlocked at any time and
        // the view sees it at its next question.
        view.SetItemMenu(&menu, [this] { return unlocked; });
        view.resize(500, 300);
        Append(*view.Model(), {{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}});
    }
    // Replaces the selection with the given whole rows. The current index is left alone, as
    // selecting through the selection model does not move it.
    void Select(std::initializer_list<int> rows) {
        view.clearSelection();
        for (int r : rows)
            view.selectionModel()->select(view.Model()->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The state of each entry from the top, the separator included, so the result has seven flags.
    std::vector<bool> Enabled() const {
        std::vector<bool> on;
        for (QAction* a : menu.actions()) on.push_back(a->isEnabled());
        return on;
    }

    ResultListView view;
    QMenu menu;
    bool unlocked = true;
};

TEST_F(ViewFixture, ColumnWidthsComeFromTheSettingsAndAreReadBack) {
    // A width of 0 is kept as it is and read back as 0; it does not fall back on the default.
    ColumnWidths widths{10, 20, 30, 40, 50, 0};
    ResultListView other(widths, nullptr);
    EXPECT_EQ(other.ReadColumnWidths(), widths);
    other.horizontalHeader()->resizeSection(1, 77);
    widths[1] = 77;
    EXPECT_EQ(other.ReadColumnWidths(), widths);
    EXPECT_EQ(view.ReadColumnWidths(), InitColumnWidths());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
}

// Without stored widths the list starts with widths fitted to its font, in which every cell of a
// typical run shows in full: a full date and time, each status word, a common type name, a size.
TEST_F(ListFixture, DefaultWidthsFitATypicalRunInTheFontTheListShows) {
    types_.push_back(std::make_unique<FileType>(A("平文テキストドキュメント")));
    types_.push_back(std::make_unique<FileType>(A("Excel 2007 スプレッドシート")));
    // The fixture has five types, so the two added here have the indices 5 and 6: 7 - 2 = 5. The
    // rows below alternate between them through status % 2.
    const int plainText = static_cast<int>(types_.size()) - 2;
    platform::FILETIME lateDate = 0;
    // The fields follow SYSTEMTIME, where the day of the week stands between month and day, hence
    // the 0 before 31. Starting from local time makes the shown text the same in any time zone.
    ASSERT_TRUE(platform::LocalTimeToFileTime({2026, 12, 0, 31, 23, 59, 0, 0}, lateDate));
    std::vector<Rec> run;
    // One row for each status code, so that every status word is measured.
    for (int status = 0; status < kStatusCount; ++status)
        run.push_back({"2026年度 予算.xlsx", "/home/user/ドキュメント/写真/夏休み", 0xFFFFFFFFull,
                       plainText + status % 2, lateDate, static_cast<std::uint8_t>(status)});

    // Starts at zero, so the comparisons with the previous font hold in the first round.
    ColumnWidths previous{};
    // The sizes have to rise, because each round is compared with the one before.
    for (int pixels : {12, 16, 22}) {
        SCOPED_TRACE(pixels);
        QFont font;
        font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")});
        font.setPixelSize(pixels);
        // The widths are worked out from the font alone, before there is a view. The view and its
        // header then get the same font, so that their size hints are measured in it.
        const ColumnWidths widths = ResultListView::DefaultColumnWidths(font);
        ResultListView view(widths, nullptr, nullptr, kJapanese);
        view.setFont(font);
        view.horizontalHeader()->setFont(font);
        Append(*view.Model(), run);
        EXPECT_EQ(view.Model()->CellText(0, kColumnDate), QStringLiteral("2026/12/31 23:59"));
        for (int c = 0; c < kResultColumnCount; ++c) {
            // The design widths are a lower limit that a small font does not go below. That is why
            // a larger font need not widen every column, and only the name and the folder are
            // required to grow strictly.
            EXPECT_GE(widths[c], InitColumnWidths()[c]) << c;
            EXPECT_GE(widths[c], view.horizontalHeader()->sectionSizeHint(c)) << c;
            for (int row = 0; row < view.Model()->rowCount(); ++row) {
                const QModelIndex index = view.Model()->index(row, c);
                EXPECT_GE(widths[c], view.sizeHintForIndex(index).width())
                    << c << ": " << view.Model()->CellText(row, c).toStdString();
            }
        }
        // A larger font widens the columns, the name and the folder as well.
        for (int c = 0; c < kResultColumnCount; ++c) EXPECT_GE(widths[c], previous[c]) << c;
        EXPECT_GT(widths[kColumnName], previous[kColumnName]);
        EXPECT_GT(widths[kColumnFolder], previous[kColumnFolder]);
        previous = widths;
    }
}

// The list takes the focus from the keyboard, and its focus frame goes round the current row,
// not one of its cells: the pixels that change when the row becomes current span all columns.
TEST_F(ViewFixture, TheFocusFrameMarksTheCurrentRow) {
    EXPECT_TRUE(view.focusPolicy() & Qt::TabFocus);
    view.show();
    view.activateWindow();
    // A widget has the focus only in an active window, so setFocus would have no visible effect
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(view.hasFocus());
    // The row is selected in both pictures, so its selection colour cancels out and only the focus
    // frame is left as a difference.
    Select({2});
    auto picture = [&](const QModelIndex& current) {
        // NoUpdate moves the current index and leaves the selection as it is.
        view.selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        return view.viewport()->grab().toImage();
    };
    const QImage without = picture(QModelIndex());
    // The current cell is in the middle of the row, so a frame round that cell alone would reach
    // neither the name column nor the right edge.
    const QModelIndex cell = view.Model()->index(2, kColumnType);
    const QImage with = picture(cell);
    ASSERT_EQ(with.size(), without.size());
    // Grows from an empty rectangle to the smallest one that holds all the changed pixels.
    QRect changed;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    ASSERT_TRUE(changed.isValid()) << "no focus frame drawn";
    const QRect first = view.visualRect(view.Model()->index(2, kColumnName));
    const QRect last = view.visualRect(view.Model()->index(2, kColumnStatus));
    EXPECT_LE(changed.left(), first.left() + 2);
    // The columns take 610 pixels and the view is 500 wide, so the last one ends outside the
    // picture. The frame can be seen only up to the edge of the viewport, and the smaller of the
    // two limits counts.
    EXPECT_GE(changed.right(), std::min(last.right(), view.viewport()->width() - 1) - 2);
    EXPECT_GE(changed.top(), first.top() - 1);
    EXPECT_LE(changed.bottom(), first.bottom() + 1);
}

struct MenuCase {
    const char* what;
    std::vector<int> selected;
    // False stands for a run in progress, as the view learns it through the function given to
    // SetItemMenu.
    bool unlocked;
    // What PrepareItemMenu returns: whether there is a menu to show.
    bool shown;
    std::vector<bool> enabled;  // the seven entries after PrepareItemMenu (the separator is on)
};

// Two rules meet here. A run switches off the entries that remove or delete, and more than one
// selected row switches off those that work on a single one, which are at 0, 5 and 6. With both in
// force only the separator stays on, yet the menu is still shown.
const MenuCase kMenuCases[] = {
    {"nothing selected: no menu", {}, true, false, {}},
    {"one row during a run: open and open folder only",
     {2},
     false,
     true,
     {true, false, false, false, true, true, false}},
    {"two rows, no run: the three single-row entries off",
     {1, 3},
     true,
     true,
     {false, true, true, true, true, false, false}},
    {"one row, no run: everything", {0}, true, true, {true, true, true, true, true, true, true}},
    {"two rows during a run: nothing",
     {0, 4},
     false,
     true,
     {false, false, false, false, true, false, false}},
};

class MenuTable : public ViewFixture, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTable, EnablesTheEntries) {
    const MenuCase& c = GetParam();
    Select({});
    for (int r : c.selected)
        view.selectionModel()->select(view.Model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    unlocked = c.unlocked;
    // Without a selection PrepareItemMenu must leave the entries as they were, so their state is
    // noted before the call and expected again after it.
    const std::vector<bool> before = Enabled();
    EXPECT_EQ(view.PrepareItemMenu(), c.shown) << c.what;
    EXPECT_EQ(Enabled(), c.shown ? c.enabled : before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuTable, ::testing::ValuesIn(kMenuCases));

TEST_F(ViewFixture, ARightClickPopsUpTheMenuOnlyOverASelection) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // An item view gets its mouse and menu events through the viewport, so the point is in
    // viewport coordinates and the events are sent there.
    const QPoint onRow = view.visualRect(view.Model()->index(1, 0)).center();
    Select({});
    // Only the menu event is sent, without the mouse press that would come first, so the row under
    // the pointer does not become selected.
    QContextMenuEvent none(QContextMenuEvent::Mouse, onRow, view.viewport()->mapToGlobal(onRow));
    QCoreApplication::sendEvent(view.viewport(), &none);
    EXPECT_FALSE(menu.isVisible());

    Select({1});
    // During a run the second entry has to be off. Seeing it so proves that the entries were
    // prepared before the menu came up.
    unlocked = false;
    QContextMenuEvent one(QContextMenuEvent::Mouse, onRow, view.viewport()->mapToGlobal(onRow));
    QCoreApplication::sendEvent(view.viewport(), &one);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    // Hidden again before the next event, or the menu left open would pass for a new one.
    menu.hide();

    // The keyboard's menu key opens it too, over a selection only.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, onRow, view.viewport()->mapToGlobal(onRow));
    QCoreApplication::sendEvent(view.viewport(), &key);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    Select({});
    QContextMenuEvent keyNone(QContextMenuEvent::Keyboard, onRow,
                              view.viewport()->mapToGlobal(onRow));
    QCoreApplication::sendEvent(view.viewport(), &keyNone);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(ViewFixture, SelectedItemAfterWalksTheSelectionInListOrder) {
    Select({3, 1});
    EXPECT_EQ(view.SelectedCount(), 2);
    // The argument is a row to start behind, with -1 for the beginning, and null marks the end.
    // Feeding each found row back in thus visits the whole selection from the top, whatever the
    // order in which it was made.
    EXPECT_EQ(view.SelectedItemAfter(-1), view.Model()->Record(1));
    EXPECT_EQ(view.SelectedItemAfter(1), view.Model()->Record(3));
    // The starting row need not be selected itself.
    EXPECT_EQ(view.SelectedItemAfter(2), view.Model()->Record(3));
    EXPECT_EQ(view.SelectedItemAfter(3), nullptr);
    Select({});
    EXPECT_EQ(view.SelectedItemAfter(-1), nullptr);
}

TEST_F(ViewFixture, TheSelectionFollowsItsRowsThroughASort) {
    QAbstractItemModelTester tester(view.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    Select({0, 3});  // r0 and r3
    view.Model()->ColumnClick(0);
    view.Model()->ColumnClick(0);  // descending: r4 r3 r2 r1 r0
    // If the selection stayed with the row numbers, 0 and 3 would come back here instead of 1 and
    // 4.
    EXPECT_EQ(view.SelectedRowAfter(-1), 1);
    EXPECT_EQ(view.SelectedRowAfter(1), 4);
    EXPECT_EQ(view.SelectedItemAfter(-1)->name, "r3");
    EXPECT_TRUE(warnings_.messages().empty()) << warnings_.Text();
}

TEST_F(ViewFixture, AHeaderClickSortsByThatColumn) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.horizontalHeader();
    // Clicks the middle of a section, away from its edges, where a press would start to resize the
    // column.
    auto click = [header](int column) {
        const QPoint p(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
    };
    // The arrow stays hidden until there is an order to show.
    EXPECT_FALSE(header->isSortIndicatorShown());
    click(0);
    EXPECT_EQ(view.Model()->SortKey(), 0);
    EXPECT_EQ(view.Model()->Record(0)->name, "r0");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(0);
    EXPECT_EQ(view.Model()->SortKey(), ~0);
    EXPECT_EQ(view.Model()->Record(0)->name, "r4");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The name was descending, but a click on another column starts over and ascends.
    click(2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// "場所" takes the room the other columns leave, never less than its own width, which is what
// the settings keep.
TEST_F(ViewFixture, TheFolderColumnStretchesWithTheView) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.horizontalHeader();
    // Without the folder the design widths add up to 478 pixels, so the folder has room to grow
    // only in a viewport wider than 478 + 132 = 610.
    const ColumnWidths design = InitColumnWidths();
    // At 300 the columns do not fit and the folder falls back on its 132 pixels; the last width
    // checks that it grows again afterwards.
    for (int width : {1200, 900, 300, 1000}) {
        view.resize(width, 300);
        // Lets the events that follow from the resize run before the sections are measured.
        QCoreApplication::processEvents();
        int others = 0;
        for (int c = 0; c < kResultColumnCount; ++c)
            if (c != kColumnFolder) others += header->sectionSize(c);
        EXPECT_EQ(header->sectionSize(kColumnFolder),
                  std::max(design[kColumnFolder], view.viewport()->width() - others))
            << width;
        // Reports the folder's own width and not the stretched one, so the size of the window does
        // not find its way into the settings.
        EXPECT_EQ(view.ReadColumnWidths(), design) << width;
    }
    // The user's own width counts from then on; widening another column takes room from it.
    view.resize(1000, 300);
    // With 478 pixels for the others the columns now need 1178, more than the view has, so nothing
    // is added to the 700.
    header->resizeSection(kColumnFolder, 700);
    EXPECT_EQ(view.ReadColumnWidths()[kColumnFolder], 700);
    header->resizeSection(kColumnName, 300);
    EXPECT_EQ(header->sectionSize(kColumnFolder), 700) << "its own width is its least";
}

// A cell whose text is cut shows the whole text as its tool tip; one that fits shows none.
TEST_F(ListFixture, ACutCellShowsItsWholeTextAsItsToolTip) {
    ResultListView view(InitColumnWidths(), nullptr, nullptr, kJapanese);
    // The columns need 610 pixels together, so a view of 600 leaves nothing to stretch with.
    view.resize(600, 200);  // "場所" keeps its 132 pixels
    const char* longFolder = "/home/ユーザー/ドキュメント/とても長いフォルダの名前/さらに下の階層";
    Append(*view.Model(), {{"short.txt", "/a"}, {"x.txt", longFolder}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto cell = [&view](int row, int column) { return view.Model()->index(row, column); };
    EXPECT_EQ(view.CutCellText(cell(1, kColumnFolder)), QString::fromUtf8(longFolder));
    EXPECT_EQ(view.CutCellText(cell(0, kColumnFolder)), QString());
    EXPECT_EQ(view.CutCellText(cell(0, kColumnName)), QString());
    // Wide enough, the same folder shows whole and has no tip.
    view.horizontalHeader()->resizeSection(kColumnFolder, 1500);
    EXPECT_EQ(view.CutCellText(cell(1, kColumnFolder)), QString());
    // Narrow again, so that the text is cut when the help event arrives.
    view.horizontalHeader()->resizeSection(kColumnFolder, 132);
    // The tip really shows where the pointer rests.
    const QRect rect = view.visualRect(cell(1, kColumnFolder));
    // Stands in for a pointer at rest, for which Qt would send the same event after a delay.
    QHelpEvent help(QEvent::ToolTip, rect.center(), view.viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(longFolder));
    // The tip belongs to the application and not to the view, so it is taken down before the next
    // test.
    QToolTip::hideText();
}

TEST_F(ViewFixture, EnsureLastRowVisibleScrollsOnlyWhenTheLastRowIsOutOfView) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // With the fixture's five rows this makes 205, far more than a view 300 pixels high can show.
    std::vector<Rec> many(200, Rec{"m"});
    Append(*view.Model(), many);
    // A row counts as visible if any part of it lies in the viewport: its bottom not above the
    // upper edge and its top not below the lower one.
    auto lastVisible = [this] {
        const QRect r = view.visualRect(view.Model()->index(view.Model()->rowCount() - 1, 0));
        return r.bottom() >= 0 && r.top() < view.viewport()->height();
    };
    EXPECT_FALSE(lastVisible());
    view.EnsureLastRowVisible();
    EXPECT_TRUE(lastVisible());
    // Now that the last row is in view, a second call must leave the scroll bar where it is.
    const int value = view.verticalScrollBar()->value();
    view.EnsureLastRowVisible();
    EXPECT_EQ(view.verticalScrollBar()->value(), value);
}

}  // namespace
}  // namespace molk
