// The job-file commands of the window: open and save through their dialogs, the names a save
// writes, the caption, the exit-on-success mark, cancels, and open refused during a run.
#include <QComboBox>
#include <QFileInfo>
#include <cstdio>

#include "engine/jobfile.h"
#include "file_dialog_checks.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

// What the fields of one entry get; null leaves the new entry's value.
struct EntryTexts {
    // A null and an empty text differ: MakeJob skips a null and the field keeps what it has, while
    // "" is typed and clears the field. That is how the second entry of the first save case comes
    // to write "dst=" with nothing after it.
    const char* src;
    const char* dst;
    const char* select;
    const char* ignore;
    const char* time;
    // True means "trigger the option's command once". The commands are toggles, so the flag ends
    // up set only because a new entry starts with both options off.
    bool overwrite = false;
    bool modified = false;
};

// Drives the window through its actions and fields as a user would, with the dialogs answered by
// callbacks. The checks then look at three places: the entries in form, the widgets, and the bytes
// on disk.
class JobFileCommandsTest : public WindowTest {
  protected:
    // A window whose job has these entries, typed into the fields, the first one shown.
    MainWindow& MakeJob(const std::vector<EntryTexts>& entries, bool exitOnSuccess = false) {
        MainWindow& f = Start();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A started window already has one entry, so the first element fills that one and only
            // the later ones ask for another. A new entry becomes the one the fields edit, so each
            // pass types into its own entry.
            if (i > 0) Action("cmdEntryNew")->trigger();
            const EntryTexts& e = entries[i];
            if (e.src) Find<QLineEdit>("edSrcPath")->setText(Q(e.src));
            if (e.dst) Find<QLineEdit>("edDstPath")->setText(Q(e.dst));
            if (e.select) Find<QLineEdit>("edSelectFilter")->setText(Q(e.select));
            if (e.ignore) Find<QLineEdit>("edIgnoreFilter")->setText(Q(e.ignore));
            // The text goes straight into the edit line of the combo box, so it does not have to
            // be one of the listed choices.
            if (e.time) Find<QComboBox>("edTime")->setEditText(Q(e.time));
            if (e.overwrite) Action("cmdOptionOverwrite")->trigger();
            if (e.modified) Action("cmdOptionModified")->trigger();
        }
        // This command is a toggle too: one trigger sets the mark only because a new job starts
        // with it clear.
        if (exitOnSuccess) Action("cmdExitOnSuccess")->trigger();
        return f;
    }

    // The dialogs answer with a file of the test folder.
    void AnswerWith(const char* name) {
        // The path is worked out here and captured by value because the callback outlives this
        // call. It stays in place until another answer is assigned, so each later dialog gets the
        // same path.
        const QString path = TempPath(name);
        fileDialogAnswer = [path](QFileDialog&) { return std::optional<QString>(path); };
    }
    // The name reaches the command just as given, as if the user had typed it. Any change of its
    // ending is therefore the work of the save command and not of this helper.
    void Save(const char* name) {
        AnswerWith(name);
        Action("cmdFileSaveAs")->trigger();
    }
    // If the command is disabled, trigger() does nothing and no dialog is asked for. The test of a
    // locked run relies on this, with fileDialogs staying at 0.
    void Open(const char* name) {
        AnswerWith(name);
        Action("cmdFileOpen")->trigger();
    }

    // Opened without QIODevice::Text, so line ends come back as they are on disk and whole-file
    // comparisons are exact. The "<missing>" text keeps a file that is not there apart from one
    // that is empty.
    std::string ReadFile(const char* name) const {
        QFile f(TempPath(name));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
    bool Exists(const char* name) const { return QFileInfo::exists(TempPath(name)); }
    // Reads what the widget shows, which can differ from what the entry holds; tests that care
    // about both check both.
    QString Field(const char* name) const { return Find<QLineEdit>(name)->text(); }
};

// ---- Saving ----

struct SaveCase {
    const char* what;
    std::vector<EntryTexts> entries;
    bool exitOnSuccess;
    // Compared whole with the saved bytes, so an added key, a blank line between sections or
    // another kind of line end fails the case.
    const char* file;  // UTF-8; the test converts it to code page 932
};

