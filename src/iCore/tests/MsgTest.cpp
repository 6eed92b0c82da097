#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/TypeName.h"
#include "iCore/IMsgTimer.h"
#include "iCore/MsgParam.h"
#include "iCore/MsgProcessor.h"
#include "iCore/MsgSimple.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::TestThread;

// Counts its copies alive, to see when a message has freed its parameter.
struct Tracked {
    explicit Tracked(std::shared_ptr<int> token) : m_token(std::move(token)) {}
    std::shared_ptr<int> m_token;
};

// An object whose check signature a test can change, as reuse of its memory would.
class Target : public iCoreTest::Probe {
public:
    using Probe::Probe;

    void OnInt(int value) { m_last = value; }
    void Bump() { ++m_last; }
    void OnTimer(iCore::IMsgTimer*) {}
    void OnTracked(Tracked*) {}
    void ThrowWith(std::shared_ptr<int>) { throw std::runtime_error("from a message"); }
    void Nest(iCore::MsgProcessor* processor)
    {
        processor->DoProcessMsg(iCore::MakeMsg(this, &Target::OnInt, 1, false).release());
    }

    void SetSignature(std::int32_t value) { m_checkSignature.Set(value); }
    std::int32_t Signature() const { return CheckSignature(); }

    int m_last = 0;
};

class MsgTest : public iCoreTest::ThreadFixture {
protected:
    void SetUp() override
    {
        m_thread.RunSync([&] { m_target = new Target(m_thread.Thread()); });
    }
    void TearDown() override
    {
        m_thread.RunSync([&] { delete m_target; });
    }

    Target* m_target = nullptr;
};

TEST_F(MsgTest, RunsTheBoundMemberWithItsParameter)
{
    m_thread.RunSync([&] {
        auto msg = iCore::MakeMsg(m_target, &Target::OnInt, 42, /*keepParam=*/false);
        msg->Execute();
    });
    EXPECT_EQ(m_target->m_last, 42);
}

TEST_F(MsgTest, ARecordedSignatureOfZeroIsNotChecked)
{
    m_thread.RunSync([&] {
        const std::int32_t real = m_target->Signature();
        m_target->SetSignature(0);
        auto msg = iCore::MakeMsg(m_target, &Target::OnInt, 7, /*keepParam=*/false);
        m_target->SetSignature(real);
        msg->Execute();
    });
    EXPECT_EQ(m_target->m_last, 7);
}

TEST_F(MsgTest, DescribeNamesDestinationAndParameterTypes)
{
    std::string text;
    m_thread.RunSync([&] {
        text = iCore::MakeMsg(m_target, &Target::OnTimer, static_cast<iCore::IMsgTimer*>(nullptr), true)->Describe();
    });
    EXPECT_EQ(text, "Msg " + Platform::RawTypeName<Target*>() + " param " + Platform::RawTypeName<iCore::IMsgTimer*>());
}

TEST_F(MsgTest, CloneOfAKeptParameterIsAnEqualMessage)
{
    m_thread.RunSync([&] {
        auto msg = iCore::MakeMsg(m_target, &Target::OnInt, 5, /*keepParam=*/true);
        std::unique_ptr<iCore::MsgBase> copy = msg->Clone();
        msg.reset();
        copy->Execute();
    });
    EXPECT_EQ(m_target->m_last, 5);
}

