// The worker under the limits of its process: too little memory for what a run needs. Each case
// runs in a child process whose limit is set after the tree and the job are made, so that the
// limit meets the run alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "engine/run_worker_harness.h"
#include "engine/walk_rules.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunResult;
using testing::RunToEnd;
using testing::TempTree;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // a sanitizer's shadow memory needs terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// The address space the process holds now, from /proc/self/statm (pages).
std::size_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct ChildResult {
    int exitCode = -1;   // or 128 + the signal that ended it
    std::string report;  // what the child wrote
};

// Runs body in a child process whose address space may grow by `room` bytes at most; the child's
// report is what body returns.
ChildResult WithRoom(std::size_t room, const std::function<std::string()>& body) {
    int p[2];
    if (::pipe(p) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + room;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(99);
        const std::string report = body();
        if (::write(p[1], report.data(), report.size()) < 0) ::_exit(98);
        ::_exit(0);
    }
    ::close(p[1]);
    ChildResult r;
    char buffer[4096];
    for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;) r.report.append(buffer, n);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// An ignore list of a few MiB of names: compiled, it needs several times its own size.
std::string LongIgnoreList(std::size_t bytes) {
    std::mt19937 rng(5);
    std::string list;
    while (list.size() < bytes) {
        if (!list.empty()) list += ';';
        for (int k = 0; k < 24; ++k) list += static_cast<char>('a' + rng() % 26);
        list += ".tmp";
    }
    return list;
}

TEST(RunLimits, AnAllocationThatFailsStopsTheRunAndSaysSo) {
    if (kSanitized) GTEST_SKIP() << "the address-space limit leaves a sanitizer no room";
    TempTree t;
    ASSERT_TRUE(t.ok());
    const auto when = platform::FileTimeFromUnix(1700000000, 0);
    t.WriteFile("src/a.txt", "a", when);
    t.WriteFile("src/sub/b.txt", "b", when);
    EntryList list;
    AddEntry(list, t.Path("src"), {}, "*.*", "*.bak");
    // The second entry's ignore list needs more memory than the run is given.
    AddEntry(list, t.Path("src"), t.Path("dst2"), "*.*", LongIgnoreList(4 << 20));
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::string dst = "dst" + std::to_string(threads);
        list.EntryAt(0)->dst = testing::A(t.Path(dst));
        // Room for the worker's thread and its stack, not for the compiled list. Where the pool's
        // threads take the room first, the run stops earlier, the same way.
        ChildResult r = WithRoom(24 << 20, [&] {
            RunResult run = RunToEnd(list, nullptr, [&](RunWorker& w) { w.SetThreads(threads); });
            return run.summary + "\n" + run.error + "\n";
        });
        EXPECT_EQ(r.exitCode, 0) << r.report;
        EXPECT_EQ(r.report, "中断しました。\nメモリが足りないため、実行を中断しました。\n");
        // What the first entry copied is there and whole, and nothing else.
        if (t.Exists(dst + "/a.txt")) {
            EXPECT_EQ(t.Read(dst + "/a.txt"), "a");
        }
        if (t.Exists(dst + "/sub/b.txt")) {
            EXPECT_EQ(t.Read(dst + "/sub/b.txt"), "b");
        }
        if (t.Exists(dst)) {
            EXPECT_EQ(t.TemporaryFiles(dst), std::vector<std::string>{});
        }
    }
    EXPECT_FALSE(t.Exists("dst2"));
}

std::size_t HeapInUse() {
    struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Folders deeper than a destination mirrors are listed (with "コピー先が不正") and not walked; the
// pool once kept each of them until the end of its source, some 300 bytes a folder.
TEST(RunMemory, FoldersTooDeepToMirrorAreLetGoAsTheWalkPasses) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap figures of a sanitizer's allocator are not those of the walk";
#endif
    constexpr int kDeepFolders = 12000;
    TempTree t;
    ASSERT_TRUE(t.ok());
    // On a tmpfs where the test may mount one: removing so many folders from a disk takes long.
    // The unmount takes them with it.
    testing::SmallTmpfs fs(t, "m", 64 << 20);
    const std::string top = fs.mounted() ? "m/" : "";
    std::string bottom = top + "src";
    for (int level = 0; level < WalkRules::kMaxMirrorDepth; ++level) bottom += "/d";
    t.MakeDir(bottom);
    for (int i = 0; i < kDeepFolders; ++i) t.MakeDir(bottom + "/x" + std::to_string(i));
    EntryList list;
    AddEntry(list, t.Path(top + "src"), t.Path(top + "dst"));
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // The worker is held at two of its records, one early and one late among the deep
        // folders': what the heap grew by between them is what the walk kept per folder, beside
        // the records themselves.
        std::optional<ResultQueue::Locked> held;
        std::size_t heapEarly = 0, heapLate = 0;
        std::int32_t early = 0, late = 0;
        auto r = RunToEnd(
            list, nullptr, [&](RunWorker& w) { w.SetThreads(threads); },
            [&](RunWorker& w) {
                // Each of these records goes through the status-change slot: cleared here at
                // once, not at the harness's pace.
                while (!w.finished.load(std::memory_order_acquire)) {
                    if (w.updatePending.load(std::memory_order_acquire)) w.ClearUpdatePending();
                    const std::int32_t queued = w.queuedCount.load();
                    const bool first = early == 0 && queued >= 2000;
                    const bool second = early != 0 && late == 0 && queued >= kDeepFolders - 1000;
                    if (!first && !second) continue;
                    held.emplace(w.results.Lock());  // the worker waits at its next record
                    (first ? heapEarly : heapLate) = HeapInUse();
                    (first ? early : late) = w.queuedCount.load();
                    held.reset();
                }
            });
        ASSERT_EQ(r.records.size(), static_cast<std::size_t>(kDeepFolders));
        EXPECT_EQ(r.records.back().status, StatusCode(CopyStatus::kBadDestination));
        ASSERT_GT(late, early);
        const double perFolder =
            static_cast<double>(heapLate > heapEarly ? heapLate - heapEarly : 0) /
            static_cast<double>(late - early);
        RecordProperty("bytesPerDeepFolder", std::to_string(perFolder));
        // A record and its name take some 80 bytes; a kept folder would add 300 more.
        EXPECT_LT(perFolder, 200.0);
    }
    if (fs.mounted()) return;
    // Removed here, by handle: the tree's own removal takes long over so many deep paths.
    const int fd = ::open(t.Path(bottom).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDeepFolders; ++i)
        ::unlinkat(fd, ("x" + std::to_string(i)).c_str(), AT_REMOVEDIR);
    ::close(fd);
}

}  // namespace
}  // namespace molk
