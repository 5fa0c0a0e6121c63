// "前回の成功以降": the record of an entry's last good run, over simulated nights with a fixed
// clock, and the record file's own safety.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "engine/last_success.h"
#include "platform/filetime.h"
#include "run_worker_harness.h"
#include "temp_dir.h"

namespace molk::testing {
namespace {

using platform::FILETIME;

constexpr FILETIME kHour = 60 * kOneMinute;
// 2026-12-01 18:00 UTC, the first night of the tests.
constexpr FILETIME kNight1 = 134405568000000000ULL + 18 * kHour;

FILETIME Night(int n) {
    return kNight1 + static_cast<FILETIME>(n - 1) * kOneDay;
}

const std::string kNoRecord = "前回の成功した実行がないため、すべての日時を対象にします。";

// A file with its last-write time set; the tests take only that time ("更新日時のみ"), since
// the birth time of a file made now cannot be set.
void MakeFile(const std::string& path, FILETIME lastWrite) {
    WriteBytes(path, "data of " + path);
    std::int64_t s, ns;
    platform::FileTimeToUnix(lastWrite, s, ns);
    timespec times[2] = {{static_cast<time_t>(s), static_cast<long>(ns)},
                         {static_cast<time_t>(s), static_cast<long>(ns)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class LastSuccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        state_ = dir_ / "state";
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
        fs::create_directory(FromNative(dir_ / "src"));
    }
    void TearDown() override { platform::SetFixedNow(std::nullopt); }

    // The run of one night: the job's single entry at that night's time.
    RunResult RunNight(int night, const std::string& dst, const std::string& time,
                       bool dryRun = false, const std::string& jobPath = {}) {
        platform::SetFixedNow(Night(night));
        EntryList list;
        MolkEntry& e = AddEntry(list, dir_ / "src", dst, "*.*", "", time);
        e.modified = 1;
        return RunToEnd(list, nullptr, [&](RunWorker& w) {
            w.SetDryRun(dryRun);
            w.SetJobPath(A(jobPath));
        });
    }
    // A file changed during the day before the night.
    void ChangedOnDay(const std::string& name, int night) {
        MakeFile(dir_ / ("src/" + name), Night(night) - kHour);
    }
    RecordLookup RecordOn(const std::string& dst) const {
        MolkEntry e;
        e.src = A(dir_ / "src");
        e.select = "*.*";
        return LookUpRecord(dst + "/" + kLastSuccessFileName, DestinationRecordKey(e));
    }

    TempDir dir_;
    std::string state_;
};

std::vector<std::string> Copied(const RunResult& r) {
    std::vector<std::string> names;
    for (const Record& rec : r.records)
        if (rec.status == StatusCode(CopyStatus::kNew) ||
            rec.status == StatusCode(CopyStatus::kUpdated))
            names.push_back(rec.name);
    return Sorted(names);
}

// Night 1 succeeds, night 2 finds no destination, night 3 takes what nights 2 and 3 changed.
TEST_F(LastSuccessTest, ThreeNightsWithAFailedOneInBetweenLoseNothing) {
    const std::string disk = dir_ / "disk", dst = dir_ / "disk/backup";
    fs::create_directory(FromNative(disk));
    MakeFile(dir_ / "src/old.txt", Night(1) - 30 * kOneDay);
    ChangedOnDay("n1.txt", 1);

    RunResult r1 = RunNight(1, dst, "前回の成功以降");
    EXPECT_EQ(r1.errors, 0) << r1.error;
    EXPECT_EQ(Copied(r1), (std::vector<std::string>{"n1.txt", "old.txt"}));
    EXPECT_EQ(r1.notices, std::vector<std::string>{kNoRecord});
    EXPECT_EQ(RecordOn(dst).state, RecordState::kFound);
    EXPECT_EQ(RecordOn(dst).start, Night(1));

    // The disk is not there: in its place something the run cannot make a folder in.
    ChangedOnDay("n2.txt", 2);
    fs::rename(FromNative(disk), FromNative(dir_ / "unplugged"));
    WriteBytes(disk, "not a folder");
    RunResult r2 = RunNight(2, dst, "前回の成功以降");
    EXPECT_GT(r2.errors, 0);
    fs::remove(FromNative(disk));
    fs::rename(FromNative(dir_ / "unplugged"), FromNative(disk));
    EXPECT_EQ(RecordOn(dst).start, Night(1)) << "a failed night moves nothing";

    ChangedOnDay("n3.txt", 3);
    RunResult r3 = RunNight(3, dst, "前回の成功以降");
    EXPECT_EQ(r3.errors, 0) << r3.error;
    EXPECT_TRUE(r3.notices.empty());
    EXPECT_EQ(Copied(r3), (std::vector<std::string>{"n2.txt", "n3.txt"}));
    EXPECT_EQ(Sorted(r3.Names()), (std::vector<std::string>{"n2.txt", "n3.txt"}))
        << "the file of night 1, before the last good start, is not taken again";
    EXPECT_EQ(RecordOn(dst).start, Night(3));
    for (const char* name : {"old.txt", "n1.txt", "n2.txt", "n3.txt"})
        EXPECT_TRUE(fs::exists(FromNative(dst + "/" + name))) << name;
}

// The same nights with a window that counts back from now: night 3 misses night 2's file, and
// says so.
TEST_F(LastSuccessTest, ARelativeWindowWarnsOfTheNightItMisses) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("n1.txt", 1);
    RunResult r1 = RunNight(1, dst, "24時間以内");
    EXPECT_EQ(Copied(r1), std::vector<std::string>{"n1.txt"});
    EXPECT_TRUE(r1.notices.empty()) << "nothing is known before the first good run";

    ChangedOnDay("n2.txt", 2);
    const std::string saved = dir_ / "saved";
    fs::rename(FromNative(dst), FromNative(saved));
    WriteBytes(dst, "not a folder");
    EXPECT_GT(RunNight(2, dst, "24時間以内").errors, 0);
    fs::remove(FromNative(dst));
    fs::rename(FromNative(saved), FromNative(dst));

    ChangedOnDay("n3.txt", 3);
    RunResult r3 = RunNight(3, dst, "24時間以内");
    EXPECT_EQ(Copied(r3), std::vector<std::string>{"n3.txt"});
    EXPECT_EQ(r3.notices,
              std::vector<std::string>{"前回の成功 2026/12/01 18:00 以降の 1 日分は 24時間以内 "
                                       "の範囲外です。前回の成功以降 を使うと漏れません。"});
    // A window wide enough covers the gap and says nothing.
    ChangedOnDay("n4.txt", 4);
    EXPECT_TRUE(RunNight(4, dst, "3日以内").notices.empty());
}

// The gap is told in the largest unit that fits, rounded.
TEST_F(LastSuccessTest, TheGapIsToldInDaysHoursOrMinutes) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("a.txt", 1);
    ASSERT_EQ(RunNight(1, dst, "24時間以内").errors, 0);
    struct Case {
        FILETIME later;  // after night 1
        const char* time;
        const char* notice;  // "" for none
    } cases[] = {
        {3 * kOneDay, "1日以内",
         "前回の成功 2026/12/01 18:00 以降の 2 日分は 1日以内 の範囲外です。"},
        {5 * kHour, "2時間以内",
         "前回の成功 2026/12/01 18:00 以降の 3 時間分は 2時間以内 の範囲外です。"},
        {40 * kOneMinute, "10分以内",
         "前回の成功 2026/12/01 18:00 以降の 30 分間分は 10分以内 の範囲外です。"},
        // Within the margin: a nightly run that starts a minute late is no gap worth a warning.
        {kOneDay + kOneMinute, "24時間以内", ""},
        {kOneDay, "2000/1/1--2030/1/1", ""},
    };
    for (const Case& c : cases) {
        platform::SetFixedNow(Night(1) + c.later);
        EntryList list;
        MolkEntry& e = AddEntry(list, dir_ / "src", dst, "*.*", "", c.time);
        e.modified = 1;
        // A dry run reads the record and moves nothing, so every case sees night 1's.
        RunResult r = RunToEnd(list, nullptr, [](RunWorker& w) { w.SetDryRun(true); });
        std::vector<std::string> expected;
        if (*c.notice)
            expected.push_back(std::string(c.notice) + "前回の成功以降 を使うと漏れません。");
        EXPECT_EQ(r.notices, expected) << c.time;
    }
    EXPECT_EQ(RecordOn(dst).start, Night(1));
}

// Two disks used in turn at the same place: each gets exactly what it has not had.
TEST_F(LastSuccessTest, TwoDisksInTurnEachGetWhatTheyLack) {
    const std::string dst = dir_ / "media";
    const std::string disks[2] = {dir_ / "diskA", dir_ / "diskB"};
    for (const std::string& d : disks) fs::create_directory(FromNative(d));
    MakeFile(dir_ / "src/old.txt", Night(1) - 30 * kOneDay);
    const std::vector<std::vector<std::string>> expected = {
        {"n1.txt", "old.txt"},            // night 1, disk A: its first backup is full
        {"n1.txt", "n2.txt", "old.txt"},  // night 2, disk B: the same
        {"n2.txt", "n3.txt"},             // night 3, disk A: since night 1
        {"n3.txt", "n4.txt"},             // night 4, disk B: since night 2
    };
    for (int night = 1; night <= 4; ++night) {
        ChangedOnDay("n" + std::to_string(night) + ".txt", night);
        const std::string& disk = disks[(night - 1) % 2];
        fs::rename(FromNative(disk), FromNative(dst));
        RunResult r = RunNight(night, dst, "前回の成功以降");
        fs::rename(FromNative(dst), FromNative(disk));
        EXPECT_EQ(r.errors, 0) << r.error;
        EXPECT_EQ(Sorted(r.Names()), expected[static_cast<size_t>(night - 1)]) << "night " << night;
        EXPECT_EQ(Copied(r), expected[static_cast<size_t>(night - 1)]) << "night " << night;
    }
    EXPECT_EQ(RecordOn(disks[0]).start, Night(3));
    EXPECT_EQ(RecordOn(disks[1]).start, Night(4));
}

// What does not end well moves no record: a dry run, a stopped run, a file that failed.
TEST_F(LastSuccessTest, RunsThatDidNotEndWellMoveNothing) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("a.txt", 1);
    ASSERT_EQ(RunNight(1, dst, "前回の成功以降").errors, 0);