TEST_F(MsgTest, AnOwnedPointerParameterIsDeletedWithTheMessage)
{
    auto token = std::make_shared<int>(0);
    m_thread.RunSync([&] {
        auto unrun = iCore::MakeMsg(m_target, &Target::OnTracked, new Tracked(token), /*keepParam=*/false);
        auto run = iCore::MakeMsg(m_target, &Target::OnTracked, new Tracked(token), /*keepParam=*/false);
        run->Execute();
        EXPECT_EQ(token.use_count(), 3);
    });
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(MsgTest, AThrowingMessageIsDeletedBeforeTheExceptionLeaves)
{
    auto token = std::make_shared<int>(0);
    long useCountAtCatch = 0;
    m_thread.RunSync([&] {
        iCore::MsgProcessor processor;
        try {
            processor.DoProcessMsg(iCore::MakeMsg(m_target, &Target::ThrowWith, token, false).release());
        } catch (const std::runtime_error&) {
            useCountAtCatch = token.use_count();
        }
        EXPECT_EQ(processor.CurrentMsg(), nullptr);
    });
    EXPECT_EQ(useCountAtCatch, 1);
}

TEST_F(MsgTest, SimpleMessageRunsTheMemberAndClones)
{
    std::string text;
    m_thread.RunSync([&] {
        auto msg = std::make_unique<iCore::MsgSimple<Target>>(m_target, &Target::Bump);
        std::unique_ptr<iCore::MsgBase> copy = msg->Clone();
        text = msg->Describe();
        msg->Execute();
        msg.reset();
        copy->Execute();
    });
    EXPECT_EQ(m_target->m_last, 2);
    EXPECT_EQ(text, "Msg " + Platform::RawTypeName<Target*>());
}

// Swallows every exception and counts them.
class SwallowingHook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer {
public:
    void OnMsgException(const std::exception& e, iCore::MsgBase&, bool& handled) override
    {
        m_what = e.what();
        handled = true;
    }
    std::string m_what;
};

TEST_F(MsgTest, AnErrorHookThatHandlesTheExceptionSwallowsIt)
{
    SwallowingHook hook;
    m_thread.RunSync([&] {
        iCore::MsgProcessor::ErrorHooks hooks{Utils::SafeRef<iCore::IMsgProcessorErrorHook>(&hook, &hook)};
        iCore::MsgProcessor processor(hooks, {});
        processor.DoProcessMsg(iCore::MakeMsg(m_target, &Target::ThrowWith, std::shared_ptr<int>(), false).release());
    });
    EXPECT_EQ(hook.m_what, "from a message");
}

// Records what it is told, and whether the message still exists then.
class RecordingProfiler : public iCore::IMsgProcessorProfiler, public Utils::SafeRefServer {
public:
    explicit RecordingProfiler(const std::shared_ptr<int>& token) : m_token(token) {}
    void MsgStarted(boost::shared_ptr<iCore::MsgBase>& msg) override
    {
        m_calls.push_back("started " + std::to_string(m_token.use_count()) + (msg ? " msg" : " none"));
    }
    void MsgFinished(boost::shared_ptr<iCore::MsgBase>& msg) override
    {
        m_calls.push_back("finished " + std::to_string(m_token.use_count()) + (msg ? " msg" : " none"));
    }
    std::vector<std::string> m_calls;

private:
    const std::shared_ptr<int>& m_token;
};

TEST_F(MsgTest, AProfilerIsToldAroundEveryMessageAlsoAThrowingOne)
{
    auto token = std::make_shared<int>(0);
    RecordingProfiler profiler(token);
    m_thread.RunSync([&] {
        iCore::MsgProcessor processor({}, Utils::SafeRef<iCore::IMsgProcessorProfiler>(&profiler, &profiler));
        processor.DoProcessMsg(iCore::MakeMsg(m_target, &Target::OnTracked, new Tracked(token), false).release());
        EXPECT_THROW(processor.DoProcessMsg(iCore::MakeMsg(m_target, &Target::ThrowWith, token, false).release()),
                     std::runtime_error);
        EXPECT_EQ(processor.CurrentMsg(), nullptr);
    });
    // The message (holding the token) lives until after MsgFinished, and is then deleted.
    EXPECT_EQ(profiler.m_calls,
              (std::vector<std::string>{"started 2 msg", "finished 2 msg", "started 2 msg", "finished 2 msg"}));
    EXPECT_EQ(token.use_count(), 1);
}

// A message of each kind to the target.
struct MsgKind {
    const char* name;
    std::unique_ptr<iCore::MsgBase> (*make)(Target* target);
};

void PrintTo(const MsgKind& kind, std::ostream* os) { *os << kind.name; }

class MsgKindDeathTest : public ::testing::TestWithParam<MsgKind> {};

TEST_P(MsgKindDeathTest, ASignatureThatChangedIsFatalWhenTheMessageRuns)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                auto* target = new Target(thread.Thread());
                auto msg = GetParam().make(target);
                target->SetSignature(target->Signature() + 1);
                msg->Execute();
            });
        },
        "signature == m_checkSignature.Get()\n<<<");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MsgKindDeathTest,
    ::testing::Values(
        MsgKind{"Param",
                [](Target* t) -> std::unique_ptr<iCore::MsgBase> {
                    return iCore::MakeMsg(t, &Target::OnInt, 1, /*keepParam=*/false);
                }},
        MsgKind{"Simple",
                [](Target* t) -> std::unique_ptr<iCore::MsgBase> {
                    return std::make_unique<iCore::MsgSimple<Target>>(t, &Target::Bump);
                }}),
    [](const ::testing::TestParamInfo<MsgKind>& info) { return std::string(info.param.name); });

TEST(MsgDeathTest, CloneOfAnOwnedParameterIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                auto* target = new Target(thread.Thread());
                iCore::MakeMsg(target, &Target::OnInt, 1, /*keepParam=*/false)->Clone();
            });
        },
        "m_keepParam\n<<<");
}

TEST(MsgDeathTest, ProcessingANullMessageIsFatal)
{
    EXPECT_ASSERTION_PREFIX(iCore::MsgProcessor().DoProcessMsg(nullptr), "pT != 0\n<<<");
}

TEST(MsgDeathTest, NestedProcessingIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                auto* target = new Target(thread.Thread());
                iCore::MsgProcessor processor;
                processor.DoProcessMsg(iCore::MakeMsg(target, &Target::Nest, &processor, /*keepParam=*/true).release());
            });
        },
        "false\n<<<");
}

}  // namespace
