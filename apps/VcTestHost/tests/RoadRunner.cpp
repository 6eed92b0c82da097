/*
 * Builds a fresh folder per run with the plug-in hard-linked beside an engine program and a
 * generated config.ini, then spawns the test host with a command pipe on descriptor 0, an output
 * pipe on 1 and a named event pipe on 3. A reader thread polls the output and event descriptors,
 * cuts each stream into whole lines and appends them, with their read times, to the shared line
 * list under the mutex, waking any waiter. The Wait, Count and Matching queries scan that list
 * under the same mutex. The destructor asks the host to quit, reaps or kills it, kills each engine
 * announced by an engine event, then stops and joins the reader.
 */
#include "RoadRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace fs = std::filesystem;

RoadRunner::RoadRunner(const std::string& name, const Setup& setup)
{
    // A host that ended (a crash test) must not end the test with its closed input.
    ::signal(SIGPIPE, SIG_IGN);
    // Clearing the folder keeps logs, crash reports and engine files from an earlier run of the
    // same test out of this run's queries.
    const fs::path folder = fs::path(VX_ROAD_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    m_folder = folder.string();
    const fs::path bin(VX_BIN_DIR);
    // Hard links: the plug-in finds its folder through its own resolved path.
    fs::create_hard_link(bin / "libCorvane.so", folder / "libCorvane.so");
    if (setup.m_withEngine)
        fs::create_hard_link(setup.m_realEngine ? fs::path(VX_ENGINE_PROGRAM) : bin / "VoxmereStandIn",
                             folder / "Voxmere");
    // The crash handler stays off unless the test's lines say otherwise (a key may appear once).
    const bool hookGiven = setup.m_config.find("VdiCrashHookEnabled=") != std::string::npos;
    // The order is fixed: LogToCout, then the default hook line if any, then the test's own lines.
    std::ofstream(folder / "config.ini") << "LogToCout=true\n"
                                         << (hookGiven ? "" : "VdiCrashHookEnabled=false\n") << setup.m_config;
    for (const auto& [file, text] : setup.m_files)
        std::ofstream(folder / file, std::ios::binary) << text;

    int in[2];
    int out[2];
    // Close-on-exec keeps these raw ends out of the host. Only the dup2 targets below lose the
    // flag and survive exec, so once the host and its children close descriptor 1, this process's
    // read end sees end-of-file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The events on a pipe of their own: on standard output an event line can end up behind a piece
    // of a log line that the plug-in is still writing, and would no longer be one. A named pipe: the
    // engine stand-in inherits no descriptor of the plug-in's, and opens it by its name. Read and
    // write here, so that the open waits for no writer and the last writer's end is no end.
    const std::string eventsPipe = (folder / "events.fifo").string();
    if (::mkfifo(eventsPipe.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo");
    const int events = ::open(eventsPipe.c_str(), O_RDWR | O_CLOEXEC);
    const int eventsToWrite = ::open(eventsPipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (events < 0 || eventsToWrite < 0)
        throw std::runtime_error("open events pipe");
    // The number reaches the host twice: as the dup2 target and as the --events-fd argument.
    constexpr int kEventsFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, eventsToWrite, kEventsFd);
    const std::string host = (bin / "VcTestHost").string();
    const std::string plugin = (folder / "libCorvane.so").string();
    std::vector<std::string> args{host, "--plugin", plugin, "--mode", setup.m_mode, "--events-fd",
                                  std::to_string(kEventsFd)};
    if (setup.m_nullEntryPoints)
        args.push_back("--null-entry-points");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Given variables replace inherited ones; a given name without "=" removes it.
    std::vector<std::string> given{"TMPDIR=" + m_folder, "VX_STANDIN_DIR=" + m_folder, "HOME=" + m_folder,
                                   "VX_STANDIN_EVENTS=" + eventsPipe};
    given.insert(given.end(), setup.m_env.begin(), setup.m_env.end());
    std::vector<std::string> env;
    for (const std::string& var : given)
        if (var.find('=') != std::string::npos)
            env.push_back(var);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        bool overridden = false;
        for (const std::string& g : given)
            overridden = overridden || var.rfind(g.substr(0, g.find('=')) + "=", 0) == 0;
        if (!overridden)
            env.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv and envp point into args and env, which outlive the call. posix_spawn stores the
    // child's id in m_pid.
    if (posix_spawn(&m_pid, host.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(eventsToWrite);
    // The child's ends were just closed here, so the host and its children hold the only writers
    // of the output pipe. The event pipe always keeps its writer through the O_RDWR descriptor.
    m_in = in[1];
    m_out = out[0];
    m_events = events;
    // The thread captures this, so it must be joined before any member it touches is destroyed.
    // The destructor does that.
    m_reader = std::thread([this] { ReadLoop(); });
}

RoadRunner::~RoadRunner()
{
    // SIGPIPE is ignored, so if the host has already ended this write fails instead of ending the
    // test. Closing m_in then gives the host end-of-file on its input.
    Cmd("quit");
    ::close(m_in);
    // WNOHANG returns 0 only while the host still runs. A host already reaped by WaitHostExit
    // returns -1 here and skips the kill. A running host gets 10 s before SIGKILL and a blocking
    // reap.
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0 && !WaitHostExit(10000)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Engine ids come only from engine events. Setting m_stop inside the same lock lets the
        // reader see it within one 100 ms poll.
        for (int pid : m_engines)
            ::kill(pid, SIGKILL);
        m_stop = true;
    }
    // Joining before the closes keeps the reader from polling a closed or reused descriptor.
    m_reader.join();
    ::close(m_out);
    ::close(m_events);
}

std::optional<int> RoadRunner::WaitHostExit(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // The status is checked every 50 ms. A waitpid error also ends the loop and returns the
    // initial 0.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

void RoadRunner::Cmd(const std::string& line)
{
    const std::string text = line + "\n";
    // A single write with its result ignored: a short or failed write is not retried.
    [[maybe_unused]] const ssize_t n = ::write(m_in, text.data(), text.size());
}

void RoadRunner::ReadLoop()
{
    // A partial line per descriptor: lines are whole on each, in any order between them.
    std::string partial[2];
    // partial[0] belongs to standard output and partial[1] to the event pipe, matching the order
    // in p.
    char buffer[65536];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
        }
        pollfd p[2] = {{m_out, POLLIN, 0}, {m_events, POLLIN, 0}};
        // The 100 ms timeout bounds how long a stop goes unseen. A failed or interrupted poll just
        // loops.
        if (::poll(p, 2, 100) <= 0)
            continue;
        bool idle = true;
        for (int k = 0; k < 2; ++k) {
            // A hang-up without data makes read return 0, which is skipped like an error.
            if (p[k].revents == 0)
                continue;
            const ssize_t n = ::read(p[k].fd, buffer, sizeof(buffer));
            if (n <= 0)
                continue;
            idle = false;
            // For example, the chunk "ab\ncd" emits "ab", and "cd" waits for a later newline. A
            // final line with no newline is never emitted.
            partial[k].append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = partial[k].find('\n')) != std::string::npos) {
                std::string line = partial[k].substr(0, end);
                partial[k].erase(0, end + 1);
                std::lock_guard<std::mutex> lock(m_mutex);
                // The prefix includes the closing quote, so "engine-exit" events do not match.
                // Only the pid of a real engine event is recorded, for the destructor's kill.
                if (line.rfind("{\"event\":\"engine\"", 0) == 0)
                    m_engines.push_back(nlohmann::json::parse(line)["pid"].get<int>());
                // m_lines and m_readAt grow together, so index i names the same line in both.
                // ReadAt relies on this.
                m_lines.push_back(std::move(line));
                m_readAt.push_back(std::chrono::steady_clock::now());
                m_cv.notify_all();
            }
        }
        // Both ends closed (host and engines gone): no busy loop until the stop.
        if (idle)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<nlohmann::json> RoadRunner::WaitEvent(const std::function<bool(const nlohmann::json&)>& match,
                                                    int timeoutMs, std::size_t* from)
{
    // For example, with *from = 5 and a match at index 7, *from becomes 8, so the next call starts
    // after it. On timeout *from is left as it was.
    std::size_t index = from != nullptr ? *from : 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        for (; index < m_lines.size(); ++index) {
            const std::string& line = m_lines[index];
            if (line.rfind("{", 0) != 0)
                continue;
            // Lines starting with "{" that do not parse are discarded without an exception and
            // skipped.
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && match(j)) {
                if (from != nullptr)
                    *from = index + 1;
                return j;
            }
        }
        // The lock is released while waiting. A timeout ends the wait only if no new line came in,
        // so lines that arrive at the deadline still get scanned. Spurious wake-ups just rescan
        // from index.
        if (m_cv.wait_until(lock, end) == std::cv_status::timeout && index >= m_lines.size())
            return std::nullopt;
    }
}

std::optional<nlohmann::json> RoadRunner::WaitEvent(const std::string& event, int timeoutMs, std::size_t* from)
{
    // A missing "event" field compares as "", which never equals a nonempty name.
    return WaitEvent([&](const nlohmann::json& j) { return j.value("event", "") == event; }, timeoutMs, from);
}

bool RoadRunner::WaitText(const std::string& text, int timeoutMs)
{
    return WaitLine(text, timeoutMs).has_value();
}

// Unlike WaitEvent, this scans every line from 0, log lines included. The returned index suits
// ReadAt and Count's end.
std::optional<std::size_t> RoadRunner::WaitLine(const std::string& text, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t index = 0;
    for (;;) {
        for (; index < m_lines.size(); ++index)
            if (m_lines[index].find(text) != std::string::npos)
                return index;
        if (m_cv.wait_until(lock, end) == std::cv_status::timeout && index >= m_lines.size())
            return std::nullopt;
    }
}

std::chrono::steady_clock::time_point RoadRunner::ReadAt(std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // at() throws for an index not yet read.
    return m_readAt.at(index);
}

std::size_t RoadRunner::Count(const std::string& text, std::size_t end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(end, m_lines.size()); ++i)
        n += m_lines[i].find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<std::string> RoadRunner::Matching(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> found;
    for (const auto& line : m_lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

std::size_t RoadRunner::LineCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

bool RoadRunner::WaitFileText(const std::string& text, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // do-while guarantees at least one scan, even with a zero timeout. Each pass rereads every
    // .log file under the folder, including files still being written.
    do {
        for (const auto& entry : fs::recursive_directory_iterator(m_folder)) {
            if (entry.path().extension() != ".log")
                continue;
            std::ifstream file(entry.path());
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (content.find(text) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool RoadRunner::WaitCount(const std::string& text, std::size_t count, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // This polls Count every 20 ms rather than waiting on the condition variable. It fails only
    // once the deadline has passed with the count still short.
    while (Count(text) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
