// The result list's item commands: opening a row's file or folder, taking rows out by file, by
// extension and by folder (which also widens every entry's ignore list), and the trash.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <algorithm>
#include <numeric>

#include "engine/run_worker.h"
#include "list/resultview.h"
#include "platform/fs_test_tree.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

// A row to put in the result list. AddRows() turns it into a FoundFile owned by the fixture and
// hands the model a bare pointer to it; the tests then select rows by index, trigger a command and
// compare what Rows() still lists. Both texts are UTF-8 here and are converted by A() on the way,
// so expected values must be converted too wherever they hold more than ASCII.
struct Row {
    const char* name;    // UTF-8
    const char* folder;  // UTF-8; relative folders are made absolute below the tree
    bool folderRecord = false;
};

// The list shows records it does not own, so the fixture holds them and has to outlive the rows.
// Each test builds its window with StartWithRows(), triggers actions, and looks at three places
// that must agree: the entries' stored ignore lists, the ignore field on screen, and the rows
// left.
class ListCommandsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Paths are built from the tree in nearly every test, so a tree that could not be made
        // ends the test here and not in a misleading comparison later.
        ASSERT_TRUE(tree.ok());
    }
    void TearDown() override {
        WindowTest::TearDown();  // the rows go with the window, before their records
        records.clear();
    }

    // The window with a job of two entries (the first one shown) and these rows in its list.
    MainWindow& StartWithRows(const std::vector<Row>& rows) {
        MainWindow& f = Start();
        // An edit of the field goes to the entry on show, so the order matters: "~*" is typed
        // while the first entry is shown, then a new entry is made and shown, and "*.bak" goes to
        // that one. Different start values let a test see that both lists were extended and
        // neither was copied over the other.
        Find<QLineEdit>("edIgnoreFilter")->setText(Q("~*"));
        Action("cmdEntryNew")->trigger();
        Find<QLineEdit>("edIgnoreFilter")->setText(Q("*.bak"));
        // Back to the first entry, so that the field shows "~*" again and the tests can compare it
        // with Ignore(0).
        f.SelectEntry(*f.entryList.EntryAt(0));
        AddRows(rows);
        return f;
    }

    ResultListView& List() { return *form->listView; }
    ResultListModel& Model() { return *List().Model(); }

    // A folder with a leading "/" is taken as it is, for rows outside the tree; "x/y" becomes the
    // tree's root plus "/x/y".
    std::string Folder(const char* folder) const {
        return folder[0] == '/' ? A(folder) : tree.Path(A(folder));
    }
    void AddRows(const std::vector<Row>& rows) {
        Model().BeginAppend(static_cast<int>(rows.size()));
        for (const Row& r : rows) {
            // The record lives on the heap, so the pointer given to the model stays valid when its
            // unique_ptr moves into the vector and when the vector grows.
            auto record = std::make_unique<FoundFile>();
            record->name = A(r.name);
            record->folder = Folder(r.folder);
            record->attributes = r.folderRecord ? platform::kAttrDirectory : platform::kAttrNormal;
            Model().AppendRow(record.get(), 0);
            records.push_back(std::move(record));
        }
        Model().EndAppend();
    }
    // Makes the selection exactly these rows, across their whole width; an empty list leaves
    // nothing selected. The current index is not touched, so a test that relies on it must set it
    // itself. The order of the numbers is not kept as a click order: commands are expected to
    // follow the list or their own order.
    void Select(const std::vector<int>& rows) {
        QItemSelectionModel* selection = List().selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(Model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The rows left, as "folder/name" below the tree or as the full path elsewhere.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int row = 0; row < Model().rowCount(); ++row) {
            std::string path = MainWindow::RecordFullPath(*Model().Record(row));
            // The "/" belongs to the prefix, so a folder beside the tree whose name merely starts
            // like the root's keeps its full path. With a root of /tmp/t, "/tmp/t/x/b.txt" becomes
            // "x/b.txt" and "/tmp/t2/b.txt" stays whole.
            if (path.rfind(tree.root() + "/", 0) == 0) path.erase(0, tree.root().size() + 1);
            rows.push_back(path);
        }
        return rows;
    }
    // The list as the entry stores it. IgnoreField() gives what the user sees for the current
    // entry; a command that updated just one of the two would lose its change or show a stale
    // text.
    std::string Ignore(int entry) const { return form->entryList.EntryAt(entry)->ignore; }
    std::string IgnoreField() const { return ToAnsi(Find<QLineEdit>("edIgnoreFilter")->text()); }

    molk::testing::TempTree tree{"molk-list"};
    // Owns what the model's rows point to. Clear it only after the window is gone or the model has
    // been cleared.
    std::vector<std::unique_ptr<FoundFile>> records;
};

// ---- Excluding files ----

TEST_F(ListCommandsTest, ExcludedFilesLeaveTheListAndEveryEntryLowestRowFirst) {
    // Rows are counted from 0, so the selection below takes a.txt, c.doc and e.txt, which lie in
    // three different folders and are not next to each other.
    StartWithRows(
        {{"a.txt", "x"}, {"b.txt", "x"}, {"c.doc", "x/y"}, {"d.txt", "z"}, {"e.txt", "z"}});
    Select({0, 2, 4});
    Action("cmdListExcludeFile")->trigger();

    // Rows 4, 2 and 0, in that order: files are appended from the bottom of the list up, while
    // extensions (see kExtensions) go from the top down. Each path is complete and has its own
    // leading ";", so it can follow any text already in the list.
    const std::string appended =
        ";" + tree.Path("z/e.txt") + ";" + tree.Path("x/y/c.doc") + ";" + tree.Path("x/a.txt");
    EXPECT_EQ(Ignore(0), "~*" + appended);  // the current entry carries it once
    EXPECT_EQ(Ignore(1), "*.bak" + appended);
    EXPECT_EQ(IgnoreField(), "~*" + appended);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"x/b.txt", "z/d.txt"}));
    EXPECT_EQ(form->StatusText(), Q("2 個のオブジェクトがあります。"));
}

