// Windows only: the texts molk-cli prints where the system's own messages come in, as UTF-8 on
// one line, and its paths with each "\" once.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <system_error>

#include "cli/run_binary.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/win_tree.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::WinTree;

bool OneUtf8Line(const std::string& text) {
    // Valid UTF-8 turns into engine text and back unchanged.
    return text.find_first_of("\r\n") == std::string::npos &&
           platform::AnsiToUtf8(platform::Utf8ToAnsi(text)) == text;
}

TEST(SystemMessagesWin, AreOneLineOfUtf8) {
    for (const long code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,
                            ERROR_FILE_NOT_FOUND, ERROR_BAD_NETPATH, 0x12345L}) {
        const std::string text = platform::ErrorCodeText(
            std::error_code(static_cast<int>(code), std::system_category()));
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(OneUtf8Line(text)) << code << ": " << text;
        EXPECT_NE(text.back(), ' ') << code;
    }
    EXPECT_EQ(platform::ErrorCodeText(std::make_error_code(std::errc::is_a_directory)),
              std::make_error_code(std::errc::is_a_directory).message());
}

// A job file another program holds without sharing: the reason is the system's, on the line of
// the diagnostic.
TEST(SystemMessagesWin, AJobFileThatCannotBeReadSaysWhyOnOneLine) {
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.WriteFile(L"\u5199\u771f.molk", "[1]\r\nsrc=C:\\\r\n"));
    const HANDLE held = CreateFileW(t.Path(L"\u5199\u771f.molk").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string job = platform::AnsiToUtf8(testing::AnsiOfWide(t.Path(L"\u5199\u771f.molk")));
    CliResult r = RunMolkCli({"run", job});
    CloseHandle(held);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    ASSERT_FALSE(r.err.empty());
    ASSERT_EQ(r.err.back(), '\n');
    const std::string line = r.err.substr(0, r.err.size() - 1);
    EXPECT_TRUE(OneUtf8Line(line)) << r.err;
    EXPECT_NE(line.find(job + ": the job file cannot be read ("), std::string::npos) << r.err;
    EXPECT_EQ(line.back(), ')') << r.err;
}

// Reason lines and the table show each "\\" of a path once, as people write paths; the tsv keeps
// its escape ("\\\\"), the one rule by which a tsv field is read back on both systems.
TEST(PathTextsWin, ReasonLinesAndTheTableShowEachSeparatorOnce) {
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src"));
    ASSERT_TRUE(t.WriteFile(L"src\\\u5199\u771f.txt", "x"));
    const std::string src = platform::AnsiToUtf8(testing::AnsiOfWide(t.Path(L"src")));
    const std::string missing = platform::AnsiToUtf8(testing::AnsiOfWide(t.Path(L"missing")));
    auto doubled = [](std::string s) {
        for (size_t i = 0; (i = s.find('\\', i)) != std::string::npos; i += 2) s.insert(i, 1, '\\');
        return s;
    };
    CliResult gone = RunMolkCli({"run", "--src", missing});
    EXPECT_NE(gone.err.find("error: " + std::string("コピー元 ") + missing + " が存在しません。"),
              std::string::npos)
        << gone.err;
    EXPECT_EQ(gone.err.find(doubled(missing)), std::string::npos) << gone.err;

    CliResult table = RunMolkCli({"run", "--src", src, "--format", "table"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find(src), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find(doubled(src)), std::string::npos) << table.out;

    CliResult tsv = RunMolkCli({"run", "--src", src, "--format", "tsv"});
    EXPECT_NE(tsv.out.find("\t" + doubled(src) + "\t"), std::string::npos) << tsv.out;
}

// The log's start and end lines carry ISO 8601 times with a numeric offset, not the zone's name.
TEST(LogTimesWin, AreIso8601WithANumericOffset) {
    WinTree t;
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.MakeDir(L"src"));
    const std::string log = platform::AnsiToUtf8(testing::AnsiOfWide(t.Path(L"run.log")));
    CliResult r = RunMolkCli({"run", "-q", "--log", log, "--src",
                              platform::AnsiToUtf8(testing::AnsiOfWide(t.Path(L"src")))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string text = t.ReadFile(L"run.log");
    const std::regex iso(
        "(start|end) \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d .*\r?");
    int times = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, iso)) << line;
            ++times;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(times, 2) << text;
}

}  // namespace
}  // namespace molk
