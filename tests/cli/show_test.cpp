// `molk-cli show`, run as the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a job file into a temporary tree, runs the binary's "show" on it, and judges
// the exit code with the two captured outputs. Run has to come before out_ or err_ is read,
// because it is what fills them; a test may call it again and again, as the table tests do.
class ShowTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest leave out the test body, so no test runs the binary against
    // a tree that could not be made.
    void SetUp() override { ASSERT_TRUE(t_.ok()); }

    std::string Path(const std::string& name) const { return t_.Path(name); }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        t_.WriteFile(name, bytes);
    }

    // Runs molk-cli with the arguments as given; keeps both outputs.
    int Run(const std::vector<std::string>& args) {
        const molk::testing::CliResult r = molk::testing::RunMolkCli(args);
        // Both outputs are replaced, not appended to, so after a second run nothing of the first
        // can satisfy a check.
        out_ = r.out;
        err_ = r.err;
        return r.exitCode;
    }

    // gtest builds a new fixture object for each test, so several tests can use the name job.molk
    // without meeting each other's files.
    molk::testing::TempTree t_{"molk-show"};
    std::string out_, err_;
};

TEST_F(ShowTest, PrintsEveryEntryAsUtf8) {
    // The literal is UTF-8 and is turned into engine text before it is written, so the Japanese
    // values reach the binary as code page 932 and have to come back as UTF-8.
    WriteFile("job.molk", molk::platform::Utf8ToAnsi("[default]\r\n"
                                                     "ExitOnSuccess=1\r\n"
                                                     "[1]\r\n"
                                                     "src=C:\\;D:\\\r\n"
                                                     "dst=d:\\backup\r\n"
                                                     "select=*.*\r\n"
                                                     "ignore=$~*;~*;*~;*.~*;*.tmp;*.$$$\r\n"
                                                     "time=24時間以内\r\n"
                                                     "overwrite=1\r\n"
                                                     "modified=1\r\n"
                                                     "[2]\r\n"
                                                     "src=/home/ソフト\r\n"
                                                     "dst=\r\n"
                                                     "select=*.doc\r\n"
                                                     "ignore=~*\r\n"
                                                     "time=すべての日時\r\n"));
    ASSERT_EQ(Run({"show", Path("job.molk")}), 0) << err_;
    // The whole text is compared, so blanks and order count too. In [2] the empty "dst=" prints
    // its bare label without trailing blanks, and the missing overwrite and modified print as 0
    // without a mark.
    EXPECT_EQ(out_,
              "ExitOnSuccess 1\n"
              "entries       2\n"
              "encoding      cp932\n"
              "\n[1]\n"
              "  src       C:\\;D:\\\n"
              "  dst       d:\\backup\n"
              "  select    *.*\n"
              "  ignore    $~*;~*;*~;*.~*;*.tmp;*.$$$\n"
              "  time      24時間以内\n"
              "  overwrite 1\n"
              "  modified  1\n"
              "\n[2]\n"
              "  src       /home/ソフト\n"
              "  dst\n"
              "  select    *.doc\n"
              "  ignore    ~*\n"
              "  time      すべての日時\n"
              "  overwrite 0\n"
              "  modified  0\n");
    EXPECT_EQ(err_, "");
}