TEST_F(ListCommandsTest, AFileExcludedOnceIsSkippedByTheIgnoreListItWrote) {
    // Checks the effect of the written text and not just its spelling: the list the command
    // produced is read back by the pattern matcher, which has to hit the excluded file and miss
    // its neighbour.
    tree.WriteFile("keep.txt", "k");
    tree.WriteFile("gone.txt", "g");
    StartWithRows({{"keep.txt", ""}, {"gone.txt", ""}});
    Select({1});
    Action("cmdListExcludeFile")->trigger();
    FileNameMatch ignore;
    // The second entry's list is used, so the matcher gets "*.bak;" and the full path of gone.txt
    // as two patterns in one text.
    ignore.AddPatterns(Ignore(1));
    EXPECT_TRUE(ignore.MatchPath(tree.Path("gone.txt")));
    EXPECT_FALSE(ignore.MatchPath(tree.Path("keep.txt")));
}

// ---- Excluding extensions ----

struct ExtCase {
    // One exclusion by extension, run in a window of its own. The texts in "left" are paths below
    // the tree in list order, as Rows() gives them, but still in UTF-8.
    const char* what;
    std::vector<Row> rows;
    std::vector<int> selected;
    const char* appended;  // UTF-8
    std::vector<std::string> left;
};

// In the first case a.txt is selected and gives "*.txt". b.TXT goes because letter case is ignored
// and c.txt because the folder does not count; "txt" has no dot and "e.txt.gz" ends in another
// extension, so both stay. In the last case both 表 and ソ end in the byte of a backslash in
// Shift_JIS, so code that went through the name byte by byte could cut it in the wrong place.
const ExtCase kExtensions[] = {
    {"every row of the extension goes, selected or not, in any letter case",
     {{"a.txt", "x"},
      {"b.TXT", "x"},
      {"c.txt", "y/z"},
      {"d.doc", "x"},
      {"txt", "x"},
      {"e.txt.gz", "x"}},
     {0},
     ";*.txt",
     {"x/d.doc", "x/txt", "x/e.txt.gz"}},
    {"a name that starts with its only dot gives the whole name",
     {{".profile", "home"}, {"x.profile", "home"}, {"profile", "home"}},
     {0},
     ";*.profile",
     {"home/profile"}},
    {"the last dot decides; the same extension twice is appended twice",
     {{"a.tar.gz", "x"}, {"b.gz", "x"}, {"c.tar", "x"}},
     {0, 1},
     ";*.gz;*.gz",
     {"x/c.tar"}},
    {"rows in list order, from the top",
     {{"a.doc", "x"}, {"b.txt", "x"}},
     {1, 0},
     ";*.doc;*.txt",
     {}},
    {"double-byte names keep their bytes",
     {{"表.ソ", "x"}, {"表ソ", "x"}},
     {0},
     ";*.ソ",
     {"x/表ソ"}},
};

TEST_F(ListCommandsTest, AnExtensionExcludedRemovesEveryRowWithIt) {
    for (const ExtCase& c : kExtensions) {
        StartWithRows(c.rows);
        Select(c.selected);
        Action("cmdListExcludeExt")->trigger();
        EXPECT_EQ(Ignore(0), "~*" + A(c.appended)) << c.what;
        EXPECT_EQ(Ignore(1), "*.bak" + A(c.appended)) << c.what;
        EXPECT_EQ(IgnoreField(), "~*" + A(c.appended)) << c.what;
        std::vector<std::string> left;
        // Rows() returns engine text, so the UTF-8 expectations are converted before they are
        // compared; without this the double-byte case could not match.
        for (const std::string& l : c.left) left.push_back(A(l.c_str()));
        EXPECT_EQ(Rows(), left) << c.what;
        EXPECT_EQ(form->StatusText(),
                  QString::number(left.size()) + Q(" 個のオブジェクトがあります。"))
            << c.what;
        // A new window for the next case, or its patterns would be added to those of this one. The
        // window goes first because its rows point into the records.
        form.reset();
        records.clear();
    }
}

TEST_F(ListCommandsTest, NamesWithoutADotChangeNothingNotEvenTheStatus) {
    StartWithRows({{"README", "x"}, {"Makefile", "x"}, {"a.txt", "x"}});
    // Serves as a marker: a command that goes through with an exclusion writes the object count
    // here, so a surviving "before" shows that it stopped earlier.
    form->SetStatusText(Q("before"));
    Select({0, 1});
    Action("cmdListExcludeExt")->trigger();
    EXPECT_EQ(Ignore(0), "~*");
    EXPECT_EQ(Ignore(1), "*.bak");
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_EQ(form->StatusText(), Q("before"));
}

// ---- Excluding a folder ----

