#include "ProgramSandbox.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VoxmereTest {

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Child::Child(int pid, int stdinFd, std::filesystem::path out, std::filesystem::path err)
    : m_pid(pid), m_stdin(stdinFd), m_out(std::move(out)), m_err(std::move(err))
{
}

Child::~Child()
{
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        Wait(10000);
    }
    if (m_stdin >= 0)
        ::close(m_stdin);
}

std::optional<int> Child::Wait(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_exit) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exit;
}

bool Child::Running()
{
    return !Wait(0);
}

void Child::WriteStdin(const std::string& text)
{
    if (m_stdin >= 0)
        [[maybe_unused]] const ssize_t n = ::write(m_stdin, text.data(), text.size());
}

std::string Child::Stdout() const
{
    return ReadAll(m_out);
}

std::string Child::Stderr() const
{
    return ReadAll(m_err);
}

bool Child::WaitStdout(const std::string& part, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Stdout().find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ProgramSandbox::ProgramSandbox() : ProgramSandbox(VX_VOXMERE_PROGRAM) {}

ProgramSandbox::ProgramSandbox(const std::filesystem::path& program)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(base ? base : "/tmp") / "vx-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    m_dir = pattern;
    m_program = m_dir / program.filename();
    std::error_code ec;
    std::filesystem::create_hard_link(program, m_program, ec);
    if (ec)
        std::filesystem::copy_file(program, m_program);
}

ProgramSandbox::~ProgramSandbox()
{
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void ProgramSandbox::WriteFile(const std::string& name, const std::string& text) const
{
    std::ofstream(m_dir / name, std::ios::binary) << text;
}

std::unique_ptr<Child> ProgramSandbox::Start(const std::vector<std::string>& args,
                                             const std::vector<std::string>& wrapper) const
{
    return Spawn(args, wrapper, /*stdoutReaderGone=*/false);
}

std::unique_ptr<Child> ProgramSandbox::StartWithoutStdoutReader(const std::vector<std::string>& args) const
{
    return Spawn(args, {}, /*stdoutReaderGone=*/true);
}

std::unique_ptr<Child> ProgramSandbox::Spawn(const std::vector<std::string>& args,
                                             const std::vector<std::string>& wrapper, bool stdoutReaderGone) const
{
    const int run = ++m_runs;
    const std::filesystem::path out = m_dir / ("stdout-" + std::to_string(run) + ".txt");
    const std::filesystem::path err = m_dir / ("stderr-" + std::to_string(run) + ".txt");
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int stdoutPipe[2] = {-1, -1};
    if (stdoutReaderGone) {
        if (::pipe2(stdoutPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ::close(stdoutPipe[0]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (stdoutReaderGone)
        posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The test program or its runner may ignore SIGPIPE, which the child would inherit.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (stdoutReaderGone) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string item = *e;
        if (item.rfind("HOME=", 0) != 0 && item.rfind("TMPDIR=", 0) != 0 && item.rfind("XDG_", 0) != 0 &&
            item.rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(item);
    }
    // The halt path ends the process at once; ASan must not turn leaks into failures.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.push_back("HOME=" + m_dir.string());
    env.push_back("TMPDIR=" + m_dir.string());
    env.push_back("XDG_DATA_HOME=" + (m_dir / "data").string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvText = wrapper;
    argvText.push_back(m_program.string());
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argvText[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    if (stdoutPipe[1] >= 0)
        ::close(stdoutPipe[1]);
    if (rc != 0) {
        ::close(in[1]);
        throw std::runtime_error("posix_spawn");
    }
    return std::make_unique<Child>(pid, in[1], out, err);
}

std::string ProgramSandbox::Logs() const
{
    std::string text;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".log")
            text += ReadAll(it->path());
    }
    return text;
}

std::size_t ProgramSandbox::CountInLogs(const std::string& part) const
{
    const std::string logs = Logs();
    std::size_t n = 0;
    for (std::size_t at = logs.find(part); at != std::string::npos; at = logs.find(part, at + 1))
        ++n;
    return n;
}

std::string ProgramSandbox::StartLogs() const
{
    std::string text;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(m_dir, ec); it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.rfind("log_", 0) == 0 && it->path().extension() == ".log")
            text += ReadAll(it->path());
    }
    return text;
}

}  // namespace VoxmereTest
