// molk-cli run stopped from outside, as the real binary on a tree large enough to be stopped
// mid-run: stop signals, a closed output pipe, output on a full disk, a file over the size limit.
// Whatever stops it, every copy that is there is whole and no temporary file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/run_binary.h"
#include "platform/fs_test_tree.h"

extern char** environ;

namespace molk {
namespace {

using testing::CliResult;
using testing::RunMolkCli;
using testing::RunMolkCliInShell;
using testing::TempTree;

constexpr int kFolders = 20, kFilesPerFolder = 200;
constexpr std::size_t kFileSize = 16 * 1024;
const std::string kContent(kFileSize, 'm');

// A started molk-cli whose stdout is a pipe the test reads, and whose stderr goes to a file.
class PipedRun {
  public:
    explicit PipedRun(const std::vector<std::string>& args) {
        int p[2];
        if (::pipe(p) != 0) return;
        char errName[] = "/tmp/molk-stop-err-XXXXXX";
        int errFd = ::mkstemp(errName);
        errPath_ = errName;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, p[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        posix_spawn_file_actions_addclose(&actions, p[0]);
        std::vector<std::string> store{MOLK_CLI_PATH};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, MOLK_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(p[1]);
        ::close(errFd);
        read_ = p[0];
    }
    ~PipedRun() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseOutput();
        ::unlink(errPath_.c_str());
    }
    bool started() const { return pid_ > 0; }

    // Reads stdout until it holds `lines` lines (or ends); false at its end.
    bool ReadLines(int lines) {
        while (Count() < lines) {
            char buf[4096];
            ssize_t n = ::read(read_, buf, sizeof buf);
            if (n <= 0) return false;
            out_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    void ReadToEnd() {
        while (ReadLines(1 << 30)) {
        }
    }
    void CloseOutput() {
        if (read_ >= 0) ::close(read_);
        read_ = -1;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& out() const { return out_; }
    std::string err() const { return testing::SlurpFile(errPath_); }

  private:
    int Count() const { return static_cast<int>(std::count(out_.begin(), out_.end(), '\n')); }

    pid_t pid_ = -1;
    int read_ = -1;
    bool waited_ = false;
    std::string out_;
    std::string errPath_;
};

class CliRunStopped : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = new TempTree("molk-stop");
        for (int d = 0; d < kFolders; ++d)
            for (int f = 0; f < kFilesPerFolder; ++f)
                tree_->WriteFile("src/d" + std::to_string(d) + "/f" + std::to_string(f), kContent);
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(tree_ != nullptr && tree_->ok()); }

    std::string Dst(const std::string& name) const { return tree_->Path(name); }
    std::vector<std::string> Args(const std::string& dst) const {
        return {"run", "--src", tree_->Path("src"), "--dst", Dst(dst)};
    }
    // Every file below dst is a whole copy; returns how many there are.
    int WholeCopies(const std::string& dst) const {
        int count = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Dst(dst), ec)) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(e.file_size(), kFileSize) << e.path();
            ++count;
        }
        EXPECT_EQ(tree_->TemporaryFiles(dst), std::vector<std::string>{});
        return count;
    }

    static TempTree* tree_;
};
TempTree* CliRunStopped::tree_ = nullptr;

constexpr int kAll = kFolders * kFilesPerFolder;

TEST_F(CliRunStopped, EveryStopSignalEndsTheRunWithThree) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        const std::string dst = "dst-" + std::to_string(sig);
        PipedRun run(Args(dst));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadLines(10)) << run.err();
        run.Signal(sig);
        run.ReadToEnd();
        EXPECT_EQ(run.Wait(), 3) << sig << run.err();
        EXPECT_NE(run.err().find("summary: 中断しました。"), std::string::npos) << run.err();
        // Each record printed with status 2 is a whole file at the destination, and the run did
        // not go on to the end.
        // A record of the copy the stop abandoned says so (7), and that file is not there.
        int records = 0, interrupted = 0;
        std::istringstream lines(run.out());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("2\t", 0) == 0) ++records;
            if (line.rfind("7\t", 0) == 0) {
                ++interrupted;
                EXPECT_NE(line.find("\t"), std::string::npos);
            }
        }
        EXPECT_LE(interrupted, 1) << sig;
        const int copies = WholeCopies(dst);
        EXPECT_LT(copies, kAll) << sig;
        EXPECT_GE(copies, records) << sig;
    }
}

TEST_F(CliRunStopped, AClosedOutputPipeStopsTheRunWithAMessage) {
    PipedRun run(Args("dst-pipe"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadLines(10)) << run.err();
    run.CloseOutput();
    EXPECT_EQ(run.Wait(), 3) << run.err();
    EXPECT_NE(run.err().find("molk-cli: cannot write the records: Broken pipe; the run is stopped"),
              std::string::npos)
        << run.err();
    EXPECT_NE(run.err().find("summary: 中断しました。"), std::string::npos) << run.err();
    EXPECT_LT(WholeCopies("dst-pipe"), kAll);
}

TEST_F(CliRunStopped, RecordsOnAFullDiskStopTheRun) {
    for (const char* format : {"tsv", "json"}) {
        const std::string dst = std::string("dst-full-") + format;
        std::vector<std::string> args = Args(dst);
        args.insert(args.end(), {"--format", format});
        CliResult r = RunMolkCliInShell("exec \"$0\" \"$@\" >/dev/full", args);
        EXPECT_EQ(r.exitCode, 3) << format << r.err;
        EXPECT_NE(r.err.find("molk-cli: cannot write the records: No space left on device; the "
                             "run is stopped"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("summary: 中断しました。"), std::string::npos) << r.err;
        EXPECT_LT(WholeCopies(dst), kAll) << format;
    }
}

// The size limit of the process (ulimit -f) stops one copy, not the runner: SIGXFSZ is ignored,
// so the write fails with EFBIG and the run goes on with the next file.
TEST(CliRunSizeLimit, AFileOverTheLimitFailsAndTheRunGoesOn) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    const auto when = platform::FileTimeFromUnix(1700000000, 0);
    t.WriteFile("src/big.bin", std::string(64 * 1024, 'b'), when);
    t.WriteFile("src/small.txt", "small", when);
    // sh counts -f in 512-byte blocks: 8 KiB.
    CliResult r = RunMolkCliInShell("ulimit -f 16 && exec \"$0\" \"$@\"",
                                    {"run", "--src", t.Path("src"), "--dst", t.Path("dst")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\t', 2)));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"2\t新しいファイル", "7\t書き込み失敗"})) << r.out;
    EXPECT_NE(r.out.find("7\t書き込み失敗\tbig.bin\t"), std::string::npos) << r.out;
    EXPECT_EQ(t.Read("dst/small.txt"), "small");
    EXPECT_FALSE(t.Exists("dst/big.bin"));
    EXPECT_EQ(t.TemporaryFiles("dst"), std::vector<std::string>{});
}

}  // namespace
}  // namespace molk