TEST_F(ListCommandsTest, AnExcludedFolderTakesEverythingBelowItAndItsOwnRow) {
    // The rows sit on both sides of the border: a.txt and e.txt directly in top/sub, b.txt two
    // levels deeper, the folder's own row, and then "top/subway", which shares the first letters
    // but is another folder, and the parent "top".
    StartWithRows({{"a.txt", "top/sub"},
                   {"b.txt", "top/sub/deep/er"},
                   {"sub", "top", true},
                   {"c.txt", "top/subway"},
                   {"d.txt", "top"},
                   {"e.txt", "top/sub"}});
    tree.MakeDir("top/sub");
    QString start, prompt;
    const QString picked = ToQtPath(tree.Path("top/sub"));
    // Stands in for the folder picker and answers at once with the chosen folder, keeping the
    // start folder and the prompt it was given for the checks below.
    form->folderSelector.SetDialog([&](QWidget*, const QString& s, const QString& p) {
        start = s;
        prompt = p;
        return std::optional<QString>(picked);
    });
    Select({5});
    Action("cmdListExcludeFolder")->trigger();

    EXPECT_EQ(start, ToQtPath(tree.Path("top/sub")));  // the row's own folder
    EXPECT_EQ(prompt, Q("一覧から外すフォルダを選択して下さい。"));
    const std::string appended = ";" + tree.Path("top/sub");
    EXPECT_EQ(Ignore(0), "~*" + appended);
    EXPECT_EQ(Ignore(1), "*.bak" + appended);
    EXPECT_EQ(IgnoreField(), "~*" + appended);
    // "top/subway/c.txt" begins with "top/sub" but not with "top/sub/", so it must stay; a plain
    // prefix comparison would take it out.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"top/subway/c.txt", "top/d.txt"}));
    EXPECT_EQ(form->StatusText(), Q("2 個のオブジェクトがあります。"));
}

