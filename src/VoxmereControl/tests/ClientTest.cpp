#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NyLogV2/LogRoot.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "ProtoTestSupport.h"
#include "Controller.h"
#include "TcpPeer.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/CommandLists.h"
#include "VoxmereControl/IVxcClient.h"
#include "VxProtocol/VxProto.h"

namespace {

using namespace VoxmereControl;
using ProtoTest::WaitUntil;
using VoxmereControlTest::Controller;
using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;

// The engine as the client sees it: records each call as "<operation> <message text>" and logs
// it on its own node.
class Engine final : public IVxcClientEvents {
public:
    explicit Engine(NyLogV2::Log& log) : m_log(log) {}

    void OnStateChanged() override { Record("state " + Utils::UnicodeToUtf8(m_client->GetState().ToString())); }
    void OnStartStream(const StreamStartData& m) override { Record("OnStartStream " + m.m_name); }
    void OnStopStream(const StreamStopData& m) override { Record("OnStopStream " + m.m_name); }
    void OnGlobalStateChanged(const GlobalState& m) override
    {
        Record("OnGlobalStateChanged " + std::to_string(m.m_muted));
    }
    void OnSendDtmf(const DtmfData& m) override { Record("OnSendDtmf " + m.m_digits); }
    void OnCreateDtmfPlayer(const DtmfPlayer& m) override { Record("OnCreateDtmfPlayer " + m.m_dtmf); }
    void OnSetDtmfDetector(const DtmfDetector& m) override { Record("OnSetDtmfDetector " + m.m_name); }
    void OnSetAudioDevice(const SetAudioDeviceRequest& m) override
    {
        Record("OnSetAudioDevice " + Utils::UnicodeToUtf8(m.m_speaker.m_uiName));
    }
    void SetSpkDigitalLevel(const VoxmereControl::SetSpkDigitalLevel& m) override
    {
        Record("SetSpkDigitalLevel " + std::to_string(m.m_level));
    }
    void SetMicDigitalLevel(const VoxmereControl::SetMicDigitalLevel& m) override
    {
        Record("SetMicDigitalLevel " + std::to_string(m.m_level));
    }
    void OnSetDevVolume(const DevVolume& m) override { Record("OnSetDevVolume " + std::to_string(m.m_deviceType)); }
    void EnableMicTracking(const MicLevelTrackingEnable& m) override
    {
        Record("EnableMicTracking " + std::to_string(m.m_enable));
    }
    void SetAgcEnable(const AgcCtrl& m) override { Record("SetAgcEnable " + std::to_string(m.m_enable)); }
    void OnPlayFile(const TestAudioDev&) override { Record("OnPlayFile"); }
    void OnSpkMp3(const SpkMp3Binary& m) override { Record("OnSpkMp3 " + std::to_string(m.m_data.Size())); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    bool WaitCalls(std::size_t count) const
    {
        return WaitUntil([&] { return Calls().size() >= count; });
    }

    IVxcClient* m_client = nullptr;

private:
    void Record(const std::string& call)
    {
        m_log.Add(NyLogV2::TagInfo, ("engine " + call).c_str());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    NyLogV2::Log& m_log;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class ClientTest : public ::testing::Test {
protected:
    ~ClientTest() override
    {
        m_thread.RunSync([&] { m_client.reset(); });
    }

    void Create(const TransportArg& arg, const std::function<void(IVxcClient&)>& then = nullptr)
    {
        m_thread.RunSync([&] {
            m_client = CreateClient(m_log, m_engine, arg, std::nullopt);
            m_engine.m_client = m_client.get();
            if (then)
                then(*m_client);
        });
    }

    void ConnectToController()
    {
        Create(TcpClientArg{NyNet::HostAddr("127.0.0.1", m_controller.m_peer.Port())});
        ASSERT_TRUE(m_controller.m_peer.Accept());
        ASSERT_TRUE(m_engine.WaitCalls(1));
        ASSERT_EQ(m_engine.Calls()[0], "state Connected");
    }

    void Run(const std::function<void(IVxcClient&)>& fn)
    {
        m_thread.RunSync([&] { fn(*m_client); });
    }

    ProtoTest::LogCapture m_capture;
    Controller m_controller;
    ProtoTest::TestThread m_thread{"Voxmere"};
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "Engine"};
    Engine m_engine{m_log};
    std::unique_ptr<IVxcClient> m_client;
};

TEST_F(ClientTest, WithoutTransportReportsFatalErrorAndDropsSends)
{
    Create(std::monostate{}, [](IVxcClient& c) { c.SendClientInfo(ClientInfo{}); });
    ASSERT_TRUE(m_engine.WaitCalls(1));
    EXPECT_EQ(m_engine.Calls(), (std::vector<std::string>{"state FatalError Transport is null"}));
    EXPECT_EQ(m_capture.Matching("R.Engine.Client|Warning|Transport is null").size(), 1u);
    Run([](IVxcClient& c) {
        c.SendMicTracking(5);
        c.Disconnect();
    });
    EXPECT_EQ(m_capture.Matching("|Error|'SendClientInfo' is ignored due to empty protocol").size(), 1u);
    EXPECT_EQ(m_capture.Matching("|Error|'SendMicTracking' is ignored due to empty protocol").size(), 1u);
}

using ClientDeathTest = ClientTest;

// The client belongs to the engine's thread: a call from any other thread (here the test's main
// thread, as an audio thread might) ends the process instead of racing with it.
TEST_F(ClientDeathTest, CallFromAnotherThreadEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Create(std::monostate{});
    ASSERT_TRUE(m_engine.WaitCalls(1));
    EXPECT_EXIT(m_client->SendMicTracking(5), PlatformTest::FatalEnd(),
                ">>>\ngetMsgThread\\(\\)\\.InCurrentThreadContext\\(\\)\n<<<");
}

TEST_F(ClientTest, EveryRequestReachesItsOperation)
{
    ConnectToController();
    m_controller.Send([] {
        StreamStartData m;
        m.m_name = "call-1";
        return m;
    }());
    m_controller.Send([] {
        StreamStopData m;
        m.m_name = "call-1";
        return m;
    }());
    m_controller.Send([] {
        GlobalState m;
        m.m_muted = true;
        return m;
    }());
    m_controller.Send([] {
        DtmfData m;
        m.m_digits = "12";
        return m;
    }());
    m_controller.Send([] {
        DtmfPlayer m;
        m.m_dtmf = "#";
        return m;
    }());
    m_controller.Send([] {
        DtmfDetector m;
        m.m_name = "det";
        return m;
    }());
    m_controller.Send([] {
        SetAudioDeviceRequest m;
        m.m_speaker.m_uiName = L"Speakers";
        return m;
    }());
    m_controller.Send([] {
        VoxmereControl::SetSpkDigitalLevel m;
        m.m_level = 70;
        return m;
    }());
    m_controller.Send([] {
        VoxmereControl::SetMicDigitalLevel m;
        m.m_level = 60;
        return m;
    }());
    m_controller.Send([] {
        DevVolume m;
        m.m_deviceType = 2;
        return m;
    }());
    m_controller.Send([] {
        MicLevelTrackingEnable m;
        m.m_enable = true;
        return m;
    }());
    m_controller.Send(AgcCtrl{});
    m_controller.Send(TestAudioDev{});
    m_controller.Send([] {
        SpkMp3Binary m;
        m.m_data = Utils::ByteArray(100000, std::uint8_t{0x55});
        return m;
    }());
    ASSERT_TRUE(m_engine.WaitCalls(15));
    const std::vector<std::string> expected{
        "state Connected",      "OnStartStream call-1",       "OnStopStream call-1",  "OnGlobalStateChanged 1",
        "OnSendDtmf 12",        "OnCreateDtmfPlayer #",       "OnSetDtmfDetector det", "OnSetAudioDevice Speakers",
        "SetSpkDigitalLevel 70", "SetMicDigitalLevel 60",      "OnSetDevVolume 2",     "EnableMicTracking 1",
        "SetAgcEnable 0",       "OnPlayFile",                 "OnSpkMp3 100000"};
    EXPECT_EQ(m_engine.Calls(), expected);

    // The client's line comes before the engine's own.
    const std::vector<std::string> lines = m_capture.Lines();
    const auto got = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("R.Engine.Client|VxcCmd|got cmd ") != std::string::npos && l.find("call-1") != std::string::npos;
    });
    const auto engine = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("engine OnStartStream") != std::string::npos;
    });
    ASSERT_NE(got, lines.end());
    ASSERT_NE(engine, lines.end());
    EXPECT_LT(got - lines.begin(), engine - lines.begin());
}

