// Shared pieces of the device layer's tests: the test run's sound server for device tests (the
// second server of scripts/test-services.sh, whose devices and defaults these tests may change),
// pactl as the other program, and a subscriber thread.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ESS/ExceptionHook.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PlatformMedia/AudioDeviceWatcher.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "iCore/tests/TestThread.h"

namespace DeviceTest {

// "unix:<socket>" of the device tests' server, or empty.
inline std::string DevicesServer()
{
    const char* tmp = std::getenv("VX_TEST_TMP");
    if (tmp == nullptr)
        return {};
    const std::string socket = std::string(tmp) + "/pulse-devices/native";
    return ::access(socket.c_str(), F_OK) == 0 ? "unix:" + socket : std::string();
}

// Runs pactl against the server; its standard output.
inline std::string Pactl(const std::string& server, const std::string& args, int* status = nullptr)
{
    const std::string home = std::string(std::getenv("VX_TEST_TMP")) + "/pulse-devices/home";
    const std::string command = "env -u PULSE_SERVER HOME='" + home + "' pactl --server='" + server + "' " + args +
                                " 2>/dev/null";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
        out += buf;
    const int rc = ::pclose(pipe);
    if (status != nullptr)
        *status = rc;
    return out;
}

// The messages of the exceptions raised while it lives, on any thread.
class RaisedMessages : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException* pE) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(pE->Message());
    }
    std::vector<std::wstring> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_messages;
};

// A module loaded for one test, unloaded at its end.
class Module {
public:
    Module(const std::string& server, const std::string& args) : m_server(server)
    {
        m_index = std::atoi(Pactl(server, "load-module " + args).c_str());
    }
    ~Module()
    {
        if (m_index > 0)
            Pactl(m_server, "unload-module " + std::to_string(m_index));
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    bool Loaded() const { return m_index > 0; }

private:
    std::string m_server;
    int m_index = 0;
};

// A null sink or source of the given server name and description (no blanks in either).
inline std::string NullSink(const std::string& name, const std::string& description)
{
    return "module-null-sink sink_name=" + name + " rate=48000 channels=1 sink_properties=device.description=" +
           description;
}

inline std::string NullSource(const std::string& name, const std::string& description)
{
    return "module-null-source source_name=" + name + " rate=48000 channels=1 description=" + description;
}

// What a subscriber saw, with the thread it ran on.
template <class T>
class Recorder {
public:
    void Add(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(value);
        m_threads.push_back(std::this_thread::get_id());
        m_times.push_back(std::chrono::steady_clock::now());
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.size();
    }
    std::vector<T> Values() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    std::vector<std::chrono::steady_clock::time_point> Times() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<T> m_values;
    std::vector<std::thread::id> m_threads;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

// A message thread for subscribers, with a context of its own that outlives the test's handles.
class SubscriberThread {
public:
    SubscriberThread()
    {
        m_thread.RunSync([this] {
            m_context.reset(new Utils::ThreadContext(m_thread.Thread().CreateContext()));
            m_id = std::this_thread::get_id();
        });
    }
    ~SubscriberThread()
    {
        m_thread.RunSync([this] { m_context.reset(); });
    }
    SubscriberThread(const SubscriberThread&) = delete;
    SubscriberThread& operator=(const SubscriberThread&) = delete;

    Utils::ThreadContext& Context() { return *m_context; }
    std::thread::id Id() const { return m_id; }
    iCoreTest::TestThread& Thread() { return m_thread; }

private:
    iCoreTest::TestThread m_thread{"Subscriber"};
    std::unique_ptr<Utils::ThreadContext> m_context;
    std::thread::id m_id;
};

// Makes the watcher on the thread and destroys it there.
class WatcherFixture {
public:
    // makeManager runs on the watcher's thread, where the manager also ends.
    explicit WatcherFixture(const std::function<std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase>()>& makeManager)
    {
        m_thread.RunSync([&] {
            m_threadId = std::this_thread::get_id();
            m_watcher = std::make_unique<PlatformMedia::AudioDeviceWatcher>(m_log, m_thread.Thread(), [this] { m_calls.Add(0); },
                                                             makeManager());
        });
    }
    ~WatcherFixture() { Destroy(); }
    void Destroy()
    {
        m_thread.RunSync([&] { m_watcher.reset(); });
    }

    Recorder<int>& Calls() { return m_calls; }
    std::thread::id ThreadId() const { return m_threadId; }
    PlatformMedia::AudioDeviceWatcher& Watcher() { return *m_watcher; }

private:
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "WatcherTest"};
    iCoreTest::TestThread m_thread{"Watcher"};
    std::unique_ptr<PlatformMedia::AudioDeviceWatcher> m_watcher;
    Recorder<int> m_calls;
    std::thread::id m_threadId;
};

inline void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace DeviceTest
