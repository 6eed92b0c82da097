#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/WinImpl/ProcessWaitable.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/Guarded/AsyncPlatformWaitable.h"
#include "Utils/Guarded/BackgroundThread.h"

extern char** environ;

namespace {

using Utils::IWorkerThread;
using Utils::CtRefImpl::CrossThreadRef;
using Host = Utils::CtRefImpl::CrossThreadRefHostEx<1>;

// A host thread: a background worker whose tasks are the posted calls.
class HostThread {
public:
    HostThread() : m_worker(Utils::BackgroundThread::Create("Host"))
    {
        Sync([this] {
            m_host = std::make_unique<Host>([this](const Utils::CtRefImpl::Task& f) { m_worker->Exec(f); });
            m_id = Platform::Thread::GetCurrentThreadID();
        });
    }
    ~HostThread()
    {
        Sync([this] { m_host.reset(); });
    }

    void Sync(const boost::function<void()>& f) { ASSERT_TRUE(m_worker->ExecSync(f, IWorkerThread::kInfinite)); }
    // Waits until everything posted so far has run.
    void Drain() { Sync([] {}); }

    Host& HostObject() { return *m_host; }
    Platform::ThreadId Id() const { return m_id; }
    IWorkerThread& Worker() { return *m_worker; }

private:
    std::unique_ptr<IWorkerThread> m_worker;
    std::unique_ptr<Host> m_host;
    Platform::ThreadId m_id = 0;
};

TEST(CrossThreadRefTest, PostRunsTheHandlerOnTheHostThread)
{
    HostThread host;
    std::atomic<int> calls{0};
    std::atomic<Platform::ThreadId> ranOn{0};
    CrossThreadRef ref;
    host.Sync([&] {
        ref = host.HostObject().MakeRef([&] {
            ++calls;
            ranOn = Platform::Thread::GetCurrentThreadID();
        });
    });
    std::thread other([copy = ref] { EXPECT_TRUE(copy.Post()); });
    other.join();
    EXPECT_TRUE(ref.Post());
    host.Drain();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ranOn, host.Id());
    host.Sync([&] { ref = CrossThreadRef(); });
}

TEST(CrossThreadRefTest, TaskQueuedBeforeDestroyDoesNotCallTheHandler)
{
    HostThread host;
    std::atomic<int> calls{0};
    CrossThreadRef ref;
    host.Sync([&] { ref = host.HostObject().MakeRef([&] { ++calls; }); });
    host.Worker().Exec([&] {
        // Queued behind this task: posted while the host lives, run after it is destroyed.
        EXPECT_TRUE(ref.Post());
        host.HostObject().DoDestroy(Utils::AnyValueHolder(std::string("gone")));
    });
    host.Drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(ref.Post());
    host.Sync([&] { ref = CrossThreadRef(); });
}

TEST(CrossThreadRefTest, HostObjectGoneWithoutDoDestroyPostsNothingMore)
{
    std::atomic<int> calls{0};
    CrossThreadRef ref;
    {
        HostThread host;
        host.Sync([&] { ref = host.HostObject().MakeRef([&] { ++calls; }); });
    }
    // The host thread and its poster are gone: nothing may reach them any more.
    EXPECT_FALSE(ref.Post());
    EXPECT_EQ(calls, 0);
}

TEST(CrossThreadRefTest, SubscribersGetTheDestroyResultLateOnesAtOnce)
{
    HostThread host;
    std::vector<std::string> seen;
    std::shared_ptr<Utils::CtRefImpl::IHost> body;
    int parent = 0;
    host.Sync([&] {
        body = host.HostObject().Host();
        EXPECT_TRUE(body->AliveSafe());
        body->Subscribe(&parent, [&](const Utils::AnyValueHolder& r) { seen.push_back("early " + *r.Get<std::string>()); });
        host.HostObject().DoDestroy(Utils::AnyValueHolder(std::string("bye")));
        EXPECT_FALSE(body->Alive());
        EXPECT_EQ(*body->DestroyResult().Get<std::string>(), "bye");
        body->Subscribe(&seen, [&](const Utils::AnyValueHolder& r) { seen.push_back("late " + *r.Get<std::string>()); });
        body->RemoveByParent(&parent);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"early bye", "late bye"}));
    body.reset();
}

TEST(CrossThreadRefTest, LastCopyPostsItsOnDestroyFunction)
{
    HostThread host;
    std::atomic<int> destroyed{0};
    CrossThreadRef ref;
    host.Sync([&] { ref = host.HostObject().MakeRef([] {}, [&] { ++destroyed; }); });
    CrossThreadRef copy = ref;
    ref = CrossThreadRef();
    host.Drain();
    EXPECT_EQ(destroyed, 0);
    host.Sync([&] { copy = CrossThreadRef(); });
    host.Drain();
    EXPECT_EQ(destroyed, 1);
}

