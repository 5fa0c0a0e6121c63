/*
 * Backs the result list of found files: supplies the texts of its cells, keeps rows in step with
 * the worker's records and sorts them by column. Rows come in through StageRow and
 * InsertStagedRows or through BeginAppend, AppendRow and EndAppend, and both ways end in
 * RowsAppended, which extends rowOfPosition_, the map from queue position to current row. Sorting
 * and removal rewrite that map, so that RefreshItemStatus and SetUnsettledPosition still find
 * their row. ListCollator decides the order of texts, by ASCII ranks where it can and by QCollator
 * otherwise. CompareItems and SortByKey share one comparison template.
 */
#include "list/resultlist.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/display_text.h"
#include "list/filetype.h"
#include "list/imagelist.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {
namespace {

QString ToQString(std::string_view ansi) {
    return QString::fromStdU16String(platform::AnsiToUtf16(ansi));
}

// The status words are converted on the first call and kept for the life of the process, so
// painting a status cell costs no conversion.
const std::array<QString, kStatusCount>& StatusTexts() {
    static const std::array<QString, kStatusCount> texts = [] {
        std::array<QString, kStatusCount> t;
        for (int i = 0; i < kStatusCount; ++i) t[i] = ToQString(StatusWords()[i]);
        return t;
    }();
    return texts;
}

QString StatusText(int code) {
    if (code < 0 || code >= kStatusCount) return QString();
    return StatusTexts()[code];
}

// Reduces a comparison result to -1, 0 or 1. Two comparisons that agree may still return different
// magnitudes, so 5 and 1 must count as the same answer.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Compares instead of subtracting, because an unsigned difference wraps: 1 - 2 would come out as a
// huge positive number.
template <class T>
int CompareUnsigned(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A record without a type gets the empty name. The function returns a reference, so the empty
// string has to be static.
const std::string& TypeName(const FileType* type) {
    static const std::string none;
    return type != nullptr ? type->name : none;
}

// The column comparisons and the tie-break chain, over any way of naming two rows. Access gives
// the record of a row, compares two rows' names and folders (and two types' names) by the locale,
// and the status code of a row.
template <class Access, class Item>
int CompareByColumn(const Access& access, Item a, Item b, int column) {
    const FoundFile& ra = access.Rec(a);
    const FoundFile& rb = access.Rec(b);
    switch (column) {
        case kColumnName:
            return access.Names(a, b);
        case kColumnFolder:
            // The same shared text, or two empty folders, need no locale comparison.
            if (ra.folder.SameText(rb.folder) || (ra.folder.empty() && rb.folder.empty())) return 0;
            return access.Folders(a, b);
        case kColumnSize:
            return CompareUnsigned(ra.size, rb.size);
        // Types are ordered by sortKey first, and a missing type counts as key 0. Names are
        // compared only when two different types share a key, so the locale comparison is the
        // exception here.
        case kColumnType: {
            if (ra.fileType == rb.fileType) return 0;
            const std::uint32_t ka = ra.fileType != nullptr ? ra.fileType->sortKey : 0;
            const std::uint32_t kb = rb.fileType != nullptr ? rb.fileType->sortKey : 0;
            if (ka != kb) return CompareUnsigned(ka, kb);
            return access.TypeNames(ra.fileType, rb.fileType);
        }
        case kColumnDate:
            return CompareUnsigned(ra.lastWriteTime, rb.lastWriteTime);
        case kColumnStatus:
            return CompareUnsigned(access.Status(a), access.Status(b));
        default:
            return 0;
    }
}

template <class Access, class Item>
int CompareWith(const Access& access, Item a, Item b, int key) {
    // A negative key is the complement of a column and means descending. Key -3, for example,
    // becomes column 2 (size) with the rows swapped. The complement is used because plain negation
    // could not express a descending column 0. The swap happens before the whole chain, so the
    // tie-breaks run backwards too.
    if (key < 0) {
        key = ~key;
        std::swap(a, b);
    }
    // The key's own column decides first. When it is also part of the chain below, it is compared
    // again there and gives 0 again, which changes nothing.
    if (int r = CompareByColumn(access, a, b, key); r != 0) return r;
    for (int column : {kColumnName, kColumnFolder, kColumnSize, kColumnType}) {
        if (int r = CompareByColumn(access, a, b, column); r != 0) return r;
    }
    // A result of 0 means equal in the key column, name, folder, size, type and date. Rows that
    // differ only in status are therefore equal unless status is the key.
    return CompareByColumn(access, a, b, kColumnDate);
}

// Direct access to two records: every slow-path comparison converts its texts.
struct RecordAccess {
    const ListCollator& collator;
    const FoundFile& Rec(const FoundFile* r) const { return *r; }
    int Names(const FoundFile* a, const FoundFile* b) const {
        return collator.Compare(a->name, b->name);
    }
    int Folders(const FoundFile* a, const FoundFile* b) const {
        return collator.Compare(a->folder, b->folder);
    }
    int TypeNames(const FileType* a, const FileType* b) const {
        return collator.Compare(TypeName(a), TypeName(b));
    }
    // Reads the live byte, so the answer for the same two records can change while the worker
    // runs. SortByKey uses the snapshot in SortAccess instead.
    std::uint8_t Status(const FoundFile* r) const {
        return r->status.load(std::memory_order_relaxed);
    }
};

// Access for one sort over row numbers: a text that the rank table cannot compare is converted
// once per sort and kept; the status codes are read once, before the sort.
class SortAccess {
  public:
    // unsettled: the record whose row shows no status yet (sorted as such), or null.
    SortAccess(const std::vector<const FoundFile*>& records, const ListCollator& collator,
               const FoundFile* unsettled)
        : records_(records), collator_(collator), status_(records.size()) {
        // All status codes are fixed here, before the first comparison. If a code changed halfway
        // through, the comparison could contradict itself, which std::stable_sort does not allow.
        for (std::size_t i = 0; i < records.size(); ++i)
            status_[i] = records[i] == unsettled
                             ? StatusCode(CopyStatus::kListed)
                             : records[i]->status.load(std::memory_order_relaxed);
        // Only one pair of caches gets its size. Texts tells the mode by whether the key vector is
        // empty. The full size is set now because Key and Cached hand out references to elements,
        // and a vector growing later would leave those dangling.
        if (collator.SortKeysInUse()) {
            nameKeys_.resize(records.size());
            folderKeys_.resize(records.size());
        } else {
            names_.resize(records.size());
            folders_.resize(records.size());
        }
    }

    const FoundFile& Rec(std::uint32_t i) const { return *records_[i]; }
    int Names(std::uint32_t a, std::uint32_t b) const {
        return Texts(a, b, &FoundFile::name, names_, nameKeys_);
    }
    int Folders(std::uint32_t a, std::uint32_t b) const {
        return Texts(a, b, &FoundFile::folder, folders_, folderKeys_);
    }
    // Type names are cached per FileType rather than per row, as many rows usually share one type.
    // A null type is a valid map key and stands for the empty name.
    int TypeNames(const FileType* a, const FileType* b) const {
        int r;
        if (collator_.CompareByRanks(TypeName(a), TypeName(b), r)) return r;
        return collator_.CompareUtf16(TypeText(a), TypeText(b));
    }
    std::uint8_t Status(std::uint32_t i) const { return status_[i]; }

  private:
    // Tries the cheapest way first: identical bytes, then ranks, then the cached sort keys or the
    // cached UTF-16 texts. Each way must give the same sign for the same pair, or the order would
    // depend on which one happened to be taken.
    int Texts(std::uint32_t a, std::uint32_t b, RecordText FoundFile::*field,
              std::vector<QString>& texts,
              std::vector<std::optional<QCollatorSortKey>>& keys) const {
        const std::string_view ta = records_[a]->*field;
        const std::string_view tb = records_[b]->*field;
        if (ta == tb) return 0;
        int r;
        if (collator_.CompareByRanks(ta, tb, r)) return r;
        if (!keys.empty()) return Key(a, ta, keys).compare(Key(b, tb, keys));
        return collator_.CompareUtf16(Cached(a, ta, texts), Cached(b, tb, texts));
    }
    const QCollatorSortKey& Key(std::uint32_t i, std::string_view text,
                                std::vector<std::optional<QCollatorSortKey>>& keys) const {
        if (!keys[i]) keys[i].emplace(collator_.SortKey(ToQString(text)));
        return *keys[i];
    }
    static const QString& Cached(std::uint32_t i, std::string_view text,
                                 std::vector<QString>& cache) {
        // A non-empty text never converts to an empty one, so an empty entry means "not made".
        if (cache[i].isEmpty() && !text.empty()) cache[i] = ToQString(text);
        return cache[i];
    }
    // The reference stays valid when a later call inserts another type, because std::unordered_map
    // does not move its elements on a rehash. TypeNames relies on this, as it holds two such
    // references at once.
    const QString& TypeText(const FileType* type) const {
        auto [it, made] = typeTexts_.try_emplace(type);
        if (made) it->second = ToQString(TypeName(type));
        return it->second;
    }

    const std::vector<const FoundFile*>& records_;
    const ListCollator& collator_;
    // Per row, made when first needed: the sort keys, or where they cannot be used the texts.
    mutable std::vector<std::optional<QCollatorSortKey>> nameKeys_;
    mutable std::vector<std::optional<QCollatorSortKey>> folderKeys_;
    mutable std::vector<QString> names_;
    mutable std::vector<QString> folders_;
    mutable std::unordered_map<const FileType*, QString> typeTexts_;
    std::vector<std::uint8_t> status_;
};

}  // namespace

ColumnWidths InitColumnWidths() {
    return {160, 132, 60, 104, 104, 50};
}

QString ColumnCaption(int column) {
    switch (column) {
        case kColumnName:
            return QStringLiteral("名前");
        case kColumnFolder:
            return QStringLiteral("場所");
        case kColumnSize:
            return QStringLiteral("サイズ");
        case kColumnType:
            return QStringLiteral("ファイルの種類");
        case kColumnDate:
            return QStringLiteral("更新日時");
        case kColumnStatus:
            return QStringLiteral("状態");
        default:
            return QString();
    }
}

Qt::Alignment ColumnAlignment(int column) {
    return (column == kColumnSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString ObjectCountText(int rows) {
    return QString::number(rows) + QStringLiteral(" 個のオブジェクトがあります。");
}

// ---- ListCollator ----

ListCollator::ListCollator(const QLocale& locale) : collator_(locale) {
    // Must come before the tables are built, since both BuildRankTable and SortKeysAgree question
    // collator_ as it is configured at that moment.
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    // The table depends on the locale alone; building it takes some thousand comparisons, so each
    // locale's is built once per process.
    static std::mutex mutex;
    struct Table {
        std::array<std::uint8_t, 128> rank;
        bool ranksInUse;
        bool sortKeysInUse;
    };
    static std::map<QString, Table> tables;
    // The lock is held while a missing table is built, so a second thread that wants the same
    // locale waits and then finds a finished entry. Later comparisons take no lock, because each
    // collator copies the table into its own members.
    std::lock_guard lock(mutex);
    auto [it, made] = tables.try_emplace(locale.name() + u'|' + locale.bcp47Name());
    if (made) {
        BuildRankTable();
        it->second = {rank_, ranksInUse_, SortKeysAgree()};
    }
    rank_ = it->second.rank;
    ranksInUse_ = it->second.ranksInUse;
    sortKeysInUse_ = it->second.sortKeysInUse;
}

// Compares the signs of both methods for every ordered pair of the samples, each with itself
// included. One disagreement is enough to give up sort keys for this locale. The samples cover
// case, punctuation, kana, full-width and half-width forms and accents, where the two methods are
// most likely to part.
bool ListCollator::SortKeysAgree() const {
    if (collator_.locale().language() == QLocale::C) return false;
    const char* samples[] = {"",   "a",    "A",    "ab",       "AB",       "a-b", "a_b",  "a.b",
                             "a1", "B",    "z",    "あ",       "ア",       "ｱ",   "亜",   "ａ",
                             "Ａ", "あい", "アイ", "がっこう", "カッコウ", "ー",  "日本", "写真",
                             "é",  "E",    "ß",    "ss",       "Å",        "1"};
    // The literals are UTF-8, hence fromUtf8 below rather than ToQString, which takes ANSI bytes.
    std::vector<QString> texts;
    std::vector<QCollatorSortKey> keys;
    for (const char* s : samples) {
        texts.push_back(QString::fromUtf8(s));
        keys.push_back(collator_.sortKey(texts.back()));
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = 0; j < texts.size(); ++j)
            if (Sign(keys[i].compare(keys[j])) != Sign(collator_.compare(texts[i], texts[j])))
                return false;
    return true;
}

// Works in two stages: it gives each usable character a rank, then tests whether comparing by
// those ranks matches the collator on all texts of one and two characters. A single mismatch
// switches the ranks off for the whole locale.
void ListCollator::BuildRankTable() {
    // Order the printable ASCII characters as the collator does; one that the collator ignores
    // altogether stays out of the table.
    std::vector<unsigned char> chars;
    std::array<QString, 128> text;
    for (int c = 0x20; c < 0x7F; ++c) {
        text[c] = ToQString(std::string(1, static_cast<char>(c)));
        if (text[c].size() == 1 && collator_.compare(text[c], QString()) != 0)
            chars.push_back(static_cast<unsigned char>(c));
    }
    std::stable_sort(chars.begin(), chars.end(), [&](unsigned char a, unsigned char b) {
        return collator_.compare(text[a], text[b]) < 0;
    });
    // Ranks start at 1, since 0 marks a character outside the table. Characters the collator holds
    // equal share a rank: if it orders '1' < 'a' = 'A' < 'b' and '1' has rank 10, then 'a' and 'A'
    // both get 11 and 'b' gets 12. At most 95 ranks are needed, which fits the byte.
    std::uint8_t rank = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || collator_.compare(text[chars[i - 1]], text[chars[i]]) != 0) ++rank;
        rank_[chars[i]] = rank;
    }

    // Every text of one or two such characters, in rank order: the collator must agree with each
    // neighbouring pair (less where the ranks say less, equal where they say equal). Agreement on
    // all neighbours of a sorted sequence means agreement on every pair of it.
    struct Probe {
        std::string bytes;
        QString utf16;
    };
    // With n characters there are n single texts and n * n pairs, so n * (n + 1) in all: 9120 when
    // all 95 characters qualify.
    std::vector<Probe> probes;
    probes.reserve(chars.size() * (chars.size() + 1));
    for (unsigned char a : chars) {
        probes.push_back({std::string(1, static_cast<char>(a)), text[a]});
        for (unsigned char b : chars)
            probes.push_back({{static_cast<char>(a), static_cast<char>(b)}, text[a] + text[b]});
    }
    // The flag has to be set before the sort. With it off, CompareByRanks would refuse every pair,
    // byRanks would return 0 throughout and the probes would stay unsorted.
    ranksInUse_ = true;  // CompareByRanks is what orders the probes
    auto byRanks = [this](const Probe& a, const Probe& b) {
        int r = 0;
        CompareByRanks(a.bytes, b.bytes, r);
        return r;
    };
    std::sort(probes.begin(), probes.end(),
              [&](const Probe& a, const Probe& b) { return byRanks(a, b) < 0; });
    for (std::size_t i = 0; i + 1 < probes.size(); ++i) {
        const int expected = Sign(byRanks(probes[i], probes[i + 1]));
        if (Sign(collator_.compare(probes[i].utf16, probes[i + 1].utf16)) != expected) {
            ranksInUse_ = false;
            break;
        }
    }
}

// Returns false, leaving result untouched, as soon as either text holds a byte without a rank.
// Callers may read result only after true.
bool ListCollator::CompareByRanks(std::string_view a, std::string_view b, int& result) const {
    if (!ranksInUse_) return false;
    const std::size_t common = std::min(a.size(), b.size());
    int r = 0;
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) return false;
        const std::uint8_t ra = rank_[ca];
        const std::uint8_t rb = rank_[cb];
        if (ra == 0 || rb == 0) return false;
        // Keeps the first difference but goes on reading, because a later byte can still rule the
        // ranks out. For "ab" against "b" followed by a byte of 0x80 or more, r is already -1 when
        // the call returns false.
        if (r == 0 && ra != rb) r = ra < rb ? -1 : 1;
    }
    // The rest of the longer text must be as plain, or a contraction or an ignorable character
    // there could change what the collator says.
    const std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    for (char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || rank_[u] == 0) return false;
    }
    // Length decides only when the common part is equal: "ab" sorts before "abc", while "b" still
    // sorts after "ab". "ab" and "AB" have equal ranks and lengths if the collator ignores case,
    // and give 0 although their bytes differ.
    if (r == 0) r = CompareUnsigned(a.size(), b.size());
    result = r;
    return true;
}

