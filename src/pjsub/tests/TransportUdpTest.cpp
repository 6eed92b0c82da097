// UDP media transport: binding the port pair, failure without leftovers, reception on the
// endpoint's worker, the source-address check, detach, sending.
#include "StreamTestEnv.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace StreamTest;

namespace {

// What the transport hands to its user.
class Receiver {
public:
    // Both trampolines cast the user pointer back to the Receiver passed to
    // pjmedia_transport_attach and hand the datagram to Add; the bool picks the RTP or the RTCP
    // list.
    static void OnRtp(void* user, void* pkt, pj_ssize_t size) { static_cast<Receiver*>(user)->Add(true, pkt, size); }
    static void OnRtcp(void* user, void* pkt, pj_ssize_t size) { static_cast<Receiver*>(user)->Add(false, pkt, size); }

    // The callbacks append from the transport's receiving thread while the test thread reads, so
    // every accessor takes m_mutex.
    std::size_t Count(bool rtp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return rtp ? m_rtp.size() : m_rtcp.size();
    }
    // The condition is "at least n", so extra packets also satisfy it; tests that need an exact
    // count wait, sleep briefly and then check Count.
    bool WaitCount(bool rtp, std::size_t n, int timeoutMs = 2000)
    {
        return WaitUntil([&] { return Count(rtp) >= n; }, timeoutMs);
    }
    // Returns a copy made under the lock; at() throws std::out_of_range if fewer than i + 1
    // packets have arrived.
    std::vector<std::uint8_t> Packet(bool rtp, std::size_t i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return rtp ? m_rtp.at(i) : m_rtcp.at(i);
    }

    // Set before Attach, because Add reads it without the lock. It runs only for RTP and before
    // m_mutex is taken, so a slow hook does not block Count on the test thread.
    std::function<void()> onRtp;    // runs inside the callback

private:
    // Runs the hook first, then copies the bytes into a list of its own. A negative size is stored
    // as an empty packet rather than building a range backwards.
    void Add(bool rtp, void* pkt, pj_ssize_t size)
    {
        if (rtp && onRtp)
            onRtp();
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* p = static_cast<std::uint8_t*>(pkt);
        (rtp ? m_rtp : m_rtcp).emplace_back(p, p + (size > 0 ? size : 0));
    }

    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_rtp;
    std::vector<std::vector<std::uint8_t>> m_rtcp;
};

// An IPv4 loopback address on the given port. Attach passes sizeof(pj_sockaddr_in) to match.
pj_sockaddr Addr(std::uint16_t port)
{
    pj_sockaddr addr;
    pj_str_t host = pj_str(const_cast<char*>("127.0.0.1"));
    pj_sockaddr_init(pj_AF_INET(), &addr, &host, port);
    return addr;
}

std::string Print(const pj_sockaddr& addr)
{
    char buf[64];
    return pj_sockaddr_print(&addr, buf, sizeof(buf), 1);
}

// TearDown closes the transport before the endpoint fixture tears down. Tests that close it
// themselves set m_tp to null so it is not closed twice.
class TransportUdpTest : public EndpointFixture {
protected:
    void TearDown() override
    {
        if (m_tp) {
            EXPECT_EQ(pjmedia_transport_close(m_tp), PJ_SUCCESS);
        }
        m_tp = nullptr;
        EndpointFixture::TearDown();
    }

    // The ASSERT here returns only from this helper, not from the test. After a failed Create the
    // test body goes on with m_tp null.
    void Create(unsigned options = 0) { ASSERT_EQ(CreateTransport(m_endpt, &m_tp, &m_port, options), PJ_SUCCESS); }

    // Attached with the peer as the remote side.
    void Attach(const PeerPair& peer)
    {
        // The peer's two sockets become the remote RTP and RTCP addresses, and m_rx is registered
        // as the one user.
        pj_sockaddr rtp = Addr(peer.rtp->Port());
        pj_sockaddr rtcp = Addr(peer.rtcp->Port());
        ASSERT_EQ(pjmedia_transport_attach(m_tp, &m_rx, &rtp, &rtcp, sizeof(pj_sockaddr_in), &Receiver::OnRtp,
                                           &Receiver::OnRtcp),
                  PJ_SUCCESS);
    }

