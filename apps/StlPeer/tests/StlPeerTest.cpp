#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacket.h"
#include "StreamCarrier.h"

namespace {

// The server end's carrier, which can go deaf: from then on nothing passes in either direction,
// while the socket stays open, as with a peer that hangs.
class DeafeningCarrier final : public SessTranspLayer::IStlTransport, public SessTranspLayer::IStlTransport2Owner {
public:
    explicit DeafeningCarrier(StlPeer::StreamCarrier& stream) : m_stream(stream) {}

    bool IsConnected() override { return m_stream.IsConnected(); }
    void SetUser(SessTranspLayer::IStlTransport2Owner& user) override
    {
        m_user = &user;
        m_stream.SetUser(*this);
    }
    void Send(const Utils::ByteArray& block) override
    {
        if (!m_deaf)
            m_stream.Send(block);
    }

    void OnConnected() override { m_user->OnConnected(); }
    void OnDataRecv(const Utils::ByteArray& data) override
    {
        if (!m_deaf)
            m_user->OnDataRecv(data);
    }
    void OnTranspError(const std::wstring& text) override { m_user->OnTranspError(text); }

    std::atomic<bool> m_deaf{false};

private:
    StlPeer::StreamCarrier& m_stream;
    SessTranspLayer::IStlTransport2Owner* m_user = nullptr;
};

class ServerUser final : public SessTranspLayer::IStl2Owner {
public:
    void OnSessionConnected(std::uint64_t) override { ++m_connected; }
    void OnSessionData(const Utils::ByteArray& payload, std::uint64_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.append(reinterpret_cast<const char*>(payload.Data()), payload.Size());
    }
    void OnSessionDisconnected(SessTranspLayer::DiscCause, std::uint64_t) override {}
    std::string Data() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }

    std::atomic<int> m_connected{0};

private:
    mutable std::mutex m_mutex;
    std::string m_data;
};

// The program as a client connects to the library's server end over a UNIX socket, carries
// payloads both ways, and notices when the server goes silent.
TEST(StlPeerProgram, TalksToTheLibrarysServerAndNoticesWhenItGoesSilent)
{
    VoxmereTest::ProgramSandbox sandbox(VX_STLPEER_PROGRAM);
    const std::string address = "unix:" + (sandbox.Dir() / "stl.sock").string();
    SessTranspLayer::StlConfig cfg;
    cfg.m_mode = 0;
    cfg.m_respTimeoutMs = 300;
    cfg.m_pingPeriodMs = 300;
    ProtoTest::TestThread thread("StlServer");
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Server");
    ServerUser user;
    std::unique_ptr<StlPeer::StreamCarrier> stream;
    std::unique_ptr<DeafeningCarrier> carrier;
    std::unique_ptr<SessTranspLayer::StlConnection> server;
    thread.RunSync([&] {
        stream = std::make_unique<StlPeer::StreamCarrier>(address, true);
        carrier = std::make_unique<DeafeningCarrier>(*stream);
        server = std::make_unique<SessTranspLayer::StlConnection>(cfg, log, user, *carrier);
        stream->Start();
    });

    auto peer = sandbox.Start({"--connect", address, "--resp-ms", "300", "--ping-ms", "300"});
    ASSERT_TRUE(peer->WaitStdout("{\"event\":\"connected\"")) << peer->Stdout();
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return user.m_connected == 1; }));

    peer->WriteStdin("send from the program\n");
    EXPECT_TRUE(ProtoTest::WaitUntil([&] { return user.Data() == "from the program"; })) << user.Data();
    const std::string text = "from the library";
    thread.RunSync([&] { server->SendData(Utils::ByteArray(text)); });
    const std::uint32_t crc = SessTranspLayer::StlCrc(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                      static_cast<std::uint32_t>(text.size()));
    EXPECT_TRUE(peer->WaitStdout("{\"crc\":" + std::to_string(crc) + ",\"event\":\"data\",\"size\":16}"))
        << peer->Stdout();

    carrier->m_deaf = true;
    EXPECT_TRUE(peer->WaitStdout("{\"cause\":\"dcRspTimeout\",\"event\":\"disconnected\"}", 5000)) << peer->Stdout();
    peer->WriteStdin("quit\n");
    EXPECT_EQ(0, peer->Wait());
    thread.RunSync([&] {
        server.reset();
        carrier.reset();
        stream.reset();
    });
}

}  // namespace