int ListCollator::Compare(std::string_view a, std::string_view b) const {
    if (a == b) return 0;
    int r;
    if (CompareByRanks(a, b, r)) return r;
    return collator_.compare(ToQString(a), ToQString(b));
}

int CompareItems(const FoundFile& a, const FoundFile& b, int key, const ListCollator& collator) {
    return CompareWith(RecordAccess{collator}, &a, &b, key);
}

// ---- ResultListModel ----

ResultListModel::ResultListModel(const QtImageList* images, QObject* parent, const QLocale& locale)
    : QAbstractTableModel(parent), images_(images), collator_(locale) {}

ResultListModel::~ResultListModel() = default;

// The table is flat, so a valid parent has no children. Staged rows are left out of the count
// until InsertStagedRows announces them.
int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Shown();
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kResultColumnCount;
}

// The bound is Shown(), not the size of rows_, so a staged row also yields null.
FoundFile* ResultListModel::Record(int row) const {
    if (row < 0 || row >= Shown()) return nullptr;
    return rows_[row].record;
}

int ResultListModel::ImageIndex(int row) const {
    if (row < 0 || row >= Shown()) return -1;
    return rows_[row].image;
}

// Texts are converted anew on each call and nothing is cached. Folders leave size, type and date
// blank but do show a status.
QString ResultListModel::CellText(int row, int column) const {
    const FoundFile* r = Record(row);
    if (r == nullptr) return QString();
    const bool folder = IsFolderItem(*r);
    switch (column) {
        case kColumnName:
            return ToQString(r->name);
        case kColumnFolder:
            return ToQString(r->folder);
        case kColumnSize:
            return folder ? QString() : ToQString(SizeText(r->size));
        case kColumnType:
            return folder ? QString() : ToQString(TypeName(r->fileType));
        case kColumnDate:
            return folder ? QString() : ToQString(FileTimeText(r->lastWriteTime));
        case kColumnStatus: {
            // The order of the sources matters: the unsettled row shows the kListed text whatever
            // its record says, then a stored status wins, and the record's live byte is used only
            // when none was stored.
            if (IsUnsettledRow(row)) return StatusText(StatusCode(CopyStatus::kListed));
            const int stored = rows_[row].storedStatus;
            return StatusText(stored >= 0 ? stored : r->status.load(std::memory_order_relaxed));
        }
        default:
            return QString();
    }
}

