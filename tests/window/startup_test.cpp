// Start-up and exit: molk.ini read and written, the number lists it holds, the command line.
#include <QSignalSpy>
#include <array>
#include <cstdlib>

#include "list/resultview.h"
#include "window/settings.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

using Widths = std::array<std::int32_t, 6>;
using Bounds = std::array<int, 4>;

// Left, top, width, height, in the order WndBounds stores them, so a result can be compared with
// the numbers of a settings line directly.
Bounds BoundsOf(const MainWindow& f) {
    return {f.x(), f.y(), f.width(), f.height()};
}

// The column widths a window starts with when the settings hold none: fitted to its list's font.
Widths DefaultWidths(const MainWindow& f) {
    return ResultListView::DefaultColumnWidths(f.font(), f.style());
}
// The automatic destination without settings: the home folder's "backup".
std::string HomeBackup() {
    return FromQtPath(QDir::homePath() + QStringLiteral("/backup"));
}

// ---- The number lists ----

struct IntListCase {
    const char* text;
    // The size of the array handed to ParseIntList. Numbers past it are dropped: "1,2,3,4,5,6,7"
    // with room for six gives a count of 6 and no 7.
    std::size_t capacity;
    std::size_t count;
    std::vector<std::int32_t> values;  // the whole array afterwards; it starts as 7, 7, 7, ...
};

const IntListCase kIntLists[] = {
    // Plain lists
    {"160,132,60,104,104,50", 6, 6, {160, 132, 60, 104, 104, 50}},
    {"200,150", 6, 2, {200, 150, 7, 7, 7, 7}},
    {"1,2,3,4,5,6,7", 6, 6, {1, 2, 3, 4, 5, 6}},
    {"0", 1, 1, {0}},
    {"5", 0, 0, {}},
    // The first character that does not fit ends the list
    {"", 4, 0, {7, 7, 7, 7}},
    {"200, 150", 6, 1, {200, 7, 7, 7, 7, 7}},
    {" 200", 2, 0, {7, 7}},
    {"1,2,", 4, 2, {1, 2, 7, 7}},
    {"1,,2", 4, 1, {1, 7, 7, 7}},
    {"12x,3", 4, 1, {12, 7, 7, 7}},
    {"1;2", 4, 1, {1, 7, 7, 7}},
    {"abc", 4, 0, {7, 7, 7, 7}},
    // Negative numbers keep their value
    {"-8,-8,1296,1000", 4, 4, {-8, -8, 1296, 1000}},
    {"-0", 1, 1, {0}},
    {"-", 2, 0, {7, 7}},
    {"--1", 2, 0, {7, 7}},
    {"1,-,2", 3, 1, {1, 7, 7}},
    // The signed 32-bit range
    {"2147483647,-2147483648", 2, 2, {2147483647, -2147483647 - 1}},
    {"1,2147483648,3", 3, 1, {1, 7, 7}},
    {"99999999999999999999", 1, 0, {7}},
};

TEST(IntList, ParseTable) {
    // The array is filled with 7 first and compared as a whole, so the test also sees whether
    // slots past the returned count stay untouched. For "1,,2" with four slots, the empty second
    // item ends the list: the count is 1 and the array is 1, 7, 7, 7. A number outside the 32-bit
    // range ends the list the same way and is not clamped.
    for (const IntListCase& c : kIntLists) {
        std::vector<std::int32_t> values(c.capacity, 7);
        EXPECT_EQ(ParseIntList(c.text, values), c.count) << '"' << c.text << '"';
        EXPECT_EQ(values, c.values) << '"' << c.text << '"';
    }
}

TEST(IntList, FormatWritesWhatParseReads) {
    // The lowest 32-bit value is written as a subtraction because 2147483648 by itself does not
    // fit a 32-bit int literal.
    const std::array<std::int32_t, 4> bounds{-8, 0, 1296, -2147483647 - 1};
    const std::string text = FormatIntList(bounds);
    EXPECT_EQ(text, "-8,0,1296,-2147483648");
    std::array<std::int32_t, 4> back{};
    EXPECT_EQ(ParseIntList(text, back), 4u);
    EXPECT_EQ(back, bounds);
    // No numbers give an empty text, which ParseIntList in turn reads as a count of 0.
    EXPECT_EQ(FormatIntList(std::array<std::int32_t, 0>{}), "");
}