    ChangedOnDay("b.txt", 2);
    RunResult dry = RunNight(2, dst, "前回の成功以降", /*dryRun=*/true);
    EXPECT_EQ(dry.Names(), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(RecordOn(dst).start, Night(1));

    platform::SetFixedNow(Night(2));
    EntryList list;
    AddEntry(list, dir_ / "src", dst, "*.*", "", "前回の成功以降").modified = 1;
    RunResult stopped = RunToEnd(list, nullptr, [](RunWorker& w) { w.Terminate(); });
    EXPECT_EQ(stopped.summary, "中断しました。");
    EXPECT_EQ(RecordOn(dst).start, Night(1));

    // A destination file its owner may not write is never replaced: 書き込み失敗.
    MakeFile(dst + "/b.txt", Night(1) - kOneDay);
    ASSERT_EQ(::chmod((dst + "/b.txt").c_str(), 0444), 0);
    RunResult failed = RunNight(2, dst, "前回の成功以降");
    ASSERT_NE(failed.Find("b.txt"), nullptr);
    EXPECT_EQ(failed.Find("b.txt")->status, StatusCode(CopyStatus::kWriteFailed));
    EXPECT_EQ(RecordOn(dst).start, Night(1));

    ASSERT_EQ(::chmod((dst + "/b.txt").c_str(), 0644), 0);
    EXPECT_EQ(Copied(RunNight(3, dst, "前回の成功以降")), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(RecordOn(dst).start, Night(3));
}

// Only a window that uses the record keeps one: other backups hold nothing but their copies.
TEST_F(LastSuccessTest, WindowsThatNeedNoRecordLeaveNone) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("a.txt", 1);
    for (const char* time : {"すべての日時", "2026/12/1", "--2027/1/1"}) {
        EXPECT_EQ(RunNight(1, dst, time).errors, 0) << time;
        EXPECT_FALSE(fs::exists(FromNative(dst + "/" + kLastSuccessFileName))) << time;
    }
    EXPECT_EQ(RunNight(1, dst, "3日以内").errors, 0);
    EXPECT_EQ(RecordOn(dst).start, Night(1));
}

// Another list is another entry: it starts again from every file.
TEST_F(LastSuccessTest, AChangedListStartsFromEveryFile) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("a.txt", 1);
    ChangedOnDay("b.doc", 1);
    ASSERT_EQ(RunNight(1, dst, "前回の成功以降").errors, 0);
    platform::SetFixedNow(Night(2));
    EntryList list;
    MolkEntry& e = AddEntry(list, dir_ / "src", dst, "*.doc", "", "前回の成功以降");
    e.modified = 1;
    RunResult r = RunToEnd(list);
    EXPECT_EQ(r.found, 1) << "b.doc, copied already, is taken again and found up to date";
    EXPECT_EQ(r.notices, std::vector<std::string>{kNoRecord});
}

