#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>

#include "ListeningDescriptor.h"
#include "NetFixture.h"
#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/NetThread.h"
#include "NyNet/TcpSocketServer.h"
#include "Peer.h"
#include "Utils/SafeRefServer.h"
#include "Utils/TextEncodings.h"

namespace NyNetTest {
namespace {

using NyNet::TcpSocketServer;

// The messages of every log record while it lives (it replaces the root's directions).
class LogCapture {
public:
    LogCapture()
    {
        auto device = m_device;
        NyLogV2::LogRoot::Instance().ChangeDirections([device](NyLogV2::LogDirections& dirs) {
            dirs.Items().clear();
            dirs.Add({"capture", std::make_shared<MessageFormatter>(), device});
        });
    }
    ~LogCapture()
    {
        NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) { dirs.Items().clear(); });
    }
    std::vector<std::string> Matching(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::wstring& text : m_device->m_texts.Items()) {
            const std::string line = Utils::UnicodeToUtf8(text);
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }

private:
    class MessageFormatter final : public NyLogV2::IFormatter {
    public:
        std::wstring Format(const NyLogV2::LogRecord& r) override { return r.m_message; }
        std::wstring Header() override { return {}; }
        std::wstring Describe() override { return {}; }
    };
    class Device final : public NyLogV2::IOutputDevice {
    public:
        void Write(const std::wstring& text) override { m_texts.Add(text); }
        std::wstring Describe() override { return {}; }
        Shared<std::wstring> m_texts;
    };

    std::shared_ptr<Device> m_device = std::make_shared<Device>();
};

// A message object on a test thread that owns a server socket and records what reaches it; the
// connections handed to it are closed at once.
class ServerUser final : public iCore::MsgObject,
                         public NyNet::ITcpServerToUser,
                         public virtual Utils::SafeRefServer {
public:
    explicit ServerUser(iCore::MsgThread& thread)
        : MsgObject(thread, OwnedByCreator),
          m_server(std::make_unique<TcpSocketServer>(thread, Utils::SafeRef<NyNet::ITcpServerToUser>(this, this)))
    {
    }
    ~ServerUser() override { m_server.reset(); }

    TcpSocketServer& Server() { return *m_server; }

    Shared<int> m_acceptedPorts;  // the peer port of each connection handed on
    Shared<NyNet::TcpError> m_errors;

private:
    void OnAccepted(std::shared_ptr<NyNet::TcpSocket> socket) override
    {
        m_acceptedPorts.Add(socket->PeerHostInf().Port());
    }
    void OnError(NyNet::TcpError error) override { m_errors.Add(error); }

    std::unique_ptr<TcpSocketServer> m_server;
};