// Flags are written only when set. In the second case the first entry has both and gets
// "overwrite=1" and "modified=1", while the second has only modified and gets no overwrite line.
// Likewise "[default]" appears only when the exit mark is set.
const SaveCase kSaves[] = {
    {"three entries, no flags: exactly the five text keys in each",
     {{"/home/a", "/backup", "*.*", "~*", "24時間以内"},
      {"/home/b", "", "*.doc", "", "すべての日時"},
      {"/srv/c;/srv/d", "/mnt/usb", "*", "*.tmp", "3日以内"}},
     false,
     "[1]\nsrc=/home/a\ndst=/backup\nselect=*.*\nignore=~*\ntime=24時間以内\n"
     "[2]\nsrc=/home/b\ndst=\nselect=*.doc\nignore=\ntime=すべての日時\n"
     "[3]\nsrc=/srv/c;/srv/d\ndst=/mnt/usb\nselect=*\nignore=*.tmp\ntime=3日以内\n"},
    {"exit on success: the header section comes first and holds only its key",
     {{"/data", "/backup", "*.*", "~*", "すべての日時", true, true},
      {"/etc", "", "*.conf", "", "1日以内", false, true}},
     true,
     "[default]\nExitOnSuccess=1\n"
     "[1]\nsrc=/data\ndst=/backup\nselect=*.*\nignore=~*\ntime=すべての日時\n"
     "overwrite=1\nmodified=1\n"
     "[2]\nsrc=/etc\ndst=\nselect=*.conf\nignore=\ntime=1日以内\nmodified=1\n"},
    {"a new job as it starts: the new entry's values",
     {{nullptr, nullptr, nullptr, nullptr, nullptr}},
     false,
     "[1]\nsrc=/;/srv/data/\ndst=\nselect=*.*\nignore=$~*;~*;*~;*.~*;*.tmp;*.$$$\n"
     "time=すべての日時\n"},
};

TEST_F(JobFileCommandsTest, SaveWritesTheWholeJobInItsOrder) {
    for (const SaveCase& c : kSaves) {
        MakeJob(c.entries, c.exitOnSuccess);
        // Each case saves over the file of the one before. The third case writes less than the
        // second, so a leftover "[default]" or "[2]" section would show up in the comparison.
        Save("job.molk");
        EXPECT_EQ(ReadFile("job.molk"), A(c.file)) << c.what;
        // Destroys the window so that the next case starts with a new job and a clear exit mark;
        // the toggles in MakeJob depend on that.
        form.reset();
    }
}

TEST_F(JobFileCommandsTest, SavedJobOpensAsTheSameJobEmptyDestinationIncluded) {
    // The two entries have opposite flags and only one has a destination, so values that were
    // swapped or carried over between sections would be noticed.
    MakeJob({{"/home/a", "", "*.txt", "~*", "24時間以内", true, false},
             {"/home/b", "/backup", "*.*", "", "すべての日時", false, true}},
            true);
    Save("round.molk");
    // Empties the window first, so that whatever is checked after the open can only have come from
    // the file. The check of the exit mark below confirms that it really was cleared.
    Action("cmdFileNew")->trigger();
    EXPECT_FALSE(Action("menuExitOnSuccess")->isChecked());
    Open("round.molk");
    // An assertion and not an expectation, because the entries are dereferenced next.
    ASSERT_EQ(form->entryList.Count(), 2);
    const MolkEntry& first = *form->entryList.EntryAt(0);
    EXPECT_EQ(first.dst, "");  // not the new entry's value
    EXPECT_EQ(first.select, "*.txt");
    EXPECT_EQ(first.overwrite, 1);
    EXPECT_EQ(first.modified, 0);
    const MolkEntry& second = *form->entryList.EntryAt(1);
    EXPECT_EQ(second.dst, "/backup");
    EXPECT_EQ(second.ignore, "");
    EXPECT_EQ(second.modified, 1);
    EXPECT_TRUE(Action("menuExitOnSuccess")->isChecked());
    // Compares addresses: the current entry must be the list's own first object, since edits made
    // through the fields have to reach the job.
    EXPECT_EQ(form->currentEntry, &first);
    // A null QString equals an empty one, so this only asks for a field without text.
    EXPECT_EQ(Field("edDstPath"), QString());
}

struct SaveNameCase {
    const char* typed;
    const char* written;
};

// The old ending is replaced only when it ends a longer name exactly, in lower case.
const SaveNameCase kSaveNames[] = {
    {"job.mlk", "job.molk"},
    {"job.MLK", "job.MLK"},
    {"job.Mlk", "job.Mlk"},
    {".mlk", ".mlk"},
    {"x.mlk", "x.molk"},
    {"job.molk", "job.molk"},
    {"job.mlk.txt", "job.mlk.txt"},
    {"jobmlk", "jobmlk"},
    {"ジョブ.mlk", "ジョブ.molk"},
};

