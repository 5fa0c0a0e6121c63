// `molk-cli show`, run as the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

class ShowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "molk-show-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs molk-cli with the arguments (each single-quoted for the shell); keeps both outputs.
    int Run(const std::vector<std::string>& args) {
        std::string command = "'" MOLK_CLI_PATH "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >'" + Path("stdout") + "' 2>'" + Path("stderr") + "' </dev/null";
        int status = std::system(command.c_str());
        out_ = Slurp(Path("stdout"));
        err_ = Slurp(Path("stderr"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(ShowTest, PrintsEveryEntryAsUtf8) {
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
    EXPECT_EQ(out_,
              "ExitOnSuccess 1\n"
              "entries       2\n"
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
    WriteFile("job.molk", "[1]\nsrc=/a\noverwrite=yes\n[3]\nsrc=/skipped\n");
    ASSERT_EQ(Run({"show", Path("job.molk")}), 0) << err_;
    EXPECT_NE(out_.find("ExitOnSuccess 0\nentries       1\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  src       /a\n  dst       (not in the file)\n"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  select    *.*  (not in the file)\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  time      すべての日時  (not in the file)\n"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  overwrite 0\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("skipped"), std::string::npos) << out_;
}

TEST_F(ShowTest, GarbageFileIsAJobWithoutEntries) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 256);
    WriteFile("junk.molk", bytes);
    ASSERT_EQ(Run({"show", Path("junk.molk")}), 0) << err_;
    EXPECT_EQ(out_, "ExitOnSuccess 0\nentries       0\n");
}

TEST_F(ShowTest, UnreadableJobFilesAndWrongCallsExitWithTwo) {
    fs::create_directory(dir_ / "folder.molk");
    struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"show", Path("missing.molk")}, "no such job file"},
        {{"show", Path("folder.molk")}, "cannot read the job file"},
        {{"show"}, "usage: molk-cli show"},
        {{"show", Path("a.molk"), Path("b.molk")}, "usage: molk-cli show"},
        {{"show", "--format"}, "unknown option"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Run(row.args), 2);
        EXPECT_NE(err_.find(row.message), std::string::npos) << err_;
        EXPECT_EQ(out_, "");
    }
}

}  // namespace