std::uint16_t LocalPortOf(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Connects and resets at once (no FIN, no TIME_WAIT), as a process that floods a port does.
void ConnectAndReset(std::uint16_t port)
{
    const int fd = ConnectTcp(port);
    ASSERT_GE(fd, 0);
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(fd);
}

// The network thread runs nothing else while this lives.
class NetThreadHold {
public:
    NetThreadHold()
    {
        boost::asio::post(NyNet::NetThread::Instance()->GetIoService(), [this, release = m_release.get_future().share()] {
            m_held.set_value();
            release.wait();
        });
        m_held.get_future().wait();
    }
    ~NetThreadHold() { m_release.set_value(); }
    NetThreadHold(const NetThreadHold&) = delete;
    NetThreadHold& operator=(const NetThreadHold&) = delete;

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
};

class TcpSocketServerTest : public ::testing::Test {
protected:
    TcpSocketServerTest()
    {
        m_thread.RunSync([this] { m_user = std::make_unique<ServerUser>(m_thread.Thread()); });
    }
    ~TcpSocketServerTest() override
    {
        m_thread.RunSync([this] { m_user.reset(); });
    }

    std::uint16_t Listen()
    {
        std::uint16_t port = 0;
        m_thread.RunSync([&] {
            EXPECT_TRUE(m_user->Server().Listen(NyNet::HostAddr(NyNet::HostAddr::shLocalhost, 0)));
            port = static_cast<std::uint16_t>(m_user->Server().LocalHostInf().Port());
        });
        return port;
    }

    LogCapture m_capture;
    TestThread m_thread;
    std::unique_ptr<ServerUser> m_user;
};

// Peers that connect and reset before their connection is accepted each take an accept with them
// and are never handed on; far more of them than the server has accepts must not keep the next
// good connection out.
TEST_F(TcpSocketServerTest, PeersThatResetBeforeTheAcceptDoNotUseUpTheAccepts)
{
    const std::uint16_t port = Listen();
    {
        const NetThreadHold hold;
        for (int i = 0; i < 4 * TcpSocketServer::kAccepts; ++i)
            ConnectAndReset(port);
    }
    const int good = ConnectTcp(port);
    ASSERT_GE(good, 0);
    EXPECT_TRUE(WaitFor([&] { return m_user->m_acceptedPorts.Size() == 1; }));
    m_thread.Drain();
    EXPECT_EQ(std::vector<int>{LocalPortOf(good)}, m_user->m_acceptedPorts.Items());
    EXPECT_EQ(0u, m_user->m_errors.Size());
    ::close(good);
}

// Accepts that fail for want of a descriptor are started again after a pause, logged once for the
// whole run of failures; the user hears nothing of them, and the waiting connection is taken once
// the accepts succeed again.
TEST_F(TcpSocketServerTest, TransientAcceptErrorsAreRetriedLoggedOnceAndTheWaitingConnectionTaken)
{
    // Three rounds of the server's accepts fail.
    NyNet::detail::FailAcceptsForTest(3 * TcpSocketServer::kAccepts, EMFILE);
    const auto start = std::chrono::steady_clock::now();
    const std::uint16_t port = Listen();
    const int client = ConnectTcp(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(WaitFor([&] { return m_user->m_acceptedPorts.Size() == 1; }));
    const auto waited = std::chrono::steady_clock::now() - start;
    NyNet::detail::FailAcceptsForTest(0, 0);
    m_thread.Drain();
    EXPECT_GE(waited, std::chrono::milliseconds(3 * TcpSocketServer::kRetryPauseMs));
    EXPECT_EQ(std::vector<int>{LocalPortOf(client)}, m_user->m_acceptedPorts.Items());
    EXPECT_EQ(0u, m_user->m_errors.Size());
    EXPECT_EQ((std::vector<std::string>{"Accept on port " + std::to_string(port) +
                                        " failed: Too many open files (24); accepting again every " +
                                        std::to_string(TcpSocketServer::kRetryPauseMs) + " ms"}),
              m_capture.Matching("Accept on port"));
    ::close(client);
}

// A listening socket shut down under the server: every pending accept fails, each failure reaches
// the user, and the server accepts nothing more.
TEST_F(TcpSocketServerTest, FatalAcceptErrorReachesTheUserForEveryPendingAcceptAndEndsAccepting)
{
    const std::uint16_t port = Listen();
    const int listening = ListeningDescriptor(port);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(0, ::shutdown(listening, SHUT_RDWR));
    ASSERT_TRUE(WaitFor([&] { return m_user->m_errors.Size() == TcpSocketServer::kAccepts; }));
    const NyNet::TcpError first = m_user->m_errors.Items().front();
    EXPECT_EQ(EINVAL, first.m_code);
    EXPECT_EQ(L"Invalid argument", first.m_message);
    EXPECT_LT(ConnectTcp(port), 0);
    m_thread.Drain();
    EXPECT_EQ(static_cast<std::size_t>(TcpSocketServer::kAccepts), m_user->m_errors.Size());
    EXPECT_EQ(0u, m_user->m_acceptedPorts.Size());
    EXPECT_TRUE(m_capture.Matching("Accept on port").empty());
}

}  // namespace
}  // namespace NyNetTest
