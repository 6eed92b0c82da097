// RTCP of a stream as its peer sees it: when reports go out and what they carry, and the
// engine's two RTCP hooks. Packets are read with a small parser of the test's own.
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace StreamTest;

namespace {

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};

// Reads four bytes as a big-endian (network order) 32-bit value.
std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct ReportBlock {
    // The fraction comes from one byte; lost is the low 24 bits of its word.
    std::uint32_t ssrc, fraction, lost, highestSeq, jitter, lsr, dlsr;
};

// One compound packet, split into its parts.
struct Compound {
    // Cleared by a malformed header, a packet running past the end, or trailing bytes.
    bool valid = true;
    std::vector<unsigned> types;    // 200 SR, 201 RR, 202 SDES, 203 BYE, in order
    std::uint32_t senderSsrc = 0;
    std::uint32_t srPackets = 0, srOctets = 0;
    std::vector<ReportBlock> blocks;
    std::string cname;
    std::uint32_t byeSsrc = 0;
    // The size in bytes of the first packet, compared with what the send hook let out.
    std::size_t firstLength = 0;

    // True only for a valid compound whose packet types match the list exactly, in order.
    bool Is(std::initializer_list<unsigned> expected) const { return valid && types == std::vector<unsigned>(expected); }
};

// Walks packets by their length field, (length + 1) * 4 bytes each. A header of 0x81, 201, 0, 7
// gives 32 bytes: 8 of header and SSRC plus one 24-byte block.
Compound ParseCompound(const std::vector<std::uint8_t>& d)
{
    Compound c;
    std::size_t at = 0;
    while (at + 4 <= d.size()) {
        const std::uint8_t* p = d.data() + at;
        std::size_t len = (std::size_t{p[2]} << 8 | p[3]) * 4 + 4;
        // Version must be 2 and the packet must fit inside the data. The minimum of 8 bytes keeps
        // the SSRC read at p + 4 in bounds.
        if ((p[0] >> 6) != 2 || at + len > d.size() || len < 8) {
            c.valid = false;
            return c;
        }
        // The count is the low five bits of the first byte.
        unsigned count = p[0] & 0x1F, type = p[1];
        if (c.types.empty())
            c.firstLength = len;
        c.types.push_back(type);
        std::size_t blocksAt = 0;
        // A sender report's fixed part is 28 bytes: header, SSRC, 8-byte NTP time and RTP
        // timestamp, then packet count at 20 and octet count at 24.
        if (type == 200 && len >= 28) {
            c.senderSsrc = Be32(p + 4);
            c.srPackets = Be32(p + 20);
            c.srOctets = Be32(p + 24);
            blocksAt = 28;
        } else if (type == 201) {
            c.senderSsrc = Be32(p + 4);
            blocksAt = 8;
        } else if (type == 202 && len >= 10 && p[8] == 1) {
            c.cname.assign(reinterpret_cast<const char*>(p + 10), std::min<std::size_t>(p[9], len - 10));
        } else if (type == 203) {
            c.byeSsrc = Be32(p + 4);
        }
        // Blocks are read only for SR and RR (nonzero blocksAt), up to the count, and only while a
        // whole 24-byte block fits.
        for (unsigned i = 0; blocksAt && i < count && blocksAt + 24 * (i + 1) <= len; ++i) {
            const std::uint8_t* b = p + blocksAt + 24 * i;
            c.blocks.push_back({Be32(b), b[4], Be32(b + 4) & 0xFFFFFF, Be32(b + 8), Be32(b + 12), Be32(b + 16),
                                Be32(b + 20)});
        }
        at += len;
    }
    // A tail shorter than a header also makes the compound invalid.
    c.valid = c.valid && at == d.size();
    return c;
}

class StreamRtcpTest : public StreamRxFixture {
protected:
    void TearDown() override
    {
        // The hooks are globals, so clearing them keeps one test's hook from running in the next.
        pjmedia_stream_rtcp_tx_hook = nullptr;
        pjmedia_stream_rtcp_rx_hook = nullptr;
        StreamRxFixture::TearDown();
    }

    pj_status_t CreatePcmu()
    {
        // Keeps the stream info so tests can check the stream's own SSRC.
        return Create(kPcmu, [&](pjmedia_stream_info& si) { m_si = si; });
    }

