#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QtGlobal>

#include "ESS/tests/AssertionDeath.h"
#include "Utils/QtMsgHandler.h"

namespace {

using Utils::QtMsgHandler;

std::vector<std::string> g_previous;

void PreviousHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_previous.push_back(text.toStdString());
}

// The chain is made once per process: the handler Qt had before the first object is the test's.
class QtMsgHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qInstallMessageHandler(&PreviousHandler); }
    void SetUp() override { g_previous.clear(); }
};

struct Seen {
    std::string m_hook;
    QtMsgType m_type;
    std::string m_text;
};

TEST_F(QtMsgHandlerTest, WarningPassesEveryHookInOrder)
{
    std::vector<Seen> sink;
    auto hook = [&sink](const char* name, QtMsgHandler::HookResult answer) {
        return [&sink, name, answer](const QtMsgHandler::Msg& m) {
            EXPECT_NE(m.m_pContext, nullptr);
            sink.push_back({name, m.m_type, m.m_text.toStdString()});
            return answer;
        };
    };
    {
        QtMsgHandler first(hook("first", QtMsgHandler::kContinue));
        QtMsgHandler second(hook("second", QtMsgHandler::kContinue));
        QtMsgHandler third(hook("third", QtMsgHandler::kContinue));
        qWarning("disk %d is full", 3);
    }
    ASSERT_EQ(sink.size(), 3u);
    EXPECT_EQ(sink[0].m_hook, "first");
    EXPECT_EQ(sink[1].m_hook, "second");
    EXPECT_EQ(sink[2].m_hook, "third");
    for (const Seen& s : sink) {
        EXPECT_EQ(s.m_type, QtWarningMsg);
        EXPECT_EQ(s.m_text, "disk 3 is full");
    }
    EXPECT_TRUE(g_previous.empty());
}

TEST_F(QtMsgHandlerTest, HookThatStopsHidesTheMessageFromLaterHooks)
{
    std::vector<std::string> sink;
    QtMsgHandler first([&](const QtMsgHandler::Msg& m) {
        sink.push_back("first " + m.m_text.toStdString());
        return QtMsgHandler::kStop;
    });
    {
        QtMsgHandler second([&](const QtMsgHandler::Msg&) {
            sink.push_back("second");
            return QtMsgHandler::kContinue;
        });
        qCritical("stop here");
    }
    EXPECT_EQ(sink, std::vector<std::string>{"first stop here"});
    EXPECT_TRUE(g_previous.empty());
}

TEST_F(QtMsgHandlerTest, WithoutHooksTheEarlierHandlerGetsTheMessages)
{
    { QtMsgHandler passing([](const QtMsgHandler::Msg&) { return QtMsgHandler::kContinue; }); }
    qWarning("back to the old handler");
    EXPECT_EQ(g_previous, std::vector<std::string>{"back to the old handler"});
}

TEST_F(QtMsgHandlerTest, HookThatWarnsAgainDoesNotBlock)
{
    int depth = 0;
    std::vector<std::string> sink;
    QtMsgHandler hook([&](const QtMsgHandler::Msg& m) {
        sink.push_back(m.m_text.toStdString());
        if (++depth == 1)
            qWarning("inner");
        return QtMsgHandler::kContinue;
    });
    qWarning("outer");
    // Qt hands a message raised inside its handler on the same thread to its own default output.
    ASSERT_FALSE(sink.empty());
    EXPECT_EQ(sink.front(), "outer");
}

// While one thread holds the global lock (twice: it is recursive), a message another thread
// raises reaches the hooks only after the last release.
TEST_F(QtMsgHandlerTest, GlobalLockHoldsBackOtherThreadsMessages)
{
    std::atomic<int> seen{0};
    QtMsgHandler hook([&](const QtMsgHandler::Msg&) {
        ++seen;
        return QtMsgHandler::kContinue;
    });
    QtMsgHandler::LockGlobal();
    QtMsgHandler::LockGlobal();
    std::atomic<bool> started{false};
    std::thread other([&] {
        started = true;
        qWarning("from the other thread");
    });
    while (!started)
        std::this_thread::yield();
    // The other thread cannot get past the lock however long it runs; give it time to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.load(), 0);
    QtMsgHandler::UnlockGlobal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.load(), 0);
    QtMsgHandler::UnlockGlobal();
    other.join();
    EXPECT_EQ(seen.load(), 1);
}

TEST(QtMsgHandlerDeathTest, Misuse)
{
    auto pass = [](const QtMsgHandler::Msg&) { return QtMsgHandler::kContinue; };
    EXPECT_ASSERTION(QtMsgHandler(QtMsgHandler::Hook()), "pOwner && fn");
    EXPECT_ASSERTION(
        {
            QtMsgHandler h(pass);
            QtMsgHandler::Register(&h, pass);
        },
        "i == m_list.end()");
    EXPECT_ASSERTION(
        {
            QtMsgHandler h(pass);
            QtMsgHandler::Unregister(&h);
            QtMsgHandler::Unregister(&h);
        },
        "i != m_list.end()");
    EXPECT_ASSERTION(
        {
            QtMsgHandler h(pass);
            QtMsgHandler::Unregister(nullptr);
        },
        "pOwner != 0");
}

TEST(QtMsgHandlerDeathTest, UnregisterBeforeAnyChainExists)
{
    // A death test's child runs only this test, so no chain has been made there.
    alignas(QtMsgHandler) unsigned char storage[sizeof(QtMsgHandler)] = {};
    EXPECT_ASSERTION(QtMsgHandler::Unregister(reinterpret_cast<QtMsgHandler*>(storage)), "g_pHandler != 0");
}

}  // namespace