// Status and reason are taken from the same source, either both from the row or both from the
// record. The record's reason is not atomic, so it is read only once recordsSettled_ is set; until
// then a row without a stored status has no tip.
QString ResultListModel::StatusToolTip(int row) const {
    const FoundFile* r = Record(row);
    if (r == nullptr || IsUnsettledRow(row)) return QString();
    const Row& shown = rows_[row];
    int status;
    std::int32_t reason;
    if (shown.storedStatus >= 0) {
        status = shown.storedStatus;
        reason = shown.storedReason;
    } else if (recordsSettled_) {
        status = r->status.load(std::memory_order_relaxed);
        reason = r->reason;
    } else {
        return QString();
    }
    if (reason == 0 || (status != StatusCode(CopyStatus::kBadDestination) &&
                        status != StatusCode(CopyStatus::kNoSpace) &&
                        status != StatusCode(CopyStatus::kWriteFailed)))
        return QString();
    return ToQString(platform::ErrorText(reason));
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Shown()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::DecorationRole:
            if (index.column() != kColumnName || images_ == nullptr) return {};
            return images_->At(rows_[index.row()].image);
        case Qt::TextAlignmentRole:
            return static_cast<int>(ColumnAlignment(index.column()));
        case Qt::ToolTipRole: {
            if (index.column() != kColumnStatus) return {};
            const QString tip = StatusToolTip(index.row());
            // An invalid QVariant tells the view that there is no tip.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return {};
    }
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections out of range go to the base class, which numbers them from 1
    // for display.
    if (orientation != Qt::Horizontal || section < 0 || section >= kResultColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
        case Qt::DisplayRole:
            return ColumnCaption(section);
        case Qt::TextAlignmentRole:
            return static_cast<int>(ColumnAlignment(section));
        default:
            return {};
    }
}

