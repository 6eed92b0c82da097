// Shared set-up of the base-library and endpoint tests: pjlib initialised, a caching pool, and a
// log writer that records lines.
#pragma once

#include <pjlib.h>
#include <pjmedia.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CoreTest {

// Entries of a folder such as /proc/self/task (threads) or /proc/self/fd (open files).
inline std::size_t CountEntries(const char *dir)
{
    std::size_t n = 0;
    if (DIR *d = ::opendir(dir)) {
        while (dirent *e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer starts a thread of its own, unnamed, at the first thread the program creates and
// keeps it to the end. Started here before any count, it is in every count alike.
inline void StartSanitizerThread()
{
    static const bool started = [] {
        pid_t tid = 0;
        std::thread([&tid] { tid = ::gettid(); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        while (::access(task.c_str(), F_OK) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }();
    (void)started;
}
#endif

// Threads of this process. One that was just joined may still be listed for a moment: wait for
// a count to drop, never assert it at once.
inline std::size_t ThreadCount()
{
#if defined(__SANITIZE_THREAD__)
    StartSanitizerThread();
#endif
    return CountEntries("/proc/self/task");
}

// Polls until done() holds (true) or timeoutMs passes (false). For what other threads bring
// about: the time-out is generous for a loaded machine and only a failing test waits it out.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct LogLine {
    int level;
    std::string text;
};

// Process-wide because the library has one writer.
class LogCapture {
public:
    static void Install()
    {
        Clear();
        pj_log_set_log_func(&Writer);
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
    }
    static std::vector<LogLine> Take()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<LogLine> out;
        out.swap(Lines());
        return out;
    }
    static bool Contains(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const LogLine& l : Lines()) {
            if (l.text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    static void Writer(int level, const char *data, int len)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(LogLine{level, std::string(data, static_cast<size_t>(len))});
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<LogLine>& Lines()
    {
        static std::vector<LogLine> lines;
        return lines;
    }
};

// pj_init + caching pool (max capacity 0, as the engine sets it) + log capture at level 5, decor SENDER.
class PjlibFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(5);
        pj_log_set_decor(PJ_LOG_HAS_SENDER);
        LogCapture::Install();
        pj_caching_pool_init(&m_cp, nullptr, 0);
    }
    void TearDown() override
    {
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
        pj_log_set_log_func(nullptr);
    }
    pj_pool_factory *Factory() { return &m_cp.factory; }

    pj_caching_pool m_cp;
};

// Adds an endpoint with one worker, created the engine's way (audio subsystem included).
class EndpointFixture : public PjlibFixture {
protected:
    void SetUp() override
    {
        PjlibFixture::SetUp();
        ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 1, &m_endpt), PJ_SUCCESS);
    }
    void TearDown() override
    {
        if (m_endpt) {
            EXPECT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
        }
        m_endpt = nullptr;
        PjlibFixture::TearDown();
    }
    pjmedia_codec_mgr *Mgr() { return pjmedia_endpt_get_codec_mgr(m_endpt); }

    pjmedia_endpt *m_endpt = nullptr;
};

inline std::string Strerror(pj_status_t code, size_t bufsize = PJ_ERR_MSG_SIZE * 2)
{
    std::vector<char> buf(bufsize);
    pj_str_t s = pj_strerror(code, buf.data(), buf.size());
    return std::string(s.ptr, static_cast<size_t>(s.slen));
}

inline pj_str_t Str(const char *text)
{
    return pj_str(const_cast<char*>(text));
}

} // namespace CoreTest