TEST(CrossThreadRefTest, EmptyReferenceCallsItsEmptyAccessHandler)
{
    int accesses = 0;
    const CrossThreadRef ref([&](const CrossThreadRef& r) {
        EXPECT_TRUE(r.Empty());
        ++accesses;
    });
    EXPECT_FALSE(ref.Post());
    EXPECT_EQ(accesses, 1);
}

TEST(CrossThreadRefDeathTest, Misuse)
{
    EXPECT_ASSERTION(CrossThreadRef().Post(), "No handler, access to empty ref");
    EXPECT_ASSERTION(CrossThreadRef(CrossThreadRef::EmptyAccessHandler()).Post(), "fn");
    EXPECT_ASSERTION(Host(Utils::CtRefImpl::Poster()), "fn");
    EXPECT_ASSERTION(
        {
            Host host([](const Utils::CtRefImpl::Task&) {});
            host.DoDestroy({});
            host.MakeRef([] {});
        },
        "!Destroyed()");
    EXPECT_ASSERTION(
        {
            Host host([](const Utils::CtRefImpl::Task&) {});
            std::thread([&] { host.MakeRef([] {}); }).join();
        },
        "Current()");
    EXPECT_ASSERTION(
        {
            Host host([](const Utils::CtRefImpl::Task&) {});
            auto body = host.Host();
            std::thread([&] { (void)body->AliveSafe(); }).join();
        },
        "m_threadId == Thread::GetCurrentThreadID()");
    EXPECT_ASSERTION(
        {
            Host host([](const Utils::CtRefImpl::Task&) {});
            (void)host.Host()->DestroyResult();
        },
        "!Alive()");
}

// Starts "sleep 30" as a child process.
pid_t StartSleeper()
{
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Polls a flag that never ends on its own; its wait cannot be broken.
class PollOnly final : public Platform::IBreakingWaitable {
public:
    explicit PollOnly(std::atomic<bool>& done) : m_done(done) {}
    bool Wait(const std::int32_t& timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        ++m_waits;
        return m_done.load();
    }
    void Break() override { ADD_FAILURE() << "not breakable"; }
    bool CanBreak() const override { return false; }

    std::atomic<int> m_waits{0};

private:
    std::atomic<bool>& m_done;
};

Utils::AsyncWaitableSetup SetupFor(HostThread& host, std::atomic<int>& fired)
{
    Utils::AsyncWaitableSetup setup;
    host.Sync([&] { setup.m_handler = host.HostObject().MakeRef([&] { ++fired; }); });
    return setup;
}

TEST(AsyncPlatformWaitableTest, EndedProcessFiresTheHandlerOnce)
{
    HostThread host;
    std::atomic<int> fired{0};
    const pid_t pid = StartSleeper();
    auto waitable = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(pid));
    ASSERT_NE(waitable.m_object, nullptr);
    auto watcher = Utils::AsyncPlatformWaitable::Create(std::move(waitable.m_object), SetupFor(host, fired));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (int i = 0; i < 10000 && fired == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.Drain();
    }
    EXPECT_EQ(fired, 1);
    watcher.reset();
    host.Drain();
    EXPECT_EQ(fired, 1);
}

TEST(AsyncPlatformWaitableTest, DestroyWhileWaitingPostsNothing)
{
    HostThread host;
    std::atomic<int> fired{0};
    const pid_t pid = StartSleeper();
    auto waitable = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(pid));
    ASSERT_NE(waitable.m_object, nullptr);
    Utils::AsyncWaitableSetup setup = SetupFor(host, fired);
    setup.m_threadName = "ParentWatch";
    auto watcher = Utils::AsyncPlatformWaitable::Create(std::move(waitable.m_object), setup);
    watcher.reset();  // breaks the wait at once
    host.Drain();
    EXPECT_EQ(fired, 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(AsyncPlatformWaitableTest, PollingWaitEndsWithinAPeriodOnDestroy)
{
    HostThread host;
    std::atomic<int> fired{0};
    std::atomic<bool> done{false};
    auto poll = std::make_unique<PollOnly>(done);
    PollOnly& view = *poll;
    Utils::AsyncWaitableSetup setup = SetupFor(host, fired);
    setup.m_pollPeriodMs = 5;
    auto watcher = Utils::AsyncPlatformWaitable::Create(std::move(poll), setup);
    while (view.m_waits < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watcher.reset();
    host.Drain();
    EXPECT_EQ(fired, 0);

    std::atomic<bool> ended{true};
    watcher = Utils::AsyncPlatformWaitable::Create(std::make_unique<PollOnly>(ended), setup);
    for (int i = 0; i < 10000 && fired == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.Drain();
    }
    EXPECT_EQ(fired, 1);
    watcher.reset();
}

TEST(AsyncPlatformWaitableDeathTest, NullWaitableIsFatal)
{
    EXPECT_ASSERTION(Utils::AsyncPlatformWaitable::Create(nullptr, Utils::AsyncWaitableSetup()), "m_waitable");
}

}  // namespace
