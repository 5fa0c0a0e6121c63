// Job files as the window reads them: old Macintosh line ends, the encodings an editor may save
// in (and which a save keeps), and files that are no job files at all.
#include <sys/stat.h>
#include <QSignalSpy>

#include "engine/jobfile.h"
#include "utf16_file.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

class JobFileReadTest : public WindowTest {
  protected:
    void AnswerWith(const QString& path) {
        fileDialogAnswer = [path](QFileDialog&) { return std::optional<QString>(path); };
    }
    void Open(const char* name) {
        AnswerWith(TempPath(name));
        Action("cmdFileOpen")->trigger();
    }
    void Save(const char* name) {
        AnswerWith(TempPath(name));
        Action("cmdFileSaveAs")->trigger();
    }
    std::string ReadFile(const char* name) const {
        QFile f(TempPath(name));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
    // Starts with the arguments, error boxes recorded; returns how often the run was started.
    int StartCountingRuns(std::vector<std::string> arguments) {
        auto spy = std::make_shared<std::unique_ptr<QSignalSpy>>();
        Start(std::move(arguments), [this, spy](MainWindow& f) {
            f.errorBox = [this](const QString& text) { errorBoxes << text; };
            *spy = std::make_unique<QSignalSpy>(
                f.findChild<QAction*>(QStringLiteral("cmdRunStart")), &QAction::triggered);
        });
        return static_cast<int>((*spy)->count());
    }
    QStringList errorBoxes;
};

// Saved with CR alone at the end of each line: [default] ExitOnSuccess=1 [1] src=/home/a
// dst=/backup select=*.txt [2] src=/home/b.
const std::string kCrOnlyJob =
    "[default]\rExitOnSuccess=1\r[1]\rsrc=/home/a\rdst=/backup\rselect=*.txt\r[2]\rsrc=/home/b\r";

TEST_F(JobFileReadTest, AJobFileWithCrLineEndsShowsItsEntries) {
    WriteFile(TempPath("mac.molk"), kCrOnlyJob);
    for (const bool byCommand : {false, true}) {
        if (byCommand) {
            Start();
            Open("mac.molk");
        } else {
            EXPECT_EQ(StartCountingRuns({TempPath("mac.molk").toStdString()}), 0);
        }
        ASSERT_EQ(form->entryList.Count(), 2) << byCommand;
        EXPECT_EQ(Find<QLineEdit>("edSrcPath")->text(), Q("/home/a")) << byCommand;
        EXPECT_EQ(Find<QLineEdit>("edDstPath")->text(), Q("/backup")) << byCommand;
        EXPECT_EQ(Find<QLineEdit>("edSelectFilter")->text(), Q("*.txt")) << byCommand;
        EXPECT_EQ(form->entryList.EntryAt(1)->src, "/home/b") << byCommand;
        EXPECT_TRUE(Action("menuExitOnSuccess")->isChecked()) << byCommand;
        EXPECT_EQ(form->StatusText(), Q("編集中： エントリ 1 / 2")) << byCommand;
        EXPECT_TRUE(errorBoxes.isEmpty());
        form.reset();
    }
}

// Every kind of file that is not a job: an error box naming it, the job shown stays as it was
// (so that a save cannot put a default job over the file), and under /RUN nothing runs and the
// process is to end with a failure.
TEST_F(JobFileReadTest, FilesThatAreNoJobFilesGiveAnErrorBoxKeepTheJobAndRunNothing) {
    ASSERT_EQ(mkfifo(TempPath("fifo.molk").toLocal8Bit().constData(), 0600), 0);
    WriteFile(TempPath("big.molk"), "[1]\nsrc=/a\n");
    ASSERT_TRUE(QFile::resize(TempPath("big.molk"), qint64{16} * 1024 * 1024 + 1));
    WriteFile(TempPath("garbage.molk"), std::string("\x7f"
                                                    "ELF\x02\x01\x00\x00\xff\xfe\x00[",
                                                    13));
    WriteFile(TempPath("empty.molk"), "");
    WriteFile(TempPath("header.molk"), "[default]\r\nExitOnSuccess=1\r\n");
    WriteFile(TempPath("job.molk"), "[1]\r\nsrc=/home/job\r\n");
    const struct {
        QString path;
        QString box;  // the error box's text, or what it contains
        bool exact;
    } rows[] = {
        {TempPath("missing.molk"), TempPath("missing.molk") + Q(" が見つかりません。"), true},
        {TempPath("garbage.molk"),
         TempPath("garbage.molk") + Q(" は MOLK の作業ファイルではありません。"), true},
        {TempPath("empty.molk"),
         TempPath("empty.molk") + Q(" は MOLK の作業ファイルではありません。"), true},
        {TempPath("header.molk"),
         TempPath("header.molk") + Q(" は MOLK の作業ファイルではありません。"), true},
        {TempPath("fifo.molk"), QStringLiteral("not a regular file"), false},
        {QStringLiteral("/dev/zero"), QStringLiteral("not a regular file"), false},
        {TempPath("big.molk"), QStringLiteral("larger than 16 MiB"), false},
    };
    for (const auto& row : rows) {
        const std::string what = row.path.toStdString();
        // Started with /RUN: the box, no run, a new job, and a failure for the caller.
        errorBoxes.clear();
        EXPECT_EQ(StartCountingRuns({"/RUN", row.path.toStdString()}), 0) << what;
        ASSERT_EQ(errorBoxes.size(), 1) << what;
        if (row.exact) {
            EXPECT_EQ(errorBoxes[0], row.box) << what;
        } else {
            EXPECT_TRUE(errorBoxes[0].contains(Q("を読み込めません"))) << what;
            EXPECT_TRUE(errorBoxes[0].contains(row.box)) << errorBoxes[0].toStdString();
        }
        EXPECT_EQ(form->ExitStatus(), 1) << what;
        EXPECT_EQ(form->entryList.Count(), 1) << what;
        EXPECT_EQ(form->windowTitle(), Q("MOLK")) << what;
        EXPECT_EQ(form->jobFileName, "") << what;
        // Nothing is left to do: the window closes by itself once the box is read.
        form->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 2000)) << what;
        form.reset();
        // Opened to be edited: the box, a new job, and the window stays.
        errorBoxes.clear();
        EXPECT_EQ(StartCountingRuns({row.path.toStdString()}), 0) << what;
        EXPECT_EQ(errorBoxes.size(), 1) << what;
        EXPECT_EQ(form->ExitStatus(), 1) << what;
        form->show();
        QTest::qWait(20);
        EXPECT_TRUE(form->isVisible()) << what;

