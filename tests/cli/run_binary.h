#pragma once
// Runs the built molk-cli with arguments and an environment, capturing stdout, stderr and the exit code.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace molk::testing {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string SlurpFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `program` with argv (argv[0] included). env entries "NAME=value" are added to (and
// override) the current environment.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& argvStore,
                            const std::vector<std::string>& env, const std::string& stdinText) {
    char outName[] = "/tmp/molk-cli-out-XXXXXX";
    char errName[] = "/tmp/molk-cli-err-XXXXXX";
    char inName[] = "/tmp/molk-cli-in-XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName), inFd = mkstemp(inName);
    if (write(inFd, stdinText.data(), stdinText.size()) < 0) {}
    lseek(inFd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> argv;
    for (const auto& a : argvStore) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& add : env)
            if (add.substr(0, add.find('=')) == name) overridden = true;
        if (!overridden) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    CliResult r;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    close(inFd);
    r.out = SlurpFile(outName);
    r.err = SlurpFile(errName);
    unlink(outName);
    unlink(errName);
    unlink(inName);
    return r;
}

inline CliResult RunMolkCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            const std::string& stdinText = {}) {
    std::vector<std::string> argv{MOLK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(MOLK_CLI_PATH, argv, env, stdinText);
}

// Runs molk-cli through /bin/sh: `script` sees the runner as "$0" and args as "$@", so that
// it can set a limit or redirect first (for example `ulimit -f 16; exec "$0" "$@"`).
inline CliResult RunMolkCliInShell(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, MOLK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", argv, {}, {});
}

}  // namespace molk::testing
