#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "iCore/MsgObject.h"
#include "ProtoTestSupport.h"
#include "Utils/TextEncodings.h"
#include "VdiCommon/VxcAdapter.h"

namespace {

using ProtoTest::WaitUntil;

// A carrier whose sends end as the test says; counts them.
class ScriptedCarrier final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
public:
    ScriptedCarrier(std::atomic<int>& sends, std::atomic<int>& failNext)
        : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_sends(sends), m_failNext(failNext)
    {
    }
    void SendPacket(const Utils::ByteArray&, const SendCallback& callback) override
    {
        ++m_sends;
        const bool fail = m_failNext > 0;
        if (fail)
            --m_failNext;
        PostLambda([callback, fail] { callback(fail ? VdiCommon::SendDataRes::Failed : VdiCommon::SendDataRes::Ok); });
    }
    void Start() override {}

private:
    std::atomic<int>& m_sends;
    std::atomic<int>& m_failNext;
};

class Sink final : public VoxmereControl::IVxcTranspEvents {
public:
    void OnStateChanged() override {}
    void OnRecvData(const Utils::ByteArray&) override {}
};

class VxcAdapterTest : public ::testing::Test {
protected:
    VxcAdapterTest() : m_log(NyLogV2::LogRoot::RootLog(), "AdapterTest")
    {
        m_thread.RunSync([this] {
            const VdiCommon::VxcAdapterEnv env{m_thread.Thread(), m_log, false, m_sink,
                                               [this](const VdiCommon::LlEnvToCreate& ll) {
                                                   m_events = &ll.m_events;
                                                   return std::make_unique<ScriptedCarrier>(m_sends, m_failNext);
                                               }};
            m_adapter = VdiCommon::CreateVxcAdapter(env);
        });
    }
    ~VxcAdapterTest() override
    {
        m_thread.RunSync([this] { m_adapter.reset(); });
    }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Bridge"};
    NyLogV2::Log m_log;
    Sink m_sink;
    std::atomic<int> m_sends{0};
    std::atomic<int> m_failNext{0};
    VdiCommon::ILowLevelTransportEvents* m_events = nullptr;
    std::unique_ptr<VoxmereControl::IVxcTransp> m_adapter;
};

TEST_F(VxcAdapterTest, ClosedChannelMeansNoSessionAndAnEmptyStatisticsLine)
{
    m_thread.RunSync([this] {
        const auto state = m_adapter->GetState();
        EXPECT_EQ(VoxmereControl::TranspState::Disconnected, state.m_state);
        EXPECT_TRUE(state.m_reason2.empty());
    });
    EXPECT_EQ(0, m_sends);
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    EXPECT_TRUE(m_capture.WaitFor("Init StlConnection on Client, maxPacketSize: 1600, respTimeout: 8000"));
    EXPECT_TRUE(WaitUntil([&] { return m_sends > 0; }));
    m_thread.RunSync([this] {
        EXPECT_EQ(L"max packet 1600 bytes; sessions 1; send count 1, total 32bytes, avg 32bytes; recv N/A",
                  m_adapter->GetState().m_reason2);
    });
}

// A refused write fails the carrier; while the channel stays open it is offered again after
// kCarrierRetryMs, so the session tries again instead of waiting for a channel cut.
TEST_F(VxcAdapterTest, FailedWriteIsRetriedWhileTheChannelStaysOpen)
{
    m_failNext = 1;
    const auto start = std::chrono::steady_clock::now();
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    EXPECT_TRUE(m_capture.WaitFor("Unrecoverable ll-transport error", 5000) ||
                m_capture.WaitFor("dcTranspErr", 5000));
    const int before = m_sends;
    ASSERT_TRUE(m_capture.WaitFor("LL transport retry after failure", VdiCommon::kCarrierRetryMs + 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(VdiCommon::kCarrierRetryMs - 100));
    EXPECT_TRUE(WaitUntil([&] { return m_sends > before; }));
}

}  // namespace
