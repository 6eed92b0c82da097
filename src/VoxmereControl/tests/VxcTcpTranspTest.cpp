#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ListeningDescriptor.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/TcpSocketServer.h"
#include "ProtoTestSupport.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/VxcTcpTransp.h"

namespace {

using namespace VoxmereControl;
using ProtoTest::WaitUntil;

// A blocking TCP client on 127.0.0.1.
class Client {
public:
    explicit Client(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    void Send(const std::string& s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), ::write(m_fd, s.data(), s.size())); }
    // What arrives within timeoutMs; closed is set when the server closed the connection.
    std::string Read(std::size_t want, int timeoutMs, bool* closed = nullptr)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
            if (n <= 0) {
                if (closed != nullptr)
                    *closed = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Connects from a child process that first became user uid (when not negative), and tells how
// the connection went: 0 the server closed it without a byte, 1 no connection, 2 still open after
// timeoutMs, 3 data came. ready (if not negative) is read for one byte before connecting.
pid_t ConnectFromChild(int port, int uid, int ready = -1, int timeoutMs = 10000)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    char go = 0;
    if (ready >= 0 && ::read(ready, &go, 1) != 1)
        ::_exit(1);
    if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                     ::setuid(static_cast<uid_t>(uid)) != 0))
        ::_exit(1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        ::_exit(1);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        ::_exit(2);
    char byte = 0;
    ::_exit(::read(fd, &byte, 1) > 0 ? 3 : 0);
}

int ExitCode(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Owner final : public IVxcTranspEvents {
public:
    void OnStateChanged() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(Utils::UnicodeToUtf8(m_transp->GetState().ToString()));
    }
    void OnRecvData(const Utils::ByteArray& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.append(reinterpret_cast<const char*>(data.Data()), data.Size());
    }
    std::vector<std::string> States()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::string Data()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    IVxcTransp* m_transp = nullptr;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_states;
    std::string m_data;
};

class VxcTcpTranspTest : public ::testing::Test {
protected:
    VxcTcpTranspTest() : m_log(NyLogV2::LogRoot::RootLog(), "ServerTest") {}
    ~VxcTcpTranspTest() override
    {
        m_thread.RunSync([this] { m_transp.reset(); });
    }
    void Create(int port)
    {
        m_thread.RunSync([this, port] {
            m_transp = CreateTcpServerTransp(m_log, port, &m_owner, &m_bound);
            m_owner.m_transp = m_transp.get();
        });
    }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Bridge"};
    NyLogV2::Log m_log;
    Owner m_owner;
    NyNet::HostAddr m_bound;
    std::unique_ptr<IVxcServerTransp> m_transp;
};

TEST_F(VxcTcpTranspTest, ListensOnLoopbackAndHoldsOneEngineConnection)
{
    Create(0);
    EXPECT_EQ("127.0.0.1", m_bound.Host());
    ASSERT_GT(m_bound.Port(), 0);
    Client engine(m_bound.Port());
    ASSERT_TRUE(engine.Connected());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
    EXPECT_EQ("Connected", m_owner.States()[0]);
    engine.Send("hello");
    EXPECT_TRUE(WaitUntil([&] { return m_owner.Data() == "hello"; }));
    m_thread.RunSync([this] { m_transp->Send(Utils::ByteArray(std::string("back"))); });
    EXPECT_EQ("back", engine.Read(4, 5000));

    // A second connection is closed at once; the first goes on.
    Client intruder(m_bound.Port());
    bool closed = false;
    intruder.Read(1, 5000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(m_capture.WaitFor("new connection is ignored, already have connected socket"));
    engine.Send("more");
    EXPECT_TRUE(WaitUntil([&] { return m_owner.Data() == "hellomore"; }));
    EXPECT_EQ(1u, m_owner.States().size());
}

TEST_F(VxcTcpTranspTest, TakenPortIsAFatalErrorToldOnceLater)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
    ASSERT_EQ(0, ::listen(fd, 1));
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    Create(ntohs(sa.sin_port));
    EXPECT_EQ(-1, m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
    m_thread.Drain();
    EXPECT_EQ((std::vector<std::string>{"FatalError Can't listen"}), m_owner.States());
    EXPECT_TRUE(m_capture.WaitFor("Fatal error: Can't listen"));
    ::close(fd);
}

TEST_F(VxcTcpTranspTest, EngineDisconnectCommandEndsTheConnectionAndANewOneIsAccepted)
{
    Create(0);
    {
        Client engine(m_bound.Port());
        ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
        m_thread.RunSync([this] { m_transp->Disconnect(false); });
        EXPECT_EQ("TcpTranspCmd Disc", engine.Read(17, 5000));
        engine.Send("TcpTranspCmd Disc");
        ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 2; }));
        EXPECT_EQ("Disconnected", m_owner.States()[1]);
    }
    m_thread.RunSync([this] { m_transp->Send(Utils::ByteArray(std::string("x"))); });
    EXPECT_TRUE(m_capture.WaitFor("send data is ignored because socket is null"));
    Client again(m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 3; }));
    EXPECT_EQ("Connected", m_owner.States()[2]);
}