        // The open command over a real job: the box again, and that job stays with its file.
        Open("job.molk");
        ASSERT_EQ(form->currentEntry->src, "/home/job");
        errorBoxes.clear();
        AnswerWith(row.path);
        Action("cmdFileOpen")->trigger();
        EXPECT_EQ(errorBoxes.size(), 1) << what;
        ASSERT_EQ(form->entryList.Count(), 1) << what;
        EXPECT_EQ(form->currentEntry->src, "/home/job") << what;
        EXPECT_EQ(Find<QLineEdit>("edSrcPath")->text(), Q("/home/job")) << what;
        EXPECT_EQ(form->windowTitle(), Q("MOLK - job.molk")) << what;
        EXPECT_EQ(form->jobFileName, "job.molk") << what;
        form.reset();
    }
    // A job that opens leaves the exit status alone.
    StartCountingRuns({TempPath("job.molk").toStdString()});
    EXPECT_EQ(form->ExitStatus(), 0);
}

using testing::Utf16LeFile;

TEST_F(JobFileReadTest, ASaveKeepsTheEncodingTheJobWasReadInAndANewJobIsCodePage932) {
    const struct {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
    } rows[] = {
        {"UTF-16LE", Utf16LeFile(u"[1]\r\nsrc=/ソース\r\n"), TextEncoding::kUtf16Le},
        {"UTF-8", "[1]\nsrc=/ソース\n", TextEncoding::kUtf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[1]\nsrc=/ソース\n", TextEncoding::kUtf8Bom},
        {"code page 932", A("[1]\nsrc=/ソース\n"), TextEncoding::kCp932},
    };
    for (const auto& row : rows) {
        WriteFile(TempPath("in.molk"), row.bytes);
        Start();
        Open("in.molk");
        ASSERT_EQ(Find<QLineEdit>("edSrcPath")->text(), Q("/ソース")) << row.what;
        Find<QLineEdit>("edDstPath")->setText(Q("/バックアップ"));
        Save("out.molk");
        const IniFile saved(ReadFile("out.molk"));
        EXPECT_EQ(saved.Encoding(), row.encoding) << row.what;
        EXPECT_EQ(saved.Read("1", "dst"), A("/バックアップ")) << row.what;

        Action("cmdFileNew")->trigger();
        Find<QLineEdit>("edSrcPath")->setText(Q("/ソース"));
        Save("new.molk");
        EXPECT_EQ(IniFile(ReadFile("new.molk")).Encoding(), TextEncoding::kCp932) << row.what;
        form.reset();
    }
}

}  // namespace
}  // namespace molk::window::test
