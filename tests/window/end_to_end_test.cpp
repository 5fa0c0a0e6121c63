// A job made and saved in the window, run once by the molk-cli binary and once by the window:
// both runs list the same records, leave the same copies and end with the same summary.
#include <QComboBox>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/run_binary.h"
#include "engine/run_worker.h"
#include "list/resultview.h"
#include "platform/fs_test_tree.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

namespace fs = std::filesystem;

// One record as both runs can report it: status code, name and folder (native bytes), size,
// last-write time and whether it is a folder.
struct Record {
    int code;
    std::string name, folder;
    std::uint64_t size;
    std::uint64_t lastWrite;
    bool isFolder;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << r.code << ' ' << r.folder << '/' << r.name << ' ' << r.size << ' ' << r.lastWrite
               << (r.isFolder ? " d" : " f");
}

// The records of `molk-cli run --format tsv`: code, word, name, folder, size, time, d or f.
std::vector<Record> ParseTsv(const std::string& out) {
    std::vector<Record> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        if (cells.size() != 7) {
            ADD_FAILURE() << "not a record line: " << line;
            continue;
        }
        records.push_back({std::stoi(cells[0]), cells[2], cells[3], std::stoull(cells[4]),
                           std::stoull(cells[5]), cells[6] == "d"});
    }
    return records;
}

// Every file below a folder with its content, by path relative to it.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[fs::relative(it->path(), root).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

class EndToEndTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tree.ok());
    }

    void TypeEntry(const std::string& src, const std::string& dst, const char* select,
                   const std::string& ignore, const char* time) {
        Find<QLineEdit>("edSrcPath")->setText(ToQString(src));
        Find<QLineEdit>("edDstPath")->setText(ToQString(dst));
        Find<QLineEdit>("edSelectFilter")->setText(Q(select));
        Find<QLineEdit>("edIgnoreFilter")->setText(ToQString(ignore));
        Find<QComboBox>("edTime")->setEditText(Q(time));
    }

    std::vector<Record> ListedRecords() {
        const ResultListView* list = form->listView;
        std::vector<Record> records;
        for (int row = 0; row < list->Model()->rowCount(); ++row) {
            const FoundFile& r = *list->Model()->Record(row);
            records.push_back({r.status.load(), platform::AnsiToNative(r.name),
                               platform::AnsiToNative(r.folder), r.size, r.lastWriteTime,
                               r.IsFolder()});
        }
        return records;
    }

    molk::testing::TempTree tree{"molk-e2e"};
};

TEST_F(EndToEndTest, TheRunnerRunsASavedJobAsTheWindowDoes) {
    tree.WriteFile("src/a.txt", "alpha");
    tree.WriteFile("src/b.tmp", "ignored by name");
    tree.WriteFile("src/.hidden.txt", "dot");
    tree.WriteFile("src/sub/c.doc", "charlie");
    tree.WriteFile("src/sub/d.txt", "delta");
    tree.WriteFile("src/skip/e.txt", "ignored by folder");
    tree.WriteFile(A("src/日本語 の名前.txt"), "nihongo");
    tree.WriteFile("other/f.doc", "foxtrot");
    tree.WriteFile("other/g.bin", "");

    // Three entries: a copy with a name and a folder ignored, two sources copied by their full
    // paths with only the last-write time tested, and one that only lists.
    Start();
    TypeEntry(tree.Path("src"), tree.Path("dst one"), "*.*", "*.tmp;" + tree.Path("src/skip"),
              "すべての日時");
    Action("cmdOptionOverwrite")->trigger();
    Action("cmdEntryNew")->trigger();
    TypeEntry(tree.Path("src/sub") + ";" + tree.Path("other"), tree.Path("dst-two"), "*.doc;*.bin",
              "", "すべての日時");
    Action("cmdOptionModified")->trigger();
    Action("cmdEntryNew")->trigger();
    TypeEntry(tree.Path("src"), "", "*.txt", "~*", "すべての日時");
    const QString job = ToQtPath(tree.Path("job.molk"));
    fileDialogAnswer = [job](QFileDialog&) { return std::optional<QString>(job); };
    Action("cmdFileSaveAs")->trigger();
    ASSERT_EQ(form->windowTitle(), Q("MOLK - job.molk"));

    const molk::testing::CliResult cli =
        molk::testing::RunMolkCli({"run", "--format", "tsv", "--no-prompt", tree.Path("job.molk")});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    const std::vector<Record> byRunner = ParseTsv(cli.out);
    const std::map<std::string, std::string> copiesByRunner = Tree(tree.Path("dst one"));
    const std::map<std::string, std::string> copiesByRunner2 = Tree(tree.Path("dst-two"));
    ASSERT_EQ(byRunner.size(), 13u) << cli.out;
    EXPECT_EQ(copiesByRunner.size(), 5u);
    EXPECT_EQ(copiesByRunner2.size(), 3u);

    // The window's run of the same job, over destinations as fresh as the runner found them.
    fs::remove_all(tree.Path("dst one"));
    fs::remove_all(tree.Path("dst-two"));
    form->errorBox = [this](const QString& text) { messages << text; };
    ShowActive();  // a hidden window takes no results
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(form->RunLocked()) << "the start command started no run";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->RunLocked(); }, 20000));

    EXPECT_EQ(ListedRecords(), byRunner);
    EXPECT_EQ(Tree(tree.Path("dst one")), copiesByRunner);
    EXPECT_EQ(Tree(tree.Path("dst-two")), copiesByRunner2);
    EXPECT_EQ("summary: " + form->StatusText().toStdString() + "\n", cli.err);
    EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
}  // namespace molk::window::test
