// The one conversion from Unix time to FILETIME and back, at the edges of the FILETIME range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/filetime.h"

namespace molk::platform {
namespace {

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinSeconds = std::numeric_limits<std::int64_t>::min();
// 1601-01-01 00:00 UTC and the last second a FILETIME can hold (30828-09-14 02:48:05 UTC).
constexpr std::int64_t k1601 = -11644473600;
constexpr std::int64_t kLastSecond = 910692730085;

TEST(FileTimeFromUnix, ClampsBefore1601AndAfterTheLatestTime) {
    struct {
        const char* what;
        std::int64_t seconds, nanoseconds;
        FILETIME expected;
    } cases[] = {
        {"the Unix epoch", 0, 0, kUnixEpochFileTime},
        {"nanoseconds in 100 ns units", 1, 999999999, kUnixEpochFileTime + 19999999},
        {"1601 exactly", k1601, 0, 0},
        {"100 ns after 1601", k1601, 100, 1},
        {"1 ns before 1601", k1601, -1, 0},
        {"the year 1500", -14831769600, 0, 0},
        {"the most negative seconds", kMinSeconds, 0, 0},
        {"the last whole second", kLastSecond, 0, 9223372036850000000ULL},
        {"the latest time", kLastSecond, 477580700, kLatestFileTime},
        {"100 ns after the latest time", kLastSecond, 477580800, kLatestFileTime},
        {"the year 40000", 1200000000000, 0, kLatestFileTime},
        // Beyond about 9.2e11 s the product with 10^7 leaves 64 bits.
        {"the largest seconds", kMaxSeconds, 999999999, kLatestFileTime},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds), c.expected) << c.what;
}

TEST(FileTimeToUnix, RoundTripsAndNeverOverflows) {
    struct {
        FILETIME t;
        std::int64_t seconds, nanoseconds;
    } cases[] = {
        {0, k1601, 0},
        {1, k1601, 100},
        {kUnixEpochFileTime - 1, -1, 999999900},
        {kUnixEpochFileTime, 0, 0},
        {kLatestFileTime, kLastSecond, 477580700},
        // Values no FILETIME of a file takes still convert without overflow.
        {0x8000000000000000ULL, 910692730085, 477580800},
        {~0ULL, 1833029933770, 955161500},
    };
    for (const auto& c : cases) {
        std::int64_t s = 0, ns = 0;
        FileTimeToUnix(c.t, s, ns);
        EXPECT_EQ(s, c.seconds) << c.t;
        EXPECT_EQ(ns, c.nanoseconds) << c.t;
        if (c.t <= kLatestFileTime) {
            EXPECT_EQ(FileTimeFromUnix(s, ns), c.t) << c.t;
        }
    }
}

}  // namespace
}  // namespace molk::platform