TEST_F(JobFileCommandsTest, SaveNamesEndingInTheOldExtensionGetTheNewOne) {
    for (const SaveNameCase& c : kSaveNames) {
        MakeJob({{"/data", "", "*.*", "", "すべての日時"}});
        Save(c.typed);
        EXPECT_TRUE(Exists(c.written)) << c.typed;
        // Names that are kept as typed are left out here: for them the typed file is the written
        // one and has to exist.
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(Exists(c.typed)) << c.typed;
        }
        // Only the file name is kept, in code page 932 and without its folder. The folder shows in
        // the process's current directory, which the save moves to where the job lies.
        EXPECT_EQ(form->jobFileName, A(c.written)) << c.typed;
        EXPECT_EQ(form->windowTitle(), Q("MOLK - ") + Q(c.written)) << c.typed;
        EXPECT_EQ(QDir::currentPath(), TempPath("")) << c.typed;
        EXPECT_EQ(questions.size(), 0) << c.typed;
        form.reset();
        // Two cases end in "job.molk". If the file of the first stayed behind, the later one would
        // pass its existence check even if nothing had been written.
        QFile::remove(TempPath(c.written));
    }
}

TEST_F(JobFileCommandsTest, SavingUnderTheOldNameLeavesTheOldFileAsItWas) {
    WriteFile(TempPath("old.mlk"), "[1]\nsrc=/old\n");
    MakeJob({{"/new", "", "*.*", "", "すべての日時"}});
    // The job goes to "old.molk", so the file whose name was typed must keep its bytes. Its
    // content differs from the new job, which makes a write to the wrong name visible.
    Save("old.mlk");
    EXPECT_EQ(ReadFile("old.mlk"), "[1]\nsrc=/old\n");
    EXPECT_EQ(ReadFile("old.molk"),
              A("[1]\nsrc=/new\ndst=\nselect=*.*\nignore=\ntime=すべての日時\n"));
}

TEST_F(JobFileCommandsTest, ARenamedSaveAsksBeforeReplacingTheNewName) {
    const std::string before = "[1]\nsrc=/kept\n";
    WriteFile(TempPath("job.molk"), before);
    MakeJob({{"/new", "", "*.*", "", "すべての日時"}});

    // The user says no. The dialog was answered with "job.mlk", so the existing "job.molk" comes
    // into play only after the renaming, and the window itself has to ask about it.
    questionAnswer = false;
    Save("job.mlk");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(Q("job.molk "))) << questions[0].toStdString();
    EXPECT_EQ(ReadFile("job.molk"), before);
    EXPECT_FALSE(Exists("job.mlk"));
    // A refused save must not give the job a file: the name stays empty and the caption bare, as
    // before the attempt.
    EXPECT_EQ(form->jobFileName, "");
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));

    questionAnswer = true;
    Save("job.mlk");
    // The list of questions grows over the whole test, so 2 means one for the refused save and one
    // for this one.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(ReadFile("job.molk"),
              A("[1]\nsrc=/new\ndst=\nselect=*.*\nignore=\ntime=すべての日時\n"));
    EXPECT_EQ(form->windowTitle(), Q("MOLK - job.molk"));

    // The name the dialog itself asked about is not asked again.
    Save("job.molk");
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(JobFileCommandsTest, SavingOverALongerJobLeavesNoTraceOfIt) {
    WriteFile(TempPath("long.molk"),
              A("[default]\nExitOnSuccess=1\nnote=mine\n"
                "[1]\nsrc=/a\ndst=/b\nselect=*\nignore=\ntime=すべての日時\noverwrite=1\n"
                "[2]\nsrc=/c\n[3]\nsrc=/d\n[4]\nsrc=/e\n[extra]\nkey=value\n"));
    // The job comes in as a start argument here and not through the open command, so no dialog is
    // involved in loading it.
    Start({platform::AnsiToNative(FromQtPath(TempPath("long.molk")))});
    ASSERT_EQ(form->entryList.Count(), 4);
    // Deleting the last entry shows the one before it, which goes next.
    form->SelectEntry(*form->entryList.EntryAt(3));
    // With the fourth entry selected, three deletions remove 4, 3 and 2 in turn and leave the one
    // that was read from "[1]".
    for (int i = 0; i < 3; ++i) Action("cmdEntryDelete")->trigger();
    ASSERT_EQ(form->entryList.Count(), 1);
    Action("cmdExitOnSuccess")->trigger();  // clear the mark the file set
    Save("long.molk");
    // The save replaces the file and does not merge into it: sections 2 to 4, the unknown
    // "[extra]" and the "note" key under "[default]" are all gone, and so is "[default]" itself
    // now that the mark is clear.
    EXPECT_EQ(ReadFile("long.molk"),
              A("[1]\nsrc=/a\ndst=/b\nselect=*\nignore=\ntime=すべての日時\noverwrite=1\n"));
}

