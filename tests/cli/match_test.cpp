// molk-cli match, run as the real binary.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs molk-cli with the arguments as given (no shell, so bytes pass unchanged).
CliRun RunCli(const std::vector<std::string>& args) {
    CliRun r;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv{const_cast<char*>(MOLK_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, MOLK_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Call {
    std::vector<std::string> args;  // after "match"
    std::string out;
};

class CliMatch : public testing::TestWithParam<Call> {};

TEST_P(CliMatch, PrintsOneLinePerText) {
    std::vector<std::string> args{"match"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CliMatch,
    testing::Values(
        Call{{"*.txt;README.*", "a.TXT", "README", "b.doc"}, "1\ta.TXT\n1\tREADME\n0\tb.doc\n"},
        Call{{"", "a"}, "0\ta\n"},
        // A text with the separator is a path, tested against the path patterns only.
        Call{{"/no-such-molk/*;*.log", "/no-such-molk/x/y.txt", "y.txt", "/var/a.log"},
             "1\t/no-such-molk/x/y.txt\n0\ty.txt\n0\t/var/a.log\n"},
        // UTF-8 arguments; the text comes back as given.
        Call{{"データ*;caf*", "データ.csv", "café", "ﾃﾞｰﾀ"}, "1\tデータ.csv\n1\tcafé\n0\tﾃﾞｰﾀ\n"},
        Call{{"[ア]?", "アa", "ヂa"}, "1\tアa\n0\tヂa\n"},
        Call{{"bad*", "bad\xFFname"}, "1\tbad\xFFname\n"},
        // After "--", a LIST or TEXT may start with "-", and --help is a text.
        Call{{"--", "-x", "-x", "--help"}, "1\t-x\n0\t--help\n"},
        Call{{"-x", "-x"}, "1\t-x\n"}));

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