// ---- molk.ini ----

using StartupTest = WindowTest;

TEST_F(StartupTest, WithoutSettingsFileTheDesignStandsAndExitWritesTheFourKeys) {
    MainWindow& f = Start();
    EXPECT_EQ(BoundsOf(f), (Bounds{232, 169, 640, 392}));
    EXPECT_EQ(f.colWidths, DefaultWidths(f));
    EXPECT_EQ(f.listView->ReadColumnWidths(), DefaultWidths(f));
    EXPECT_EQ(f.defaultDstPath, HomeBackup());
    EXPECT_EQ(f.defaultDstPath.front(), '/') << "never a relative folder";
    EXPECT_EQ(f.defaultIgnoreFilter, "$~*;~*;*~;*.~*;*.tmp;*.$$$");
    // Start-up reads the settings but must not create the file. ReadIni gives the empty text for a
    // file it cannot open, so this holds until the close below.
    EXPECT_EQ(ReadIni(), "");

    const Widths widths = DefaultWidths(f);
    f.close();
    // The whole file is compared, so the order of the four keys, the "\n" line ends and the
    // absence of further keys are fixed here too. A new setting written at exit has to be added to
    // this text.
    EXPECT_EQ(ReadIni(),
              "[default]\n"
              "dst=" +
                  HomeBackup() +
                  "\n"
                  "ignore=$~*;~*;*~;*.~*;*.tmp;*.$$$\n"
                  "ColWidths=" +
                  FormatIntList(widths) +
                  "\n"
                  "WndBounds=232,169,640,392\n");
}

// A short or broken list still counts as far as it can be read, unlike WndBounds. With "200, 150"
// the blank ends the list after 200, so the first column is 200 and the other five keep their
// defaults. Exit then writes all six widths, whatever number the file held before.
TEST_F(StartupTest, ColumnWidthsReplaceTheLeadingDefaults) {
    const struct {
        const char* value;
        std::vector<std::int32_t> leading;  // the stored widths, as they are; the rest default
    } cases[] = {
        {"200,150", {200, 150}},
        {"200, 150", {200}},
        {"1,2,3,4,5,6,7", {1, 2, 3, 4, 5, 6}},
        {"", {}},
        {"wide", {}},
    };
    for (const auto& c : cases) {
        WriteIni(std::string("[default]\nColWidths=") + c.value + "\n");
        MainWindow& f = Start();
        Widths expected = DefaultWidths(f);
        // Overwrites the front of the defaults and leaves the rest. A case may list at most six
        // widths, or the copy would run past the end of the array.
        std::copy(c.leading.begin(), c.leading.end(), expected.begin());
        EXPECT_EQ(f.colWidths, expected) << c.value;
        EXPECT_EQ(f.listView->ReadColumnWidths(), expected) << c.value;
        // The close writes the file that IniValue reads next. The closed window stays alive until
        // the next Start replaces it, after the next case has written its file; this works because
        // destroying a closed window writes nothing.
        form->close();
        EXPECT_EQ(IniValue("ColWidths"), FormatIntList(expected)) << c.value;
    }
}

// The bounds are taken as a whole or not at all. "10,20,500,x" yields three numbers, so all four
// design values 232, 169, 640, 392 stand instead of a mix. A fifth number is ignored, and negative
// positions are accepted as stored.
TEST_F(StartupTest, WindowBoundsNeedFourNumbers) {
    const struct {
        const char* value;
        Bounds bounds;
    } cases[] = {
        {"10,20,500,300", {10, 20, 500, 300}},    {"10,20,500", {232, 169, 640, 392}},
        {"10,20,500,300,77", {10, 20, 500, 300}}, {"-8,-8,700,500", {-8, -8, 700, 500}},
        {"10,20,500,x", {232, 169, 640, 392}},
    };
    for (const auto& c : cases) {
        WriteIni(std::string("[default]\nWndBounds=") + c.value + "\n");
        EXPECT_EQ(BoundsOf(Start()), c.bounds) << c.value;
        // The window goes before the next case writes its settings, so no two cases have a window
        // and a file in use at the same time.
        form.reset();
    }
}

