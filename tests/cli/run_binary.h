/*
 * Starts the command-line program as a child process for tests, with its three standard streams
 * redirected to temporary files instead of pipes, so a child with much output cannot block while
 * the parent waits. The stdin text is written and rewound before the start; the output files are
 * read back after the child has ended, then deleted. Windows and POSIX have separate bodies behind
 * one RunMolkCli signature, and on POSIX the direct and the shell call meet in RunProgram.
 * MOLK_CLI_PATH must be defined as a string by the build.
 */
#pragma once
// Runs the built molk-cli with arguments and an environment, capturing stdout, stderr and the exit code.
#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
// POSIX leaves the declaration of this variable to the program.
extern char** environ;
#endif

namespace molk::testing {

struct CliResult {
    // Stays -1 when the child could not be started, which no test can mistake for a normal exit
    // code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps line ends as the child wrote them; a file that cannot be opened reads as
// empty.
inline std::string SlurpFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

#ifdef _WIN32
inline std::wstring WideOfUtf8(const std::string& s) {
    // The first call only measures. Lengths are passed explicitly, so no terminating NUL is
    // counted; empty input yields 0 and thus an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument quoted as the C runtime's command-line parser reads it back.
inline void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    // Quoting even plain arguments keeps empty ones and ones with blanks as single arguments.
    line += L'"';
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            // Held back, because how backslashes are written depends on whether a quote follows.
            ++slashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: one backslash
        // and a quote become three backslashes and a quote. Elsewhere backslashes stay as they
        // are.
        if (c == L'"') line.append(slashes * 2 + 1, L'\\');
        else line.append(slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
}

inline HANDLE TempFileHandle(std::wstring& path) {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, dir);
    // With 0 as the number, this call picks an unused name and creates the file, which is then
    // reopened below.
    GetTempFileNameW(dir, L"mlk", 0, name);
    path = name;
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// Deletes the file after reading, so each path can be read once.
inline std::string SlurpHandlePath(const std::wstring& path) {
    std::string out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    DeleteFileW(path.c_str());
    return out;
}

// env entries "NAME=value" are set for the child only. Arguments are UTF-8.
inline CliResult RunMolkCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            const std::string& stdinText = {}) {
    std::wstring outPath, errPath, inPath;
    HANDLE out = TempFileHandle(outPath), err = TempFileHandle(errPath), in = TempFileHandle(inPath);
    DWORD written = 0;
    WriteFile(in, stdinText.data(), static_cast<DWORD>(stdinText.size()), &written, nullptr);
    // The child shares this file position and would otherwise start reading at the end.
    SetFilePointer(in, 0, nullptr, FILE_BEGIN);
    std::wstring line;
    AppendQuoted(line, WideOfUtf8(MOLK_CLI_PATH));
    for (const std::string& a : args) {
        line += L' ';
        AppendQuoted(line, WideOfUtf8(a));
    }
    // The child's environment: ours with the given entries set.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const std::string& e : env) {
        const std::wstring w = WideOfUtf8(e);
        const std::wstring name = w.substr(0, w.find(L'='));
        wchar_t old[32768];
        DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
        // A lone NUL marks a variable to be removed again afterwards.
        saved.emplace_back(name, n > 0 ? std::wstring(old, n) : std::wstring(1, L'\0'));
        SetEnvironmentVariableW(name.c_str(), w.substr(w.find(L'=') + 1).c_str());
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    CliResult r;
    // The command line must be a writable buffer, and TRUE lets the child inherit the stream
    // handles.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exitCode = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value == std::wstring(1, L'\0') ? nullptr : value.c_str());
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    r.out = SlurpHandlePath(outPath);
    r.err = SlurpHandlePath(errPath);
    // Called for the deletion alone; the text is dropped.
    SlurpHandlePath(inPath);
    return r;
}
#else
// Runs `program` with argv (argv[0] included). env entries "NAME=value" are added to (and
// override) the current environment.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& argvStore,
                            const std::vector<std::string>& env, const std::string& stdinText) {
    // Writable arrays, since mkstemp puts the real name in place of the X's.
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
        // Inherited entries named in env are left out, so the child sees one value. Whole names
        // are compared: TZ=Asia/Tokyo replaces TZ but leaves TZDIR.
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& add : env)
            if (add.substr(0, add.find('=')) == name) overridden = true;
        if (!overridden) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // Pointers are taken once envStore is complete, since growth could move its strings.
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    CliResult r;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives 128 plus its number, as shells do: signal 9 gives 137.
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
    // Arguments travel as separate words, not as script text, so they need no shell quoting.
    std::vector<std::string> argv{"/bin/sh", "-c", script, MOLK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", argv, {}, {});
}

#endif

}  // namespace molk::testing
