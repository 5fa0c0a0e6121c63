// molk-cli run under the limits of its process (ulimit): few file descriptors, no room for more
// threads. Whatever the number of threads asked for, the run copies what a run with one thread
// copies, and where even that is impossible it says so and stops, never aborts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCliInShell;
using testing::TempTree;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // a sanitizer's shadow memory needs terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

int Lines(const std::string& text) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A tree of `folders` folders of one file each.
void MakeFolders(TempTree& t, int folders) {
    const auto when = platform::FileTimeFromUnix(1700000000, 0);
    for (int i = 0; i < folders; ++i)
        t.WriteFile("src/d" + std::to_string(i) + "/f.txt", "x", when);
}

// The listing pool once held one descriptor per folder it had listed ahead (256 of them), so a
// low limit made folders "unreadable" and their files were silently left out of the backup.
TEST(CliRunLimits, FewDescriptorsCopyEveryFileWhateverTheThreads) {
    constexpr int kFolders = 600;
    TempTree t;
    ASSERT_TRUE(t.ok());
    MakeFolders(t, kFolders);
    struct Case {
        int descriptors;
        const char* jobs;  // "" for the default
    } const cases[] = {{200, ""}, {200, "8"}, {30, "1"}, {30, "4"}};
    for (const Case& c : cases) {
        const std::string label =
            "ulimit -n " + std::to_string(c.descriptors) + " -j " + (*c.jobs ? c.jobs : "default");
        SCOPED_TRACE(label);
        const std::string dst = "dst" + std::to_string(&c - cases);
        std::vector<std::string> args = {"run", "--src", t.Path("src"), "--dst", t.Path(dst)};
        if (*c.jobs) args.insert(args.end(), {"-j", c.jobs});
        CliResult r = RunMolkCliInShell(
            "ulimit -n " + std::to_string(c.descriptors) + " && exec \"$0\" \"$@\"", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.out), kFolders);
        EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("summary: 600 個のファイルをコピーしました。"), std::string::npos)
            << r.err;
        for (int i = 0; i < kFolders; i += 97)
            EXPECT_EQ(t.Read(dst + "/d" + std::to_string(i) + "/f.txt"), "x") << i;
    }
}

// Threads get a stack as large as the stack limit; with the address space limited to less than a
// few of them, the pool's threads cannot be made. The run then lists with the threads it got, down
// to the walk's own thread, and copies everything.
TEST(CliRunLimits, ThreadsThatCannotBeMadeLeaveFewerThreads) {
    if (kSanitized) GTEST_SKIP() << "the address-space limit leaves a sanitizer no room";
    TempTree t;
    ASSERT_TRUE(t.ok());
    MakeFolders(t, 50);
    // Stacks of 400 MiB and 600 MiB in 1.4 GiB: the worker's thread and then one or no more.
    for (const char* stack : {"409600", "614400"}) {
        SCOPED_TRACE(std::string("stack ") + stack + " KiB");
        const std::string dst = std::string("dst") + stack;
        CliResult r = RunMolkCliInShell(
            std::string("ulimit -s ") + stack + " && ulimit -v 1468006 && exec \"$0\" \"$@\"",
            {"run", "-j", "4", "--src", t.Path("src"), "--dst", t.Path(dst)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.out), 50);
        EXPECT_NE(r.err.find("summary: 50 個のファイルをコピーしました。"), std::string::npos)
            << r.err;
    }
}

// A folder of 200,000 files with the address space at 100 MiB: the pool once held the whole
// folder's listing ahead of the walk (150 bytes a file) and ran out; it lists it in parts now,
// as the walk alone reads it.
TEST(CliRunLimits, AWideFolderIsNotHeldWholeAheadOfTheWalk) {
    if (kSanitized) GTEST_SKIP() << "the address-space limit leaves a sanitizer no room";
    constexpr int kFiles = 200000;
    TempTree t;
    ASSERT_TRUE(t.ok());
    const auto when = platform::FileTimeFromUnix(1700000000, 0);
    // Links to a few files: a file system allows some 65,000 links to one.
    for (int k = 0; k < 4; ++k) t.WriteFile("pool/f" + std::to_string(k), "x", when);
    t.MakeDir("wide");
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = t.Path("wide/file-" + std::to_string(i) + ".txt");
        ASSERT_EQ(::link(t.Path("pool/f" + std::to_string(i % 4)).c_str(), name.c_str()), 0) << i;
    }
    CliResult r = RunMolkCliInShell("ulimit -v 102400 && exec \"$0\" \"$@\"",
                                    {"run", "-j", "4", "--src", t.Path("wide")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), kFiles);
    EXPECT_NE(r.err.find("summary: 200000 個のファイルが見つかりました。"), std::string::npos)
        << r.err;
}

// Not even the worker's own thread: the run cannot start, and says so.
TEST(CliRunLimits, NoThreadForTheRunIsAClearStop) {
    if (kSanitized) GTEST_SKIP() << "the address-space limit leaves a sanitizer no room";
    TempTree t;
    ASSERT_TRUE(t.ok());
    MakeFolders(t, 3);
    CliResult r = RunMolkCliInShell("ulimit -s 2097152 && ulimit -v 1468006 && exec \"$0\" \"$@\"",
                                    {"run", "--src", t.Path("src"), "--dst", t.Path("dst")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("summary: 中断しました。"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_FALSE(t.Exists("dst/d0/f.txt"));
}

}  // namespace
}  // namespace molk