// A record file that is not whole or not MOLK's is never trusted: every file, and a warning.
TEST_F(LastSuccessTest, ACorruptOrForeignRecordIsIgnoredWithAWarning) {
    const std::string dst = dir_ / "backup";
    MakeFile(dir_ / "src/old.txt", Night(1) - 30 * kOneDay);
    ASSERT_EQ(RunNight(1, dst, "前回の成功以降").errors, 0);
    const std::string file = dst + "/" + kLastSuccessFileName;
    const std::string good = ReadBytes(file);
    std::string flipped = good;
    flipped[good.find(' ') - 1] ^= 1;  // one digit of the start time
    for (const std::string& bad : {flipped, good.substr(0, good.size() / 2),
                                   std::string("[settings]\nfoo=1\n"), std::string()}) {
        WriteBytes(file, bad);
        RunResult r = RunNight(2, dst, "前回の成功以降", /*dryRun=*/true);
        EXPECT_EQ(r.found, 1) << "old.txt, from before the last good run: " << bad;
        ASSERT_EQ(r.notices.size(), 1u);
        EXPECT_NE(r.notices[0].find("すべての日時を対象にします。"), std::string::npos);
        EXPECT_NE(r.notices[0].find(kLastSuccessFileName), std::string::npos);
    }
    // A good run replaces it with a sound record.
    EXPECT_EQ(RunNight(2, dst, "前回の成功以降").errors, 0);
    EXPECT_EQ(RecordOn(dst).start, Night(2));
}

