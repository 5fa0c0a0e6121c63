// The window and unattended runs: the last run of an opened job in the status bar, the history
// line of a run of the window, and the schedule dialog of the 作業内容 menu (with a fake crontab
// on PATH and no systemd user manager).
#include <QDialog>
#include <QRadioButton>
#include <QTimeEdit>
#include <cstdlib>
#include <ctime>

#include "engine/last_success.h"
#include "engine/run_history.h"
#include "window/schedule_dialog.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

// 2026-12-18 18:00 UTC.
constexpr platform::FILETIME kEvening = 134420904000000000ULL;

// Runs the window against a private environment: state and config folders, PATH and time zone
// point at test values, and a job file with one entry is on disk before the window starts. Tests
// put history or records in place first, call Start() with the job, then compare the status bar,
// the history or the fake crontab. TearDown puts the real environment back, since it is shared by
// the whole process.
class UnattendedWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown relies on that difference.
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "PATH", "FAKE", "TZ"})
            saved_.emplace_back(name, qgetenv(name));
        qputenv("XDG_STATE_HOME", QFile::encodeName(TempPath("state")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(TempPath("config")));
        // With UTC as local time, kEvening reads 18:00 on any machine. The C library caches the
        // zone, so tzset() must follow the change.
        qputenv("TZ", "UTC");
        tzset();
        QDir().mkpath(TempPath("bin"));
        QDir().mkpath(TempPath("src"));
        QDir().mkpath(TempPath("state/molk"));
        // No user manager answers: the schedule is a crontab line in $FAKE/tab.
        WriteFile(TempPath("bin/systemctl"), "#!/bin/sh\nexit 1\n");
        // The fake knows three calls: -l prints the table or fails with a message when there is
        // none, - replaces it from standard input, and -r deletes the file.
        WriteFile(TempPath("bin/crontab"),
                  "#!/bin/sh\ncase \"$1\" in\n"
                  "  -l) if [ -f \"$FAKE/tab\" ]; then cat \"$FAKE/tab\"; else\n"
                  "      echo \"no crontab for $USER\" >&2; exit 1; fi ;;\n"
                  "  -) cat > \"$FAKE/tab\" ;;\n  -r) rm -f \"$FAKE/tab\" ;;\nesac\n");
        // A script needs the read bit as well as the execute bit, because the shell has to open
        // it.
        for (const char* p : {"bin/systemctl", "bin/crontab"})
            QFile::setPermissions(TempPath(p), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The fakes come first and so hide the real commands; the system folders stay for cat and
        // rm, which the fake crontab calls.
        qputenv("PATH", QFile::encodeName(TempPath("bin")) + ":/usr/bin:/bin");
        qputenv("FAKE", QFile::encodeName(TempPath("")));
        job_ = FromQtPath(TempPath("夜のバックアップ.molk"));
        // The source folder exists by now, but the destination does not: a test that needs it
        // beforehand makes it itself.
        WriteFile(ToQtPath(job_), "[1]\nsrc=" + FromQtPath(TempPath("src")) +
                                      "\ndst=" + FromQtPath(TempPath("dst")) + "\n");
    }
    void TearDown() override {
        // The base class tears down first, while the test's variables are still in force.
        WindowTest::TearDown();
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        tzset();
    }
    // The path has to agree with XDG_STATE_HOME from SetUp, which also made the folder.
    void History(const RunHistoryLine& line) const {
        WriteFile(TempPath("state/molk/history.jsonl"), HistoryJson(line) + "\n");
    }
    // A finished run of the job, one 100 ns tick long. An exit status of 0 is shown as a success
    // with the found count, 1234 as "1,234"; with 1 the error text is shown instead.
    RunHistoryLine Line(int exitStatus, const std::string& error = {}) const {
        RunHistoryLine l;
        l.job = platform::AnsiToUtf8(job_);
        l.by = "molk-cli";
        l.entries = 1;
        l.start = kEvening;
        l.end = kEvening + 1;
        l.exitStatus = exitStatus;
        l.found = 1234;
        l.error = error;
        return l;
    }
    QString Crontab() const {
        QFile f(TempPath("tab"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Opens the schedule dialog from the menu as a user would, lets `act` set it, presses OK.
    void Schedule(const std::function<void(ScheduleDialog&)>& act) {
        // The menu is never really popped up, so its signal is sent by hand to let the window
        // bring the item up to date.
        QMenu* menu = Find<QMenu>("menuFile");
        emit menu->aboutToShow();
        QAction* item = Action("menuFileSchedule");
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        // By name: the dialog class has no meta-object of its own, so a cast would match any
        // dialog.
        ScheduleDialog* dialog = nullptr;
        // The wait only works because trigger() returns while the dialog is still open. A failed
        // assertion here leaves this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = static_cast<ScheduleDialog*>(Dialog());
            return dialog != nullptr && dialog->isVisible();
        }));
        act(*dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnScheduleOk")),
                          Qt::LeftButton);
        // Read before the event loop turns again: once the wait below succeeds the dialog is gone,
        // and if it stays open this text tells why.
        const QString error = dialog->findChild<QLabel*>(QStringLiteral("lbScheduleError"))->text();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; })) << error.toStdString();
    }

    // Null means that no such child exists any more, so a dialog merely hidden still counts as
    // present.
    QDialog* Dialog() const { return form->findChild<QDialog*>(QStringLiteral("ScheduleDialog")); }

    std::string job_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(UnattendedWindowTest, AnOpenedJobShowsItsLastRunInTheStatusBar) {
    struct Case {
        RunHistoryLine line;
        const char* status;
    } cases[] = {
        {Line(0), "前回の実行: 2026/12/18 18:00 成功 (1,234 個のファイル)"},
        {Line(1, "コピー先 /media/backup が存在しません。"),
         "前回の実行: 2026/12/18 18:00 失敗: コピー先 /media/backup が存在しません。"},
    };
    // The window is dropped after each case, so the next Start() meets the new history line.
    for (const Case& c : cases) {
        History(c.line);
        Start({platform::AnsiToNative(job_)});
        EXPECT_EQ(form->StatusText(), Q(c.status));
        form.reset();
    }
    // A job that never ran says nothing of it.
    QFile::remove(TempPath("state/molk/history.jsonl"));
    Start({platform::AnsiToNative(job_)});
    EXPECT_FALSE(form->StatusText().startsWith(Q("前回の実行")));
}