// Only ever grows the room. With a capacity of 1000, a request for 1001 reserves 2000, and a
// request for 5000 reserves 5000.
void ResultListModel::SetItemCount(int count) {
    if (count <= 0 || static_cast<std::size_t>(count) <= rows_.capacity()) return;
    rows_.reserve(std::max<std::size_t>(count, rows_.capacity() * 2));
}

// Must not be called while a BeginAppend batch is open. The record goes straight into rows_, and
// the rise of staged_ keeps Shown() unchanged, so the views notice nothing yet.
void ResultListModel::StageRow(FoundFile* record, int imageIndex) {
    assert(appendFirst_ < 0);
    if (rows_.size() == rows_.capacity()) SetItemCount(static_cast<int>(rows_.size()) + 1);
    rows_.push_back(Row{record, imageIndex, -1, 0});
    ++staged_;
}

// Expects the new rows to be the last count entries of rows_. One entry is added per appended row
// and none is taken out on removal: after five appends and the removal of row 1 the map reads 0,
// -1, 1, 2, 3, and the next append adds row 4 at position 5.
void ResultListModel::RowsAppended(int count) {
    const int end = static_cast<int>(rows_.size());
    for (int row = end - count; row < end; ++row) rowOfPosition_.push_back(row);
    // The new rows stand at the end, outside the order the header shows.
    if (sorted_ && count > 0) {
        sorted_ = false;
        emit SortStateChanged();
    }
}