TEST_F(StartupTest, NormalExitWritesTheBoundsTheWindowHasThen) {
    MainWindow& f = Start();
    f.show();
    f.move(40, 50);
    f.resize(700, 480);
    f.close();
    EXPECT_EQ(IniValue("WndBounds"), "40,50,700,480");
}

TEST_F(StartupTest, MaximizedOrMinimizedExitKeepsTheEarlierBounds) {
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        // Written anew for each state, which also removes the ColWidths line left by the previous
        // round. The check of ColWidths below therefore proves that this close saved the settings
        // and left out just the changed bounds.
        WriteIni("[default]\nWndBounds=10,20,500,300\n");
        MainWindow& f = Start();
        f.show();
        f.setWindowState(state);
        f.close();
        EXPECT_EQ(IniValue("WndBounds"), "10,20,500,300") << state;
        // The column widths do not depend on the window state, so they are saved even when the
        // bounds are kept.
        EXPECT_EQ(IniValue("ColWidths"), FormatIntList(DefaultWidths(f))) << state;
        form.reset();
    }
}

// Section and key names match without regard to case, and blanks around a value are dropped: "DST
// = e:\save " is read as "e:\save". Saving must change the four keys of the default section and
// leave comments, unknown keys, other sections and their CRLF line ends as they were.
TEST_F(StartupTest, OtherLinesOfTheFileSurviveAndKeysMatchInAnyCase) {
    WriteIni(
        "; my settings\r\n"
        "[Default]\r\n"
        "DST = e:\\save \r\n"
        "colour=blue\r\n"
        "\r\n"
        "[other]\r\n"
        "dst=not this one\r\n");
    MainWindow& f = Start();
    EXPECT_EQ(f.defaultDstPath, "e:\\save");
    f.close();
    const std::string text = ReadIni();
    // Each piece includes its line ends, so a save that turned CRLF into "\n" or put a line inside
    // a piece would fail here.
    for (const char* kept : {"; my settings\r\n[Default]\r\n", "colour=blue\r\n",
                             "\r\n[other]\r\ndst=not this one\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in:\n" << text;
    EXPECT_EQ(text.find("DST = "), std::string::npos) << text;  // the key was rewritten in place
    EXPECT_EQ(IniValue("dst"), "e:\\save");
    EXPECT_EQ(IniValue("ignore"), "$~*;~*;*~;*.~*;*.tmp;*.$$$");
    EXPECT_EQ(IniValue("ColWidths"), FormatIntList(DefaultWidths(*form)));
    EXPECT_EQ(IniValue("WndBounds"), "232,169,640,392");
    // IniValue looks in the default section alone, so the key of the same name in the other
    // section needs its own read.
    IniFile ini;
    ini.Load(IniPath());
    EXPECT_EQ(ini.ReadString("other", "dst", ""), "not this one");
}

TEST_F(StartupTest, TheSettingsIgnoreListStartsEveryNewEntry) {
    // The settings file holds engine text, so the Japanese part goes through A. The edit field
    // below holds Qt text and is compared through Q.
    WriteIni("[default]\nignore=" + A("*.bak;~*;作業*") + "\ndst=/mnt/backup\n");
    MainWindow& f = Start();
    EXPECT_EQ(f.defaultIgnoreFilter, A("*.bak;~*;作業*"));
    EXPECT_EQ(f.currentEntry->ignore, A("*.bak;~*;作業*"));
    Action("cmdEntryNew")->trigger();
    EXPECT_EQ(f.currentEntry->ignore, A("*.bak;~*;作業*"));
    EXPECT_EQ(Find<QLineEdit>("edIgnoreFilter")->text(), Q("*.bak;~*;作業*"));
    // Nothing the job does changes the settings written at exit.
    f.currentEntry->ignore = "changed";
    f.close();
    EXPECT_EQ(IniValue("ignore"), A("*.bak;~*;作業*"));
    EXPECT_EQ(IniValue("dst"), "/mnt/backup");
}

TEST_F(StartupTest, SettingsAreWrittenOnce) {
    MainWindow& f = Start();
    f.close();
    // This text lacks three of the four keys, so a second save would show up in the comparison
    // below.
    WriteIni("[default]\ndst=edited meanwhile\n");
    form.reset();  // destruction after the close writes nothing more
    EXPECT_EQ(ReadIni(), "[default]\ndst=edited meanwhile\n");
}

// ---- Where molk.ini lives ----

class SettingsPathTest : public WindowTest {
  protected:
    // Clears the variables that can decide the path, so the results do not depend on the
    // environment the tests are run in. Each test then sets just what it needs.
    void SetUp() override {
        WindowTest::SetUp();
        for (const char* name : {"MOLK_INI", "XDG_CONFIG_HOME", "HOME"}) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
    }
    // Runs after a failed assertion in the test too, so changed variables do not leak into later
    // tests of the same process.
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.set) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
        WindowTest::TearDown();
    }

  private:
    struct Saved {
        const char* name;
        // Tells a variable that was unset from one that was set but empty, since qgetenv gives an
        // empty value for both.
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// The file need not exist yet: the temporary folder holds no molk.ini at this point, and its path
// is chosen all the same.
TEST_F(SettingsPathTest, BesideTheExecutableWhenItsFolderIsWritable) {
    const std::string appDir = FromQtPath(TempPath(""));
    EXPECT_EQ(SettingsFilePath(appDir), FromQtPath(TempPath("molk.ini")));
}

TEST_F(SettingsPathTest, ElseInTheUsersConfigurationFolder) {
    // A folder that does not exist stands in for one that cannot be written, which makes the
    // search go on to the configuration folder.
    const std::string noFolder = FromQtPath(TempPath("missing"));
    qputenv("XDG_CONFIG_HOME", TempPath("config").toLocal8Bit());
    EXPECT_EQ(SettingsFilePath(noFolder), FromQtPath(TempPath("config/molk/molk.ini")));
    // A relative XDG_CONFIG_HOME is no configuration folder; the default one under HOME is.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    qputenv("HOME", TempPath("home").toLocal8Bit());
    EXPECT_EQ(SettingsFilePath(noFolder), FromQtPath(TempPath("home/.config/molk/molk.ini")));
}

TEST_F(SettingsPathTest, TheEnvironmentCanPointElsewhere) {
    // The application folder passed below is writable and would be chosen otherwise, so this shows
    // that MOLK_INI comes first.
    qputenv("MOLK_INI", QDir::toNativeSeparators(TempPath("portable.ini")).toLocal8Bit());
    EXPECT_EQ(SettingsFilePath(FromQtPath(TempPath(""))), FromQtPath(TempPath("portable.ini")));
}

TEST_F(SettingsPathTest, ExitCreatesTheConfigurationFolder) {
    // Start would use the fixture's own settings path, whose folder exists already. This test
    // needs a path with two missing folders, so it builds the window itself.
    StartOptions options;
    options.iniFileName = FromQtPath(TempPath("config/molk/molk.ini"));
    options.registry = std::make_unique<MemoryRegistry>();
    {
        MainWindow f(std::move(options));
        f.Initialize();
        f.close();
    }
    QFile written(TempPath("config/molk/molk.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // HomeBackup is worked out with HOME still cleared by SetUp, as it was for the window, so both
    // sides start from the same home folder.
    EXPECT_TRUE(written.readAll().startsWith(
        QByteArray::fromStdString("[default]\ndst=" + HomeBackup() + "\n")));
}

// ---- The command line ----

class CommandLineTest : public WindowTest {
  protected:
    // Starts with the arguments and counts the start command.
    int StartCountingRuns(std::vector<std::string> arguments) {
        // The spy can be made only once the window exists, inside the hook that runs before
        // Initialize. std::function needs a callable that can be copied, which a captured
        // unique_ptr would prevent, so both sides share the box that holds it.
        auto spy = std::make_shared<std::unique_ptr<QSignalSpy>>();
        Start(std::move(arguments), [spy](MainWindow& f) {
            *spy = std::make_unique<QSignalSpy>(
                f.findChild<QAction*>(QStringLiteral("cmdRunStart")), &QAction::triggered);
        });
        // Counts the triggers that happened within Start. The spy ends with this function, while
        // the window lives on in form.
        return static_cast<int>((*spy)->count());
    }

    // A job of two entries in the temporary folder.
    std::string WriteJob(const char* name) {
        // The two entries differ on purpose: the first has a destination, filters and overwrite
        // set, the second leaves them empty or out. ExitOnSuccess=1 lets a test tell a loaded job
        // from a new one.
        const QString path = TempPath(name);
        WriteFile(path,
                  "[default]\r\nExitOnSuccess=1\r\n"
                  "[1]\r\nsrc=/home/a\r\ndst=/backup\r\nselect=*.txt\r\nignore=~*\r\ntime=" +
                      A("24時間以内") +
                      "\r\noverwrite=1\r\n"
                      "[2]\r\nsrc=/home/b\r\ndst=\r\nselect=*.*\r\nignore=\r\ntime=" +
                      A("すべての日時") + "\r\n");
        return path.toStdString();
    }
};

TEST_F(CommandLineTest, NoArgumentStartsANewJob) {
    EXPECT_EQ(StartCountingRuns({}), 0);
    EXPECT_EQ(form->entryList.Count(), 1);
    EXPECT_EQ(form->currentEntry->src, kDriveRoots);
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));
    EXPECT_EQ(form->jobFileName, "");
}

TEST_F(CommandLineTest, AJobFileIsOpenedWithoutADialog) {
    // The blank in the name checks that an argument is taken as one whole path.
    const std::string job = WriteJob("Backup Job.molk");
    EXPECT_EQ(StartCountingRuns({job}), 0);
    ASSERT_EQ(form->entryList.Count(), 2);
    EXPECT_EQ(form->currentEntry, form->entryList.EntryAt(0));
    EXPECT_EQ(Find<QLineEdit>("edSrcPath")->text(), Q("/home/a"));
    EXPECT_EQ(Find<QComboBox>("edTime")->currentText(), Q("24時間以内"));
    EXPECT_TRUE(Action("menuOptionOverwrite")->isChecked());
    EXPECT_TRUE(Action("menuExitOnSuccess")->isChecked());
    EXPECT_EQ(form->entryList.EntryAt(1)->src, "/home/b");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - Backup Job.molk"));
    EXPECT_EQ(form->jobFileName, "Backup Job.molk");
    // Opening the job changed the process's current folder; the fixture's TearDown sets it back.
    EXPECT_EQ(QDir::currentPath(), TempPath(""));
    EXPECT_EQ(form->StatusText(), Q("編集中： エントリ 1 / 2"));
}

TEST_F(CommandLineTest, TheRunSwitchInAnyCaseBeforeAJobFileStartsTheRun) {
    for (const char* run : {"/RUN", "/run", "/Run"}) {
        const std::string job = WriteJob("job.molk");
        // Exactly one trigger: the switch must start the run, and must not start it twice.
        EXPECT_EQ(StartCountingRuns({run, job}), 1) << run;
        EXPECT_EQ(form->entryList.Count(), 2) << run;
        form.reset();
    }
}

// The run switch counts only as the first of exactly two arguments. With "/RUN", "extra" and the
// job, the job is opened but not run. In last place, "/RUN" is taken as a file name and not found,
// which leaves one new entry. "/RUNX" shows that a longer word is no switch, and the job given
// twice is loaded once, with two entries and not four.
TEST_F(CommandLineTest, OtherFormsOpenTheLastArgumentAndRunNothing) {
    const std::string job = WriteJob("job.molk");
    const struct {
        std::vector<std::string> arguments;
        int entries;  // 2: the job was opened; 1: a file named like the last argument was not found
    } cases[] = {
        {{job, "/RUN"}, 1}, {{"/RUN", "extra", job}, 2}, {{"/RUN"}, 1}, {{"/RUNX", job}, 2},
        {{job, job}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartCountingRuns(c.arguments), 0) << c.arguments.size();
        EXPECT_EQ(form->entryList.Count(), c.entries) << c.arguments.back();
        form.reset();
    }
}

TEST_F(CommandLineTest, AMissingJobFileGivesOneNewEntryAndKeepsTheTitle) {
    // The start command is still triggered when the file is missing, here with the single new
    // entry. The switch depends on the form of the arguments, not on whether the job could be
    // loaded.
    EXPECT_EQ(StartCountingRuns({"/RUN", TempPath("none.molk").toStdString()}), 1);
    EXPECT_EQ(form->entryList.Count(), 1);
    EXPECT_EQ(form->currentEntry->select, "*.*");
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));
    EXPECT_EQ(form->jobFileName, "");
    EXPECT_FALSE(Action("menuExitOnSuccess")->isChecked());
}

}  // namespace
}  // namespace molk::window::test
