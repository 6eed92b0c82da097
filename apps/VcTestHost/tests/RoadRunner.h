#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// One run of the channel host with the built plug-in in a folder of its own: the plug-in and the
// engine stand-in or the built engine (as "Voxmere") hard-linked there with a config.ini. Commands go to the host's
// standard input; its output lines (the plug-in's log on standard output, the host's and the stand-in's
// JSON events on a pipe of their own) are collected.
class RoadRunner {
public:
    struct Setup {
        std::string m_config;           // extra config.ini lines
        bool m_withEngine = true;       // put the engine stand-in beside the plug-in
        bool m_realEngine = false;      // the built engine instead of the stand-in
        std::vector<std::string> m_env; // "NAME=value" for the host and so the engine; "NAME" unsets
        std::string m_mode = "session";
        bool m_nullEntryPoints = false;
        std::vector<std::pair<std::string, std::string>> m_files;  // more files beside the plug-in: name, text
    };

    RoadRunner(const std::string& name, const Setup& setup);
    ~RoadRunner();

    void Cmd(const std::string& line);
    // The first JSON event from index from on that matches, waiting up to timeoutMs.
    std::optional<nlohmann::json> WaitEvent(const std::function<bool(const nlohmann::json&)>& match, int timeoutMs,
                                            std::size_t* from = nullptr);
    std::optional<nlohmann::json> WaitEvent(const std::string& event, int timeoutMs, std::size_t* from = nullptr);
    // Whether a line holding text comes within timeoutMs.
    bool WaitText(const std::string& text, int timeoutMs);
    // The index of the first line that holds text, waiting up to timeoutMs.
    std::optional<std::size_t> WaitLine(const std::string& text, int timeoutMs);
    // When the line at index was read.
    std::chrono::steady_clock::time_point ReadAt(std::size_t index);
    // Whether a log file in the folder holds text within timeoutMs.
    bool WaitFileText(const std::string& text, int timeoutMs);
    // The lines that hold text, among the first end lines.
    std::size_t Count(const std::string& text, std::size_t end = SIZE_MAX);
    // The lines that hold text, in order.
    std::vector<std::string> Matching(const std::string& text);
    // Whether count lines hold text within timeoutMs.
    bool WaitCount(const std::string& text, std::size_t count, int timeoutMs);
    std::size_t LineCount();
    const std::string& Folder() const { return m_folder; }
    int HostPid() const { return m_pid; }
    // The host's wait status once it has ended, reaped here; none when it runs on past timeoutMs.
    std::optional<int> WaitHostExit(int timeoutMs);

private:
    void ReadLoop();

    std::string m_folder;
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_events = -1;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<std::chrono::steady_clock::time_point> m_readAt;  // one per line
    std::vector<int> m_engines;
    bool m_stop = false;
    std::thread m_reader;
};