TEST_F(ListCommandsTest, TheNextRunSkipsAnExcludedFolder) {
    // Real files this time, since a run reads the disk. "skipped-not.txt" starts like the folder
    // "skip" and shows that the pattern ends at the folder's name.
    tree.WriteFile("src/keep.txt", "k");
    tree.WriteFile("src/skip/one.txt", "1");
    tree.WriteFile("src/skip/deeper/two.txt", "2");
    tree.WriteFile("src/skipped-not.txt", "3");
    StartWithRows({{"one.txt", "src/skip"}});
    // The run goes over both entries, so each needs a source; with the same one, each file that is
    // not ignored is listed twice.
    for (int i = 0; i < 2; ++i) form->entryList.EntryAt(i)->src = tree.Path("src");
    form->folderSelector.SetDialog([this](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(ToQtPath(tree.Path("src/skip")));
    });
    Select({0});
    Action("cmdListExcludeFolder")->trigger();

    // The window's next run, over the job as the exclusion left it.
    Model().Clear();
    // After the model's Clear(), never before it: until then the rows still point to these
    // records.
    records.clear();
    // Error texts of the run land in the same list as the window's messages, so the last check of
    // this test covers both.
    form->errorBox = [this](const QString& text) { messages << text; };
    ShowActive();  // a hidden window takes no results
    Action("cmdRunStart")->trigger();
    // Needed before the wait: if the run had not started, the lock would already be off and the
    // wait would succeed at once, with an empty list as the result.
    ASSERT_TRUE(form->RunLocked());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->RunLocked(); }, 20000));
    std::vector<std::string> found = Rows();
    // The test is about which files are found, not about the order in which the run delivers them.
    std::sort(found.begin(), found.end());
    // Both entries list the same source; neither goes below the folder.
    EXPECT_EQ(found, (std::vector<std::string>{"src/keep.txt", "src/keep.txt",
                                               "src/skipped-not.txt", "src/skipped-not.txt"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ListCommandsTest, ACancelledFolderPickerChangesNothing) {
    StartWithRows({{"a.txt", "x"}});
    form->SetStatusText(Q("before"));
    int shown = 0;
    // An empty optional is the answer of a cancelled picker. The counter proves that the picker
    // was really opened, so "nothing changed" is due to the cancel and not to a command that never
    // ran.
    form->folderSelector.SetDialog([&shown](QWidget*, const QString&, const QString&) {
        ++shown;
        return std::optional<QString>();
    });
    Select({0});
    Action("cmdListExcludeFolder")->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Ignore(0), "~*");
    EXPECT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(form->StatusText(), Q("before"));
}

// ---- Names that hold wildcard characters or ";" ----

// Names that read differently as patterns: as typed, "資料[1]" is the set 資料1, "*" and "?" are
// wildcards, and a ";" cuts a pattern in two. ー ends in the byte of "[".
// clang-format off
const char* const kTrickyFiles[] = {
    "資料[1]/中.txt", "資料1/中.txt", "報告[最終].docx", "報告最.docx", "報告終.docx",
    "a;b/x.dat", "b/y.txt", "file.[1]", "file.1", "メモ.*", "メモ.txt", "質問?.txt", "質問X.txt",
    "記録.a;b", "ゲーム[体験版]/予定.txt", "ゲーム体/予定.txt",
};
// clang-format on

struct TrickyCase {
    const char* what;
    const char* command;              // the item menu's command
    std::vector<const char*> picked;  // the selected rows, or the folder chosen (one row in it)
    // A wildcard character is written as a set of one, which matches just itself: "[" becomes
    // "[[]", "?" becomes "[?]" and "*" becomes "[*]". So 資料[1] is stored as 資料[[]1]; the "]" can
    // stay, as no set is open when it comes.
    const char* appended;             // "~" stands for the tree's folder 括弧
    std::vector<const char*> gone;    // the rows that leave the list, and later runs
    const char* message;              // the refusal ("~" as above), or empty
};

// clang-format off
const TrickyCase kTrickyCases[] = {
    {"a folder with a set in its name, not the folder the set names", "cmdListExcludeFolder",
     {"資料[1]"}, ";~/資料[[]1]", {"資料[1]/中.txt"}, ""},
    {"a file with a set in its name", "cmdListExcludeFile",
     {"報告[最終].docx"}, ";~/報告[[]最終].docx", {"報告[最終].docx"}, ""},
    {"a file with \"?\"", "cmdListExcludeFile",
     {"質問?.txt"}, ";~/質問[?].txt", {"質問?.txt"}, ""},
    {"an extension with a set", "cmdListExcludeExt",
     {"file.[1]"}, ";*.[[]1]", {"file.[1]"}, ""},
    {"the extension \".*\", which as typed is every name with a dot", "cmdListExcludeExt",
     {"メモ.*"}, ";*.[*]", {"メモ.*"}, ""},
    {"a folder whose ー ends in the byte of \"[\"", "cmdListExcludeFolder",
     {"ゲーム[体験版]"}, ";~/ゲーム[[]体験版]", {"ゲーム[体験版]/予定.txt"}, ""},
    {"a folder with \";\" is refused", "cmdListExcludeFolder",
     {"a;b"}, "", {},
     "フォルダ ~/a;b はパスに \";\" を含むため、非選択フィルタに追加できません。"},
    {"a file below it is refused", "cmdListExcludeFile",
     {"a;b/x.dat"}, "", {},
     "ファイル ~/a;b/x.dat はパスに \";\" を含むため、非選択フィルタに追加できません。"},
    {"of two files the one with \";\" stays", "cmdListExcludeFile",
     {"a;b/x.dat", "b/y.txt"}, ";~/b/y.txt", {"b/y.txt"},
     "ファイル ~/a;b/x.dat はパスに \";\" を含むため、非選択フィルタに追加できません。"},
    {"an extension with \";\" is refused", "cmdListExcludeExt",
     {"記録.a;b"}, "", {},
     "拡張子 .a;b は \";\" を含むため、非選択フィルタに追加できません。"},
};
// clang-format on

// What an ignore pattern cannot single out is refused, never written: a name with a letter-case
// twin beside it (every pattern folds ASCII letters, so both would go from every later backup),
// and a folder that is a source or holds one (the walk never tests a source itself).
TEST_F(ListCommandsTest, NothingIsExcludedThatTheIgnoreListCouldNotSingleOut) {
    // Needs a file system that tells letter case apart. The twin of the folder Data exists on disk
    // but has no row in the list, so looking through the rows alone would not find it.
    tree.WriteFile("大小/Report.txt", "a");
    tree.WriteFile("大小/report.txt", "b");
    tree.WriteFile("大小/only.txt", "c");
    tree.WriteFile("大小/Data/x.txt", "d");
    tree.MakeDir("大小/data");
    StartWithRows({{"Report.txt", "大小"},
                   {"report.txt", "大小"},
                   {"only.txt", "大小"},
                   {"x.txt", "大小/Data"}});
    // Makes 大小 a search source. Of the folders picked below, one is this source itself and one
    // lies above it.
    form->entryList.EntryAt(0)->src = Folder("大小");
    // Reads both entries' lists afresh at each call, so a refusal that still changed one of them
    // is noticed.
    auto ignoreLists = [this] {
        return std::vector<std::string>{form->entryList.EntryAt(0)->ignore,
                                        form->entryList.EntryAt(1)->ignore};
    };
    const std::vector<std::string> before = ignoreLists();

    Select({0});
    Action("cmdListExcludeFile")->trigger();
    // An assertion and not an expectation, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ファイル ") +
                                       ToQString(Folder("大小/Report.txt")) +
                                       QStringLiteral(" は英字の大文字と小文字だけが違う名前")))
        << messages[0].toStdString();
    EXPECT_EQ(ignoreLists(), before);
    EXPECT_EQ(Model().rowCount(), 4);

    const struct {
        const char* picked;
        const char* says;
    } folders[] = {
        {"大小/Data", " は英字の大文字と小文字だけが違う名前"},
        {"大小", " は検索する場所 "},
        {"", " は検索する場所 "},  // the tree's root, above the source
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.picked);
        messages.clear();
        // The empty text stands for the root, which is taken from the tree directly and not put
        // together by Folder().
        const std::string picked = c.picked[0] != '\0' ? Folder(c.picked) : A(tree.root().c_str());
        form->folderSelector.SetDialog([picked](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(ToQtPath(picked));
        });
        // The command does nothing without a selected row, so one is selected each time; which
        // folder is refused depends on the picker's answer alone.
        Select({3});
        Action("cmdListExcludeFolder")->trigger();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("フォルダ ") + ToQString(picked) +
                                           QString::fromUtf8(c.says)))
            << messages[0].toStdString();
        EXPECT_EQ(ignoreLists(), before);
        EXPECT_EQ(Model().rowCount(), 4);
    }

    // A name without a twin is excluded as before.
    messages.clear();
    // only.txt lies in the same folder as the twins, so this shows that the refusal concerns the
    // single name and not the folder around it. The row count falls from 4 to 3.
    Select({2});
    Action("cmdListExcludeFile")->trigger();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_NE(ignoreLists(), before);
}

