// molk-cli match, run as the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_binary.h"

namespace {

using CliRun = molk::testing::CliResult;

// Runs molk-cli with the arguments as given (no shell, so bytes pass unchanged).
CliRun RunCli(const std::vector<std::string>& args) {
    return molk::testing::RunMolkCli(args);
}

struct Call {
    std::vector<std::string> args;  // after "match"
    std::string out;
    int exitCode = 0;  // 1 when no text matches, as grep
};

class CliMatch : public testing::TestWithParam<Call> {};

TEST_P(CliMatch, PrintsOneLinePerTextAndExitsOneWhenNoneMatches) {
    std::vector<std::string> args{"match"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CliMatch,
    testing::Values(
        Call{{"*.txt;README.*", "a.TXT", "README", "b.doc"}, "1\ta.TXT\n1\tREADME\n0\tb.doc\n"},
        Call{{"", "a"}, "0\ta\n", 1},
        Call{{"*.txt", "a.doc", "b.doc"}, "0\ta.doc\n0\tb.doc\n", 1},
// A text with the separator is a path, tested against the path patterns only.
#ifdef _WIN32
        Call{{"C:\\no-such-molk\\*;*.log", "C:\\no-such-molk\\x\\y.txt", "y.txt", "C:\\var\\a.log"},
             "1\tC:\\no-such-molk\\x\\y.txt\n0\ty.txt\n0\tC:\\var\\a.log\n"},
#else
        Call{{"/no-such-molk/*;*.log", "/no-such-molk/x/y.txt", "y.txt", "/var/a.log"},
             "1\t/no-such-molk/x/y.txt\n0\ty.txt\n0\t/var/a.log\n"},
#endif
        // UTF-8 arguments; the text comes back as given.
        Call{{"データ*;caf*", "データ.csv", "café", "ﾃﾞｰﾀ"}, "1\tデータ.csv\n1\tcafé\n0\tﾃﾞｰﾀ\n"},
        Call{{"[ア]?", "アa", "ヂa"}, "1\tアa\n0\tヂa\n"},
#ifndef _WIN32
        // Windows arguments are UTF-16: a byte that is not UTF-8 cannot be passed there.
        Call{{"bad*", "bad\xFFname"}, "1\tbad\xFFname\n"},
#endif
        // After "--", a LIST or TEXT may start with "-", and --help is a text.
        Call{{"--", "-x", "-x", "--help"}, "1\t-x\n0\t--help\n"}, Call{{"-x", "-x"}, "1\t-x\n"}));

TEST(CliMatchUsage, WrongCallsAreUsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"match"}, std::vector<std::string>{"match", "*.txt"}}) {
        CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: molk-cli match LIST TEXT..."), std::string::npos) << r.err;
    }
}

}  // namespace