TEST_F(UnattendedWindowTest, ARunOfTheWindowIsInTheHistory) {
    WriteFile(TempPath("src/a.txt"), "a");
    Start({platform::AnsiToNative(job_)});
    form->errorBox = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    ShowActive();  // shown, as a user's window is
    Action("cmdRunStart")->trigger();
    std::vector<RunHistoryLine> history;
    // The state folder starts without a history, so the first line marks the end of the run; the
    // lambda leaves it in `history` for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (history = ReadHistory()).size() == 1; }, 10000))
        << form->StatusText().toStdString();
    EXPECT_EQ(history[0].by, "molk");
    EXPECT_EQ(history[0].job, platform::AnsiToUtf8(job_));
    EXPECT_EQ(history[0].exitStatus, 0);
    EXPECT_EQ(history[0].copied, 1);
}

// A window that leaves out time since the last good run says so in the status line.
TEST_F(UnattendedWindowTest, TheStatusLineTellsTheGapOfARelativeWindow) {
    WriteFile(ToQtPath(job_), "[1]\nsrc=" + FromQtPath(TempPath("src")) + "\ndst=" +
                                  FromQtPath(TempPath("dst")) + "\ntime=" + A("1日以内") + "\n");
    // The record is stored inside the destination, so the folder must exist before the run.
    QDir().mkpath(TempPath("dst"));
    // These fields feed the record's key, which has to equal the one the window derives from the
    // job's entry, or the record is not found.
    MolkEntry e;
    e.src = FromQtPath(TempPath("src"));
    e.select = "*.*";
    e.ignore = kBuiltinIgnoreFilter;
    const platform::FILETIME minute = 600000000ULL;
    // FILETIME counts 100 ns ticks, so 600000000 make a minute. Now is cut to whole minutes and 3
    // * 1440 of them are taken off: the last success lies three days back, the window covers one,
    // and two are reported as left out.
    const platform::FILETIME start = (platform::NowFileTime() / minute - 3 * 1440) * minute;
    ASSERT_FALSE(StoreRecord(FromQtPath(TempPath("dst")) + "/" + kLastSuccessFileName,
                             DestinationRecordKey(e), start));
    Start({platform::AnsiToNative(job_)});
    form->errorBox = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    ShowActive();
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadHistory().size() == 1; }, 10000));
    // Only the end is compared, as the run's own summary comes before it.
    EXPECT_TRUE(form->StatusText().endsWith(
        Q("　前回の成功 ") + QString::fromStdString(LocalDateTimeText(start)) +
        Q(" 以降の 2 日分は 1日以内 の範囲外です。前回の成功以降 を使うと漏れません。")))
        << form->StatusText().toStdString();
}

TEST_F(UnattendedWindowTest, TheScheduleDialogMakesAndRemovesTheSchedule) {
    Start({platform::AnsiToNative(job_)});
    Schedule([](ScheduleDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("rbScheduleDaily"))->setChecked(true);
        d.findChild<QTimeEdit*>(QStringLiteral("edScheduleTime"))->setTime(QTime(3, 15));
    });
    EXPECT_EQ(form->StatusText(), Q("スケジュール: daily 03:15 (crontab line)"));
    // Cron puts the minute before the hour, so 03:15 becomes "15 3".
    EXPECT_TRUE(Crontab().startsWith(Q("15 3 * * * '"))) << Crontab().toStdString();
    EXPECT_TRUE(Crontab().contains(Q("\tdaily 03:15\t") + ToQtPath(job_)))
        << Crontab().toStdString();

    // Opened again, it shows what the system holds; なし removes it.
    Schedule([](ScheduleDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("rbScheduleDaily"))->isChecked());
        EXPECT_EQ(d.findChild<QTimeEdit*>(QStringLiteral("edScheduleTime"))->time(), QTime(3, 15));
        d.findChild<QRadioButton*>(QStringLiteral("rbScheduleOff"))->setChecked(true);
    });
    EXPECT_EQ(form->StatusText(), Q("スケジュールを解除しました。"));
    // A missing file shows that the table was removed with -r; writing an empty one would have
    // left the file behind.
    EXPECT_FALSE(QFile::exists(TempPath("tab")));
}

TEST_F(UnattendedWindowTest, AJobNotSavedHasNoSchedule) {
    Start();
    emit Find<QMenu>("menuFile")->aboutToShow();
    QAction* item = Action("menuFileSchedule");
    EXPECT_EQ(item->text(), Q("スケジュール..."));
    EXPECT_FALSE(item->isEnabled());
    // Triggering a disabled action does nothing; the short wait gives a dialog opened by mistake
    // time to appear.
    item->trigger();
    QTest::qWait(50);
    EXPECT_EQ(Dialog(), nullptr);
}

}  // namespace
}  // namespace molk::window::test
