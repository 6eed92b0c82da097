#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VoxmereTest {

// A child process of the program under test, with its standard streams in files (stdin a pipe).
class Child {
public:
    Child(int pid, int stdinFd, std::filesystem::path out, std::filesystem::path err);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Pid() const { return m_pid; }
    // The exit code once the process ended within timeoutMs (a signal gives 128 + its number).
    std::optional<int> Wait(int timeoutMs = 20000);
    bool Running();
    void WriteStdin(const std::string& text);
    std::string Stdout() const;
    std::string Stderr() const;
    // Waits (up to timeoutMs) until standard output holds part.
    bool WaitStdout(const std::string& part, int timeoutMs = 20000) const;

private:
    int m_pid;
    int m_stdin;
    std::optional<int> m_exit;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

// A folder of its own for one run of a program: the program is linked into it (so that files
// beside it, such as "config.ini" and "debug.mode", belong to this run) and HOME, TMPDIR and
// XDG_DATA_HOME point into it. Removed with the object.
class ProgramSandbox {
public:
    // The built engine program.
    ProgramSandbox();
    explicit ProgramSandbox(const std::filesystem::path& program);
    ~ProgramSandbox();

    const std::filesystem::path& Dir() const { return m_dir; }
    // A file beside the program.
    void WriteFile(const std::string& name, const std::string& text) const;
    // Runs the program with args; under a wrapper (a program that runs the rest of its command
    // line, such as prlimit and its options) when one is given.
    std::unique_ptr<Child> Start(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {}) const;
    // Runs the program as a caller that ignores no signal starts it, after its reader of the
    // standard output has gone: SIGPIPE at its default action, the standard output a pipe whose
    // reading end is closed (Stdout() stays empty).
    std::unique_ptr<Child> StartWithoutStdoutReader(const std::vector<std::string>& args) const;
    // Every log file the runs wrote, joined (plain only with "debug.mode").
    std::string Logs() const;
    // How often part occurs in Logs().
    std::size_t CountInLogs(const std::string& part) const;
    // The start-up log files (in the temporary folder, which is Dir()), joined.
    std::string StartLogs() const;

private:
    std::unique_ptr<Child> Spawn(const std::vector<std::string>& args, const std::vector<std::string>& wrapper,
                                 bool stdoutReaderGone) const;

    std::filesystem::path m_dir;
    std::filesystem::path m_program;
    mutable int m_runs = 0;
};

}  // namespace VoxmereTest