    // m_port is the RTP port. Every test takes m_port + 1 as the RTCP port.
    pjmedia_transport* m_tp = nullptr;
    std::uint16_t m_port = 0;
    Receiver m_rx;
};

TEST_F(TransportUdpTest, BindsRtpOnTheGivenPortAndRtcpOnTheNext)
{
    Create();
    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    ASSERT_EQ(pjmedia_transport_get_info(m_tp, &info), PJ_SUCCESS);
    EXPECT_EQ(Print(info.sock_info.rtp_addr_name), "127.0.0.1:" + std::to_string(m_port));
    EXPECT_EQ(Print(info.sock_info.rtcp_addr_name), "127.0.0.1:" + std::to_string(m_port + 1));
    EXPECT_NE(info.sock_info.rtp_sock, PJ_INVALID_SOCKET);
    EXPECT_NE(info.sock_info.rtcp_sock, PJ_INVALID_SOCKET);
    EXPECT_EQ(info.specific_info_cnt, 0u);
    EXPECT_STREQ(m_tp->name, "udpTest");
    EXPECT_EQ(m_tp->type, PJMEDIA_TRANSPORT_TYPE_UDP);
    // Both ports are really held.
    EXPECT_FALSE(UdpSocket(m_port).Ok());
    // Binding either port again fails while the transport is open. In PortsAreFreeAtOnceAfterClose
    // the same check succeeds after close.
    EXPECT_FALSE(UdpSocket(static_cast<std::uint16_t>(m_port + 1)).Ok());
}

// Another process can take the port between FreeEvenPort and the create call. Only that error is
// retried, up to 50 times; any other status ends the loop and fails the ASSERT.
TEST_F(TransportUdpTest, AnyAddressPublishesThisHostsAddress)
{
    pj_status_t status = kAddrInUse;
    for (int i = 0; i < 50 && status == kAddrInUse; ++i) {
        m_port = FreeEvenPort();
        status = pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), nullptr, nullptr, m_port, 0, &m_tp);
    }
    ASSERT_EQ(status, PJ_SUCCESS);
    pj_sockaddr host;
    ASSERT_EQ(pj_gethostip(pj_AF_INET(), &host), PJ_SUCCESS);
    // The expected RTP name is this host's address with m_port; the port is then changed to m_port
    // + 1 to form the expected RTCP name.
    pj_sockaddr_set_port(&host, m_port);

    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    ASSERT_EQ(pjmedia_transport_get_info(m_tp, &info), PJ_SUCCESS);
    EXPECT_EQ(Print(info.sock_info.rtp_addr_name), Print(host));
    pj_sockaddr_set_port(&host, static_cast<pj_uint16_t>(m_port + 1));
    EXPECT_EQ(Print(info.sock_info.rtcp_addr_name), Print(host));
    // Default name: "udp" and an address.
    EXPECT_EQ(std::string(m_tp->name).rfind("udp", 0), 0u);
}

// Null endpoint, null output pointer and port 0 each give PJ_EINVAL. Port 65535 does too, because
// 65535 + 1 does not fit in 16 bits.
TEST_F(TransportUdpTest, RefusesMissingArguments)
{
    pjmedia_transport* tp = nullptr;
    EXPECT_EQ(pjmedia_transport_udp_create3(nullptr, pj_AF_INET(), nullptr, nullptr, 8100, 0, &tp), PJ_EINVAL);
    EXPECT_EQ(pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), nullptr, nullptr, 8100, 0, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), nullptr, nullptr, 0, 0, &tp), PJ_EINVAL);
    // No room for the RTCP port.
    EXPECT_EQ(pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), nullptr, nullptr, 65535, 0, &tp), PJ_EINVAL);
    EXPECT_EQ(pjmedia_transport_udp_create3(m_endpt, 99, nullptr, nullptr, 8100, 0, &tp), PJ_EAFNOTSUP);
    // None of the failing calls writes to tp.
    EXPECT_EQ(tp, nullptr);
}

struct TakenCase {
    const char* label;
    // Example: with offset 0 the test takes port, and at the end port + 1 - 0 must be bindable;
    // with offset 1 it takes port + 1, and port must be bindable.
    unsigned takenOffset;   // 0: the RTP port is taken, 1: the RTCP port
    bool bindAny;           // the transport binds the any address
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.label; }

class TransportUdpTakenTest : public TransportUdpTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TransportUdpTakenTest, FailsWithTheSocketErrorAndLeavesNothingBound)
{
    const TakenCase& c = GetParam();
    std::uint16_t port = FreeEvenPort();
    ASSERT_NE(port, 0);
    UdpSocket taken(static_cast<std::uint16_t>(port + c.takenOffset));
    ASSERT_TRUE(taken.Ok());
    // The pool count is taken before the call so the test can show that a failed create leaves no
    // pool in use.
    std::size_t poolsBefore = m_cp.used_count;