// While the engine's connection is held, further connections are closed; far more of them than the
// server has accepts must not keep out the engine that connects once the held one has gone.
TEST_F(VxcTcpTranspTest, IgnoredConnectionsDoNotKeepTheNextEngineOut)
{
    Create(0);
    auto engine = std::make_unique<Client>(m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
    const std::size_t ignored = NyNet::TcpSocketServer::kAccepts + 2;
    std::vector<std::unique_ptr<Client>> others;
    for (std::size_t i = 0; i < ignored; ++i) {
        others.push_back(std::make_unique<Client>(m_bound.Port()));
        ASSERT_TRUE(others.back()->Connected()) << "connection " << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return m_capture.Matching("new connection is ignored").size() == ignored; }));

    engine.reset();
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 2; }));
    EXPECT_EQ("Disconnected", m_owner.States()[1]);
    Client restarted(m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 3; }));
    EXPECT_EQ("Connected", m_owner.States()[2]);
    restarted.Send("hello");
    EXPECT_TRUE(WaitUntil([&] { return m_owner.Data() == "hello"; }));
}

// Engines that connect and go, more of them than the server has accepts: each lost connection
// gives its accept back, so the next engine is still taken.
TEST_F(VxcTcpTranspTest, LostConnectionsDoNotKeepTheNextEngineOut)
{
    Create(0);
    const std::size_t cycles = NyNet::TcpSocketServer::kAccepts + 2;
    for (std::size_t i = 0; i < cycles; ++i) {
        {
            Client engine(m_bound.Port());
            ASSERT_TRUE(engine.Connected()) << "engine " << i;
            ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 2 * i + 1; })) << "engine " << i;
        }
        ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 2 * i + 2; })) << "engine " << i;
        ASSERT_EQ("Disconnected", m_owner.States().back()) << "engine " << i;
    }
    Client next(m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 2 * cycles + 1; }));
    EXPECT_EQ("Connected", m_owner.States().back());
    next.Send("hello");
    EXPECT_TRUE(WaitUntil([&] { return m_owner.Data() == "hello"; }));
}

// The listening socket shut down under the transport: every pending accept fails, and the first
// failure makes the transport a FatalError, logged and told once.
TEST_F(VxcTcpTranspTest, AcceptErrorIsAFatalErrorToldOnce)
{
    Create(0);
    const int listening = NyNetTest::ListeningDescriptor(static_cast<std::uint16_t>(m_bound.Port()));
    ASSERT_GE(listening, 0);
    const int toldBefore = NyNet::detail::AcceptErrorsToldForTest();
    ASSERT_EQ(0, ::shutdown(listening, SHUT_RDWR));
    // Every pending accept fails, and the transport has heard of each.
    ASSERT_TRUE(WaitUntil([&] {
        return NyNet::detail::AcceptErrorsToldForTest() - toldBefore == NyNet::TcpSocketServer::kAccepts;
    }));
    m_thread.Drain();
    EXPECT_EQ((std::vector<std::string>{"FatalError server error Invalid argument"}), m_owner.States());
    EXPECT_EQ(1u, m_capture.Matching("|Info|Fatal error: server error Invalid argument").size());
    Client late(m_bound.Port());
    EXPECT_FALSE(late.Connected());
}

}  // namespace

namespace {

// Another user's process must not stand in for the engine, nor keep it out by using up the
// server's accepts. Only root can make a process of another user.
TEST_F(VxcTcpTranspTest, AnotherUsersConnectionIsRefusedAndTheEngineStillConnects)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the intruders are processes of user id 65534";
    Create(0);
    const int intruders = NyNet::TcpSocketServer::kAccepts + 2;
    for (int i = 0; i < intruders; ++i)
        ASSERT_EQ(0, ExitCode(ConnectFromChild(m_bound.Port(), 65534))) << "connection " << i;
    EXPECT_TRUE(m_capture.WaitFor("|Warning|Connection of user id 65534 refused: only user id 0 may connect"));
    m_thread.Drain();
    EXPECT_EQ(static_cast<std::size_t>(intruders), m_capture.Matching("refused").size());
    EXPECT_TRUE(m_owner.States().empty());
    EXPECT_TRUE(m_capture.Matching("incoming connected!").empty());

    Client engine(m_bound.Port());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
    EXPECT_EQ("Connected", m_owner.States()[0]);
    engine.Send("hello");
    EXPECT_TRUE(WaitUntil([&] { return m_owner.Data() == "hello"; }));
}

// Once the engine's process is named, a connection of the same user from any other process is
// refused too, and the engine's own is taken.
TEST_F(VxcTcpTranspTest, OnlyTheNamedEngineProcessIsTaken)
{
    Create(0);
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t engine = ConnectFromChild(m_bound.Port(), -1, ready[0]);
    ::close(ready[0]);
    m_thread.RunSync([&] { m_transp->AcceptOnlyProcess(engine); });

    {
        Client other(m_bound.Port());
        bool closed = false;
        other.Read(1, 5000, &closed);
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(m_capture.WaitFor(
        "|Warning|Connection of user id " + std::to_string(::geteuid()) + " refused: not made by the engine's process " +
        std::to_string(engine)));
    m_thread.Drain();
    EXPECT_TRUE(m_owner.States().empty());

    ASSERT_EQ(1, ::write(ready[1], "g", 1));
    ::close(ready[1]);
    ASSERT_TRUE(WaitUntil([&] { return m_owner.States().size() == 1; }));
    EXPECT_EQ("Connected", m_owner.States()[0]);
    m_thread.RunSync([this] { m_transp->Send(Utils::ByteArray(std::string("x"))); });
    EXPECT_EQ(3, ExitCode(engine));
    EXPECT_EQ(1u, m_capture.Matching("refused").size());
}

}  // namespace
