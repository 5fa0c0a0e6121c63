// The result list's item commands: open a row's file or folder, move files to the trash, and take
// rows out of the list by file, by extension or by folder, which also keeps later runs from
// finding them again.
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QUrl>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/fnmatch.h"
#include "engine/paths.h"
#include "engine/run_worker.h"
#include "list/resultlist.h"
#include "list/resultview.h"
#include "platform/path.h"
#include "window/main_window.h"
#include "window/qtext.h"
#include "window/trash.h"

namespace molk::window {

namespace {

const QString kExcludeFolderPrompt = QStringLiteral("一覧から外すフォルダを選択して下さい。");
// A message names at most this many files that stayed; the rest are counted.
constexpr int kListedFailures = 20;

// "<what> X は<reason>" for one text; for several, "次の<what>は<reason>" and the texts one a line,
// the first kListedFailures of them and how many more.
QString RefusalOf(const QString& what, const std::vector<std::string>& texts,
                  const QString& reason) {
    if (texts.size() == 1)
        return what + u' ' + ToQString(texts[0]) + QStringLiteral(" は") + reason;
    const int count = static_cast<int>(texts.size());
    QStringList listed;
    for (int i = 0; i < count && i < kListedFailures; ++i) listed << ToQString(texts[i]);
    QString text = QStringLiteral("次の") + what + QStringLiteral("は") + reason +
                   QStringLiteral("\n\n") + listed.join(u'\n');
    if (count > kListedFailures) {
        text += QStringLiteral("\nほか ") + QString::number(count - kListedFailures) +
                QStringLiteral(" 個の") + what;
    }
    return text;
}

// The message that refuses picked items whose text no pattern of a list can hold (LiteralPattern):
// what they are ("フォルダ", "ファイル", "拡張子"), their texts, and the characters that stand in
// the way. Names come from the file system: a ";" (Windows and Linux) or a line end (Linux) is
// what they may hold; anything else is named in general words.
QString RefusalText(const QString& what, bool isPath, const std::vector<std::string>& texts) {
    bool separator = false, lineEnd = false;
    for (const std::string& text : texts) {
        separator = separator || text.find(';') != std::string::npos;
        lineEnd = lineEnd || text.find_first_of("\r\n") != std::string::npos;
    }
    QString reason = isPath ? QStringLiteral("パスに") : QString();
    if (separator) reason += QStringLiteral(" \";\" ");
    if (separator && lineEnd) reason += QStringLiteral("や");
    if (lineEnd) reason += QStringLiteral("改行");
    if (!separator && !lineEnd) reason += QStringLiteral("使えない文字");
    reason += QStringLiteral("を含むため、非選択フィルタに追加できません。");
    return RefusalOf(what, texts, reason);
}

// Names fold ASCII letters in every pattern, so on a system whose names keep letter case a
// pattern written for "Report.txt" would leave out "report.txt" beside it too. The names of a
// folder that differ from another of them only so, folded, for the folders asked about.
class CaseTwins {
  public:
    // Whether the folder holds another item whose name differs from `name` only in the case of
    // ASCII letters.
    bool HasTwin(const std::string& folder, const std::string& name) {
#ifdef _WIN32
        (void)folder;
        (void)name;
        return false;  // one name whatever the case: there is no twin to lose
#else
        auto [at, made] = folders_.try_emplace(folder);
        if (made) {
            const QStringList names = QDir(ToQtPath(folder))
                                          .entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
            for (const QString& n : names) ++at->second[Folded(FromQtPath(n))];
        }
        const auto found = at->second.find(Folded(name));
        // The item itself is one of them; one more is a twin.
        return found != at->second.end() && found->second > 1;
#endif
    }