    pj_str_t host = pj_str(const_cast<char*>("127.0.0.1"));
    pjmedia_transport* tp = nullptr;
    pj_status_t status =
        pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), "udpTaken", c.bindAny ? nullptr : &host, port, 0, &tp);
    EXPECT_EQ(status, kAddrInUse);
    EXPECT_EQ(Strerror(status), "Address already in use");
    EXPECT_EQ(tp, nullptr);
    EXPECT_EQ(m_cp.used_count, poolsBefore);
    // The port that was free is free again.
    EXPECT_TRUE(UdpSocket(static_cast<std::uint16_t>(port + 1 - c.takenOffset)).Ok());
}

// The name generator turns each label into the test name suffix, for example .../RtcpTakenAny.
INSTANTIATE_TEST_SUITE_P(Ports, TransportUdpTakenTest,
                         ::testing::Values(TakenCase{"RtpTaken", 0, false}, TakenCase{"RtcpTaken", 1, false},
                                           TakenCase{"RtpTakenAny", 0, true}, TakenCase{"RtcpTakenAny", 1, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransportUdpTest, PortsAreFreeAtOnceAfterClose)
{
    Create();
    ASSERT_EQ(pjmedia_transport_close(m_tp), PJ_SUCCESS);
    // Nulled so TearDown does not close the transport again. The recreate on the last line stores
    // into m_tp, so TearDown closes that one.
    m_tp = nullptr;
    EXPECT_TRUE(UdpSocket(m_port).Ok());
    EXPECT_TRUE(UdpSocket(static_cast<std::uint16_t>(m_port + 1)).Ok());
    // And a transport takes them again.
    pj_str_t host = pj_str(const_cast<char*>("127.0.0.1"));
    EXPECT_EQ(pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), "again", &host, m_port, 0, &m_tp), PJ_SUCCESS);
}

TEST_F(TransportUdpTest, DeliversPacketsFromTheRemoteAndSendsToIt)
{
    Create();
    PeerPair peer;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);

    // A 12-byte header starting 0x80, then one payload byte, 42. Compared byte for byte after
    // delivery.
    std::vector<std::uint8_t> rtp = {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 42};
    std::vector<std::uint8_t> rtcp = {0x81, 201, 0, 1, 0, 0, 0, 7};
    ASSERT_TRUE(peer.rtp->SendTo(m_port, rtp));
    ASSERT_TRUE(peer.rtcp->SendTo(static_cast<std::uint16_t>(m_port + 1), rtcp));
    ASSERT_TRUE(m_rx.WaitCount(true, 1));
    ASSERT_TRUE(m_rx.WaitCount(false, 1));
    EXPECT_EQ(m_rx.Packet(true, 0), rtp);
    EXPECT_EQ(m_rx.Packet(false, 0), rtcp);

    pjmedia_transport_info info;
    pjmedia_transport_info_init(&info);
    // The status is not checked; the src_*_name fields show which addresses the transport last
    // received from.
    pjmedia_transport_get_info(m_tp, &info);
    EXPECT_EQ(Print(info.src_rtp_name), "127.0.0.1:" + std::to_string(peer.rtp->Port()));
    EXPECT_EQ(Print(info.src_rtcp_name), "127.0.0.1:" + std::to_string(peer.rtcp->Port()));

    const char out[] = "out";
    ASSERT_EQ(pjmedia_transport_send_rtp(m_tp, out, 3), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_transport_send_rtcp(m_tp, out, 2), PJ_SUCCESS);
    // from receives the sender's port. RTP must come from m_port and RTCP from m_port + 1, so each
    // channel sends from its own socket.
    std::uint16_t from = 0;
    auto gotRtp = peer.rtp->Receive(2000, &from);
    ASSERT_TRUE(gotRtp);
    EXPECT_EQ(gotRtp->size(), 3u);
    EXPECT_EQ(from, m_port);
    auto gotRtcp = peer.rtcp->Receive(2000, &from);
    ASSERT_TRUE(gotRtcp);
    EXPECT_EQ(gotRtcp->size(), 2u);
    EXPECT_EQ(from, m_port + 1);
}