TEST_F(JobFileCommandsTest, ASaveThatCannotBeWrittenLeavesTheJobWithoutAFile) {
    MakeJob({{"/data", "", "*.*", "", "すべての日時"}});
    // This save has to succeed, so that the job has a file name to lose. Otherwise the empty name
    // checked below could simply be the value from start-up.
    Save("first.molk");
    ASSERT_EQ(form->windowTitle(), Q("MOLK - first.molk"));
    Save("no-such-folder/job.molk");
    EXPECT_EQ(form->jobFileName, "");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - first.molk"));
    EXPECT_TRUE(messages.isEmpty());
}

// ---- Opening ----

struct OpenCase {
    const char* what;
    const char* file;  // UTF-8 text of the job file
    // How many entries the job has afterwards. Sections are read from 1 upwards and the first gap
    // ends the job: 1, 2 and 4 give 2, and "[4]" is not reached.
    int entries;
    bool exitOnSuccess;
    // The first entry afterwards.
    const char* src;
    const char* dst;
    const char* ignore;
    bool overwrite;
    bool modified;
};

// A key that is there but empty differs from one that is not there. "ignore=" gives an empty list,
// while without the key the new entry's list stays. For flags, any whole number but 0 counts as
// set, so "overwrite=2" and "exitonsuccess=7" both switch on.
const OpenCase kOpens[] = {
    {"sections 1, 2 and 4 give two entries", "[1]\nsrc=/one\n[2]\nsrc=/two\n[4]\nsrc=/four\n", 2,
     false, "/one", "", "$~*;~*;*~;*.~*;*.tmp;*.$$$", false, false},
    {"overwrite=2 counts as set", "[1]\nsrc=/a\noverwrite=2\nmodified=0\n", 1, false, "/a", "",
     "$~*;~*;*~;*.~*;*.tmp;*.$$$", true, false},
    {"overwrite=yes counts as missing", "[1]\nsrc=/a\noverwrite=yes\nmodified=1\n", 1, false, "/a",
     "", "$~*;~*;*~;*.~*;*.tmp;*.$$$", false, true},
    {"missing keys keep the new entry's values, but a missing src names no folder",
     "[default]\nExitOnSuccess=1\n[1]\ndst=\nignore=\n", 1, true, "", "", "", false, false},
    {"names of sections and keys in any case; other sections ignored",
     "[Default]\nexitonsuccess=7\n[x]\nsrc=/x\n[1]\nSRC=/up\nDst=/b\n", 1, true, "/up", "/b",
     "$~*;~*;*~;*.~*;*.tmp;*.$$$", false, false},
    {"ExitOnSuccess that is no whole number counts as missing",
     "[default]\nExitOnSuccess=yes\n[1]\nsrc=/a\n", 1, false, "/a", "",
     "$~*;~*;*~;*.~*;*.tmp;*.$$$", false, false},
};

TEST_F(JobFileCommandsTest, OpenReadsTheJobAndShowsItsFirstEntry) {
    for (const OpenCase& c : kOpens) {
        WriteFile(TempPath("case.molk"), A(c.file));
        // The job before has two entries, unusual texts and every flag set, so anything the open
        // fails to replace shows up in the checks below.
        MakeJob({{"/before", "/before", "*.x", "~x", "1日以内", true, true},
                 {"/before2", nullptr, nullptr, nullptr, nullptr}});
        Open("case.molk");
        ASSERT_EQ(form->entryList.Count(), c.entries) << c.what;
        EXPECT_EQ(Action("menuExitOnSuccess")->isChecked(), c.exitOnSuccess) << c.what;
        const MolkEntry& first = *form->entryList.EntryAt(0);
        EXPECT_EQ(form->currentEntry, &first) << c.what;
        EXPECT_EQ(first.src, A(c.src)) << c.what;
        EXPECT_EQ(first.dst, A(c.dst)) << c.what;
        EXPECT_EQ(first.ignore, A(c.ignore)) << c.what;
        // The entry holds the flag as a number, and only zero or not zero matters here. Whether
        // "overwrite=2" is kept as 2 or turned into 1 is left open.
        EXPECT_EQ(first.overwrite != 0, c.overwrite) << c.what;
        EXPECT_EQ(first.modified != 0, c.modified) << c.what;
        EXPECT_EQ(Field("edSrcPath"), Q(c.src)) << c.what;
        // The menu marks are checked apart from the entry, because they must follow the entry that
        // is shown and not the one before the open.
        EXPECT_EQ(Action("menuOptionOverwrite")->isChecked(), c.overwrite) << c.what;
        EXPECT_EQ(Action("menuOptionModified")->isChecked(), c.modified) << c.what;
        EXPECT_EQ(form->windowTitle(), Q("MOLK - case.molk")) << c.what;
        form.reset();
    }
}