int ResultListModel::RowOfPosition(int position) const {
    if (position < 0 || position >= static_cast<int>(rowOfPosition_.size())) return -1;
    return rowOfPosition_[position];
}

// With 100 rows shown and 20 staged, the views are told of rows 100 to 119. staged_ drops to 0
// between the begin and end calls, because Qt expects rowCount to give the old count at the first
// and the new one at the second.
int ResultListModel::InsertStagedRows() {
    const int count = staged_;
    if (count == 0) return 0;
    const int first = Shown();
    // The rows are in place already; the views learn of them as one insertion.
    beginInsertRows(QModelIndex(), first, first + count - 1);
    staged_ = 0;
    endInsertRows();
    RowsAppended(count);
    return count;
}

void ResultListModel::BeginAppend(int count) {
    assert(appendFirst_ < 0 && count >= 0 && staged_ == 0);
    appendFirst_ = static_cast<int>(rows_.size());
    appendCount_ = count;
    // An empty batch sends no insertion, since Qt needs a last row that is not below the first.
    // EndAppend makes the same distinction through inserted.
    if (count > 0) {
        SetItemCount(appendFirst_ + count);
        beginInsertRows(QModelIndex(), appendFirst_, appendFirst_ + count - 1);
    }
}

void ResultListModel::AppendRow(FoundFile* record, int imageIndex) {
    assert(appendFirst_ >= 0 && static_cast<int>(rows_.size()) < appendFirst_ + appendCount_);
    rows_.push_back(Row{record, imageIndex, -1, 0});
}

