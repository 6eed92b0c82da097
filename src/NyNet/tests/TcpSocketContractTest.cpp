/*
 * Death tests for TcpSocket misuse. Each Misuse case is a function that breaks a rule of the
 * socket's states or its observer. The parameterised test expects the process to fail an assertion
 * whose text begins with the case's message. WithConnectedUser first brings a TcpUser on a test
 * thread to the connected state against a local listener, then runs the misuse on that same
 * thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ESS/tests/AssertionDeath.h"
#include "NetFixture.h"
#include "Peer.h"
#include "TcpUser.h"

namespace NyNetTest {
namespace {

using NyNet::HostAddr;

// A user whose socket is connected to a listener of the test.
void WithConnectedUser(void (*misuse)(TcpUser& user))
{
    PeerListener listener;
    TestThread thread;
    std::unique_ptr<TcpUser> user;
    thread.RunSync([&] {
        user.reset(new TcpUser(thread.Thread()));
        user->Connect(HostAddr(HostAddr::shLocalhost, listener.Port()));
    });
    PeerConnection peer(listener.Accept());
    // Waiting for the Connected event ensures every misuse starts in stConn.
    WaitFor([&] { return user->Count(TcpEvent::Connected) == 1; });
    thread.RunSync([&] { misuse(*user); });
}

struct Misuse {
    const char* name;
    void (*misuse)();
    const char* message;
};

// Makes gtest print the case's name rather than the struct's bytes.
void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class TcpSocketContractTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(TcpSocketContractTest, FailsTheAssertion)
{
    EXPECT_ASSERTION_PREFIX(GetParam().misuse(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpSocketContractTest,
    ::testing::Values(
        Misuse{"ConnectWhileConnected",
               [] {
                   // The socket is already in stConn, while ConnectToHost requires stDisc.
                   WithConnectedUser([](TcpUser& user) { user.Socket().ConnectToHost(HostAddr("127.0.0.1", 1)); });
               },
               "Wrong state. Expected stDisc Current stConn"},
        Misuse{"SendWhileDisconnected",
               [] {
                   WithConnectedUser([](TcpUser& user) {
                       // Disconnect moves the socket to stDisc, so the call after it breaks the
                       // stConn requirement.
                       user.Socket().Disconnect();
                       user.Socket().SendData(Utils::ByteArray(std::string("x")));
                   });
               },
               "Wrong state. Expected stConn Current stDisc"},
        Misuse{"PeerAddressWhileDisconnected",
               [] {
                   WithConnectedUser([](TcpUser& user) {
                       user.Socket().Disconnect();
                       user.Socket().PeerHostInf();
                   });
               },
               "Wrong state. Expected stConn Current stDisc"},
        Misuse{"EmptyObserver",
               [] {
                   WithConnectedUser([](TcpUser& user) {
                       // A default SafeRef has no interface, which fails the check on m_pIntf.
                       user.Socket().SetObserver(Utils::SafeRef<NyNet::ITcpSocketToUser>());
                   });
               },
               "m_pIntf"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NyNetTest