    std::vector<Compound> ReceiveReports(int quietMs = 200)
    {
        std::vector<Compound> out;
        for (const auto& pkt : m_peer.rtcp->ReceiveAll(quietMs))
            out.push_back(ParseCompound(pkt));
        return out;
    }

    // The peer's RTP packet n (sequence 500 + n), 20 ms of PCMU silence.
    std::vector<std::uint8_t> PeerRtp(unsigned n)
    {
        // Payload type 0 with a timestamp step of 160, which is 20 ms at 8 kHz.
        return RtpPacket(0, static_cast<std::uint16_t>(500 + n), n * 160, m_ssrc, std::vector<std::uint8_t>(160, 0xFF));
    }

    pjmedia_stream_info m_si{};
};

TEST_F(StreamRtcpTest, ReceiverReportAndCnameGoOutAtCreation)
{
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    auto first = m_peer.rtcp->Receive(2000);
    ASSERT_TRUE(first);
    Compound c = ParseCompound(*first);
    ASSERT_TRUE(c.Is({201, 202}));
    EXPECT_EQ(c.senderSsrc, m_si.ssrc);
    ASSERT_EQ(c.blocks.size(), 1u);     // always one block, for a peer not known yet
    // No peer SSRC has been seen yet, so the block names 0.
    EXPECT_EQ(c.blocks[0].ssrc, 0u);
    EXPECT_FALSE(c.cname.empty());
    EXPECT_NE(c.cname.find('@'), std::string::npos);
}

// Thirty seconds of media time pushed as fast as possible: after the report at creation, one
// sender report every T, T fixed per stream in [4.5 s, 5.5 s) of RTP time.
TEST_F(StreamRtcpTest, SenderReportsFollowTheMediaClock)
{
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    ASSERT_TRUE(m_peer.rtcp->Receive(2000));   // the one at creation
    std::vector<std::int16_t> pcm(160, 3000);
    // 1500 frames of 20 ms make 30 s of media time.
    const unsigned frames = 1500;
    for (unsigned i = 0; i < frames; ++i) {
        pjmedia_frame f = Frame(pcm.data(), 320, i * 160ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }
    std::vector<Compound> reports = ReceiveReports();
    ASSERT_GE(reports.size(), 5u);
    // 30 s divided by a period in [4.5 s, 5.5 s) gives five or six reports.
    ASSERT_LE(reports.size(), 6u);
    std::uint32_t step = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        const Compound& c = reports[i];
        ASSERT_TRUE(c.Is({200, 202}));
        EXPECT_EQ(c.senderSsrc, m_si.ssrc);
        // PCMU is one byte per sample, so every 160-byte packet adds 160 octets.
        EXPECT_EQ(c.srOctets, c.srPackets * 160);
        if (i == 0) {
            step = c.srPackets;         // the clock starts with the first frame
        } else {
            EXPECT_EQ(c.srPackets - reports[i - 1].srPackets, step);
        }
    }
    // Timestamp units at 8 kHz: 36000 is 4.5 s and 44000 is 5.5 s. The extra 160 allows one frame
    // of rounding.
    EXPECT_GE(step * 160, 36000u);
    EXPECT_LE(step * 160, 44000u + 160);
}

TEST_F(StreamRtcpTest, OneExtraReportAfterTheTenthReceivedPacketAndByeAtDestroy)
{
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    ASSERT_TRUE(m_peer.rtcp->Receive(2000));
    // Nine packets must not trigger a report; the check after the tenth shows it is the tenth that
    // does.
    for (unsigned n = 0; n < 9; ++n)
        ASSERT_TRUE(Deliver(PeerRtp(n)));
    EXPECT_FALSE(m_peer.rtcp->Receive(100));
    ASSERT_TRUE(Deliver(PeerRtp(9)));
    auto extra = m_peer.rtcp->Receive(2000);
    ASSERT_TRUE(extra);
    Compound c = ParseCompound(*extra);
    ASSERT_TRUE(c.Is({201, 202}));      // nothing sent yet: a receiver report
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0].ssrc, m_ssrc);
    // 500 + 9; the extended sequence has no wrap cycles here.
    EXPECT_EQ(c.blocks[0].highestSeq, 509u);
    EXPECT_EQ(c.blocks[0].lost, 0u);
    for (unsigned n = 10; n < 20; ++n)
        ASSERT_TRUE(Deliver(PeerRtp(n)));
    EXPECT_FALSE(m_peer.rtcp->Receive(100));

    // Once RTP went out, the goodbye comes with a sender report.
    std::vector<std::int16_t> pcm(160, 3000);
    pjmedia_frame f = Frame(pcm.data(), 320);
    ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
    // Cleared because the stream was destroyed just above.
    m_end->stream = nullptr;
    auto bye = m_peer.rtcp->Receive(2000);
    ASSERT_TRUE(bye);
    c = ParseCompound(*bye);
    ASSERT_TRUE(c.Is({200, 202, 203}));
    // Exactly one frame was put, so the report counts one packet.
    EXPECT_EQ(c.srPackets, 1u);
    EXPECT_EQ(c.byeSsrc, m_si.ssrc);
    // 500 + 19.
    EXPECT_EQ(c.blocks.at(0).highestSeq, 519u);
}