TEST_F(ClientTest, SendsOnlyWhileConnectedWithContextsZero)
{
    Create(TcpClientArg{NyNet::HostAddr("127.0.0.1", m_controller.m_peer.Port())},
           [](IVxcClient& c) { c.SendClientInfo(ClientInfo{}); });
    EXPECT_EQ(m_capture.Matching("R.Engine.Client|Error|'SendClientInfo' is ignored due to empty protocol").size(),
              1u);
    ASSERT_TRUE(m_controller.m_peer.Accept());
    ASSERT_TRUE(m_engine.WaitCalls(1));

    Run([](IVxcClient& c) {
        ClientInfo info;
        info.m_jsonInfo = L"{\"a\":1}";
        info.m_ringtonExists = true;
        c.SendClientInfo(info);
    });
    EXPECT_EQ(m_capture.Matching("R.Engine.Client|VxcCmd|DoSend SendClientInfo Body: ").size(), 1u);
    const PacketPtr packet = m_controller.ReadPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->Header().isRequest, 0);
    EXPECT_EQ(packet->Header().cmd.Value(), 1);
    EXPECT_EQ(packet->Header().contextToDispatch.Value(), 0);
    EXPECT_EQ(packet->Header().contextToReply.Value(), 0);
    ASSERT_NE(packet->As<ClientInfo>(), nullptr);
    EXPECT_EQ(packet->As<ClientInfo>()->m_jsonInfo, L"{\"a\":1}");
    EXPECT_TRUE(packet->As<ClientInfo>()->m_ringtonExists);
}