TEST_F(ShowTest, MarksTheValuesTheFileDoesNotGive) {
    // The numbering has a gap: [1] is followed by [3], so reading ends after one entry and
    // "/skipped" must not show up.
    WriteFile("job.molk", "[1]\nsrc=/a\noverwrite=yes\n[3]\nsrc=/skipped\n");
    ASSERT_EQ(Run({"show", Path("job.molk")}), 0) << err_;
    EXPECT_NE(out_.find("ExitOnSuccess 0\nentries       1\nencoding      cp932\n"),
              std::string::npos)
        << out_;
    // A key that is absent gets the mark, unlike the "dst=" of the test above, which is present
    // but empty.
    EXPECT_NE(out_.find("  src       /a\n  dst       (not in the file)\n"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  select    *.*  (not in the file)\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  time      すべての日時  (not in the file)\n"), std::string::npos)
        << out_;
    // "overwrite=yes" is not 1 and counts as 0.
    EXPECT_NE(out_.find("  overwrite 0\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("skipped"), std::string::npos) << out_;
}

TEST_F(ShowTest, GarbageFileIsAJobWithoutEntries) {
    std::string bytes;
    // 7919 is odd, so every 256 consecutive steps give each byte value exactly once, NUL, CR, LF
    // and "[" among them: the run starts 00 EF DE. The bytes are the same on every run, and the
    // largest product, 4999 * 7919, fits an int.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 256);
    WriteFile("junk.molk", bytes);
    ASSERT_EQ(Run({"show", Path("junk.molk")}), 0) << err_;
    EXPECT_EQ(out_, "ExitOnSuccess 0\nentries       0\nencoding      cp932\n");
}

// The same entry in each encoding a job file may come in, and the files of the old Macintosh and
// of Notepad's "Unicode" save; show names the encoding it read.
TEST_F(ShowTest, ReadsEveryEncodingAndSaysWhichItRead) {
    // Writes the mark FF FE and then each unit low byte first, whatever the byte order of the
    // host: U+30BD becomes BD 30.
    auto utf16 = [](std::u16string_view text) {
        std::string out = "\xFF\xFE";
        for (char16_t u : text) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        return out;
    };
    // Every row holds the same src and time, so the checks below serve them all. In the last row
    // the length 4 keeps the NUL in the string; the value must end there, with "/x" dropped.
    struct {
        const char* what;
        std::string bytes;
        const char* encoding;
    } rows[] = {
        {"code page 932", molk::platform::Utf8ToAnsi("[1]\r\nsrc=/ソース\r\ntime=3日以内\r\n"),
         "cp932"},
        {"UTF-8", "[1]\nsrc=/ソース\ntime=3日以内\n", "utf-8"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[1]\nsrc=/ソース\ntime=3日以内\n", "utf-8-bom"},
        {"UTF-16LE", utf16(u"[1]\r\nsrc=/ソース\r\ntime=3日以内\r\n"), "utf-16le"},
        {"CR line ends", molk::platform::Utf8ToAnsi("[1]\rsrc=/ソース\rtime=3日以内\r"), "cp932"},
        {"blanks in the brackets, NUL after the value",
         molk::platform::Utf8ToAnsi("[ 1 ]\nsrc=/ソース") + std::string("\0/x\n", 4) +
             molk::platform::Utf8ToAnsi("time=3日以内\n"),
         "cp932"},
    };
    for (const auto& row : rows) {
        WriteFile("job.molk", row.bytes);
        ASSERT_EQ(Run({"show", Path("job.molk")}), 0) << row.what << ": " << err_;
        // The search stops at the blank line before [1], so the header keeps its own last line
        // end. Without an entry, find gives npos and the whole output is compared, which then
        // fails on the count.
        EXPECT_EQ(
            out_.substr(0, out_.find("\n[1]")),
            std::string("ExitOnSuccess 0\nentries       1\nencoding      ") + row.encoding + "\n")
            << row.what;
        EXPECT_NE(out_.find("  src       /ソース\n"), std::string::npos)
            << row.what << ": " << out_;
        EXPECT_NE(out_.find("  time      3日以内\n"), std::string::npos)
            << row.what << ": " << out_;
    }
}

TEST_F(ShowTest, TwoUserDefinedCharactersStayTwoCharacters) {
    // F0 40 F0 41 is no escape the encoder writes (its value is 0x41, "A"): U+E000 U+E001.
    WriteFile("job.molk", "[1]\nsrc=/s\ndst=/d/\xF0\x40\xF0\x41\n");
    ASSERT_EQ(Run({"show", Path("job.molk")}), 0) << err_;
    // EE 80 80 and EE 80 81 are U+E000 and U+E001 in UTF-8; read as an escape, the four bytes
    // would give "/d/A".
    EXPECT_NE(out_.find("  dst       /d/\xEE\x80\x80\xEE\x80\x81\n"), std::string::npos) << out_;
}

TEST_F(ShowTest, UnreadableJobFilesAndWrongCallsExitWithTwo) {
    t_.MakeDir("folder.molk");
#ifndef _WIN32
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(Path("fifo.molk").c_str(), 0600), 0);
#endif
    WriteFile("big.molk", "[1]\n");
    // One byte over the limit: 16,777,217 bytes. Growing the file spares the test from building
    // that content itself.
    fs::resize_file(molk::testing::NativePath(Path("big.molk")), 16 * 1024 * 1024 + 1);
    // a.molk and b.molk are never created, so the usage message shows that the number of arguments
    // is judged before the files are looked for.
    struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"show", Path("missing.molk")}, "no such job file"},
        {{"show", Path("folder.molk")}, "cannot read the job file"},
#ifndef _WIN32
        // Windows has no FIFOs and no /dev.
        {{"show", Path("fifo.molk")}, "not a regular file"},
        {{"show", "/dev/zero"}, "not a regular file"},
#endif
        {{"show", Path("big.molk")}, "larger than 16 MiB"},
        {{"show"}, "usage: molk-cli show"},
        {{"show", Path("a.molk"), Path("b.molk")}, "usage: molk-cli show"},
        {{"show", "--format"}, "unknown option"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Run(row.args), 2) << err_;
        EXPECT_NE(err_.find(row.message), std::string::npos) << err_;
        // An error leaves standard output empty, so a caller that reads it never takes a message
        // for job data.
        EXPECT_EQ(out_, "");
    }
}

}  // namespace