TEST_F(StreamRtcpTest, LossIsExpectedMinusReceived)
{
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    ASSERT_TRUE(m_peer.rtcp->Receive(2000));
    // 100 packets of which 5 never come; two others swap places.
    for (unsigned n = 0; n < 100; ++n) {
        // Skips 7, 27, 47, 67 and 87: five packets.
        if (n % 20 == 7)
            continue;
        // 50 and 51 arrive swapped. A reordered packet does not count as lost.
        unsigned k = n == 50 ? 51 : n == 51 ? 50 : n;
        ASSERT_TRUE(Deliver(PeerRtp(k)));
    }
    // The report after the tenth packet is consumed here, so the next packet read is the goodbye.
    ASSERT_TRUE(m_peer.rtcp->Receive(2000));    // after the tenth
    ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
    m_end->stream = nullptr;
    auto bye = m_peer.rtcp->Receive(2000);
    ASSERT_TRUE(bye);
    Compound c = ParseCompound(*bye);
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0].lost, 5u);
    // 500 + 99.
    EXPECT_EQ(c.blocks[0].highestSeq, 599u);
}

struct TxSeen {
    // The hook may run on another thread, so records are taken under this mutex.
    std::mutex mutex;
    std::vector<PjmediaRtcpTx> calls;
    std::vector<std::vector<std::uint8_t>> built;
};
TxSeen g_tx;

// Keeps only the first packet of the compound.
void ShrinkingTxHook(PjmediaRtcpTx* tx)
{
    // Records the argument and the built bytes before changing anything, then lets only the first
    // packet out. For an RR with one block that is (7 + 1) * 4 = 32 bytes.
    std::lock_guard<std::mutex> lock(g_tx.mutex);
    g_tx.calls.push_back(*tx);
    auto* p = static_cast<std::uint8_t*>(tx->buf);
    g_tx.built.emplace_back(p, p + tx->size);
    tx->new_size = (unsigned{p[2]} << 8 | p[3]) * 4 + 4;
}

TEST_F(StreamRtcpTest, SendHookSeesTheCompoundAndDecidesHowMuchGoesOut)
{
    g_tx.calls.clear();
    g_tx.built.clear();
    pjmedia_stream_rtcp_tx_hook = &ShrinkingTxHook;
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    auto sent = m_peer.rtcp->Receive(2000);
    ASSERT_TRUE(sent);
    // Only the receiver report reaches the peer; the SDES is cut off.
    EXPECT_TRUE(ParseCompound(*sent).Is({201}));

    std::lock_guard<std::mutex> lock(g_tx.mutex);
    ASSERT_EQ(g_tx.calls.size(), 1u);
    const PjmediaRtcpTx& tx = g_tx.calls[0];
    EXPECT_TRUE(tx.with_sdes);
    EXPECT_FALSE(tx.with_bye);
    EXPECT_FALSE(tx.with_xr);
    // The record was copied before the hook changed new_size, so it shows the value the engine
    // passed in.
    EXPECT_EQ(tx.new_size, tx.size);    // as the hook was called
    EXPECT_GE(tx.capacity, tx.size);
    EXPECT_EQ(tx.info.codec, Stream()->codec);
    EXPECT_TRUE(ParseCompound(g_tx.built[0]).Is({201, 202}));
    EXPECT_EQ(sent->size(), ParseCompound(g_tx.built[0]).firstLength);
}

// Atomics, because the hook runs on the thread that puts frames while the test thread reads the
// count.
std::atomic<unsigned> g_peerSeenInReports{0};
std::atomic<std::uint32_t> g_peerSsrc{0};

