/*
 * Tests the process-wide network thread. It checks that callers racing on Instance share one
 * running object, and that blocking invocations run on that thread and hand back results and
 * exceptions. It checks that BlockedCreate makes and destroys its object there, and that
 * AliveCallback drops completions wrapped before a Reset or the owner's end. NetThreadId asks the
 * network thread for its own id, so comparing it with getID and the caller's id shows where code
 * ran. Death tests expect the process to end when a posted handler throws or when Reset runs on
 * another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "ESS/tests/AssertionDeath.h"
#include "NetFixture.h"
#include "NyNet/AliveCallback.h"
#include "NyNet/BlockedCreate.h"
#include "NyNet/NetThread.h"
#include "Platform/WinImpl/Thread.h"

namespace NyNetTest {
namespace {

using NyNet::NetThread;
using Alive = Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>;

Platform::ThreadId NetThreadId()
{
    // The caller blocks until the lambda has run on the network thread, so the id returned is that
    // thread's, not the caller's.
    return NetThread::InvokeBlockingWithResult<Platform::ThreadId>(NetThread::Instance(),
                                                                   [] { return Platform::Thread::GetCurrentThreadID(); });
}

TEST(NetThreadTest, ThreadsAskingAtOnceGetOneRunningInstance)
{
    // Each thread bumps the counter and spins until all four have, so the Instance calls start
    // together and race for the first creation.
    std::atomic<int> ready{0};
    std::vector<NetThread*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < static_cast<int>(seen.size())) {
            }
            const auto net = NetThread::Instance();
            // The loop runs as soon as the instance is handed out.
            net->GetIoService();
            // Each thread writes only its own slot, and the joins below order these writes before
            // the reads.
            seen[i] = net.Get();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (NetThread* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(NetThread::Instance()->GetIoServ(), &NetThread::Instance()->GetIoService());
}

TEST(NetThreadTest, BlockingCallRunsOnTheNetworkThreadAndReturnsItsResult)
{
    const auto net = NetThread::Instance();
    EXPECT_EQ(NetThreadId(), net->getID());
    // The caller is the test thread, so an equal id would mean the call ran inline rather than on
    // the network thread.
    EXPECT_NE(NetThreadId(), Platform::Thread::GetCurrentThreadID());
    EXPECT_EQ(NetThread::InvokeBlockingWithResult<std::string>(net, [] { return std::string("done"); }), "done");
    bool ran = false;
    NetThread::InvokeBlocking(net, [&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(NetThreadTest, ExceptionOfABlockingCallReachesTheCaller)
{
    // The lambda throws on the network thread; the exception is expected to be rethrown in the
    // caller.
    EXPECT_THROW(NetThread::InvokeBlocking(NetThread::Instance(), [] { throw std::runtime_error("open"); }),
                 std::runtime_error);
    // The network thread goes on.
    EXPECT_EQ(NetThreadId(), NetThread::Instance()->getID());
}

// Records where it is made and destroyed.
struct Tracked {
    static Shared<std::string>& Log()
    {
        static Shared<std::string> s_log;
        return s_log;
    }
    explicit Tracked(int n) : m_n(n) { Log().Add("make " + std::to_string(n) + Where()); }
    virtual ~Tracked() { Log().Add("destroy " + std::to_string(m_n) + Where()); }
    static std::string Where()
    {
        // Called from the constructor and destructor, so each log entry records on which thread
        // that step ran.
        return Platform::Thread::GetCurrentThreadID() == NetThread::Instance()->getID() ? " on net" : " elsewhere";
    }
    int m_n;
};

TEST(NetThreadTest, BlockedCreateMakesAndDestroysOnTheNetworkThread)
{
    // The log is static and outlives earlier tests, so only the entries added after this size are
    // compared.
    const std::size_t before = Tracked::Log().Size();
    {
        NyNet::BlockedCreate<Tracked> holder;
        holder.Reset([] { return new Tracked(1); });
        EXPECT_EQ((*holder).m_n, 1);
        // The second Reset is expected to destroy object 1 before making object 2, and leaving the
        // scope destroys object 2.
        holder.Reset([] { return new Tracked(2); });
        EXPECT_EQ((*holder).m_n, 2);
    }
    const std::vector<std::string> expected = {"make 1 on net", "destroy 1 on net", "make 2 on net",
                                               "destroy 2 on net"};
    const std::vector<std::string> all = Tracked::Log().Items();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
}

TEST(NetThreadTest, CompletionsWrappedBeforeAResetOrTheOwnersEndAreDropped)
{
    const auto net = NetThread::Instance();
    Shared<std::string> ran;
    std::unique_ptr<Alive> alive;
    NetThread::InvokeBlocking(net, [&] {
        alive = std::make_unique<Alive>();
        // Wrapped before the Reset below, so it is expected never to run.
        auto beforeReset = alive->MakeCallback([&ran] { ran.Add("before reset"); });
        alive->Reset();
        auto afterReset = alive->MakeCallback([&ran] { ran.Add("after reset"); });
        // The wrapper forwards arguments, so the handler sees code 5 and count 7 and logs "error 5
        // 7".
        auto withError = alive->MakeCallback([&ran](const boost::system::error_code& ec, std::size_t n) {
            ran.Add("error " + std::to_string(ec.value()) + " " + std::to_string(n));
        });
        // Posted from inside a handler on the network thread, so these run only after this lambda
        // returns.
        boost::asio::post(net->GetIoService(), beforeReset);
        boost::asio::post(net->GetIoService(), afterReset);
        boost::asio::post(net->GetIoService(), [withError]() mutable {
            withError(boost::system::error_code(5, boost::system::generic_category()), 7);
        });
    });
    // The three posted calls run before this one.
    NetThread::InvokeBlocking(net, [&] {
        // The wrapper is made and its owner destroyed in the same handler, before the posted call
        // can run, so the call is dropped.
        boost::asio::post(net->GetIoService(), alive->MakeCallback([&ran] { ran.Add("after the owner's end"); }));
        alive.reset();
    });
    // Everything posted above has run once this returns.
    NetThread::InvokeBlocking(net, [] {});
    const std::vector<std::string> expected = {"after reset", "error 5 7"};
    EXPECT_EQ(ran.Items(), expected);
}

TEST(NetThreadTest, WrappingFromAnotherThreadRunsOnTheOwnersThread)
{
    const auto net = NetThread::Instance();
    // Made on the network thread, which makes that thread its owner; the raw pointer is deleted
    // there below.
    auto alive = NetThread::InvokeBlockingWithResult<Alive*>(net, [] { return new Alive(); });
    std::atomic<bool> onNet{false};
    // Wrapped on the test thread, but the callback is expected to run on the owner's thread.
    boost::asio::post(net->GetIoService(), alive->MakeCallback([&onNet] {
        onNet = Platform::Thread::GetCurrentThreadID() == NetThread::Instance()->getID();
    }));
    // Posted after the callback above, so the delete runs only once the callback has run.
    NetThread::InvokeBlocking(net, [alive] { delete alive; });
    EXPECT_TRUE(onNet);
}

TEST(NetThreadDeathTest, AnExceptionEscapingAHandlerEndsTheProcess)
{
    EXPECT_ASSERTION_PREFIX(
        {
            boost::asio::post(NetThread::Instance()->GetIoService(), [] { throw std::runtime_error("boom"); });
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        "Type=std::runtime_error boom");
}

TEST(NetThreadDeathTest, ResetOnAnotherThreadThanTheOwnersFails)
{
    EXPECT_ASSERTION_PREFIX(
        {
            Alive* alive = NetThread::InvokeBlockingWithResult<Alive*>(NetThread::Instance(), [] { return new Alive(); });
            alive->Reset();
        },
        "Current()");
}

}  // namespace
}  // namespace NyNetTest