// A job's texts reach the fields whole, however long: a field that cut them would run, and save,
// the cut text.
TEST_F(JobFileCommandsTest, LongSourceAndIgnoreListsAreShownAndKeptWhole) {
    std::string sources;
    std::string ignore = "*.tmp";
    for (int i = 1; i <= 1000; ++i) {
        // Each name takes 33 characters, so 64 bytes leave ample room. The number is padded to
        // four digits up to 1000, which keeps all names equally long.
        char folder[64];
        std::snprintf(folder, sizeof folder, "/srv/share/department-folder-%04d", i);
        sources += (i > 1 ? ";" : "") + std::string(folder);
        ignore += ";" + std::string(folder) + "/old";
    }
    // Guards the test itself: 32767 is the length at which a QLineEdit cuts its text by default.
    // The sources come to 1000 * 33 characters and 999 semicolons, 33999 in all, and the ignore
    // list to 38005.
    ASSERT_GT(sources.size(), 32767u);
    WriteFile(TempPath("long.molk"), "[1]\nsrc=" + sources + "\nignore=" + ignore + "\n");
    Start();
    Open("long.molk");
    const MolkEntry& entry = *form->entryList.EntryAt(0);
    EXPECT_EQ(entry.src, sources);
    EXPECT_EQ(entry.ignore, ignore);
    // Field sizes count UTF-16 units and the strings count bytes. The two agree here because the
    // texts are plain ASCII.
    EXPECT_EQ(Field("edSrcPath").size(), static_cast<int>(sources.size()));
    EXPECT_EQ(Field("edIgnoreFilter").size(), static_cast<int>(ignore.size()));
    // Showing a job must not count as editing it. A field that cut the text and wrote it back to
    // the entry would also be caught here.
    EXPECT_FALSE(form->JobChanged());
    // Typing at the end of such a field still adds to it.
    auto* src = Find<QLineEdit>("edSrcPath");
    // Moves the cursor to the end without selecting anything, so that the keys add to the text and
    // do not replace it or land in front of it.
    src->end(false);
    QTest::keyClicks(src, QStringLiteral(";/x"));
    EXPECT_EQ(entry.src, sources + ";/x");
}

TEST_F(JobFileCommandsTest, TheCaptionNamesTheFileAsStoredUntilANewJob) {
    WriteFile(TempPath("Backup.molk"), "[1]\nsrc=/a\n");
    Start();
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));
    Open("Backup.molk");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - Backup.molk"));
    EXPECT_EQ(form->jobFileName, "Backup.molk");
    EXPECT_EQ(QDir::currentPath(), TempPath(""));
    Action("cmdFileNew")->trigger();
    EXPECT_EQ(form->windowTitle(), Q("MOLK"));
    EXPECT_EQ(form->jobFileName, "");
}

TEST_F(JobFileCommandsTest, OpeningAMissingFileSaysSoAndKeepsTheJobWithItsFile) {
    WriteFile(TempPath("job.molk"), "[default]\nExitOnSuccess=1\n[1]\nsrc=/a\n[2]\nsrc=/b\n");
    Start();
    QStringList boxes;
    form->errorBox = [&](const QString& text) { boxes << text; };
    Open("job.molk");
    ASSERT_EQ(form->windowTitle(), Q("MOLK - job.molk"));
    // The open fails after the dialog has been answered, so the command must find out that the
    // file is not there before it touches the job on screen.
    Open("gone.molk");
    // The box names the file as the system writes paths ("\\" on Windows).
    EXPECT_EQ(boxes, QStringList{QDir::toNativeSeparators(TempPath("gone.molk")) +
                                 Q(" が見つかりません。")});
    EXPECT_EQ(form->entryList.Count(), 2);
    EXPECT_EQ(form->currentEntry->src, "/a");
    EXPECT_TRUE(Action("menuExitOnSuccess")->isChecked());
    EXPECT_EQ(form->jobFileName, "job.molk");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - job.molk"));
}

TEST_F(JobFileCommandsTest, TheOldExtensionOpensAsItIs) {
    WriteFile(TempPath("old.mlk"), "[1]\nsrc=/old\n");
    Start();
    // The renaming belongs to saving alone. An opened job keeps the name it has on disk, old
    // ending included.
    Open("old.mlk");
    EXPECT_EQ(form->currentEntry->src, "/old");
    EXPECT_EQ(form->jobFileName, "old.mlk");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - old.mlk"));
}

// ---- Cancels, the run, the dialogs ----

