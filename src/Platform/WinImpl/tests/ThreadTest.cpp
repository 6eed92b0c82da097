#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/ThreadNames.h"

namespace {

// Runs one function on its own named thread.
class FnThread final : public Platform::Thread {
public:
    FnThread(const std::string& name, std::function<void()> fn) : Thread(name), m_fn(std::move(fn)) {}
    ~FnThread() override
    {
        if (m_started)
            m_done.get_future().wait();
    }

    void Go()
    {
        m_started = true;
        Start(QThread::InheritPriority);
    }

private:
    void Run() override
    {
        m_fn();
        m_done.set_value();
    }

    std::function<void()> m_fn;
    std::promise<void> m_done;
    bool m_started = false;
};

TEST(ThreadTest, NameCarriesTheCreatorsNameAndIsRegisteredWhileRunning)
{
    Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    std::string seen;
    std::string subName;
    Platform::ThreadId id = 0;
    {
        FnThread net("Net", [&] {
            seen = names.GetCurrentName();
            id = Platform::Thread::GetCurrentThreadID();
            FnThread sub("Sub", [] {});
            subName = sub.Name();
        });
        EXPECT_EQ(net.Name(), "Net/main");
        net.Go();
    }
    EXPECT_EQ(seen, "Net/main");
    EXPECT_EQ(subName, "Sub/Net/main");
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, Platform::Thread::GetCurrentThreadID());
    EXPECT_EQ(names.GetName(id), "");
}

TEST(ThreadTest, IdIsKnownOnceTheBodyRuns)
{
    std::promise<Platform::ThreadId> inside;
    FnThread t("Id", [&] { inside.set_value(Platform::Thread::GetCurrentThreadID()); });
    t.Go();
    const Platform::ThreadId id = inside.get_future().get();
    EXPECT_EQ(t.getID(), id);
}

TEST(ThreadTest, CurrentIdIsTheSystemsAlsoInAForkedChild)
{
    const Platform::ThreadId parent = Platform::Thread::GetCurrentThreadID();
    EXPECT_EQ(parent, static_cast<Platform::ThreadId>(::gettid()));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The id read before the fork belongs to the parent's thread.
        const bool same = Platform::Thread::GetCurrentThreadID() == static_cast<Platform::ThreadId>(::gettid());
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class ThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadDeathTest, AskingTheIdBeforeTheStartIsFatal)
{
    EXPECT_EXIT(
        {
            FnThread t("Early", [] {});
            t.getID();
        },
        PlatformTest::FatalEnd(), ">>>\nm_id != 0\n<<<");
}

TEST_F(ThreadDeathTest, EscapedExceptionHaltsTheProcess)
{
    EXPECT_EXIT(
        {
            Utils::ThreadNames::Instance();
            FnThread t("Worker", [] { ESS_THROW_MSG("lost connection"); });
            t.Go();
            for (;;)
                QThread::msleep(1000);
        },
        PlatformTest::FatalEnd(),
        "Aborted! [^\n]*\nException \n>>>\nHalt on unexpected exception at location Platform::Thread\n"
        "Windows Exception EXCEPTION_MS_CPP \\(0xe06d7363\\) at 0x[0-9a-f]+; Exception type 'ESS::Exception' info "
        "'Exception \n>>>\nlost connection\n<<<\nESS::Exception in thread Worker/main \\([0-9]+\\)");
}

}  // namespace