// The record file is MOLK's own: never listed or copied, not even when a backup is a source.
TEST_F(LastSuccessTest, TheRecordFileIsNeverListed) {
    const std::string dst = dir_ / "backup";
    ChangedOnDay("a.txt", 1);
    ASSERT_EQ(RunNight(1, dst, "前回の成功以降").errors, 0);
    ASSERT_TRUE(fs::exists(FromNative(dst + "/" + kLastSuccessFileName)));
    WriteBytes(dst + "/.molk-abcdefgh.tmp", "a record's replacement, its writer killed");
    WriteBytes(dst + "/.molk-notes.tmp", "a user's own file");
    EntryList list;
    AddEntry(list, dst);
    for (int threads : {1, 3}) {
        RunResult r = RunToEnd(list, nullptr, [&](RunWorker& w) { w.SetThreads(threads); });
        EXPECT_EQ(Sorted(r.Names()), (std::vector<std::string>{".molk-notes.tmp", "a.txt"}))
            << threads;
    }
}

// Without a destination the record lives in the state folder, keyed by the job file.
TEST_F(LastSuccessTest, AListOnlyEntryKeepsItsRecordInTheStateFolderByJob) {
    ChangedOnDay("a.txt", 1);
    RunResult r1 = RunNight(1, "", "前回の成功以降", false, "/home/me/one.molk");
    EXPECT_EQ(r1.Names(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(fs::exists(FromNative(state_ + "/molk/last-success")));
    ChangedOnDay("b.txt", 2);
    EXPECT_EQ(RunNight(2, "", "前回の成功以降", false, "/home/me/one.molk").Names(),
              std::vector<std::string>{"b.txt"});
    RunResult other = RunNight(2, "", "前回の成功以降", false, "/home/me/two.molk");
    EXPECT_EQ(Sorted(other.Names()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(other.notices, std::vector<std::string>{kNoRecord});
}

// Every prefix of a record file short of the whole is refused, so a torn write could never be
// trusted, and the file written is read back.
TEST(RecordFile, OnlyTheWholeFileIsRead) {
    const std::vector<SuccessRecord> records = {{"a\nb\nc", 134090568000000000ULL},
                                                {std::string("\x82\xa0;x", 4), 1}};
    const std::string bytes = FormatRecordFile(records);
    std::vector<SuccessRecord> back;
    ASSERT_TRUE(ParseRecordFile(bytes, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].key, records[0].key);
    EXPECT_EQ(back[1].key, records[1].key);
    EXPECT_EQ(back[1].start, 1u);
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ParseRecordFile(bytes.substr(0, n), back)) << n;
    EXPECT_FALSE(ParseRecordFile(bytes + "x", back));
}

// kill -9 at any moment of a write leaves the old record or the new one, never another.
TEST(RecordFile, SurvivesKillAtAnyPoint) {
    TempDir dir;
    const std::string file = dir / ".molk-last-success";
    ASSERT_FALSE(StoreRecord(file, "key", 1000));
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (FILETIME t = 1001;; ++t) StoreRecord(file, "key", t);
        }
        ::usleep(static_cast<useconds_t>(rng() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const RecordLookup found = LookUpRecord(file, "key");
        ASSERT_EQ(found.state, RecordState::kFound) << "round " << round;
        EXPECT_GE(found.start, 1000u);
    }
}

}  // namespace
}  // namespace molk::testing