TEST_F(JobFileCommandsTest, CancelledDialogsChangeNothing) {
    WriteFile(TempPath("job.molk"), "[default]\nExitOnSuccess=1\n[1]\nsrc=/a\n[2]\nsrc=/b\n");
    Start();
    Open("job.molk");
    // Adds a third entry with text that is not in the file, so that a cancelled open that reloaded
    // the job, or a cancelled save that wrote it, would be noticed.
    Action("cmdEntryNew")->trigger();
    Find<QLineEdit>("edSrcPath")->setText(Q("/typed"));
    MolkEntry* current = form->currentEntry;

    fileDialogAnswer = [](QFileDialog&) { return std::nullopt; };
    Action("cmdFileOpen")->trigger();
    Action("cmdFileSaveAs")->trigger();
    // One dialog for the open that succeeded and two for the cancelled commands, which proves that
    // both really got as far as their dialog.
    EXPECT_EQ(fileDialogs, 3);
    EXPECT_EQ(form->entryList.Count(), 3);
    EXPECT_EQ(form->currentEntry, current);
    EXPECT_EQ(current->src, "/typed");
    EXPECT_TRUE(Action("menuExitOnSuccess")->isChecked());
    EXPECT_EQ(form->jobFileName, "job.molk");
    EXPECT_EQ(form->windowTitle(), Q("MOLK - job.molk"));
    EXPECT_EQ(ReadFile("job.molk"), "[default]\nExitOnSuccess=1\n[1]\nsrc=/a\n[2]\nsrc=/b\n");
    // Also rules out a new or temporary file left in the folder by the cancelled save.
    EXPECT_EQ(QDir(TempPath("")).entryList(QDir::Files), QStringList{QStringLiteral("job.molk")});
}

TEST_F(JobFileCommandsTest, OpenIsRefusedWhileARunHoldsTheJobAndSaveIsNot) {
    MakeJob({{"/a", "", "*.*", "", "すべての日時"}, {"/b", "", "*.*", "", "すべての日時"}});
    WriteFile(TempPath("other.molk"), "[1]\nsrc=/other\n");
    const MolkEntry* first = form->entryList.EntryAt(0);
    // Puts the window in the state it has during a run without starting one, so nothing is copied
    // and the test controls when the lock ends.
    form->SetRunLocked(true);
    EXPECT_FALSE(Action("cmdFileOpen")->isEnabled());
    EXPECT_FALSE(Action("menuFileOpen")->isEnabled());
    Open("other.molk");
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_EQ(form->entryList.Count(), 2);
    // The same address as before the lock: the entries a run may be using must stay the same
    // objects and not merely equal ones.
    EXPECT_EQ(form->entryList.EntryAt(0), first);

    // Saving only reads the entries; the mark may change during a run and is saved.
    Action("cmdExitOnSuccess")->trigger();
    Save("during.molk");
    EXPECT_EQ(fileDialogs, 1);
    // The expected header is 26 bytes long, 10 for "[default]" and 16 for "ExitOnSuccess=1", each
    // with its line end. The entries after it are not of interest here.
    EXPECT_EQ(ReadFile("during.molk").substr(0, 26), "[default]\nExitOnSuccess=1\n");
    form->SetRunLocked(false);
}