// Puts the tricky files in one folder of the tree and lists them by real runs. The helpers turn
// the UTF-8 tables into the engine text that the window stores and Rows() returns.
class TrickyNamesTest : public ListCommandsTest {
  protected:
    std::string Root() const { return A(tree.Path("括弧").c_str()); }
    // A UTF-8 text with "~" standing for the root, as engine text.
    std::string Below(const char* text) const {
        // Cuts the text at each "~", converts the pieces one by one and puts Root(), which is
        // engine text already, between them. Cutting must come before converting: in Shift_JIS the
        // second byte of a character can be the byte of "~", while in UTF-8 it cannot.
        // ";~/b/y.txt" gives ";", the root and "/b/y.txt".
        std::string out, piece;
        for (const char* c = text;; ++c) {
            if (*c != '~' && *c != '\0') {
                piece += *c;
                continue;
            }
            out += A(piece.c_str());
            piece.clear();
            // The end of the text also closes the last piece, but no root follows it, so the
            // return stands between the two appends.
            if (*c == '\0') return out;
            out += Root();
        }
    }
    static std::string InTree(const char* relative) {
        return A((std::string("括弧/") + relative).c_str());
    }
    // Every file of the tree but these, as Rows() gives them, sorted.
    static std::vector<std::string> AllBut(const std::vector<const char*>& gone) {
        std::vector<std::string> rows;
        for (const char* f : kTrickyFiles) {
            // Compares the texts and not the pointers; both sides are still UTF-8 at this point,
            // and InTree() converts afterwards.
            if (std::none_of(gone.begin(), gone.end(),
                             [f](const char* g) { return std::string_view(g) == f; }))
                rows.push_back(InTree(f));
        }
        // Sorted after the conversion, because SortedRows() sorts engine text too and the byte
        // order of the two encodings differs.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> SortedRows() {
        std::vector<std::string> rows = Rows();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The window's run over the job as it stands (no destination: it only lists).
    void Run() {
        // Emptied first, so that the rows after the wait come from this run alone. A failed
        // assertion in here ends only Run(), not the test that called it.
        Model().Clear();
        Action("cmdRunStart")->trigger();
        ASSERT_TRUE(form->RunLocked());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->RunLocked(); }, 20000));
    }
};

TEST_F(TrickyNamesTest, TheExcludeCommandsLeaveOutExactlyWhatWasPicked) {
    // The expected patterns contain the root unchanged. A "[" in it would be written as "[[]" by
    // the commands, and a ";" would make them refuse each file, so the comparisons would fail for
    // a reason unrelated to the case.
    ASSERT_EQ(tree.root().find_first_of("[*?;"), std::string::npos) << "a root of plain names";
    for (const char* f : kTrickyFiles) tree.WriteFile(std::string("括弧/") + f, "x");
    // A source without files for the second entry: its ignore list is still checked, but the
    // tricky files are listed once and not twice.
    tree.MakeDir("empty");
    for (const TrickyCase& c : kTrickyCases) {
        SCOPED_TRACE(c.what);
        // Starts with two entries and no rows; the rows come from the run below.
        StartWithRows({});
        form->entryList.EntryAt(0)->src = Root();
        form->entryList.EntryAt(1)->src = A(tree.Path("empty").c_str());
        QStringList runErrors;
        form->errorBox = [&runErrors](const QString& text) { runErrors << text; };
        ShowActive();
        Run();
        // The starting point: before the command the run finds each of the files, so a file
        // missing later is missing because of the exclusion.
        ASSERT_EQ(SortedRows(), AllBut({}));

        // The picked files' rows, or the row in the picked folder.
        std::vector<int> selected;
        const std::vector<std::string> rows = Rows();
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            const std::string& path = rows[static_cast<size_t>(row)];
            // A picked text is either a file, compared as a whole, or a folder, recognised by the
            // "/" after it. 資料[1] finds 資料[1]/中.txt but not 資料1/中.txt.
            for (const char* p : c.picked)
                if (path == InTree(p) || path.rfind(InTree(p) + "/", 0) == 0)
                    selected.push_back(row);
        }
        // Each picked text must have led to exactly one row; a misspelt name in the table would
        // otherwise leave the selection empty and the command without effect.
        ASSERT_EQ(selected.size(), c.picked.size());
        Select(selected);
        const QString folder = ToQtPath(Root() + "/" + A(c.picked[0]));
        form->folderSelector.SetDialog([folder](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(folder);
        });
        messages.clear();
        Action(c.command)->trigger();

        // For a pure refusal this is empty, and the lists must then still read "~*" and "*.bak".
        const std::string appended = Below(c.appended);
        EXPECT_EQ(Ignore(0), "~*" + appended);
        EXPECT_EQ(Ignore(1), "*.bak" + appended);
        EXPECT_EQ(IgnoreField(), "~*" + appended);
        EXPECT_EQ(SortedRows(), AllBut(c.gone)) << "the list after the command";
        if (*c.message == '\0') {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(messages, QStringList{ToQString(Below(c.message))});
        }

        // The same result from the other side. The command took rows out of the list, but here the
        // stored patterns have to do it: an unquoted 資料[1] would now drop 資料1/中.txt and bring the
        // picked file back.
        Run();
        EXPECT_EQ(SortedRows(), AllBut(c.gone)) << "the next run";
        EXPECT_TRUE(runErrors.isEmpty()) << runErrors.join(u'\n').toStdString();
        // Closes the window while runErrors still exists, since errorBox refers to it, and gives
        // the next case unextended ignore lists.
        form.reset();
    }
}