void ResultListModel::EndAppend() {
    assert(appendFirst_ >= 0 && static_cast<int>(rows_.size()) == appendFirst_ + appendCount_);
    const bool inserted = appendCount_ > 0;
    const int count = appendCount_;
    // The batch is closed before endInsertRows, whose signal runs the views' code, so that code
    // finds no batch open. The position map follows only afterwards, in RowsAppended.
    appendFirst_ = -1;
    appendCount_ = 0;
    if (inserted) endInsertRows();
    RowsAppended(count);
}

// The caller must know that the worker has finished with this record, because the plain field
// reason is read here. Afterwards the row no longer depends on the record's status byte for its
// text.
void ResultListModel::RefreshItemStatus(int position) {
    const int row = RowOfPosition(position);
    FoundFile* r = Record(row);
    if (r == nullptr) return;
    rows_[row].storedStatus = static_cast<std::int8_t>(r->status.load(std::memory_order_relaxed));
    rows_[row].storedReason = r->reason;
    emit dataChanged(index(row, 0), index(row, kResultColumnCount - 1));
}

void ResultListModel::SetUnsettledPosition(int position) {
    if (position < 0) position = -1;
    const int before = unsettledPosition_;
    if (position == before) return;
    // Has to change before the refresh below. Otherwise code that reacts to dataChanged would
    // still see the old row as unsettled and get the kListed text instead of its status.
    unsettledPosition_ = position;
    // The row it leaves has its final status now: kept as a refreshed row keeps it.
    if (before >= 0) RefreshItemStatus(before);
    if (const int row = RowOfPosition(position); row >= 0 && row < Shown())
        emit dataChanged(index(row, kColumnStatus), index(row, kColumnStatus));
}

