// Shared pieces of the transport, stream and interoperability tests: plain UDP peer sockets,
// transports on free ports, RTP packets, stream information from SDP text, waiting.
#pragma once

#include "CodecTestEnv.h"

#include <pjmedia.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace StreamTest {

using namespace CoreTest;

constexpr pj_status_t kAddrInUse = PJ_STATUS_FROM_OS(EADDRINUSE);

// A plain UDP socket on 127.0.0.1, standing for the far end.
class UdpSocket {
public:
    // port 0: any free port. Check Ok() when a fixed port may be taken.
    explicit UdpSocket(std::uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(port);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) {
            socklen_t len = sizeof(addr);
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
        }
    }
    ~UdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Ok() const { return m_fd >= 0; }
    std::uint16_t Port() const { return m_port; }

    bool SendTo(std::uint16_t port, const void* data, std::size_t size) const
    {
        sockaddr_in to = Loopback(port);
        return ::sendto(m_fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(size);
    }
    bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& data) const
    {
        return SendTo(port, data.data(), data.size());
    }

    // The next datagram within timeoutMs, or nothing.
    std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs, std::uint16_t* fromPort = nullptr) const
    {
        pollfd pfd = {m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return std::nullopt;
        std::vector<std::uint8_t> buf(65536);
        sockaddr_in from = {};
        socklen_t len = sizeof(from);
        ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return buf;
    }

    // Everything that arrives until timeoutMs passes without a datagram.
    std::vector<std::vector<std::uint8_t>> ReceiveAll(int quietMs) const
    {
        std::vector<std::vector<std::uint8_t>> out;
        while (auto pkt = Receive(quietMs))
            out.push_back(std::move(*pkt));
        return out;
    }

    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// An even port p with p and p+1 free at this moment (the kernel's choice, rounded down).
inline std::uint16_t FreeEvenPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::uint16_t port;
        {
            UdpSocket probe;
            port = static_cast<std::uint16_t>(probe.Port() & ~1u);
        }
        if (port < 1024)
            continue;
        UdpSocket a(port);
        UdpSocket b(static_cast<std::uint16_t>(port + 1));
        if (a.Ok() && b.Ok())
            return port;
    }
    return 0;
}

// A UDP transport on 127.0.0.1 at a free even port (retried when another test takes it first).
inline pj_status_t CreateTransport(pjmedia_endpt* endpt, pjmedia_transport** tp, std::uint16_t* port,
                                   unsigned options = 0)
{
    pj_str_t host = pj_str(const_cast<char*>("127.0.0.1"));
    pj_status_t status = kAddrInUse;
    for (int attempt = 0; attempt < 50 && status == kAddrInUse; ++attempt) {
        *port = FreeEvenPort();
        status = pjmedia_transport_udp_create3(endpt, pj_AF_INET(), "udpTest", &host, *port, options, tp);
    }
    return status;
}

// The far end of a stream: RTP socket on an even port, RTCP on the next.
struct PeerPair {
    PeerPair()
    {
        for (int attempt = 0; attempt < 50 && !Ok(); ++attempt) {
            std::uint16_t port = FreeEvenPort();
            rtp = std::make_unique<UdpSocket>(port);
            rtcp = std::make_unique<UdpSocket>(static_cast<std::uint16_t>(port + 1));
        }
    }
    bool Ok() const { return rtp && rtcp && rtp->Ok() && rtcp->Ok(); }
    std::unique_ptr<UdpSocket> rtp;
    std::unique_ptr<UdpSocket> rtcp;
};

inline std::vector<std::uint8_t> RtpPacket(std::uint8_t pt, std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc,
                                           const std::vector<std::uint8_t>& payload, bool marker = false)
{
    // Sized once: growing a 12-byte vector by insert trips g++ 12's bounds warning at -O2.
    std::vector<std::uint8_t> pkt(12 + payload.size());
    pkt[0] = 0x80;
    pkt[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (pt & 0x7F));
    pkt[2] = static_cast<std::uint8_t>(seq >> 8);
    pkt[3] = static_cast<std::uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
        pkt[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
        pkt[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    }
    std::copy(payload.begin(), payload.end(), pkt.begin() + 12);
    return pkt;
}

// Fields of a received RTP header.
struct RtpHeader {
    bool marker;
    unsigned pt;
    std::uint16_t seq;
    std::uint32_t ts;
    std::uint32_t ssrc;
    std::size_t payloadSize;
};

inline std::optional<RtpHeader> ParseRtp(const std::vector<std::uint8_t>& pkt)
{
    if (pkt.size() < 12 || (pkt[0] >> 6) != 2)
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(pkt[at]) << 24 | static_cast<std::uint32_t>(pkt[at + 1]) << 16 |
               static_cast<std::uint32_t>(pkt[at + 2]) << 8 | pkt[at + 3];
    };
    return RtpHeader{(pkt[1] & 0x80) != 0, pkt[1] & 0x7Fu, static_cast<std::uint16_t>(pkt[2] << 8 | pkt[3]),
                     be32(4), be32(8), pkt.size() - 12};
}