TEST_F(JobFileCommandsTest, TheDialogsHaveTheirTitlesFiltersAndOptions) {
    WriteFile(TempPath("job.molk"), "[1]\nsrc=/a\n");
    Start();
    // What a dialog looked like when it was asked for. The values are copied during the callback,
    // since the checks run only after all the commands have returned.
    struct Seen {
        QString name, title, suffix;
        QStringList filters;
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode fileMode;
        bool confirmsOverwrite, sizeGrip;
        QString proposed, folder;
    };
    std::vector<Seen> seen;
    auto record = [&seen](QFileDialog& d) {
        seen.push_back({d.objectName(), d.windowTitle(), d.defaultSuffix(), d.nameFilters(),
                        d.acceptMode(), d.fileMode(),
                        !d.testOption(QFileDialog::DontConfirmOverwrite), d.isSizeGripEnabled(),
                        d.selectedFiles().value(0), d.directory().absolutePath()});
    };
    const QStringList filters{Q("MOLK 作業内容 (*.molk)"), Q("全てのファイル (*.*)")};

    // Opened once, the job has a file: job.molk in its folder, which both dialogs propose.
    const QString job = TempPath("job.molk");
    fileDialogAnswer = [&record, job](QFileDialog& d) {
        record(d);
        return std::optional<QString>(job);
    };
    // The order matters: this open succeeds and gives the job its file, which the two cancelled
    // dialogs after it must then propose. They are seen[1] and seen[2].
    Action("cmdFileOpen")->trigger();
    ASSERT_EQ(form->jobFileName, "job.molk");
    fileDialogAnswer = [&record](QFileDialog& d) {
        record(d);
        return std::nullopt;
    };
    Action("cmdFileOpen")->trigger();
    Action("cmdFileSaveAs")->trigger();
    ASSERT_EQ(seen.size(), 3u);

    EXPECT_EQ(seen[0].name, Q("OpenDialog1"));
    EXPECT_EQ(seen[0].title, Q("作業内容を開く"));

    const Seen& open = seen[1];
    EXPECT_EQ(open.name, Q("OpenDialog1"));
    EXPECT_EQ(open.title, Q("作業内容を開く"));
    EXPECT_EQ(open.suffix, Q("molk"));
    EXPECT_EQ(open.filters, filters);
    EXPECT_EQ(open.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(open.proposed, job);

    const Seen& save = seen[2];
    EXPECT_EQ(save.name, Q("SaveDialog1"));
    EXPECT_EQ(save.title, Q("作業内容を保存する"));
    EXPECT_EQ(save.suffix, Q("molk"));
    EXPECT_EQ(save.filters, filters);
    EXPECT_EQ(save.mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(save.confirmsOverwrite);
    EXPECT_TRUE(save.sizeGrip);
    EXPECT_EQ(save.proposed, job);
    EXPECT_EQ(save.folder, TempPath(""));
}

// Qt's own dialogs (where the platform lends none) open with every column whole, and each keeps
// the size the user gives it for as long as the window lives.
TEST_F(JobFileCommandsTest, TheDialogsOpenWithAllTheirColumnsAndKeepTheSizeTheUserGivesThem) {
    ForgetEarlierFileDialogs();
    const QString folder = TempPath("jobs");
    // Creates the "jobs" folder and a subfolder with a non-ASCII name in one go. With the job file
    // written next, the folder shows exactly the two rows counted below.
    ASSERT_TRUE(QDir().mkpath(folder + Q("/写真")));
    WriteFile(folder + QStringLiteral("/job.molk"), "[1]\nsrc=/a\n");
    ASSERT_TRUE(QDir::setCurrent(folder));  // where the dialogs open
    Start();
    const QSize given(780, 500);
    for (const char* command : {"cmdFileOpen", "cmdFileSaveAs"}) {
        std::vector<QSize> sizes;
        fileDialogAnswer = [&](QFileDialog& dialog) -> std::optional<QString> {
            // exec() blocks, so the work is queued first and runs once the dialog's own event loop
            // is going. With the dialog as its context, the timer cannot fire after the dialog is
            // gone.
            QTimer::singleShot(0, &dialog, [&] {
                // Taken before the resize, so the first value is the size the dialog chose for
                // itself and the second is the size it came back with.
                sizes.push_back(dialog.size());
                if (sizes.size() == 1) {
                    ExpectAllColumnsShown(dialog, 2);  // the folder and the job
                    dialog.resize(given);              // as the user drags its corner
                }
                dialog.reject();
            });
            dialog.exec();
            return std::nullopt;
        };
        Action(command)->trigger();
        // The second opening changes nothing; it only records whether the size given during the
        // first one was kept. The list starts afresh for each command, so the two dialogs are
        // checked separately.
        Action(command)->trigger();
        ASSERT_EQ(sizes.size(), 2u) << command;
        EXPECT_EQ(sizes[1], given) << command;
    }
}

TEST_F(JobFileCommandsTest, TheExitOnSuccessMarkFlipsAndBelongsToTheJob) {
    Start();
    QAction* mark = Action("menuExitOnSuccess");
    EXPECT_FALSE(mark->isChecked());
    Action("cmdExitOnSuccess")->trigger();
    EXPECT_TRUE(mark->isChecked());
    mark->trigger();  // the menu item runs the command, which flips it back
    EXPECT_FALSE(mark->isChecked());
    Action("cmdExitOnSuccess")->trigger();
    // The mark is set just before, so the new job has something to clear.
    Action("cmdFileNew")->trigger();
    EXPECT_FALSE(mark->isChecked());
}

// ---- A changed job before it goes ----

enum class Leave { kNew, kOpen, kExitCommand, kCloseBox };

struct LeaveCase {
    const char* what;
    Leave leave;
    // In these cases the answer decides the outcome whatever the way out: saving sets both goes
    // and saved, discarding sets goes alone, and cancelling sets neither.
    SaveAnswer answer;
    bool goes;   // the job is replaced or the window closed
    bool saved;  // job.molk holds the change afterwards
};

const LeaveCase kLeaves[] = {
    {"new, はい", Leave::kNew, SaveAnswer::kSave, true, true},
    {"new, いいえ", Leave::kNew, SaveAnswer::kDiscard, true, false},
    {"new, キャンセル", Leave::kNew, SaveAnswer::kCancel, false, false},
    {"open, はい", Leave::kOpen, SaveAnswer::kSave, true, true},
    {"open, キャンセル", Leave::kOpen, SaveAnswer::kCancel, false, false},
    {"終了, はい", Leave::kExitCommand, SaveAnswer::kSave, true, true},
    {"終了, いいえ", Leave::kExitCommand, SaveAnswer::kDiscard, true, false},
    {"終了, キャンセル", Leave::kExitCommand, SaveAnswer::kCancel, false, false},
    {"close box, はい", Leave::kCloseBox, SaveAnswer::kSave, true, true},
    {"close box, キャンセル", Leave::kCloseBox, SaveAnswer::kCancel, false, false},
};

TEST_F(JobFileCommandsTest, AChangedJobAsksToBeSavedBeforeItGoes) {
    for (const LeaveCase& c : kLeaves) {
        // Written afresh for each case, because a case answered with a save leaves its change in
        // "job.molk" and the next one would start from it.
        WriteFile(TempPath("job.molk"), "[1]\r\nsrc=/a\r\n");
        WriteFile(TempPath("other.molk"), "[1]\r\nsrc=/other\r\n");
        Start();
        // The window has to be visible to begin with, or the checks that it was closed would pass
        // without anything happening.
        form->show();
        Open("job.molk");
        Find<QLineEdit>("edSrcPath")->setText(Q("/変更"));
        // Only questions asked from here on count, so that exactly one can be expected whichever
        // way the job is left.
        saveQuestions.clear();
        saveAnswer = c.answer;
        switch (c.leave) {
            case Leave::kNew:
                Action("cmdFileNew")->trigger();
                break;
            case Leave::kOpen:
                Open("other.molk");
                break;
            case Leave::kExitCommand:
                Action("menuAppClose")->trigger();
                break;
            case Leave::kCloseBox:
                form->close();
                break;
        }
        EXPECT_EQ(saveQuestions, QStringList{Q("MOLK|変更を保存しますか?")}) << c.what;
        const bool closing = c.leave == Leave::kExitCommand || c.leave == Leave::kCloseBox;
        if (closing) {
            EXPECT_EQ(form->isVisible(), !c.goes) << c.what;
        } else {
            // The window stays open when the job is replaced, so here the typed source tells: if
            // it is still there, the old job was kept.
            EXPECT_EQ(form->currentEntry->src != A("/変更"), c.goes) << c.what;
        }
        // Looks up the one key instead of comparing bytes, so the check does not depend on which
        // other keys the save writes.
        EXPECT_EQ(IniFile(ReadFile("job.molk")).Read("1", "src") == A("/変更"), c.saved) << c.what;
        form.reset();
    }
}

TEST_F(JobFileCommandsTest, AnUnchangedJobGoesWithoutAQuestion) {
    WriteFile(TempPath("job.molk"), "[1]\r\nsrc=/a\r\n");
    Start();
    form->show();
    Action("cmdFileNew")->trigger();  // the new job at start-up is unchanged
    Open("job.molk");
    Find<QLineEdit>("edSrcPath")->setText(Q("/b"));
    // Typing the old text back makes the job unchanged again, so the comparison is with the job's
    // content and not with a note that something was once edited.
    Find<QLineEdit>("edSrcPath")->setText(Q("/a"));  // changed back
    Action("cmdFileNew")->trigger();
    // A save makes the job count as unchanged, even one that had no file before, so the close that
    // follows has nothing to ask.
    Save("saved.molk");
    form->close();
    EXPECT_TRUE(saveQuestions.isEmpty()) << saveQuestions.join(u',').toStdString();
    EXPECT_FALSE(form->isVisible());
}

// A new job has no file: はい opens the save dialog, and the job goes only once it is saved.
TEST_F(JobFileCommandsTest, SavingANewJobBeforeItGoesGoesThroughTheSaveDialog) {
    Start();
    form->show();
    Find<QLineEdit>("edSrcPath")->setText(Q("/新しい"));
    saveAnswer = SaveAnswer::kSave;
    // The answer to the question is yes, but the save dialog it leads to is cancelled. Nothing has
    // been stored then, so the close has to be called off.
    fileDialogAnswer = [](QFileDialog&) { return std::nullopt; };
    form->close();
    EXPECT_TRUE(form->isVisible()) << "the save dialog was cancelled";
    AnswerWith("new.molk");
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(IniFile(ReadFile("new.molk")).Read("1", "src"), A("/新しい"));
    // Each attempt to close asks again: the yes given before the cancelled dialog is not
    // remembered.
    EXPECT_EQ(saveQuestions.size(), 2);
}

}  // namespace
}  // namespace molk::window::test
