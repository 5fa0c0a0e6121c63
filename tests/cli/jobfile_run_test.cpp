// molk-cli run with job files as editors and old systems save them (CR line ends, UTF-8, UTF-16),
// with files that are no job files, with user-defined characters in a destination and with
// wildcard lists that hold bytes a typed list rarely does: the real binary on small trees.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"
#include "platform/text.h"
#include "utf16_file.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::NativePath;
using testing::RunMolkCli;
using testing::TempTree;
using V = std::vector<std::string>;

#ifdef _WIN32
constexpr const char* kSep = "\\";
#else
constexpr const char* kSep = "/";
#endif

// A tsv field as it was before its escapes.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// "folder/name" of each tsv record (fields: status, word, name, folder, ...), sorted, with the
// platform's separator.
V Listed(const std::string& out) {
    V paths;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(Unescaped(x));
        if (f.size() >= 4) paths.push_back(f[3] + kSep + f[2]);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

using testing::Utf16LeFile;

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (char32_t c : platform::AnsiToCodePoints(platform::Utf8ToAnsi(utf8))) out += char16_t(c);
    return out;
}

class JobFileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.WriteFile("ソース/a.txt", "12345");
        t.WriteFile("ソース/sub/b.doc", "1");
    }
    TempTree t;
};

TEST_F(JobFileRun, EveryEncodingAndLineEndRunsTheSameEntries) {
    const std::string src = t.Path("ソース"), dst = t.Path("コピー");
    // src, dst and select of one entry; the runner takes what the window would.
    const std::string utf8 = "[1]\nsrc=" + src + "\ndst=" + dst + "\nselect=*.txt\n";
    auto crOnly = [](std::string s) {
        std::replace(s.begin(), s.end(), '\n', '\r');
        return s;
    };
    auto crLf = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"code page 932, CR line ends", crOnly(platform::Utf8ToAnsi(utf8))},
        {"code page 932, CR and CR LF mixed",
         platform::Utf8ToAnsi("[1]\rsrc=" + src + "\rdst=" + dst + "\r\nselect=*.txt\r")},
        {"code page 932, CR LF", crLf(platform::Utf8ToAnsi(utf8))},
        {"UTF-8", utf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16LE", Utf16LeFile(Utf16(crLf(utf8)))},
        {"blanks in the brackets", "[ 1 ]" + utf8.substr(3)},
    };
    for (const auto& row : rows) {
        std::filesystem::remove_all(NativePath(dst));
        t.WriteFile("job.molk", row.bytes);
        CliResult r = RunMolkCli({"run", t.Path("job.molk"), "--format", "tsv"});
        EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
        EXPECT_EQ(Listed(r.out), V{src + kSep + "a.txt"}) << row.what << ": " << r.out;
        EXPECT_EQ(t.Read("コピー/a.txt"), "12345") << row.what;
        EXPECT_EQ(r.err.find("holds no entries"), std::string::npos) << row.what << ": " << r.err;
    }
}

TEST_F(JobFileRun, FilesThatAreNoJobFilesAreRefusedWithExitTwo) {
    t.WriteFile("big.molk", "[1]\nsrc=" + t.Path("ソース") + "\n");
    std::filesystem::resize_file(NativePath(t.Path("big.molk")), 16 * 1024 * 1024 + 1);
    t.MakeDir("folder.molk");
    struct Row {
        std::string path;
        const char* reason;
    };
    std::vector<Row> rows = {
        {t.Path("folder.molk"), "Is a directory"},
        {t.Path("big.molk"), "larger than 16 MiB"},
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo(t.Path("fifo.molk").c_str(), 0600), 0);
    rows.push_back({t.Path("fifo.molk"), "not a regular file"});
    rows.push_back({"/dev/zero", "not a regular file"});
#endif
    for (const auto& row : rows) {
        CliResult r = RunMolkCli({"run", row.path});
        EXPECT_EQ(r.exitCode, 2) << row.path;
        EXPECT_EQ(r.err.rfind("molk-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << row.path;
    }
}

TEST_F(JobFileRun, PairsOfUserDefinedCharactersInTheDestinationAreThoseCharacters) {
    // Pairs whose values are NUL, "/", "A" and the raw byte "/": no escape the encoder writes, so
    // each names its two user-defined characters in the folder's name: never a cut path, never a
    // subfolder, never "A".
    const struct {
        const char* what;
        std::string pair;    // code page 932 bytes in the job file
        std::string folder;  // the folder the copies must go to, below dst
    } rows[] = {
        {"value 0", "\xF0\x40\xF0\x40", "\xEE\x80\x80\xEE\x80\x80"},
        {"value 0x2F", "\xF0\x40\xF0\x6F", "\xEE\x80\x80\xEE\x80\xAF"},
        {"value 0x41", "\xF0\x40\xF0\x82", "\xEE\x80\x80\xEE\x81\x81"},
        {"the raw byte 0x2F", "\xF3\x5C\xF6\x88", "\xEE\x89\x90\xEE\x92\xAF"},
        {"an escape: e acute", "\xF0\x40\xF1\x6D", "\xC3\xA9"},
    };
    for (const auto& row : rows) {
        std::filesystem::remove_all(NativePath(t.Path("out")));
        t.MakeDir("out");  // the run makes only the destination's last level
        t.WriteFile("job.molk", "[1]\nsrc=" + platform::Utf8ToAnsi(t.Path("ソース")) + "\ndst=" +
                                    t.Path("out") + "/x" + row.pair + "y\nselect=*.txt\n");
        CliResult r = RunMolkCli({"run", t.Path("job.molk"), "--format", "tsv"});
        EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
        EXPECT_EQ(t.Read("out/x" + row.folder + "y/a.txt"), "12345") << row.what;
        // Nothing anywhere else below out.
        int files = 0;
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(NativePath(t.Path("out"))))
            files += e.is_regular_file();
        EXPECT_EQ(files, 1) << row.what;
    }
}

TEST_F(JobFileRun, WildcardListsKeepTabAndTheOtherBytesOfNames) {
    // U+0080 is the byte 0x80 of code page 932, U+F8F0 the byte 0xA0. Windows names hold no tab.
#ifdef _WIN32
    const bool tabs = false;
#else
    const bool tabs = true;
#endif
    for (const char* name : {"x\tz", "xz", "a\xC2\x80", "a", "b\xEF\xA3\xB0", "b", "c\x7F", "c"})
        if (tabs || std::string_view(name) != "x\tz") t.WriteFile(std::string("tree/") + name, "1");
    CliResult r = RunMolkCli({"run", "--src", t.Path("tree"), "--ignore",
                              "x\tz;a\xC2\x80;b\xEF\xA3\xB0;c\x7F", "--format", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string tree = t.Path("tree") + kSep;
    EXPECT_EQ(Listed(r.out), (V{tree + "a", tree + "b", tree + "c", tree + "xz"})) << r.out;
}

}  // namespace
}  // namespace molk