// The refusal names every item that no pattern can hold, in list order, and why; the others are
// added as usual.
TEST_F(ListCommandsTest, TheRefusalNamesWhatCannotBeAddedAndWhy) {
    const std::string cannot = "を含むため、非選択フィルタに追加できません。";
    std::vector<Row> many(22, Row{"f.txt", "a;b"});
    std::string manyMessage = "次のファイルはパスに \";\" " + cannot + "\n";
    // Twenty paths are written out and the remaining 22 - 20 = 2 are given as a number, which
    // keeps the message box at a readable height.
    for (int i = 0; i < 20; ++i) manyMessage += "\n~/a;b/f.txt";
    manyMessage += "\nほか 2 個のファイル";
    struct {
        const char* what;
        const char* command;
        std::vector<Row> rows;  // all selected
        const char* appended;   // "~" stands for the tree's root
        std::string message;
        // Refused rows stay in the list: in the first case one of three files can be added, so two
        // are left.
        int left;  // rows left
    } cases[] = {
        // clang-format off
        {"two files with \";\" and one without", "cmdListExcludeFile",
         {{"x.dat", "a;b"}, {"y.txt", "a;b"}, {"ok.txt", "c"}}, ";~/c/ok.txt",
         "次のファイルはパスに \";\" " + cannot + "\n\n~/a;b/x.dat\n~/a;b/y.txt", 2},
        {"a line end in a name", "cmdListExcludeFile",
         {{"a\nb.txt", "c"}}, "",
         "ファイル ~/c/a\nb.txt はパスに改行" + cannot, 1},
        {"both", "cmdListExcludeFile",
         {{"a\rb.txt", "c"}, {"x.dat", "a;b"}}, "",
         "次のファイルはパスに \";\" や改行" + cannot + "\n\n~/c/a\rb.txt\n~/a;b/x.dat", 2},
        {"extensions", "cmdListExcludeExt",
         {{"a.x;y", "c"}, {"b.txt", "c"}, {"c.p\nq", "c"}}, ";*.txt",
         "次の拡張子は \";\" や改行" + cannot + "\n\n.x;y\n.p\nq", 2},
        {"twenty are named, the rest counted", "cmdListExcludeFile",
         many, "", manyMessage, 22},
        // clang-format on
    };
    // The message names only the reasons that occur among the refused items: ";", a line end, or
    // both. An item that can be added is added even when it stands between two refused ones, as
    // b.txt does in the extension case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartWithRows(c.rows);
        std::vector<int> all(c.rows.size());
        std::iota(all.begin(), all.end(), 0);
        Select(all);
        messages.clear();
        Action(c.command)->trigger();
        std::string appended = c.appended, message = c.message;
        // Puts the root in for each "~", in both texts. The search goes on behind the inserted
        // root, so a "~" inside the root itself would not be replaced again.
        for (std::string* text : {&appended, &message})
            for (size_t at = 0; (at = text->find('~', at)) != std::string::npos;
                 at += tree.root().size())
                text->replace(at, 1, tree.root());
        EXPECT_EQ(Ignore(0), "~*" + appended);
        EXPECT_EQ(Ignore(1), "*.bak" + appended);
        EXPECT_EQ(Model().rowCount(), c.left);
        EXPECT_EQ(messages, QStringList{ToQString(A(message.c_str()))});
        form.reset();
        records.clear();
    }
}

// ---- Without a selection, or during a run ----

TEST_F(ListCommandsTest, WithNothingSelectedNoCommandDoesAnything) {
    // A real file, so that a delete command that acted without a selection would show on the disk
    // as well as in the list.
    tree.WriteFile("x/a.txt", "a");
    StartWithRows({{"a.txt", "x"}, {"b.txt", "x"}});
    form->SetStatusText(Q("before"));
    int pickers = 0;
    form->folderSelector.SetDialog([&pickers](QWidget*, const QString&, const QString&) {
        ++pickers;
        // The answer "/" contains each row, so an exclusion that went ahead would empty the list.
        return std::optional<QString>(QStringLiteral("/"));
    });
    Select({});
    for (const char* command : {"cmdListShellExecute", "cmdListOpenFolder", "cmdListExcludeFile",
                                "cmdListExcludeExt", "cmdListExcludeFolder", "cmdListDelete"})
        Action(command)->trigger();
    EXPECT_EQ(pickers, 0);
    EXPECT_TRUE(openedUrls.empty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Ignore(0), "~*");
    EXPECT_EQ(Ignore(1), "*.bak");
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_TRUE(tree.Exists("x/a.txt"));
    EXPECT_EQ(form->StatusText(), Q("before"));
}

TEST_F(ListCommandsTest, DuringARunOnlyTheOpenCommandsWork) {
    tree.WriteFile("x/a.txt", "a");
    StartWithRows({{"a.txt", "x"}, {"b.txt", "x"}});
    form->folderSelector.SetDialog([](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("/"));
    });
    Select({0});
    // Sets the lock by hand, without a run, so the list and the files hold still while the
    // commands are tried. The exclusions and the trash must respect it; the two open commands
    // change nothing in the list and stay available.
    form->SetRunLocked(true);
    for (const char* command : {"cmdListExcludeFile", "cmdListExcludeExt", "cmdListExcludeFolder",
                                "cmdListDelete", "cmdListShellExecute", "cmdListOpenFolder"})
        Action(command)->trigger();
    form->SetRunLocked(false);
    EXPECT_EQ(Ignore(0), "~*");
    EXPECT_EQ(Ignore(1), "*.bak");
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_TRUE(tree.Exists("x/a.txt"));
    // One URL from each open command. Together with the unchanged lists above, this tells the
    // commands that were held back from those that worked.
    EXPECT_EQ(openedUrls.size(), 2u);
}