TEST_F(ClientTest, MicTrackingGoesOutQuiet)
{
    ConnectToController();
    Run([](IVxcClient& c) { c.SendMicTracking(37); });
    const PacketPtr packet = m_controller.ReadPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->Header().quiet, 1);
    EXPECT_EQ(packet->Header().cmd.Value(), 5);
    ASSERT_NE(packet->As<MicLevelTracking>(), nullptr);
    EXPECT_EQ(packet->As<MicLevelTracking>()->m_level, 37);
    EXPECT_EQ(m_capture.Matching("R.Engine.Client|VxcCmd|DoSend SendMicTracking Body: ").size(), 1u);
    EXPECT_TRUE(m_capture.Matching("R.Engine.Client.proto|Info|Sending").empty());
}

TEST_F(ClientTest, TransportLeavingConnectedReachesTheEngine)
{
    ConnectToController();
    m_controller.m_peer.Send("TcpTranspCmd Disc");
    ASSERT_TRUE(m_engine.WaitCalls(2));
    EXPECT_EQ(m_engine.Calls()[1], "state Disconnected Disconnected by TcpTranspCmd from remote side");
    Run([](IVxcClient& c) { c.SendClientInfo(ClientInfo{}); });
    EXPECT_EQ(m_capture.Matching("'SendClientInfo' is ignored due to empty protocol").size(), 1u);
}

// Bytes the stream cannot be cut into packets after: the client asks the controller to drop the
// connection instead of ending the process.
struct BadStream {
    const char* name;
    std::string bytes;
    const char* reason;
};

void PrintTo(const BadStream& c, std::ostream* os)
{
    *os << c.name;
}

class ClientBadStreamTest : public ClientTest, public ::testing::WithParamInterface<BadStream> {};

TEST_P(ClientBadStreamTest, DropsTheStreamAndAsksForDisconnection)
{
    ConnectToController();
    m_controller.m_peer.Send(GetParam().bytes);
    const Utils::ByteArray command = m_controller.m_peer.Read(17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.Data()), command.Size()), "TcpTranspCmd Disc");
    const auto refused = m_capture.Matching("R.Engine.Client|Error|Refused data from the controller, disconnecting: ");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(GetParam().reason), std::string::npos) << refused[0];
    // The engine closes the connection itself, without waiting for the controller.
    EXPECT_TRUE(m_controller.m_peer.WaitClosed(10000));
    ASSERT_TRUE(m_engine.WaitCalls(2));
    EXPECT_EQ(m_engine.Calls()[1], "state Disconnected Disconnected after refused data");
}

INSTANTIATE_TEST_SUITE_P(
    Input, ClientBadStreamTest,
    ::testing::Values(
        BadStream{"Garbage", std::string(40, 'x'), "CRC code mismatch: actual("},
        BadStream{"OversizedPayloadSize",
                  std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                              "\xff\xff\xff\xff\xff\x4e\x49\x3a",
                              26),
                  "Payload size 4294967295 above the limit 16777216"},
        BadStream{"ResponseInsteadOfRequest",
                  std::string("\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                              "\x00\x00\x00\x00",
                              22) +
                      "\xad\xd6\x93\x15",
                  "Bad req/resp in packet"}),
    [](const ::testing::TestParamInfo<BadStream>& info) { return std::string(info.param.name); });

}  // namespace