  private:
    static std::string Folded(std::string name) {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name;
    }
    std::map<std::string, std::map<std::string, int>> folders_;
};

// The first source of any entry that is the folder or lies below it, as the entry writes it; ""
// for none.
std::string SourceAtOrBelow(const EntryList& entries, const std::string& folder) {
    std::string above = FolderFullPath(folder);
    AppendBackslash(above);  // "/a/" is above "/a/b", never above "/ab"
    for (int i = 0; i < entries.Count(); ++i) {
        for (const std::string_view source : SplitSources(entries.EntryAt(i)->src)) {
            if (source.empty()) continue;
            std::string full = EntryFolderFullPath(source);
            AppendBackslash(full);
            if (full.compare(0, above.size(), above) == 0) return std::string(source);
        }
    }
    return {};
}

QString TwinRefusalText(const QString& what, const std::vector<std::string>& paths) {
    return RefusalOf(what, paths,
                     QStringLiteral("英字の大文字と小文字だけが違う名前が同じフォルダにあるため、"
                                    "非選択フィルタに追加できません（非選択フィルタは大文字と小文字"
                                    "を区別しないので、両方が外れます）。"));
}

QUrl LocalUrl(const std::string& path) {
    return QUrl::fromLocalFile(ToQtPath(path));
}

// The selected rows in list order, from the selection's ranges (a selection of many single rows
// is many ranges, so asking for the next selected row each time would be quadratic).
std::vector<int> SelectedRows(const ResultListView& list) {
    std::vector<int> rows;
    const int count = list.Model()->rowCount();
    for (const QItemSelectionRange& range : list.selectionModel()->selection()) {
        if (!range.isValid()) continue;
        for (int row = range.top(); row <= range.bottom() && row < count; ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

ResultListView* MainWindow::ResultList() const {
    return qobject_cast<ResultListView*>(resultList_);
}

std::string MainWindow::RecordFullPath(const FoundFile& record) {
    std::string path = record.folder;
    AppendBackslash(path);
    path += record.name;
    return path;
}

// ---- Opening ----

void MainWindow::cmdListShellExecuteExecute() {
    const ResultListView* list = ResultList();
    const FoundFile* record = list != nullptr ? list->SelectedItemAfter(-1) : nullptr;
    if (record == nullptr) return;
    const std::string path = RecordFullPath(*record);
    // Without a program for the file the desktop does nothing visible: the user is told.
    if (!desktop.openUrl(LocalUrl(path)))
        desktop.message(this, QString::fromLatin1(kApplicationTitle),
                        QStringLiteral("ファイル %1 を開けませんでした。").arg(ToQString(path)));
}

void MainWindow::cmdListCopyPathExecute() {
    const ResultListView* list = ResultList();
    if (list == nullptr) return;
    // One full path a line, in the list's order, as the list shows them.
    QStringList paths;
    for (int row = list->SelectedRowAfter(-1); row >= 0; row = list->SelectedRowAfter(row))
        paths << ToQString(RecordFullPath(*list->Model()->Record(row)));
    if (paths.isEmpty()) return;
    QGuiApplication::clipboard()->setText(paths.join(u'\n'));
}

void MainWindow::cmdListOpenFolderExecute() {
    const ResultListView* list = ResultList();
    const FoundFile* record = list != nullptr ? list->SelectedItemAfter(-1) : nullptr;
    if (record == nullptr) return;
    if (!desktop.openUrl(LocalUrl(record->folder)))
        desktop.message(
            this, QString::fromLatin1(kApplicationTitle),
            QStringLiteral("フォルダ %1 を開けませんでした。").arg(ToQString(record->folder)));
}

// ---- Exclusions ----
// They change the job's ignore lists, which a running worker reads: the item menu offers them
// only while no run is in progress, and they refuse to run during one.

void MainWindow::cmdListExcludeFolderExecute() {
    const ResultListView* list = ResultList();
    const FoundFile* record = list != nullptr ? list->SelectedItemAfter(-1) : nullptr;
    if (runLocked_ || record == nullptr) return;
    const std::string start = record->folder;
    const std::string folder = folderSelector.Browse(this, start, kExcludeFolderPrompt, {});
    if (folder.empty() || runLocked_) return;
    // Written so that it matches that folder alone: as typed, "資料[1]" would be the folder 資料1.
    const std::optional<std::string> pattern = LiteralPattern(folder);
    if (!pattern) {
        desktop.message(this, QString::fromLatin1(kApplicationTitle),
                        RefusalText(QStringLiteral("フォルダ"), true, {folder}));
        return;
    }
    // The walk tests what it finds below a source, never the source itself or a folder above
    // it: such a folder would leave the list now and come back with the next run.
    if (const std::string source = SourceAtOrBelow(entryList, folder); !source.empty()) {
        desktop.message(
            this, QString::fromLatin1(kApplicationTitle),
            QStringLiteral("フォルダ %1 は検索する場所 %2 %3ので、非選択フィルタでは外せ"
                           "ません。検索する場所を書き換えてください。")
                .arg(ToQString(folder), ToQString(source),
                     EntryFolderFullPath(source) == FolderFullPath(folder)
                         ? QStringLiteral("そのものな")
                         : QStringLiteral("を含む")));
        return;
    }
    const std::string full = FolderFullPath(folder);
    const std::size_t cut = FindLastChar(full, platform::kPathSeparator);
    if (cut != std::string::npos && cut + 1 < full.size() &&
        CaseTwins().HasTwin(full.substr(0, cut == 0 ? 1 : cut), full.substr(cut + 1))) {
        desktop.message(this, QString::fromLatin1(kApplicationTitle),
                        TwinRefusalText(QStringLiteral("フォルダ"), {folder}));
        return;
    }
    // The folder itself, and everything at any depth below it ("*" runs across separators). A
    // root already ends with its separator.
    std::string below = *pattern;
    AppendBackslash(below);
    below += '*';
    ExcludeFromList(";" + *pattern, ";" + *pattern + ";" + below);
}

void MainWindow::cmdListExcludeFileExecute() {
    ResultListView* list = ResultList();
    if (runLocked_ || list == nullptr) return;
    ResultListModel* model = list->Model();
    std::vector<int> rows = SelectedRows(*list);
    // From the last row up, so the lowest row's path comes first.
    std::reverse(rows.begin(), rows.end());
    std::string text;
    std::vector<int> added;
    std::vector<std::string> refused, twins;
    CaseTwins caseTwins;
    for (int row : rows) {
        const FoundFile& record = *model->Record(row);
        const std::string path = RecordFullPath(record);
        if (caseTwins.HasTwin(record.folder, record.name)) {
            twins.push_back(path);
            continue;
        }
        // Each pattern matches its own file alone; a file that no pattern can name keeps its row.
        if (const std::optional<std::string> pattern = LiteralPattern(path)) {
            text += ';';
            text += *pattern;
            added.push_back(row);
        } else {
            refused.push_back(path);
        }
    }
    model->RemoveRows(std::move(added));
    ExcludeFromList(text, {});
    if (!refused.empty()) {
        std::reverse(refused.begin(), refused.end());  // named in list order
        desktop.message(this, QString::fromLatin1(kApplicationTitle),
                        RefusalText(QStringLiteral("ファイル"), true, refused));
    }
    if (!twins.empty()) {
        std::reverse(twins.begin(), twins.end());
        desktop.message(this, QString::fromLatin1(kApplicationTitle),
                        TwinRefusalText(QStringLiteral("ファイル"), twins));
    }
}

void MainWindow::cmdListExcludeExtExecute() {
    ResultListView* list = ResultList();
    if (runLocked_ || list == nullptr) return;
    std::string text;
    std::vector<std::string> refused;
    for (int row : SelectedRows(*list)) {
        const std::string& name = list->Model()->Record(row)->name;
        // A "." is never the second byte of a double-byte character, so a byte search will do.
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string extension = name.substr(dot);
        // "*" and then the extension as it is: ".[1]" as typed would be ".1".
        if (const std::optional<std::string> pattern = LiteralPattern(extension)) {
            text += ";*";
            text += *pattern;
        } else {
            refused.push_back(extension);
        }
    }
    ExcludeFromList(text, text);
    if (refused.empty()) return;
    desktop.message(this, QString::fromLatin1(kApplicationTitle),
                    RefusalText(QStringLiteral("拡張子"), false, refused));
}

void MainWindow::ExcludeFromList(const std::string& appendText, const std::string& matchText) {
    if (appendText.empty() || runLocked_) return;
    for (int i = 0; i < entryList.Count(); ++i) entryList.EntryAt(i)->ignore += appendText;
    // The field's change handling stores the field into the current entry, which therefore
    // carries the appended patterns once.
    edIgnoreFilter->setText(ToQString(ToAnsi(edIgnoreFilter->text()) + appendText));

    FileNameMatch match;
    if (!matchText.empty()) match.AddPatterns(std::string_view(matchText).substr(1));
    int rowCount = 0;
    if (ResultListView* list = ResultList()) {
        ResultListModel* model = list->Model();
        std::vector<int> gone;
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            const FoundFile& record = *model->Record(row);
            if (match.MatchName(record.name) || match.MatchPath(RecordFullPath(record)))
                gone.push_back(row);
        }
        model->RemoveRows(std::move(gone));
        rowCount = model->rowCount();
    }
    SetStatusText(ObjectCountText(rowCount));
}

// ---- The trash ----

// Moves the selected files (or folders) to the desktop's trash and takes their rows out of the
// list. The job is not changed: a later run finds a file that comes back. Files that could not be
// moved keep their rows and are named in one message.
void MainWindow::cmdListDeleteExecute() {
    ResultListView* list = ResultList();
    if (runLocked_ || list == nullptr) return;
    ResultListModel* model = list->Model();
    std::vector<int> moved;
    QStringList failed;
    int failures = 0;
    for (int row : SelectedRows(*list)) {
        const std::string path = RecordFullPath(*model->Record(row));
        if (MoveToTrash(ToQtPath(path))) {
            moved.push_back(row);
        } else if (++failures <= kListedFailures) {
            failed << ToQString(path);
        }
    }
    if (!moved.empty()) {
        model->RemoveRows(std::move(moved));
        SetStatusText(ObjectCountText(model->rowCount()));
    }
    if (failures == 0) return;
    QString text =
        QStringLiteral("次のファイルをごみ箱に移せませんでした。\n\n") + failed.join(u'\n');
    if (failures > kListedFailures) {
        text += QStringLiteral("\nほか ") + QString::number(failures - kListedFailures) +
                QStringLiteral(" 個のファイル");
    }
    desktop.message(this, QString::fromLatin1(kApplicationTitle), text);
}

}  // namespace molk::window
