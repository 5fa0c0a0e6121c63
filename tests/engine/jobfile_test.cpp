/*
 * Checks how a list of entries is turned into a numbered INI job and back, in memory through
 * JobIni and ReadJob and on disk through WriteJobFile, SaveJobAs and ReadJobFile. Entry number i
 * of the list, counted from zero, corresponds to section [i+1], and reading stops at the first
 * number that has no section. The helpers fix a list's defaults, so a test can tell a value that
 * came from the file from one filled in for a missing key. A shared table of files in several
 * encodings and line ends serves two tests, one for reading and one for saving with the encoding
 * that reading reported.
 */
#include "engine/jobfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text.h"
#include "temp_dir.h"
#include "utf16_file.h"

namespace molk {
namespace {

namespace fs = std::filesystem;
using platform::Utf8ToAnsi;

using testing::NewFileLines;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr const char* kRoots = "/;/srv/";

// Fixes both defaults so that no result depends on the machine. The ignore text differs from the
// built-in filter, so an entry holding "*.o" shows that its value came from this list.
EntryList MakeList() {
    EntryList list;
    list.driveRoots = [] { return std::string(kRoots); };
    list.defaultIgnoreFilter = "*.o";
    return list;
}

// Sets each text and both flags, overwriting whatever defaults NewEntry filled in, so an expected
// file depends on the arguments alone.
MolkEntry& Add(EntryList& list, std::string src, std::string dst, std::string select,
               std::string ignore, std::string time, bool overwrite = false,
               bool modified = false) {
    MolkEntry& e = list.NewEntry();
    e.src = std::move(src);
    e.dst = std::move(dst);
    e.select = std::move(select);
    e.ignore = std::move(ignore);
    e.time = std::move(time);
    e.overwrite = overwrite;
    e.modified = modified;
    return e;
}

void ExpectSameEntries(const EntryList& a, const EntryList& b) {
    // A fatal check leaves only this helper, not the test that called it, but it does keep the
    // loop below from reading past the end of the shorter list.
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        const MolkEntry& x = *a.EntryAt(i);
        const MolkEntry& y = *b.EntryAt(i);
        // The stored index must agree with the position in the list, counted from zero.
        EXPECT_EQ(y.index, i);
        EXPECT_EQ(x.src, y.src) << "entry " << i;
        EXPECT_EQ(x.dst, y.dst) << "entry " << i;
        EXPECT_EQ(x.select, y.select) << "entry " << i;
        EXPECT_EQ(x.ignore, y.ignore) << "entry " << i;
        EXPECT_EQ(x.time, y.time) << "entry " << i;
        EXPECT_EQ(x.overwrite, y.overwrite) << "entry " << i;
        EXPECT_EQ(x.modified, y.modified) << "entry " << i;
    }
}

// ---- Writing ----

TEST(JobWrite, ThreeEntriesWithoutFlagsHoldExactlyTheFiveTexts) {
    EntryList list = MakeList();
    Add(list, "/home", "", "*.*", "~*", "a");
    Add(list, "/etc", "/backup", "*.conf", "", "b");
    Add(list, "", "", "", "", "");
    // Empty texts are written as keys with nothing after the "=". If they were left out, reading
    // would fill in defaults: an empty select would come back as "*.*" and an empty ignore as the
    // list's own text.
    EXPECT_EQ(JobIni(list, false).Text(),
              NewFileLines("[1]\nsrc=/home\ndst=\nselect=*.*\nignore=~*\ntime=a\n"
                           "[2]\nsrc=/etc\ndst=/backup\nselect=*.conf\nignore=\ntime=b\n"
                           "[3]\nsrc=\ndst=\nselect=\nignore=\ntime=\n"));
}

TEST(JobWrite, ExitOnSuccessComesFirstAndFlagsOnlyWhenSet) {
    EntryList list = MakeList();
    Add(list, "/;/srv/", "/backup", "*.*", kBuiltinIgnoreFilter, Utf8ToAnsi("24時間以内"), true,
        true);
    Add(list, "/data", "", "*.doc", "~*", Utf8ToAnsi("すべての日時"));
    // Has just the second flag set, which shows that the two flags are written independently: its
    // section ends in "modified=1" with no "overwrite" line.
    Add(list, "/x", "", "*", "", "t", false, true);
    EXPECT_EQ(
        JobIni(list, true).Text(),
        NewFileLines(Utf8ToAnsi("[default]\nExitOnSuccess=1\n"
                   "[1]\nsrc=/;/srv/\ndst=/backup\nselect=*.*\nignore=$~*;~*;*~;*.~*;*.tmp;*.$$$\n"
                   "time=24時間以内\noverwrite=1\nmodified=1\n"
                   "[2]\nsrc=/data\ndst=\nselect=*.doc\nignore=~*\ntime=すべての日時\n"
                   "[3]\nsrc=/x\ndst=\nselect=*\nignore=\ntime=t\nmodified=1\n")));
}

TEST(JobWrite, EmptyJob) {
    EntryList list = MakeList();
    // Without entries and without the flag there is nothing to write, not even an empty [default]
    // section.
    EXPECT_EQ(JobIni(list, false).Text(), "");
    EXPECT_EQ(JobIni(list, true).Text(), NewFileLines("[default]\nExitOnSuccess=1\n"));
}

TEST(JobWrite, WriteThenReadGivesTheSameJob) {
    EntryList list = MakeList();
    Add(list, Utf8ToAnsi("/home/山田/文書;/srv/表示"), Utf8ToAnsi("/mnt/バックアップ"),
        "*.txt;*.doc", "$~*;~*", Utf8ToAnsi("3分以内"), true, false);
    Add(list, "", "", "", "", "", false, true);  // every text empty
    Add(list, " /lead", "trail ", "\"q\"", "'s'",
        "2000/1/1--2001/12/31");  // would be trimmed or unquoted
    // Values that look like syntax: "a=b" survives because the line splits at its first "=", and
    // "[x]" because it does not begin the line. \x1A counts as a blank and needs quotes to come
    // back.
    Add(list, "a=b", "[x]", ";c", "\"", "\x1A", true, true);
    for (bool exitOnSuccess : {false, true}) {
        TempDir dir;
        const std::string path = dir / "job.molk";
        std::error_code ec;
        ASSERT_TRUE(WriteJobFile(path, list, exitOnSuccess, &ec)) << ec.message();
        EntryList back = MakeList();
        back.NewEntry();  // reading replaces what the list held
        JobReadResult r = ReadJobFile(path, back);
        ASSERT_EQ(r.status, JobReadStatus::kRead);
        EXPECT_EQ(r.exitOnSuccess, exitOnSuccess);
        ExpectSameEntries(list, back);
    }
}

TEST(JobWrite, SaveOverALongerJobLeavesNoTrace) {
    TempDir dir;
    const std::string path = dir / "job.molk";
    EntryList longer = MakeList();
    for (int i = 0; i < 5; ++i)
        Add(longer, "/s" + std::to_string(i), "/d", "*", "", "t", true, true);
    // The file now holds sections 1 to 5 and the exit flag. Saving builds the text from the list
    // alone and does not merge with the file; otherwise sections 2 to 5 would remain and be read
    // as entries of the shorter job.
    ASSERT_TRUE(WriteJobFile(path, longer, true));
    // A hand-made section a save must not keep either.
    WriteBytes(path, ReadBytes(path) + "[extra]\nnote=kept?\n");

    EntryList shorter = MakeList();
    Add(shorter, "/only", "", "*.*", "", "t");
    ASSERT_TRUE(WriteJobFile(path, shorter, false));
    EXPECT_EQ(ReadBytes(path), NewFileLines("[1]\nsrc=/only\ndst=\nselect=*.*\nignore=\ntime=t\n"));
    EntryList back = MakeList();
    JobReadResult r = ReadJobFile(path, back);
    EXPECT_FALSE(r.exitOnSuccess);
    EXPECT_EQ(back.Count(), 1);
}

TEST(JobWrite, TextWithALineBreakIsRefusedAndTheOldFileStays) {
    TempDir dir;
    const std::string path = dir / "job.molk";
    WriteBytes(path, "[1]\nsrc=/old\n");
    EntryList list = MakeList();
    // Written out as it is, this source would end its line and open a section [2], so one entry
    // would read back as two. The whole save is refused, and the file is not touched.
    Add(list, "/a\n[2]", "", "*", "", "t");
    std::error_code ec;
    EXPECT_FALSE(WriteJobFile(path, list, false, &ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(ReadBytes(path), "[1]\nsrc=/old\n");
}

TEST(JobWrite, FailureIsReported) {
    TempDir dir;
    EntryList list = MakeList();
    Add(list, "/a", "", "*", "", "t");
    std::error_code ec;
    EXPECT_FALSE(WriteJobFile(dir / "no-folder/job.molk", list, false, &ec));
    EXPECT_TRUE(ec);
    // SaveJobAs reports failure by returning an empty name; on success it returns the name
    // actually written.
    EXPECT_EQ(SaveJobAs(dir / "no-folder/job.mlk", list, false, &ec), "");
}

TEST(JobSaveName, OldEndingBecomesTheNewOne) {
    struct {
        // Only a name longer than four characters that ends exactly in ".mlk" is changed: "a.mlk"
        // loses those four and becomes "a.molk". The row with ソ guards the double-byte case, since
        // that character's second byte is a backslash and must not be taken for a folder
        // separator.
        std::string chosen;
        std::string written;
    } rows[] = {
        {"a.mlk", "a.molk"},
        {"/home/u/backup.mlk", "/home/u/backup.molk"},
        {"x.y.mlk", "x.y.molk"},
        {".a.mlk", ".a.molk"},
        {"a.molk", "a.molk"},
        {".mlk", ".mlk"},    // exactly four characters: as typed
        {"a.MLK", "a.MLK"},  // another letter case: as typed
        {"a.Mlk", "a.Mlk"},
        {"a.mlK", "a.mlK"},
        {"amlk", "amlk"},
        {"a.mlk ", "a.mlk "},
        {"a.mlk.bak", "a.mlk.bak"},
        {"/dir.mlk/job", "/dir.mlk/job"},
        {"", ""},
        {Utf8ToAnsi("作業.mlk"), Utf8ToAnsi("作業.molk")},
        {Utf8ToAnsi("ソ.mlk"), Utf8ToAnsi("ソ.molk")},
    };
    for (const auto& row : rows) EXPECT_EQ(JobSaveName(row.chosen), row.written) << row.chosen;
}

TEST(JobSaveName, SaveAsWritesTheNewNameAndLeavesTheOldFile) {
    TempDir dir;
    WriteBytes(dir / "job.mlk", "[1]\nsrc=/old\n");
    EntryList list = MakeList();
    Add(list, "/new", "", "*", "", "t");
    // The returned path can differ from the chosen one, so later reads must use it and not the
    // name that was passed in.
    std::string written = SaveJobAs(dir / "job.mlk", list, false);
    EXPECT_EQ(written, dir / "job.molk");
    EXPECT_EQ(ReadBytes(dir / "job.mlk"), "[1]\nsrc=/old\n");
    EntryList back = MakeList();
    ASSERT_TRUE(ReadJobFile(written, back).ok());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.EntryAt(0)->src, "/new");
}

// ---- Reading ----

TEST(JobRead, StopsAtTheFirstMissingSection) {
    EntryList list = MakeList();
    // There is no section 3, so the search ends there and section 4 is not reached. Entries keep
    // no gaps: section 2 becomes index 1.
    ReadJob(IniFile("[1]\nsrc=/one\n[2]\nsrc=/two\n[4]\nsrc=/four\n"), list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.EntryAt(0)->src, "/one");
    EXPECT_EQ(list.EntryAt(1)->src, "/two");
    EXPECT_EQ(list.EntryAt(1)->index, 1);
}

TEST(JobRead, SectionsAreFoundInAnyOrderAndCase) {
    EntryList list = MakeList();
    bool exitOnSuccess =
        ReadJob(IniFile("[2]\nsrc=/two\n[DEFAULT]\nexitonsuccess=1\n[1]\nSRC=/one\n"), list);
    EXPECT_TRUE(exitOnSuccess);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.EntryAt(0)->src, "/one");
    EXPECT_EQ(list.EntryAt(1)->src, "/two");
}

// Section names are compared as text, not as numbers, so "[01]" is not section 1. Keys above the
// first header belong to no section.
TEST(JobRead, NoSectionOneMeansNoEntries) {
    const char* texts[] = {"",
                           "[default]\nExitOnSuccess=1\n",
                           "[0]\nsrc=/x\n",
                           "[2]\nsrc=/x\n",
                           "[01]\nsrc=/x\n",
                           "src=/x\n"};
    for (const char* text : texts) {
        EntryList list = MakeList();
        // An entry is put in beforehand, so a count of zero proves that reading emptied the list
        // and did not merely add nothing.
        list.NewEntry();
        ReadJob(IniFile(text), list);
        EXPECT_EQ(list.Count(), 0) << text;
    }
}

TEST(JobRead, MissingKeysKeepTheNewEntryValuesButASourceIsNeverGuessed) {
    EntryList list = MakeList();
    // The first section is bare and the second holds a key the reader does not know. Both still
    // count as entries, and the unknown key is ignored.
    ReadJob(IniFile("[1]\n[2]\ndst=/d\nunknown=1\n"), list);
    ASSERT_EQ(list.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const MolkEntry& e = *list.EntryAt(i);
        EXPECT_EQ(e.src, "");  // not the drive roots: the whole machine
        EXPECT_EQ(e.select, "*.*");
        EXPECT_EQ(e.ignore, "*.o");  // the list's default ignore text
        EXPECT_EQ(e.time, Utf8ToAnsi("すべての日時"));
        EXPECT_EQ(e.overwrite, 0);
        EXPECT_EQ(e.modified, 0);
    }
    EXPECT_EQ(list.EntryAt(0)->dst, "");
    EXPECT_EQ(list.EntryAt(1)->dst, "/d");
}

TEST(JobRead, EmptyValuesReadBackEmpty) {
    EntryList list = MakeList();
    // A key that is present but empty overrides the default, unlike a missing one: select becomes
    // "" here and not "*.*".
    ReadJob(IniFile("[1]\nsrc=\ndst=\nselect=\nignore=\ntime=\n"), list);
    ASSERT_EQ(list.Count(), 1);
    const MolkEntry& e = *list.EntryAt(0);
    EXPECT_EQ(e.src, "");  // not the drive roots
    EXPECT_EQ(e.dst, "");
    EXPECT_EQ(e.select, "");
    EXPECT_EQ(e.ignore, "");
    EXPECT_EQ(e.time, "");
}

TEST(JobRead, FlagsAreWholeNumbers) {
    struct {
        const char* value;  // nullptr: no such key
        // Any whole number other than zero becomes 1, so "2" and "-1" both set the flag. Text that
        // is no whole number, or one too large for 32 bits, leaves it at 0.
        int flag;
    } rows[] = {
        {"1", 1},   {"2", 1},    {"-1", 1}, {"0", 0}, {"00", 0},  {" 1 ", 1},         {"\"1\"", 1},
        {"yes", 0}, {"true", 0}, {"1x", 0}, {"", 0},  {"0x1", 0}, {"99999999999", 0}, {nullptr, 0},
    };
    for (const auto& row : rows) {
        // The same tail is joined to all three key names. For the missing case it gives lines such
        // as "overwrite-unused", which have no "=" and therefore define no key.
        std::string body =
            row.value ? std::string("=") + row.value + "\n" : std::string("-unused\n");
        EntryList list = MakeList();
        bool exitOnSuccess = ReadJob(IniFile("[default]\nExitOnSuccess" + body + "[1]\noverwrite" +
                                             body + "modified" + body),
                                     list);
        ASSERT_EQ(list.Count(), 1);
        const char* shown = row.value ? row.value : "(missing)";
        EXPECT_EQ(list.EntryAt(0)->overwrite, row.flag) << shown;
        EXPECT_EQ(list.EntryAt(0)->modified, row.flag) << shown;
        EXPECT_EQ(exitOnSuccess, row.flag == 1) << shown;
    }
}

TEST(JobRead, FirstOfDuplicateKeysWins) {
    EntryList list = MakeList();
    // With both orders of truth in play, a reader that let the last key win would return "/second"
    // and a set flag.
    ReadJob(IniFile("[1]\nsrc=/first\nsrc=/second\noverwrite=0\noverwrite=1\n"), list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.EntryAt(0)->src, "/first");
    EXPECT_EQ(list.EntryAt(0)->overwrite, 0);
}

TEST(JobRead, HandWrittenCodePage932File) {
    // Bytes as a Windows editor saves them: code page 932, CRLF, blanks around "=".
    const std::string bytes = Utf8ToAnsi(
        "[default]\r\n"
        "ExitOnSuccess = 1\r\n"
        "\r\n"
        "[1]\r\n"
        "src=C:\\ソフト\\表計算;D:\\予定表\r\n"
        "dst = D:\\バックアップ\\十月\r\n"
        "select=*.xls;報告*.doc\r\n"
        "ignore=$~*;~*;*.tmp\r\n"
        "time=24時間以内\r\n"
        "modified=1\r\n"
        "[2]\r\n"
        "src=/home/能登\r\n"
        "time=2026/1/1--2026/12/31\r\n");
    // The test's own spelling of a few characters: ソ and 表 end in the byte "\", 時 is 8E 9E.
    ASSERT_NE(bytes.find("C:\\\x83\x5C\x83\x74\x83\x67\\\x95\x5C"), std::string::npos);
    // The file and the expected values below both come from Utf8ToAnsi, so a wrong conversion
    // could agree with itself. Comparing with bytes spelled out by hand rules that out.
    ASSERT_NE(bytes.find("time=24\x8E\x9E\x8A\xD4\x88\xC8\x93\xE0\r\n"), std::string::npos);

    TempDir dir;
    WriteBytes(dir / "hand.molk", bytes);
    EntryList list = MakeList();
    JobReadResult r = ReadJobFile(dir / "hand.molk", list);
    ASSERT_EQ(r.status, JobReadStatus::kRead);
    EXPECT_TRUE(r.exitOnSuccess);
    ASSERT_EQ(list.Count(), 2);
    const MolkEntry& a = *list.EntryAt(0);
    EXPECT_EQ(a.src, Utf8ToAnsi("C:\\ソフト\\表計算;D:\\予定表"));
    EXPECT_EQ(a.dst, Utf8ToAnsi("D:\\バックアップ\\十月"));
    EXPECT_EQ(a.select, Utf8ToAnsi("*.xls;報告*.doc"));
    EXPECT_EQ(a.ignore, "$~*;~*;*.tmp");
    EXPECT_EQ(a.time, Utf8ToAnsi("24時間以内"));
    EXPECT_EQ(a.overwrite, 0);
    EXPECT_EQ(a.modified, 1);
    const MolkEntry& b = *list.EntryAt(1);
    EXPECT_EQ(b.src, Utf8ToAnsi("/home/能登"));
    EXPECT_EQ(b.dst, "");
    EXPECT_EQ(b.time, "2026/1/1--2026/12/31");
    // Section 2 has no ignore key, so the list's default applies to it, while section 1 keeps the
    // text from the file.
    EXPECT_EQ(b.ignore, "*.o");
}

TEST(JobRead, JapaneseJobFileName) {
    TempDir dir;
    const std::string native = dir / "毎日の作業.molk";
    WriteBytes(native, "[1]\nsrc=/x\n");
    EntryList list = MakeList();
    ASSERT_TRUE(ReadJobFile(platform::NativeToAnsi(native), list).ok());
    EXPECT_EQ(list.Count(), 1);
}

TEST(JobRead, GarbageAndBinaryFilesReadAsJobsWithoutEntries) {
    std::string random;
    // A fixed seed makes the random file the same on each run, so a failure can be repeated.
    unsigned state = 20261220;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        random += static_cast<char>(state >> 16);
    }
    // The near-miss for UTF-16 is split into two literals because "\0" followed directly by "1"
    // would be read as a single octal escape. It has 5 bytes after the mark, and so cannot be
    // whole two-byte units.
    const std::string files[] = {
        random,
        std::string(4096, '\0'),
        std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
        "[1",                      // an unfinished header
        "[[[[]]]]\n====\n]\n[\n",  // brackets and signs only
        std::string("\xFF\xFE[\0"
                    "1\0]",
                    7),               // an odd byte count is no UTF-16 text
        std::string(100000, '\x83'),  // lead bytes without their second byte
    };
    for (const std::string& bytes : files) {
        TempDir dir;
        WriteBytes(dir / "junk.molk", bytes);
        EntryList list = MakeList();
        JobReadResult r = ReadJobFile(dir / "junk.molk", list);
        // The status tells whether the file could be read, not whether its content makes sense.
        // Garbage is a successful read of a job with no entries.
        EXPECT_EQ(r.status, JobReadStatus::kRead);
        EXPECT_FALSE(r.exitOnSuccess);
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST(JobRead, MissingAndUnreadableFilesAreToldApart) {
    TempDir dir;
    EntryList list = MakeList();
    // The list is filled before each of the two failing reads, which shows that an old job does
    // not stay in the list when a new one cannot be loaded.
    list.NewEntry();
    JobReadResult missing = ReadJobFile(dir / "none.molk", list);
    EXPECT_EQ(missing.status, JobReadStatus::kMissing);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error);
    EXPECT_EQ(list.Count(), 0);

    fs::create_directory(dir.path() / "folder.molk");
    list.NewEntry();
    JobReadResult folder = ReadJobFile(dir / "folder.molk", list);
    // The folder exists, so it must not be reported as missing. A caller may treat a missing file
    // as a fresh start, but not one that is there and cannot be read.
    EXPECT_EQ(folder.status, JobReadStatus::kUnreadable);
    EXPECT_TRUE(folder.error);
    EXPECT_EQ(list.Count(), 0);
}

using testing::Utf16LeFile;

struct JobFileCase {
    const char* what;
    std::string bytes;
    bool exitOnSuccess;
    int entries;
    std::string src, dst;  // of the first entry, engine text
    // The encoding that reading must detect, and also the one the saved copy must have.
    TextEncoding encoding;
};

// Must stay above the table, which copies it during static initialization; objects in one file are
// built in order of definition.
const std::string kSource = Utf8ToAnsi("/ソース");

const JobFileCase kJobFiles[] = {
    {"CR line ends", "[default]\rExitOnSuccess=1\r[1]\rsrc=A\rdst=B\r[2]\rsrc=C\r", true, 2, "A",
     "B", TextEncoding::kCp932},
    {"CR and CR LF mixed", "[1]\rsrc=A\rdst=B\r\n", false, 1, "A", "B", TextEncoding::kCp932},
    {"blanks in the brackets", "[ 1 ]\nsrc=A\n[\t2]\nsrc=C\n", false, 2, "A", "",
     TextEncoding::kCp932},
    {"a NUL ends the value", std::string("[1]\nsrc=A\0B\ndst=D\n", 19), false, 1, "A", "D",
     TextEncoding::kCp932},
    {"two user-defined characters", "[1]\nsrc=A\ndst=/d/\xF0\x40\xF0\x41\n", false, 1, "A",
     "/d/\xF0\x40\xF0\x41", TextEncoding::kCp932},
    {"code page 932", Utf8ToAnsi("[1]\r\nsrc=/ソース\r\ndst=\r\n"), false, 1, kSource, "",
     TextEncoding::kCp932},
    {"UTF-8", "[1]\r\nsrc=/ソース\r\ndst=\r\n", false, 1, kSource, "", TextEncoding::kUtf8},
    {"UTF-8 with its mark", "\xEF\xBB\xBF[1]\r\nsrc=/ソース\r\ndst=\r\n", false, 1, kSource, "",
     TextEncoding::kUtf8Bom},
    {"UTF-16LE", Utf16LeFile(u"[1]\r\nsrc=/ソース\r\ndst=\r\n"), false, 1, kSource, "",
     TextEncoding::kUtf16Le},
};

TEST(JobRead, FilesAsWindowsReadsThem) {
    for (const JobFileCase& c : kJobFiles) {
        TempDir dir;
        WriteBytes(dir / "job.molk", c.bytes);
        EntryList list = MakeList();
        JobReadResult r = ReadJobFile(dir / "job.molk", list);
        ASSERT_TRUE(r.ok()) << c.what;
        // Reading hands the encoding back because the list itself does not carry it. A caller that
        // wants to keep it has to pass it on to WriteJobFile.
        EXPECT_EQ(r.encoding, c.encoding) << c.what;
        EXPECT_EQ(r.exitOnSuccess, c.exitOnSuccess) << c.what;
        ASSERT_EQ(list.Count(), c.entries) << c.what;
        EXPECT_EQ(list.EntryAt(0)->src, c.src) << c.what;
        EXPECT_EQ(list.EntryAt(0)->dst, c.dst) << c.what;
    }
    // The pair of value 0x41 names the two characters U+E000 U+E001, not "A" or a subfolder.
    EXPECT_EQ(platform::AnsiToNative("/d/\xF0\x40\xF0\x41"), "/d/\xEE\x80\x80\xEE\x80\x81");
}

TEST(JobWrite, SavingKeepsTheEncodingTheFileWasReadIn) {
    for (const JobFileCase& c : kJobFiles) {
        TempDir dir;
        WriteBytes(dir / "job.molk", c.bytes);
        EntryList list = MakeList();
        JobReadResult r = ReadJobFile(dir / "job.molk", list);
        ASSERT_TRUE(r.ok()) << c.what;
        // The job is written under a second name, so the checks look at a newly built file and not
        // at the original bytes. The null pointer stands for an error code that is not wanted.
        ASSERT_TRUE(WriteJobFile(dir / "saved.molk", list, r.exitOnSuccess, nullptr, r.encoding));
        const std::string saved = ReadBytes(dir / "saved.molk");
        EXPECT_EQ(IniFile(saved).Encoding(), c.encoding) << c.what;
        if (c.encoding == TextEncoding::kUtf16Le) {
            // After the mark FF FE, the opening bracket takes two bytes, 5B 00, which shows that
            // the text was really written in two-byte units and not just given a mark.
            EXPECT_EQ(saved.substr(0, 4), std::string("\xFF\xFE[\0", 4));
        }
        if (c.encoding == TextEncoding::kUtf8) {
            // Only the encoding is carried over, not the layout: the file that was read has CR LF
            // line ends, while the saved one takes the platform's.
            const std::string start = NewFileLines("[1]\nsrc=/ソース\n");  // no mark, UTF-8 bytes
            EXPECT_EQ(saved.substr(0, start.size()), start);
        }
        EntryList back = MakeList();
        // Read back a second time, since matching bytes at the start do not show that the later
        // lines survived the conversion.
        JobReadResult again = ReadJobFile(dir / "saved.molk", back);
        ASSERT_EQ(back.Count(), list.Count()) << c.what;
        EXPECT_EQ(again.encoding, c.encoding) << c.what;
        EXPECT_EQ(back.EntryAt(0)->src, list.EntryAt(0)->src) << c.what;
        EXPECT_EQ(back.EntryAt(0)->dst, list.EntryAt(0)->dst) << c.what;
    }
    // A new job is code page 932.
    TempDir dir;
    EntryList list = MakeList();
    Add(list, kSource, "", "*.*", "", "");
    // With the encoding argument left out, the source is stored in code page 932 bytes.
    ASSERT_TRUE(WriteJobFile(dir / "new.molk", list, false));
    EXPECT_NE(ReadBytes(dir / "new.molk").find(NewFileLines("src=" + kSource + "\n")), std::string::npos);
}

TEST(JobRead, RefusesWhatIsNoJobFile) {
    TempDir dir;
    WriteBytes(dir / "big.molk", "[1]\nsrc=/a\n");
    // Just one byte over the limit, although the file begins with a valid job: the size alone
    // decides.
    fs::resize_file(testing::FromNative(dir / "big.molk"), kMaxIniFileSize + 1);
#ifdef _WIN32
    const std::vector<std::string> paths = {"NUL", dir / "big.molk"};  // no FIFOs: a device
#else
    ASSERT_EQ(mkfifo((dir / "fifo.molk").c_str(), 0600), 0);
    const std::vector<std::string> paths = {dir / "fifo.molk", "/dev/zero", dir / "big.molk"};
#endif
    for (const std::string& path : paths) {
        EntryList list = MakeList();
        list.NewEntry();
        JobReadResult r = ReadJobFile(path, list);
        EXPECT_EQ(r.status, JobReadStatus::kUnreadable) << path;
        // The category shows that the loader itself turned the file down because of its kind or
        // size. An error from the operating system, such as one from opening the file, would
        // belong to another category.
        EXPECT_EQ(r.error.category(), IniFileErrorCategory()) << path << ": " << r.error.message();
        EXPECT_EQ(list.Count(), 0) << path;
    }
}

TEST(JobRead, EmptyFileIsAJobWithoutEntries) {
    TempDir dir;
    WriteBytes(dir / "empty.molk", "");
    EntryList list = MakeList();
    JobReadResult r = ReadJobFile(dir / "empty.molk", list);
    // An empty file is a valid job, unlike a missing one, which also leaves the list empty but is
    // not ok().
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(list.Count(), 0);
}

TEST(SampleJob, ReadsAsTwoEntriesThatCopyOnlyIntoTheTemporaryFolder) {
    // The path comes from a macro set by the build, so the test finds the example whatever folder
    // it is started from.
    const std::string root = MOLK_TEST_SOURCE_DIR;
    const std::string bytes = ReadBytes(root + "/examples/sample.molk");
    ASSERT_FALSE(bytes.empty());
    // Stored as code page 932: every byte sequence decodes.
    EXPECT_EQ(platform::AnsiToCodePoints(bytes).find(U'\uFFFD'), std::u32string::npos);
    EntryList list = MakeList();
    JobReadResult r = ReadJobFile(root + "/examples/sample.molk", list);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.exitOnSuccess);
    ASSERT_EQ(list.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const MolkEntry& e = *list.EntryAt(i);
        // One relative source, taken against the job file's folder, as every runner takes it.
        EXPECT_EQ(e.src, "sample-tree");
        // The source is a single relative name without ";", so it can be appended to the folder of
        // the job file as it stands.
        EXPECT_TRUE(fs::is_directory(root + "/examples/" + e.src));
        EXPECT_EQ(e.time, Utf8ToAnsi("すべての日時"));
        EXPECT_EQ(e.overwrite, 0);
    }
    EXPECT_EQ(list.EntryAt(0)->dst, "/tmp/molk-example");
    EXPECT_EQ(list.EntryAt(1)->dst, "");
}

}  // namespace
}  // namespace molk