// Queue positions count from 0 again afterwards. listSortKey_ survives, but with sorted_ off the
// next click on that same column sorts ascending instead of toggling.
void ResultListModel::Clear() {
    assert(staged_ == 0);
    beginResetModel();
    recordsSettled_ = false;
    unsettledPosition_ = -1;
    rows_.clear();
    rows_.shrink_to_fit();
    rowOfPosition_.clear();
    rowOfPosition_.shrink_to_fit();
    const bool wasSorted = sorted_;
    sorted_ = false;
    endResetModel();
    if (wasSorted) emit SortStateChanged();
}

// Takes row numbers, not queue positions. sorted_ is left alone, because taking rows out does not
// disturb the order of the rest.
void ResultListModel::RemoveRows(std::vector<int> positions) {
    assert(staged_ == 0);
    // Descending order lets the blocks be erased from the bottom up, so an erased block never
    // shifts the rows still to be removed.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const int n = static_cast<int>(rows_.size());
    // Where each row goes: removed (-1), or up by the removed rows above it.
    std::vector<std::int32_t> newRow(static_cast<std::size_t>(n));
    {
        std::vector<bool> removed(static_cast<std::size_t>(n), false);
        for (int p : positions)
            if (p >= 0 && p < n) removed[static_cast<std::size_t>(p)] = true;
        // Removing rows 2, 4 and 5 of eight gives newRow 0, 1, -1, 2, -1, -1, 3, 4: old row 6 has
        // three removed rows above it and moves to 3.
        std::int32_t next = 0;
        for (int row = 0; row < n; ++row) newRow[row] = removed[row] ? -1 : next++;
    }
    for (std::int32_t& row : rowOfPosition_)
        if (row >= 0) row = newRow[static_cast<std::size_t>(row)];
    std::size_t i = 0;
    // Each pass gathers neighbouring rows into one block, so 5, 4, 2 becomes the block 4 to 5 and
    // then row 2. The views get one signal pair per block instead of one per row.
    while (i < positions.size()) {
        const int last = positions[i];
        int first = last;
        ++i;
        while (i < positions.size() && positions[i] == first - 1) first = positions[i++];
        if (first < 0 || last >= n) continue;
        beginRemoveRows(QModelIndex(), first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
}

void ResultListModel::ColumnClick(int column) {
    // Clicks on column 2 give key 2, then -3, then 2 again, since -3 no longer equals the column.
    // If rows were appended in between, sorted_ is off and the click sorts ascending.
    const std::int32_t key = sorted_ && column == listSortKey_ ? ~column : column;
    listSortKey_ = key;
    SortByKey(key);
    sorted_ = true;
    emit SortStateChanged();
}

// Sorts row numbers instead of the rows, then moves the rows once. The key and the sorted_ flag
// are left to ColumnClick. Staged rows are not allowed, as the views do not know them yet.
void ResultListModel::SortByKey(int key) {
    assert(staged_ == 0);
    const std::size_t n = rows_.size();
    std::vector<const FoundFile*> records(n);
    for (std::size_t i = 0; i < n; ++i) records[i] = rows_[i].record;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    {
        // Without an unsettled position the lookup gives row -1 and then a null record, which
        // matches no row, so every status is read from its record.
        SortAccess access(records, collator_, Record(RowOfPosition(unsettledPosition_)));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return CompareWith(access, a, b, key) < 0;
        });
    }

    // Comes before any row moves and before the persistent indexes are read, because views may
    // save their state as persistent indexes in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> sorted(n);
    std::vector<int> newPosition(n);
    for (std::size_t k = 0; k < n; ++k) {
        sorted[k] = rows_[order[k]];
        // newPosition is the inverse of order. With order 2, 0, 1, old row 2 goes to 0, row 0 to 1
        // and row 1 to 2, so newPosition reads 1, 2, 0. The position map and the persistent
        // indexes both need this direction, from old row to new.
        newPosition[order[k]] = static_cast<int>(k);
    }
    rows_.swap(sorted);
    for (std::int32_t& row : rowOfPosition_)
        if (row >= 0) row = newPosition[static_cast<std::size_t>(row)];
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(i.isValid() ? index(newPosition[i.row()], i.column()) : QModelIndex());
    // The indexes must point to their new rows before layoutChanged goes out, or the selection
    // would stay at the old row numbers and mark other files.
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace molk