TEST_F(TransportUdpTest, NothingIsDeliveredOrSentWithoutAttach)
{
    Create();
    EXPECT_EQ(pjmedia_transport_send_rtp(m_tp, "x", 1), PJ_EINVALIDOP);
    UdpSocket sender;
    // Sent while nothing is attached. The 50 ms sleeps give the receiving thread time to deliver
    // it after Attach, and the final count shows it never is.
    ASSERT_TRUE(sender.SendTo(m_port, "abcdefghijklm", 13));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PeerPair peer;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_rx.Count(true), 0u);
}

TEST_F(TransportUdpTest, RtpRemoteFollowsANewSourceOnItsTenthPacket)
{
    Create();
    PeerPair peer, moved;
    ASSERT_TRUE(peer.Ok() && moved.Ok());
    Attach(peer);

    // Nine packets from a foreign source. None is delivered: the next check finds only the peer's
    // packet, with payload 2, in slot 0.
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(moved.rtp->SendTo(m_port, RtpPacket(0, static_cast<std::uint16_t>(i), 0, 1, {1})));
    // One from the remote itself in between would reset the count; here it is a marker that the
    // nine are through.
    ASSERT_TRUE(peer.rtp->SendTo(m_port, RtpPacket(0, 100, 0, 2, {2})));
    ASSERT_TRUE(m_rx.WaitCount(true, 1));
    EXPECT_EQ(m_rx.Packet(true, 0).back(), 2);

    // The same nine again after the remote's packet. Still nothing is delivered and no switch is
    // logged, so the count started over from zero.
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(moved.rtp->SendTo(m_port, RtpPacket(0, static_cast<std::uint16_t>(i), 0, 1, {1})));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_rx.Count(true), 1u);
    EXPECT_FALSE(LogCapture::Contains("Remote RTP address switched"));

    // The tenth packet from the new source in a row is delivered, and the remote address switches
    // to that source.
    ASSERT_TRUE(moved.rtp->SendTo(m_port, RtpPacket(0, 10, 0, 1, {3})));
    ASSERT_TRUE(m_rx.WaitCount(true, 2));
    EXPECT_EQ(m_rx.Packet(true, 1).back(), 3);
    EXPECT_TRUE(LogCapture::Contains("Remote RTP address switched to 127.0.0.1:" + std::to_string(moved.rtp->Port())));

    // Sending follows, RTCP too (none was heard): to the new source's port + 1.
    ASSERT_EQ(pjmedia_transport_send_rtp(m_tp, "r", 1), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_transport_send_rtcp(m_tp, "c", 1), PJ_SUCCESS);
    EXPECT_TRUE(moved.rtp->Receive(2000));
    EXPECT_TRUE(moved.rtcp->Receive(2000));
    // The old remote gets nothing within 50 ms.
    EXPECT_FALSE(peer.rtp->Receive(50));
}

TEST_F(TransportUdpTest, WithoutSourceCheckEverySourceIsDelivered)
{
    // With this option, a packet from any source is delivered at once, and sending still goes to
    // the attached peer.
    Create(PJMEDIA_UDP_NO_SRC_ADDR_CHECKING);
    PeerPair peer;
    UdpSocket other;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);
    ASSERT_TRUE(other.SendTo(m_port, RtpPacket(0, 1, 0, 1, {9})));
    ASSERT_TRUE(m_rx.WaitCount(true, 1));
    ASSERT_EQ(pjmedia_transport_send_rtp(m_tp, "r", 1), PJ_SUCCESS);
    EXPECT_TRUE(peer.rtp->Receive(2000));
}

TEST_F(TransportUdpTest, RtcpFromANewSourceIsDeliveredAndFollowedAfterThree)
{
    Create();
    PeerPair peer;
    UdpSocket other;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);
    std::vector<std::uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 7};
    // Each of the two foreign reports is delivered at once, unlike RTP. The wait after each send
    // keeps them in order, yet sending stays with the peer.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(other.SendTo(static_cast<std::uint16_t>(m_port + 1), rr));
        ASSERT_TRUE(m_rx.WaitCount(false, static_cast<std::size_t>(i)));
    }
    ASSERT_EQ(pjmedia_transport_send_rtcp(m_tp, "c", 1), PJ_SUCCESS);
    EXPECT_TRUE(peer.rtcp->Receive(2000));

    // The third report from the same source switches the RTCP remote, and the next send reaches
    // it.
    ASSERT_TRUE(other.SendTo(static_cast<std::uint16_t>(m_port + 1), rr));
    ASSERT_TRUE(m_rx.WaitCount(false, 3));
    EXPECT_TRUE(LogCapture::Contains("Remote RTCP address switched to 127.0.0.1:" + std::to_string(other.Port())));
    ASSERT_EQ(pjmedia_transport_send_rtcp(m_tp, "c", 1), PJ_SUCCESS);
    EXPECT_TRUE(other.Receive(2000));
}