TEST_F(ListCommandsTest, AnEmptyExclusionChangesNothing) {
    StartWithRows({{"a.txt", "x"}});
    form->SetStatusText(Q("before"));
    // The first argument is the text to append, the second holds the patterns that pick the rows
    // to remove. ";*" would match each row here, so it is the empty first argument that stops the
    // call.
    form->ExcludeFromList({}, ";*");
    EXPECT_EQ(Ignore(0), "~*");
    EXPECT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(form->StatusText(), Q("before"));
    // Patterns to append with nothing to match: the rows stay, the count is shown.
    form->ExcludeFromList(";*.x", {});
    EXPECT_EQ(Ignore(0), "~*;*.x");
    EXPECT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(form->StatusText(), Q("1 個のオブジェクトがあります。"));
}

// ---- Opening ----

TEST_F(ListCommandsTest, OpenHandsTheFirstSelectedRowsFileOrFolderToTheDesktop) {
    StartWithRows({{"a b.txt", "x y"}, {"deep", "x y", true}, {"c.txt", "z"}});
    // With two rows selected, the file and the folder both come from the upper one, row 0; c.txt
    // is not opened.
    Select({0, 2});
    Action("cmdListShellExecute")->trigger();
    Action("cmdListOpenFolder")->trigger();
    Select({1});
    Action("cmdListShellExecute")->trigger();  // a folder row opens that folder itself
    ASSERT_EQ(openedUrls.size(), 3u);
    // The names contain spaces, so the URLs are built from local paths and not by joining text,
    // which would leave the spaces unescaped.
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(ToQtPath(tree.Path("x y/a b.txt"))));
    EXPECT_EQ(openedUrls[1], QUrl::fromLocalFile(ToQtPath(tree.Path("x y"))));
    EXPECT_EQ(openedUrls[2], QUrl::fromLocalFile(ToQtPath(tree.Path("x y/deep"))));
    EXPECT_EQ(Model().rowCount(), 3);
}

// ---- The trash ----

class TrashTest : public ListCommandsTest {
  protected:
    void SetUp() override {
        ListCommandsTest::SetUp();
        // The trash of the home's file system is below the data folder; files elsewhere go to
        // their own file system's trash. Home and data folder lie in the tree, so both are ours.
        savedHome_ = qgetenv("HOME");
        // Set before a test starts its window, so that no file can reach the real user's trash.
        qputenv("HOME", QFile::encodeName(ToQtPath(tree.Path("home"))));
        tree.MakeDir("home");
        qputenv("XDG_DATA_HOME", QFile::encodeName(ToQtPath(tree.Path("home/data"))));
    }
    void TearDown() override {
        ListCommandsTest::TearDown();
        qputenv("HOME", savedHome_);
    }
    QByteArray savedHome_;
};

TEST_F(TrashTest, SelectedFilesGoToTheTrashAndTheOnesThatCannotAreNamed) {
    tree.WriteFile("home/work/a.txt", "a");
    tree.WriteFile("home/work/b.doc", "b");
    tree.WriteFile("home/work/c.txt", "c");
    // gone.txt has a row but no file. It stands for a file that cannot be moved and has to stay in
    // the list, while the two others selected with it still go.
    StartWithRows({{"a.txt", "home/work"},
                   {"b.doc", "home/work"},
                   {"gone.txt", "home/work"},
                   {"c.txt", "home/work"}});
    Select({0, 1, 2});
    Action("cmdListDelete")->trigger();

    EXPECT_FALSE(tree.Exists("home/work/a.txt"));
    EXPECT_FALSE(tree.Exists("home/work/b.doc"));
    EXPECT_TRUE(tree.Exists("home/work/c.txt"));
    // The layout of the freedesktop.org trash: the file itself under "files" and, under "info", a
    // .trashinfo of the same name that records where it came from.
    EXPECT_EQ(tree.Read("home/data/Trash/files/a.txt"), "a");
    EXPECT_EQ(tree.Read("home/data/Trash/files/b.doc"), "b");
    EXPECT_TRUE(tree.Exists("home/data/Trash/info/a.txt.trashinfo"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"home/work/gone.txt", "home/work/c.txt"}));
    EXPECT_EQ(form->StatusText(), Q("2 個のオブジェクトがあります。"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(ToQString(tree.Path("home/work/gone.txt"))))
        << messages[0].toStdString();
    // Files that were moved must not be named. The check is a plain text search, which works
    // because "gone.txt" does not contain "a.txt".
    EXPECT_FALSE(messages[0].contains(Q("a.txt")));
    // The job is not changed: a file put back is found again.
    EXPECT_EQ(Ignore(0), "~*");
}

TEST_F(TrashTest, WhenEveryFileGoesNoMessageIsShown) {
    tree.WriteFile("home/w/a.txt", "a");
    StartWithRows({{"a.txt", "home/w"}});
    Select({0});
    Action("cmdListDelete")->trigger();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(form->StatusText(), Q("0 個のオブジェクトがあります。"));
}