// Media description of one codec as both SDPs carry it.
struct CodecSdp {
    const char* label;
    unsigned pt;
    const char* rtpmap;     // "L16/16000" for a dynamic PT, nullptr for a static one
    unsigned clock;
    unsigned channels;
};

inline std::string SessionSdp(std::uint16_t port, const CodecSdp& codec, const std::string& extra = "")
{
    std::string pt = std::to_string(codec.pt);
    std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=audio " + std::to_string(port) + " RTP/AVP " + pt + "\r\n";
    if (codec.rtpmap)
        text += "a=rtpmap:" + pt + " " + codec.rtpmap + "\r\n";
    return text + extra;
}

// Stream information for a stream at localPort talking to remotePort, built the engine's way
// (both SDPs parsed, then negotiated). The strings live in pool.
inline pj_status_t InfoFromSdp(pjmedia_endpt* endpt, pj_pool_t* pool, const std::string& local,
                               const std::string& remote, pjmedia_stream_info* si)
{
    std::string l = local, r = remote;
    pjmedia_sdp_session* ls = nullptr;
    pjmedia_sdp_session* rs = nullptr;
    pj_status_t status = pjmedia_sdp_parse(pool, l.data(), l.size(), &ls);
    if (status == PJ_SUCCESS)
        status = pjmedia_sdp_parse(pool, r.data(), r.size(), &rs);
    if (status == PJ_SUCCESS)
        status = pjmedia_stream_info_from_sdp(si, pool, endpt, ls, rs, 0);
    return status;
}

// Frames currently in a stream's jitter buffer.
inline unsigned JbSize(pjmedia_stream* stream)
{
    pjmedia_jb_state state = {};
    pjmedia_stream_get_stat_jbuf(stream, &state);
    return state.size;
}

// One stream and its transport.
struct StreamEnd {
    pjmedia_transport* tp = nullptr;
    std::uint16_t port = 0;
    pjmedia_stream* stream = nullptr;
    pjmedia_port* Port() const
    {
        pjmedia_port* p = nullptr;
        pjmedia_stream_get_port(stream, &p);
        return p;
    }
};

// An endpoint with every codec registered, and streams made the engine's way.
class StreamFixture : public CodecFixture {
protected:
    void SetUp() override
    {
        CodecFixture::SetUp();
        m_pool = pjmedia_endpt_create_pool(m_endpt, "streamTest", 4096, 1024);
        ASSERT_NE(m_pool, nullptr);
    }
    void TearDown() override
    {
        for (StreamEnd& end : m_ends) {
            if (end.stream) {
                EXPECT_EQ(pjmedia_stream_destroy(end.stream), PJ_SUCCESS);
            }
            if (end.tp) {
                EXPECT_EQ(pjmedia_transport_close(end.tp), PJ_SUCCESS);
            }
        }
        m_ends.clear();
        if (m_pool)
            pj_pool_release(m_pool);
        m_pool = nullptr;
        CodecFixture::TearDown();
    }

    using Adjust = std::function<void(pjmedia_stream_info&)>;

    // A transport on a free port; the stream is made by MakeStream.
    StreamEnd* NewEnd()
    {
        m_ends.emplace_back();
        StreamEnd* end = &m_ends.back();
        EXPECT_EQ(CreateTransport(m_endpt, &end->tp, &end->port), PJ_SUCCESS);
        return end;
    }

    // Info for `end` talking to remotePort, from the two SDPs; then adjust.
    pj_status_t MakeInfo(const StreamEnd& end, std::uint16_t remotePort, const CodecSdp& codec,
                         pjmedia_stream_info* si, const std::string& localExtra = "",
                         const std::string& remoteExtra = "")
    {
        return InfoFromSdp(m_endpt, m_pool, SessionSdp(end.port, codec, localExtra),
                           SessionSdp(remotePort, codec, remoteExtra), si);
    }

    pj_status_t MakeStream(StreamEnd* end, std::uint16_t remotePort, const CodecSdp& codec,
                           const Adjust& adjust = {}, const std::string& localExtra = "",
                           const std::string& remoteExtra = "")
    {
        pjmedia_stream_info si;
        pj_status_t status = MakeInfo(*end, remotePort, codec, &si, localExtra, remoteExtra);
        if (status != PJ_SUCCESS)
            return status;
        if (adjust)
            adjust(si);
        return pjmedia_stream_create(m_endpt, nullptr, &si, end->tp, nullptr, &end->stream);
    }

    pj_pool_t* m_pool = nullptr;
    std::deque<StreamEnd> m_ends;
};

} // namespace StreamTest