TEST_F(TransportUdpTest, OneUserAtATime)
{
    Create();
    PeerPair peer;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);
    // RTCP is passed as null here; only the attach result and RTP delivery are checked.
    pj_sockaddr addr = Addr(peer.rtp->Port());
    Receiver second;
    EXPECT_EQ(pjmedia_transport_attach(m_tp, &second, &addr, nullptr, sizeof(pj_sockaddr_in), &Receiver::OnRtp,
                                       &Receiver::OnRtcp),
              PJ_EINVALIDOP);
    // Detach of someone else changes nothing.
    pjmedia_transport_detach(m_tp, &second);
    ASSERT_TRUE(peer.rtp->SendTo(m_port, RtpPacket(0, 1, 0, 1, {1})));
    EXPECT_TRUE(m_rx.WaitCount(true, 1));

    pjmedia_transport_detach(m_tp, &m_rx);
    EXPECT_EQ(pjmedia_transport_attach(m_tp, &second, &addr, nullptr, sizeof(pj_sockaddr_in), &Receiver::OnRtp,
                                       &Receiver::OnRtcp),
              PJ_SUCCESS);
    ASSERT_TRUE(peer.rtp->SendTo(m_port, RtpPacket(0, 2, 0, 1, {2})));
    EXPECT_TRUE(second.WaitCount(true, 1));
    // After the real detach and the new attach, m_rx still holds only its first packet.
    EXPECT_EQ(m_rx.Count(true), 1u);
}

TEST_F(TransportUdpTest, DetachWaitsForARunningCallbackAndNoneRunsAfter)
{
    Create();
    PeerPair peer;
    ASSERT_TRUE(peer.Ok());
    std::atomic<bool> inside{false}, finished{false};
    // Only the first call sleeps 200 ms; once finished is set, later calls return at once.
    m_rx.onRtp = [&] {
        if (finished)
            return;
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    };
    Attach(peer);
    ASSERT_TRUE(peer.rtp->SendTo(m_port, RtpPacket(0, 1, 0, 1, {1})));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    // Called while the hook is inside its sleep. finished being true on return shows detach waited
    // for the running callback.
    pjmedia_transport_detach(m_tp, &m_rx);
    EXPECT_TRUE(finished);

    // Twenty packets after detach must leave this count unchanged.
    std::size_t count = m_rx.Count(true);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(peer.rtp->SendTo(m_port, RtpPacket(0, static_cast<std::uint16_t>(2 + i), 0, 1, {1})));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_rx.Count(true), count);
}

TEST_F(TransportUdpTest, DatagramsLargerThanTheBuffersAreDropped)
{
    Create();
    PeerPair peer;
    ASSERT_TRUE(peer.Ok());
    Attach(peer);
    // Datagrams one byte over each buffer size are sent before the largest that fits.
    std::vector<std::uint8_t> huge(PJMEDIA_MAX_MRU + 1, 0x80);
    std::vector<std::uint8_t> largest(PJMEDIA_MAX_MRU, 0x80);
    ASSERT_TRUE(peer.rtp->SendTo(m_port, huge));
    ASSERT_TRUE(peer.rtp->SendTo(m_port, largest));
    std::vector<std::uint8_t> rtcpHuge(PJMEDIA_RTCP_RX_BUFFER_SIZE + 1, 0x80);
    std::vector<std::uint8_t> rtcpSmall = {0x80, 201, 0, 1, 0, 0, 0, 7};
    ASSERT_TRUE(peer.rtcp->SendTo(static_cast<std::uint16_t>(m_port + 1), rtcpHuge));
    ASSERT_TRUE(peer.rtcp->SendTo(static_cast<std::uint16_t>(m_port + 1), rtcpSmall));

    ASSERT_TRUE(m_rx.WaitCount(true, 1));
    ASSERT_TRUE(m_rx.WaitCount(false, 1));
    // Waits briefly after the expected packets so a late extra delivery would be counted. Exactly
    // one RTP packet of PJMEDIA_MAX_MRU bytes and only the small report must arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_rx.Count(true), 1u);
    EXPECT_EQ(m_rx.Packet(true, 0).size(), largest.size());
    EXPECT_EQ(m_rx.Count(false), 1u);
    EXPECT_EQ(m_rx.Packet(false, 0), rtcpSmall);
}

} // namespace