TEST_F(TrashTest, WhereNoTrashCanBeMadeTheFileStaysAndIsNamed) {
    tree.WriteFile("home/work/a.txt", "a");
    tree.WriteFile("home/plain", "a file where the data folder would have to be");
    // "plain" is a regular file, so no folder can be created below it and the trash cannot be made
    // there. This replaces the data folder that SetUp() chose and has to come before the delete
    // command.
    qputenv("XDG_DATA_HOME", QFile::encodeName(ToQtPath(tree.Path("home/plain/data"))));
    tree.MakeDir("cwd");
    StartWithRows({{"a.txt", "home/work"}});
    // An empty folder becomes the current one, so a trash made by mistake under a relative path
    // would appear here and be seen by the last check.
    QDir::setCurrent(ToQtPath(tree.Path("cwd")));
    Select({0});
    Action("cmdListDelete")->trigger();
    EXPECT_EQ(tree.Read("home/work/a.txt"), "a");
    EXPECT_EQ(Model().rowCount(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(ToQString(tree.Path("home/work/a.txt"))));
    EXPECT_EQ(tree.Names("cwd"), std::vector<std::string>{});
}

// ---- The keyboard on the list ----

// Enter on a selected row opens its file, as a double-click does; it does not start the job again.
TEST_F(ListCommandsTest, EnterAndADoubleClickOpenTheRowsFileAndStartNoRun) {
    StartWithRows({{"報告.txt", "書類"}, {"b.txt", "書類"}});
    ShowActive();
    List().setFocus();
    Select({0});
    List().setCurrentIndex(Model().index(0, 0));
    // Selected again because setting the current index can change the selection by itself; Enter
    // has to meet row 0 both as the current and as the one selected row.
    Select({0});
    QTest::keyClick(&List(), Qt::Key_Return);
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0].toLocalFile(), Q(tree.Path("書類/報告.txt").c_str()));
    EXPECT_EQ(form->runWorker, nullptr) << "Enter on a row starts no run";

    const QRect cell = List().visualRect(Model().index(1, 0));
    // Mouse events of an item view go to its viewport, and visualRect() gives its coordinates. The
    // click and the double-click together may add one URL, so a single click opens nothing.
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(openedUrls.size(), 2u);
    EXPECT_EQ(openedUrls[1].toLocalFile(), Q(tree.Path("書類/b.txt").c_str()));

    // With no row selected, Enter is the start command again.
    List().clearSelection();
    tree.MakeDir("empty");
    // Through the field for the entry on show, and directly for the other one. An empty source
    // lets the run finish quickly and without results.
    Find<QLineEdit>("edSrcPath")->setText(Q(tree.Path("empty").c_str()));
    form->entryList.EntryAt(1)->src = tree.Path("empty");  // the job's other entry
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_Return);
    ASSERT_NE(form->runWorker, nullptr);
    // Waits until the run is over, so that the window is not torn down in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->runWorker->harvested.load(); }, 20000))
        << form->StatusText().toStdString();
}

// A file or folder the desktop cannot open (no program for it) is named in a message, never
// passed over in silence.
TEST_F(ListCommandsTest, AFileOrFolderTheDesktopCannotOpenIsNamed) {
    StartWithRows({{"図面.dwg", "書類"}});
    Select({0});
    openUrlResult = false;
    Action("cmdListShellExecute")->trigger();
    Action("cmdListOpenFolder")->trigger();
    EXPECT_EQ(
        messages,
        (QStringList{
            QStringLiteral("ファイル %1 を開けませんでした。")
                .arg(Q(tree.Path("書類/図面.dwg").c_str())),
            QStringLiteral("フォルダ %1 を開けませんでした。").arg(Q(tree.Path("書類").c_str()))}));
    openUrlResult = true;
    Action("cmdListShellExecute")->trigger();
    EXPECT_EQ(messages.size(), 2) << "an opened file says nothing";
}

// Ctrl+C and the menu's パスをコピー put the selected rows' full paths on the clipboard, one a
// line.
TEST_F(ListCommandsTest, CopyPutsTheSelectedRowsFullPathsOnTheClipboard) {
    StartWithRows({{"a.txt", "書類"}, {"写真.jpg", "/home/ユーザー/写真"}, {"c.txt", "書類"}});
    ShowActive();
    List().setFocus();
    // Selected in the order 2, 0, yet a.txt is expected first: the paths follow the list. They are
    // joined by a line feed, with none after the last.
    Select({2, 0});
    // Removes what an earlier copy left behind, so that old text cannot pass for the result.
    QApplication::clipboard()->clear();
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              Q(tree.Path("書類/a.txt").c_str()) + u'\n' + Q(tree.Path("書類/c.txt").c_str()));
    Select({1});
    Action("cmdListCopyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), Q("/home/ユーザー/写真/写真.jpg"));
}

// The Menu key and Shift+F10 open the item menu at the selected row, as a right click does.
TEST_F(ListCommandsTest, TheMenuKeyAndShiftF10OpenTheItemMenu) {
    StartWithRows({{"a.txt", "書類"}, {"b.txt", "書類"}});
    ShowActive();
    auto* menu = Find<QMenu>("popupListItem");
    for (const bool shiftF10 : {false, true}) {
        List().setFocus();
        Select({1});
        if (shiftF10) {
            QTest::keyClick(&List(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // The Menu key reaches a widget as a context menu event with the reason Keyboard, so
            // that event is sent directly; Shift+F10 is pressed as a real key combination.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  List().viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(List().viewport(), &key);
        }
        // The menu has to open without blocking. If it ran its own loop, the key press above would
        // not return until the menu was closed, and nothing here would close it.
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) << shiftF10;
        EXPECT_TRUE(Action("menuListCopyPath")->isEnabled());
        // Closed before the second pass, so that a visible menu there is the work of Shift+F10 and
        // not left over from the first key.
        menu->close();
    }
}

}  // namespace
}  // namespace molk::window::test