void PeerCountingTxHook(PjmediaRtcpTx* tx)
{
    if (tx->info.dec_peer_ssrc == g_peerSsrc)
        ++g_peerSeenInReports;
}

// Reports go out from the thread that puts frames (the device thread in the engine) while the
// endpoint's worker takes the peer's packets: the send hook learns the peer's SSRC all the same.
TEST_F(StreamRtcpTest, SendHookSeesThePeerWhileItsPacketsArrive)
{
    g_peerSeenInReports = 0;
    g_peerSsrc = m_ssrc;
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    // The peer is made known before the hook is installed, so the creation report is not counted.
    ASSERT_TRUE(Deliver(PeerRtp(0)));
    pjmedia_stream_rtcp_tx_hook = &PeerCountingTxHook;

    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (unsigned n = 1; !stop; ++n) {
            m_peer.rtp->SendTo(m_end->port, PeerRtp(n));
            // A packet every 200 µs keeps the worker busy while reports are built.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::int16_t> pcm(160, 3000);
    for (unsigned i = 0; i < 1500; ++i) {     // 30 s of media time: five or six reports
        pjmedia_frame f = Frame(pcm.data(), 320, i * 160ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }
    stop = true;
    peer.join();
    // Nearly all of the five or six reports must name the peer.
    EXPECT_GE(g_peerSeenInReports.load(), 5u);
}

struct RxSeen {
    // Counters are atomic; the packet and info fields are guarded by the mutex.
    std::atomic<unsigned> calls{0};
    std::atomic<unsigned> blocksProcessedBefore{0};
    std::mutex mutex;
    std::vector<std::uint8_t> pkt;
    PjmediaStreamInfo info{};
    pjmedia_stream* stream = nullptr;
};
RxSeen g_rx;

void RecordingRxHook(const PjmediaRtcpRx* rx)
{
    std::lock_guard<std::mutex> lock(g_rx.mutex);
    ++g_rx.calls;
    // Reads how many report blocks about this stream's sending have been processed. A value of 0
    // shows the hook runs before the stream handles the packet.
    g_rx.blocksProcessedBefore = g_rx.stream->rtcp.stat.tx.update_cnt;
    const auto* p = static_cast<const std::uint8_t*>(rx->pkt);
    g_rx.pkt.assign(p, p + rx->size);
    g_rx.info = rx->info;
}

TEST_F(StreamRtcpTest, ReceiveHookSeesEachPacketBeforeTheStreamDoes)
{
    ASSERT_EQ(CreatePcmu(), PJ_SUCCESS);
    g_rx.calls = 0;
    g_rx.stream = Stream();
    pjmedia_stream_rtcp_rx_hook = &RecordingRxHook;
    ASSERT_TRUE(Deliver(PeerRtp(0)));

    // A receiver report with one block about the stream.
    std::vector<std::uint8_t> rr = {0x81, 201, 0, 7};
    // First byte 0x81 is version 2 with one block; length 7 means 32 bytes. The words are the
    // peer's SSRC, the stream's SSRC, then five zero words: loss, highest sequence, jitter, LSR
    // and DLSR.
    for (std::uint32_t v : {m_ssrc, m_si.ssrc, 0u, 0u, 0u, 0u, 0u})
        for (int s = 24; s >= 0; s -= 8)
            rr.push_back(static_cast<std::uint8_t>(v >> s));
    // The stream's RTCP port is its RTP port plus one.
    ASSERT_TRUE(m_peer.rtcp->SendTo(static_cast<std::uint16_t>(m_end->port + 1), rr));
    // Polls under the stream's RTCP mutex until the single block has been processed.
    ASSERT_TRUE(WaitUntil([&] {
        pj_mutex_lock(Stream()->rtcp_mutex);
        unsigned n = Stream()->rtcp.stat.tx.update_cnt;
        pj_mutex_unlock(Stream()->rtcp_mutex);
        return n == 1;
    }));

    std::lock_guard<std::mutex> lock(g_rx.mutex);
    EXPECT_EQ(g_rx.calls.load(), 1u);
    EXPECT_EQ(g_rx.blocksProcessedBefore.load(), 0u);
    EXPECT_EQ(g_rx.pkt, rr);
    EXPECT_EQ(g_rx.info.dec_peer_ssrc, m_ssrc);
    EXPECT_EQ(g_rx.info.codec, Stream()->codec);
}

}  // namespace
