// Windows only: the texts molk-cli prints where the system's own messages come in, as UTF-8 on
// one line, and its paths with each "\" once.
#include <windows.h>

#include <gtest/gtest.h>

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
        const std::string text =
            platform::ErrorCodeText(std::error_code(static_cast<int>(code), std::system_category()));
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

}  // namespace
}  // namespace molk
