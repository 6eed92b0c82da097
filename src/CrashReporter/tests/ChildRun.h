#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace CrashReporterTest {

// How a child process ended and what it wrote to stderr.
struct ChildResult {
    int m_status = -1;  // the wait status
    std::string m_stderr;

    bool ExitedWith(int code) const { return WIFEXITED(m_status) && WEXITSTATUS(m_status) == code; }
    bool KilledBy(int sig) const { return WIFSIGNALED(m_status) && WTERMSIG(m_status) == sig; }
};

// Runs program with args and the environment plus extra (a value "" removes the variable);
// stderr goes to errFile. Waits for the end.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& extra, const std::filesystem::path& errFile)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra) {
        if (!value.empty())
            env.push_back(name + "=" + value);
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp, envp;
    for (std::string& a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ChildResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argvp.data(), envp.data()) == 0)
        ::waitpid(pid, &result.m_status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream err(errFile, std::ios::binary);
    result.m_stderr.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return result;
}

// The sanitizers leave the fault signals to the program's own handler, or where it has none, to
// the system.
inline std::map<std::string, std::string> ChildEnvironment()
{
    std::map<std::string, std::string> env{
        {"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                         "detect_leaks=0:allow_user_segv_handler=1:use_sigaltstack=0"},
        {"UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:print_stacktrace=1"}};
#if defined(__SANITIZE_THREAD__)
    // Added to the test's own options, which name the suppressions.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    env["TSAN_OPTIONS"] = std::string(tsan != nullptr ? tsan : "") +
                          ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
#endif
    return env;
}

// Files of the folder with that extension, sorted.
inline std::vector<std::filesystem::path> FilesWith(const std::filesystem::path& folder, const std::string& ext)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ext)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace CrashReporterTest
