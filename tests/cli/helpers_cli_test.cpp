// molk-cli time, size and the usage rules, run as a user runs them.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/run_binary.h"

namespace molk {
namespace {

using testing::RunMolkCli;

struct SizeRow {
    const char* bytes;
    const char* text;
    friend void PrintTo(const SizeRow& r, std::ostream* os) { *os << r.bytes; }
};

class CliSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(CliSize, PrintsTheSizeText) {
    auto r = RunMolkCli({"size", GetParam().bytes});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(GetParam().text) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Examples, CliSize,
                         ::testing::Values(SizeRow{"0", "0KB"}, SizeRow{"1048576", "1,024KB"},
                                           SizeRow{"4294967296", "4GB"},
                                           SizeRow{"1099511627776", "1,024GB"},
                                           // The gigabyte count does not wrap at 2^32.
                                           SizeRow{"9223372036854775807", "8,589,934,592GB"}));

TEST(CliTime, TsvGivesTheWindowAsFileTimes) {
    // 2026-12-20T12:00:00Z is 134422416000000000 in FILETIME units; three days are 2592000000000.
    auto r = RunMolkCli({"time", "3日以内", "--now", "2026-12-20T12:00:00Z", "--format", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\t134419824000000000\t134422416000000000\n");
    // The options by a beginning of their names, as for the other commands.
    r = RunMolkCli({"time", "3日以内", "--no", "2026-12-20T12:00:00Z", "--form", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\t134419824000000000\t134422416000000000\n");
}

TEST(CliTime, HumanFormShowsLocalBoundsAndOpenEnds) {
#ifdef _WIN32
    GTEST_SKIP() << "the time zone comes from the system settings on Windows, not from TZ";
#endif
    auto r = RunMolkCli({"time", "--2001/12/31"}, {"TZ=Asia/Tokyo"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ok\nfrom: -\nto:   2002/01/01 00:00:00\n");
    // A refused text prints the empty window it stands for, and exits 1.
    r = RunMolkCli({"time", "3 日以内", "--format", "tsv", "--now", "2026-12-20T12:00:00Z"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "rejected\t0\t0\n");
}

TEST(CliTime, DateWindowFollowsTheZoneOfTheDate) {
#ifdef _WIN32
    GTEST_SKIP() << "the time zone comes from the system settings on Windows, not from TZ";
#endif
    // Berlin keeps summer time on 1 July: local midnight is 22:00 UTC the day before.
    auto r = RunMolkCli({"time", "2000/7/1", "--format", "tsv"}, {"TZ=Europe/Berlin"});
    EXPECT_EQ(r.out, "ok\t126068760000000000\t126069624000000000\n");
}

struct UsageRow {
    std::vector<std::string> args;
    friend void PrintTo(const UsageRow& r, std::ostream* os) {
        for (const auto& a : r.args) *os << '[' << a << ']';
    }
};

class CliUsage : public ::testing::TestWithParam<UsageRow> {};

TEST_P(CliUsage, WrongCallsPrintOneErrorLineAndTheUsageAndExit2) {
    auto r = RunMolkCli(GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    // Every line of the diagnostic carries the prefix.
    std::istringstream lines(r.err);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("molk-cli: ", 0), 0u) << line;
    EXPECT_GE(count, 2);
    EXPECT_NE(r.err.find("usage: molk-cli"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Calls, CliUsage,
                         ::testing::Values(UsageRow{{}}, UsageRow{{"frobnicate"}},
                                           UsageRow{{"size"}}, UsageRow{{"size", "12x"}},
                                           UsageRow{{"size", "99999999999999999999"}},
                                           UsageRow{{"time"}},
                                           UsageRow{{"time", "3日以内", "--now", "yesterday"}},
                                           UsageRow{{"time", "3日以内", "--format", "xml"}},
                                           UsageRow{{"help", "nothing"}},
                                           UsageRow{{"--frobnicate"}}, UsageRow{{"run", "-z"}}));

TEST(CliHelp, DescribesEveryCommand) {
    auto r = RunMolkCli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* c : {"run", "save", "show", "match", "time", "size"}) {
        EXPECT_NE(r.out.find(std::string("molk-cli ") + c), std::string::npos) << c;
        // help COMMAND, COMMAND --help and COMMAND -h print the same text, which is also part of
        // the whole help.
        auto h = RunMolkCli({"help", c});
        EXPECT_EQ(h.exitCode, 0) << c;
        EXPECT_EQ(h.out.rfind(std::string("Usage: molk-cli ") + c, 0), 0u) << h.out;
        for (const char* flag : {"--help", "-h"}) {
            auto own = RunMolkCli({c, flag});
            EXPECT_EQ(own.exitCode, 0) << c << flag;
            EXPECT_EQ(own.out, h.out) << c << flag;
        }
        std::string body = h.out.substr(h.out.find("\n", h.out.rfind("molk-cli ")) + 1);
        EXPECT_NE(r.out.find(body), std::string::npos) << c;
    }
}

}  // namespace
}  // namespace molk
