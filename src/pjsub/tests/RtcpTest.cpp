// RTCP session: reports checked with a small parser of the test's own, driven on the
// session's own monotonic clock so that arrival times and report times are exact.
#include <pjmedia/rtcp.h>
#include <pj/errno.h>
#include <pj/types.h>

#include "../src/pjmedia/rtcp_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The SSRC the session sends as, expected in every packet it builds.
constexpr std::uint32_t kOwnSsrc = 0xA1A2A3A4;
// The SSRC the session treats as its peer; report blocks carry it, and PeerReport sends as it.
constexpr std::uint32_t kPeerSsrc = 0xBEEF0001;
// RTP timestamp base given to the session; the sender info's RTP time is counted from it.
constexpr std::uint32_t kTsBase = 1000;

// Reads a 32-bit big-endian (network order) value.
std::uint32_t Read32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Appends v in big-endian order.
void Put32(Bytes& b, std::uint32_t v)
{
    b.insert(b.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// version, padding and count come from the first header byte, and pt from the second.
struct Packet {
    unsigned version = 0, padding = 0, count = 0, pt = 0;
    std::uint32_t ssrc = 0;
    Bytes body;  // everything after the SSRC
};

// Splits a compound packet; every packet's length must fit exactly.
std::vector<Packet> ParseCompound(const void* data, std::size_t size)
{
    std::vector<Packet> out;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t pos = 0;
    while (pos < size) {
        // A short tail is recorded as a failure and the rest is ignored, so parsing never reads
        // past size.
        EXPECT_GE(size - pos, 8u) << "truncated header";
        if (size - pos < 8)
            break;
        // The length field counts 32-bit words minus one: 1 means 8 bytes, 7 means 32.
        std::size_t len = (std::size_t{p[pos + 2]} << 8 | p[pos + 3]) * 4 + 4;
        EXPECT_LE(len, size - pos) << "length beyond the compound";
        if (len > size - pos)
            break;
        Packet pkt;
        // Top two bits are the version, the next bit is padding, and the low five bits are the
        // report or item count.
        pkt.version = p[pos] >> 6;
        pkt.padding = p[pos] >> 5 & 1;
        pkt.count = p[pos] & 0x1F;
        pkt.pt = p[pos + 1];
        pkt.ssrc = Read32(p + pos + 4);
        // body starts after the 8-byte header of type, length and SSRC.
        pkt.body.assign(p + pos + 8, p + pos + len);
        out.push_back(pkt);
        pos += len;
    }
    return out;
}

struct SenderInfo {
    std::uint32_t ntpSec, ntpFrac, rtpTs, packets, octets;
};

// One 24-byte report block.
struct Block {
    std::uint32_t ssrc;
    unsigned fraction;
    std::int32_t cumLost;  // sign-extended from 24 bits
    std::uint32_t extHighest, jitter, lsr, dlsr;
};

SenderInfo ParseSenderInfo(const Bytes& body)
{
    return {Read32(&body[0]), Read32(&body[4]), Read32(&body[8]), Read32(&body[12]), Read32(&body[16])};
}

Block ParseBlock(const std::uint8_t* p)
{
    // Cumulative loss is a 24-bit two's-complement field, so 0xFFFFFF becomes -1 after the sign
    // fix below.
    std::int32_t lost = static_cast<std::int32_t>(std::uint32_t{p[5]} << 16 | std::uint32_t{p[6]} << 8 | p[7]);
    if (lost & 0x800000)
        lost -= 0x1000000;
    // Layout: SSRC at 0, fraction at 4, loss at 5..7, then extended highest, jitter, LSR and DLSR
    // at 8, 12, 16 and 20.
    return {Read32(p), p[4], lost, Read32(p + 8), Read32(p + 12), Read32(p + 16), Read32(p + 20)};
}

// A report from the peer: SR (with sender info) or RR, with the given blocks.
Bytes PeerReport(bool sr, std::uint32_t ntpSec, std::uint32_t ntpFrac, const std::vector<Block>& blocks)
{
    // 0x80 sets version 2 with the block count in the low bits. The type is 200 for SR and 201 for
    // RR, and the length bytes are filled in at the end.
    Bytes b{static_cast<std::uint8_t>(0x80 | blocks.size()), static_cast<std::uint8_t>(sr ? 200 : 201), 0, 0};
    Put32(b, kPeerSsrc);
    if (sr) {
        Put32(b, ntpSec);
        Put32(b, ntpFrac);
        // The sender info's RTP time, packet count and octet count are fixed values here.
        Put32(b, 12345);
        Put32(b, 10);
        Put32(b, 1600);
    }
    for (const Block& blk : blocks) {
        Put32(b, blk.ssrc);
        // Fraction takes the top byte; cumLost is masked to its low 24 bits, so -1 is sent as
        // 0xFFFFFF.
        Put32(b, std::uint32_t{blk.fraction} << 24 | (static_cast<std::uint32_t>(blk.cumLost) & 0xFFFFFF));
        Put32(b, blk.extHighest);
        Put32(b, blk.jitter);
        Put32(b, blk.lsr);
        Put32(b, blk.dlsr);
    }
    // An RR with one block is 8 + 24 = 32 bytes, giving a length field of 7.
    b[3] = static_cast<std::uint8_t>(b.size() / 4 - 1);
    return b;
}

class RtcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh pjlib init, paired with pj_shutdown in TearDown.
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pjmedia_rtcp_session_setting settings;
        pjmedia_rtcp_session_setting_default(&settings);
        settings.name = const_cast<char*>("rtcptest");
        settings.ssrc = kOwnSsrc;
        settings.clock_rate = 8000;
        // 160 samples at 8000 Hz is 20 ms per frame, the spacing Receive uses.
        settings.samples_per_frame = 160;
        settings.rtp_ts_base = kTsBase;
        pjmedia_rtcp_init2(&m_s, &settings);
        // With a peer SSRC set, reports carry a block about the peer even before any RTP arrives.
        m_s.peer_ssrc = kPeerSsrc;
    }

    void TearDown() override
    {
        pjmedia_rtcp_fini(&m_s);
        pj_shutdown();
    }

    // The session's monotonic clock, usec after its creation.
    pj_timestamp At(std::uint64_t usec) const
    {
        pj_timestamp t = m_s.ts_base;
        // Converts microseconds after ts_base into ticks of ts_freq, multiplying before dividing
        // so sub-second values keep their precision.
        t.u64 += usec * m_s.ts_freq.u64 / 1000000u;
        return t;
    }

    std::vector<Packet> Build(std::uint64_t usec)
    {
        void* pkt = nullptr;
        int len = 0;
        pj_timestamp now = At(usec);
        // Building at an explicit time instead of the session's clock makes the RTP time and DLSR
        // exact.
        pjsub_rtcp_build_rtcp_at(&m_s, &pkt, &len, &now);
        return ParseCompound(pkt, static_cast<std::size_t>(len));
    }

    // Packet i of a sender with 20 ms frames, arriving jitter-free (plus extraUsec).
    void Receive(unsigned seq, unsigned i, std::uint64_t extraUsec = 0)
    {
        // An RTP timestamp of i x 160 matches an arrival of i x 20 ms at 8000 Hz, so transit stays
        // constant unless extraUsec is added.
        pj_timestamp now = At(std::uint64_t{i} * 20000 + extraUsec);
        pjsub_rtcp_rx_rtp_at(&m_s, seq, i * 160, 160, PJ_FALSE, &now);
    }

    // Expects a single packet with one block. An SR puts its 20 bytes of sender info before the
    // block, and a zeroed Block is returned if nothing was parsed.
    Block OnlyBlock(const std::vector<Packet>& pkts)
    {
        EXPECT_EQ(pkts.size(), 1u);
        if (pkts.empty())
            return {};
        const Packet& p = pkts[0];
        EXPECT_EQ(p.count, 1u);
        std::size_t off = p.pt == 200 ? 20 : 0;
        EXPECT_EQ(p.body.size(), off + 24);
        return ParseBlock(&p.body[off]);
    }

    pjmedia_rtcp_session m_s{};
};

TEST_F(RtcpTest, ReceiverReportBeforeAnyRtpHasOneEmptyBlock)
{
    // With no peer and nothing received, the RR still has one all-zero block: 8 header bytes plus
    // 24 make 32.
    m_s.peer_ssrc = 0;
    void* pkt = nullptr;
    int len = 0;
    // This test reads no times, so it uses the plain builder on the session's own clock.
    pjmedia_rtcp_build_rtcp(&m_s, &pkt, &len);
    ASSERT_EQ(len, 32);
    auto pkts = ParseCompound(pkt, static_cast<std::size_t>(len));
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].version, 2u);
    EXPECT_EQ(pkts[0].padding, 0u);
    EXPECT_EQ(pkts[0].pt, 201u);
    EXPECT_EQ(pkts[0].ssrc, kOwnSsrc);
    Block b = OnlyBlock(pkts);
    EXPECT_EQ(b.ssrc, 0u);
    EXPECT_EQ(b.fraction, 0u);
    EXPECT_EQ(b.cumLost, 0);
    EXPECT_EQ(b.extHighest, 0u);
    EXPECT_EQ(b.jitter, 0u);
    EXPECT_EQ(b.lsr, 0u);
    EXPECT_EQ(b.dlsr, 0u);
}

// Once any RTP was sent every report is an SR, with what was sent and the media clock.
TEST_F(RtcpTest, SenderReportCountsWhatWasSent)
{
    for (int i = 0; i < 50; ++i)
        pjmedia_rtcp_tx_rtp(&m_s, 160);

    auto pkts = Build(1000000);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].pt, 200u);
    EXPECT_EQ(pkts[0].ssrc, kOwnSsrc);
    // 20 bytes of sender info plus one 24-byte block.
    ASSERT_EQ(pkts[0].body.size(), 44u);
    SenderInfo si = ParseSenderInfo(pkts[0].body);
    EXPECT_EQ(si.packets, 50u);
    EXPECT_EQ(si.octets, 8000u);
    // The RTP time follows elapsed time on the media clock, not packets sent: 1 s at 8000 Hz adds
    // 8000 to kTsBase.
    EXPECT_EQ(si.rtpTs, kTsBase + 8000);
    // NTP seconds count from 1900, 2208988800 s before the Unix epoch, with 3 s allowed for clock
    // difference.
    const std::uint32_t ntpNow = static_cast<std::uint32_t>(std::time(nullptr)) + 2208988800u;
    EXPECT_NEAR(static_cast<double>(si.ntpSec), static_cast<double>(ntpNow), 3.0);
    EXPECT_EQ(OnlyBlock(pkts).ssrc, kPeerSsrc);

    // Nothing new sent: still an SR, clock moved on.
    auto again = Build(1500000);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].pt, 200u);
    // At 1.5 s the RTP time is kTsBase + 12000, even though no more packets were sent.
    EXPECT_EQ(ParseSenderInfo(again[0].body).rtpTs, kTsBase + 12000);
    EXPECT_EQ(ParseSenderInfo(again[0].body).packets, 50u);
}

TEST_F(RtcpTest, LossOfFiveInAHundredAndNoJitterForAPerfectSender)
{
    unsigned i = 0;
    for (unsigned seq = 2000; seq < 2100; ++seq, ++i) {
        // Five of the hundred sequence numbers are skipped, while i still advances so arrival
        // times stay on the 20 ms grid.
        if (seq % 20 == 10)  // 2010, 2030, 2050, 2070, 2090
            continue;
        Receive(seq, i);
    }
    EXPECT_EQ(m_s.received, 95u);

    Block b = OnlyBlock(Build(2100000));
    EXPECT_EQ(b.ssrc, kPeerSsrc);
    EXPECT_EQ(b.cumLost, 5);
    EXPECT_EQ(b.fraction, 12u);  // 5/100 x 256, rounded down
    // No wrap has happened, so the extended highest equals the last sequence number.
    EXPECT_EQ(b.extHighest, 2099u);
    EXPECT_EQ(b.jitter, 0u);
    EXPECT_EQ(m_s.stat.rx.loss, 5u);

    for (unsigned seq = 2100; seq < 2150; ++seq, ++i)
        Receive(seq, i);
    Block next = OnlyBlock(Build(3200000));
    // The fraction covers only the interval since the last report, where nothing was lost;
    // cumulative loss keeps its 5.
    EXPECT_EQ(next.fraction, 0u);
    EXPECT_EQ(next.cumLost, 5);
    EXPECT_EQ(next.extHighest, 2149u);
}

// Expected minus received: a swapped pair is not a loss; a duplicate makes the loss negative.
TEST_F(RtcpTest, CumulativeLossIsExpectedMinusReceived)
{
    Receive(3000, 0);
    Receive(3001, 1);
    Receive(3003, 3);
    // 3002 arrives after 3003 and is counted as a reorder, not a loss.
    Receive(3002, 2);
    Receive(3004, 4);
    Block swapped = OnlyBlock(Build(100000));
    EXPECT_EQ(swapped.cumLost, 0);
    EXPECT_EQ(swapped.fraction, 0u);
    EXPECT_EQ(m_s.stat.rx.reorder, 1u);

    // A duplicate of 3004 makes received 6 while expected stays 5, so cumulative loss goes to -1.
    Receive(3004, 4);
    Block dup = OnlyBlock(Build(200000));
    EXPECT_EQ(dup.cumLost, -1);
    EXPECT_EQ(m_s.stat.rx.dup, 1u);
}

TEST_F(RtcpTest, SequenceWrapExtendsTheHighestNumber)
{
    Receive(65534, 0);
    Receive(65535, 1);
    Receive(0, 2);
    Receive(1, 3);
    Block b = OnlyBlock(Build(100000));
    // One wrap adds 65536 as the cycle count, with sequence 1 in the low bits.
    EXPECT_EQ(b.extHighest, 65536u + 1);
    EXPECT_EQ(b.cumLost, 0);
}

// After the sender restarts its numbering the counts start over with the new run.
TEST_F(RtcpTest, RestartOfTheSourceStartsTheCountsAgain)
{
    Receive(100, 0);
    Receive(101, 1);
    Receive(103, 3);  // one lost
    // 9000 jumps far from 103. Only when 9001 follows in sequence does the session restart its
    // counts, and the test then expects only 9001 and 9002 to be counted as received.
    Receive(9000, 4);
    Receive(9001, 5);  // two in a row after the jump: a restart
    Receive(9002, 6);
    Block b = OnlyBlock(Build(200000));
    EXPECT_EQ(b.cumLost, 0);
    EXPECT_EQ(b.extHighest, 9002u);
    EXPECT_EQ(m_s.received, 2u);
}

// Transit times alternating by 1 ms (8 units): the estimator settles just under 8.
TEST_F(RtcpTest, JitterFollowsTheTransitSwing)
{
    for (unsigned i = 0; i < 400; ++i)
        Receive(5000 + i, i, (i % 2) ? 1000 : 0);
    Block b = OnlyBlock(Build(9000000));
    EXPECT_GE(b.jitter, 7u);
    EXPECT_LE(b.jitter, 8u);
    EXPECT_GE(m_s.stat.rx.jitter_usec, 875u);
    EXPECT_LE(m_s.stat.rx.jitter_usec, 1000u);
}

TEST_F(RtcpTest, DiscardedPacketCountsAsReceivedButNotForJitter)
{
    for (unsigned i = 0; i < 10; ++i) {
        // Packet 5 is 15 ms late but marked discarded. It still counts as received, so there is no
        // loss, yet its lateness adds no jitter.
        pj_timestamp now = At(std::uint64_t{i} * 20000 + (i == 5 ? 15000 : 0));
        pjsub_rtcp_rx_rtp_at(&m_s, 100 + i, i * 160, 160, i == 5 ? PJ_TRUE : PJ_FALSE, &now);
    }
    Block b = OnlyBlock(Build(300000));
    EXPECT_EQ(b.cumLost, 0);
    EXPECT_EQ(b.jitter, 0u);
    EXPECT_EQ(m_s.stat.rx.discard, 1u);
}

TEST_F(RtcpTest, LastSenderReportIsEchoedWithItsDelay)
{
    Bytes sr = PeerReport(true, 0x12345678, 0x9ABCDEF0, {});
    pj_timestamp t0 = At(2000000);
    pjsub_rtcp_rx_rtcp_at(&m_s, sr.data(), sr.size(), &t0);

    Block b = OnlyBlock(Build(2500000));
    // LSR is the middle 32 bits of the NTP time: 0x5678 from the seconds and 0x9ABC from the
    // fraction.
    EXPECT_EQ(b.lsr, 0x56789ABCu);
    // The SR arrived at 2.0 s and the report is built at 2.5 s.
    EXPECT_EQ(b.dlsr, 32768u);  // half a second in 1/65536 s
}

TEST_F(RtcpTest, RoundTripFromTheBlockAboutUs)
{
    pjmedia_rtcp_tx_rtp(&m_s, 160);
    auto ours = Build(1000000);
    ASSERT_EQ(ours.size(), 1u);
    SenderInfo si = ParseSenderInfo(ours[0].body);
    // Our LSR is taken the same way from the sender info we sent at 1.0 s.
    const std::uint32_t lsr = si.ntpSec << 16 | si.ntpFrac >> 16;

    // About someone else: ignored.
    Bytes other = PeerReport(false, 0, 0, {Block{0x999, 0, 0, 0, 0, lsr, 16384}});
    pj_timestamp t1 = At(1350000);
    pjsub_rtcp_rx_rtcp_at(&m_s, other.data(), other.size(), &t1);
    EXPECT_EQ(m_s.stat.rtt_update_cnt, 0u);

    // Held 0.25 s by the peer, back 0.35 s after we sent it: 0.1 s round trip.
    Bytes rr = PeerReport(false, 0, 0, {Block{kOwnSsrc, 3, 3, 77, 80, lsr, 16384}});
    pjsub_rtcp_rx_rtcp_at(&m_s, rr.data(), rr.size(), &t1);
    EXPECT_EQ(m_s.stat.rtt_update_cnt, 1u);
    EXPECT_NEAR(static_cast<double>(m_s.stat.rtt_usec), 100000.0, 40.0);
    // The peer's loss of 3 is taken directly, and jitter of 80 units at 8000 Hz is 80 x 125 =
    // 10000 us.
    EXPECT_EQ(m_s.stat.tx.loss, 3u);
    EXPECT_EQ(m_s.stat.tx.jitter_usec, 10000u);
}

TEST_F(RtcpTest, SdesCarriesTheItemsGivenAndEndsOnAWordBoundary)
{
    pjmedia_rtcp_sdes sdes{};
    const std::string cname = "abcde@pjxyzab.org";
    const std::string tool = "vx";
    sdes.cname = {const_cast<char*>(cname.data()), static_cast<pj_ssize_t>(cname.size())};
    sdes.tool = {const_cast<char*>(tool.data()), static_cast<pj_ssize_t>(tool.size())};

    std::uint8_t buf[64];
    // 0xAA fill shows any byte written past the reported length.
    std::memset(buf, 0xAA, sizeof buf);
    pj_size_t len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_sdes(&m_s, buf, &len, &sdes), PJ_SUCCESS);
    // 8 + (2 + 17) + (2 + 2) + end byte = 32
    ASSERT_EQ(len, 32u);
    auto pkts = ParseCompound(buf, len);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].pt, 202u);
    EXPECT_EQ(pkts[0].count, 1u);
    EXPECT_EQ(pkts[0].ssrc, kOwnSsrc);
    const Bytes& items = pkts[0].body;
    // Item 1 is CNAME, 6 is TOOL and 0 ends the list; each item is a type byte, a length byte,
    // then the text.
    EXPECT_EQ(items[0], 1u);
    EXPECT_EQ(items[1], cname.size());
    EXPECT_EQ(std::string(items.begin() + 2, items.begin() + 2 + 17), cname);
    EXPECT_EQ(items[19], 6u);
    EXPECT_EQ(items[20], 2u);
    EXPECT_EQ(std::string(items.begin() + 21, items.begin() + 23), tool);
    EXPECT_EQ(items[23], 0u);
    EXPECT_EQ(buf[32], 0xAA);  // nothing written past the packet

    len = 31;
    // 31 bytes is one short of the 32 needed.
    EXPECT_EQ(pjmedia_rtcp_build_rtcp_sdes(&m_s, buf, &len, &sdes), PJ_ETOOSMALL);
    std::string tooLong(256, 'x');
    sdes.note = {tooLong.data(), static_cast<pj_ssize_t>(tooLong.size())};
    len = sizeof buf;
    // An item length is a single byte, so a 256-byte note cannot be encoded.
    EXPECT_EQ(pjmedia_rtcp_build_rtcp_sdes(&m_s, buf, &len, &sdes), PJ_EINVAL);
}

TEST_F(RtcpTest, SdesEndByteForcesAnExtraWordWhenItemsFillOne)
{
    pjmedia_rtcp_sdes sdes{};
    const std::string cname = "ab";  // 8 + 4 bytes: the end byte needs a new word
    sdes.cname = {const_cast<char*>(cname.data()), 2};
    std::uint8_t buf[32];
    pj_size_t len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_sdes(&m_s, buf, &len, &sdes), PJ_SUCCESS);
    EXPECT_EQ(len, 16u);
    // Byte 12 is the end byte, starting the extra word.
    EXPECT_EQ(buf[12], 0u);
}

TEST_F(RtcpTest, ByeWithAndWithoutReason)
{
    std::uint8_t buf[32];
    pj_size_t len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_bye(&m_s, buf, &len, nullptr), PJ_SUCCESS);
    // With no reason, a BYE is the header and our SSRC with a count of 1.
    ASSERT_EQ(len, 8u);
    auto plain = ParseCompound(buf, len);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].pt, 203u);
    EXPECT_EQ(plain[0].count, 1u);
    EXPECT_EQ(plain[0].ssrc, kOwnSsrc);

    pj_str_t reason = {const_cast<char*>("gone"), 4};
    len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_bye(&m_s, buf, &len, &reason), PJ_SUCCESS);
    // A length byte plus "gone" is 5 bytes, padded to 8, after the 8-byte header.
    ASSERT_EQ(len, 16u);
    auto withReason = ParseCompound(buf, len);
    ASSERT_EQ(withReason.size(), 1u);
    EXPECT_EQ(withReason[0].body[0], 4u);
    EXPECT_EQ(std::string(withReason[0].body.begin() + 1, withReason[0].body.begin() + 5), "gone");

    len = 15;
    EXPECT_EQ(pjmedia_rtcp_build_rtcp_bye(&m_s, buf, &len, &reason), PJ_ETOOSMALL);
}

// The compound the stream sends at the end: report, SDES, BYE, one after the other.
TEST_F(RtcpTest, CompoundOfReportSdesAndByeParsesAsThreePackets)
{
    // One packet sent makes the report an SR.
    pjmedia_rtcp_tx_rtp(&m_s, 100);
    void* report = nullptr;
    int reportLen = 0;
    pjmedia_rtcp_build_rtcp(&m_s, &report, &reportLen);
    Bytes compound(static_cast<std::uint8_t*>(report), static_cast<std::uint8_t*>(report) + reportLen);

    pjmedia_rtcp_sdes sdes{};
    sdes.cname = {const_cast<char*>("x@y"), 3};
    std::uint8_t buf[64];
    pj_size_t len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_sdes(&m_s, buf, &len, &sdes), PJ_SUCCESS);
    compound.insert(compound.end(), buf, buf + len);
    len = sizeof buf;
    ASSERT_EQ(pjmedia_rtcp_build_rtcp_bye(&m_s, buf, &len, nullptr), PJ_SUCCESS);
    compound.insert(compound.end(), buf, buf + len);

    auto pkts = ParseCompound(compound.data(), compound.size());
    ASSERT_EQ(pkts.size(), 3u);
    EXPECT_EQ(pkts[0].pt, 200u);
    EXPECT_EQ(pkts[1].pt, 202u);
    EXPECT_EQ(pkts[2].pt, 203u);
}

struct HostileCase {
    std::string name;
    Bytes data;
    // Expected count of stat.tx.update_cnt. rtt_update_cnt is expected to stay 0 in every case,
    // since the block about us carries LSR 0.
    unsigned rttUpdates;  // a valid block about us is inside
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class RtcpHostileTest : public RtcpTest, public ::testing::WithParamInterface<HostileCase> {};

// Malformed input ends the parse where it goes wrong and never reads past the datagram.
TEST_P(RtcpHostileTest, ParsesWhatIsSoundAndStopsAtTheRest)
{
    const HostileCase& c = GetParam();
    Bytes exact(c.data);  // exactly as long as the datagram, for the address sanitizer
    pj_timestamp now = At(1000000);
    // An empty case passes a null pointer with size 0.
    pjsub_rtcp_rx_rtcp_at(&m_s, exact.empty() ? nullptr : exact.data(), exact.size(), &now);
    EXPECT_EQ(m_s.stat.rtt_update_cnt, 0u);
    EXPECT_EQ(m_s.stat.tx.update_cnt, c.rttUpdates);
}

Bytes ValidRrAboutUs()
{
    return PeerReport(false, 0, 0, {Block{kOwnSsrc, 0, 0, 0, 0, 0, 0}});
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// WrongVersion has version 1. LengthBeyondDatagram claims 204 bytes in 12. The two 0x9F cases
// claim 31 blocks in 12 and 8 bytes. The type-210 packet is skipped by its length, and trailing
// bytes after a report are ignored. A version-0 header ends the parse, so the report after it is
// never read.
INSTANTIATE_TEST_SUITE_P(Inputs, RtcpHostileTest, ::testing::Values(
    HostileCase{"Empty", {}, 0},
    HostileCase{"ThreeBytes", {0x80, 200, 0}, 0},
    HostileCase{"WrongVersion", {0x40, 201, 0, 1, 0, 0, 0, 1}, 0},
    HostileCase{"LengthBeyondDatagram", {0x81, 201, 0, 50, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
    HostileCase{"SrShorterThanSenderInfo", {0x9F, 200, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
    HostileCase{"RrClaimsMoreBlocksThanItHas", Bytes{0x9F, 201, 0, 1, 0, 0, 0, 1}, 0},
    HostileCase{"ValidReport", ValidRrAboutUs(), 1},
    HostileCase{"UnknownTypeThenReport", Concat(Bytes{0x80, 210, 0, 1, 1, 2, 3, 4}, ValidRrAboutUs()), 1},
    HostileCase{"ReportThenGarbage", Concat(ValidRrAboutUs(), Bytes{0xFF, 0xFF, 0xFF}), 1},
    HostileCase{"GarbageThenReport", Concat(Bytes{0x00, 0, 0, 0}, ValidRrAboutUs()), 0}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(RtcpArgumentsTest, MissingArgumentsAreRefused)
{
    pjmedia_rtcp_session s{};
    // The older init takes no SSRC field and no name here; it is enough for the argument checks
    // below.
    pjmedia_rtcp_init(&s, nullptr, 8000, 160, 1);
    std::uint8_t buf[16];
    pj_size_t len = sizeof buf;
    // SDES with no items is refused.
    EXPECT_EQ(pjmedia_rtcp_build_rtcp_sdes(&s, buf, &len, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjmedia_rtcp_build_rtcp_bye(nullptr, buf, &len, nullptr), PJ_EINVAL);
    pjmedia_rtcp_ntp_rec ntp;
    // A null session is refused, while a valid one returns its NTP time.
    EXPECT_EQ(pjmedia_rtcp_get_ntp_time(nullptr, &ntp), PJ_EINVAL);
    EXPECT_EQ(pjmedia_rtcp_get_ntp_time(&s, &ntp), PJ_SUCCESS);
    // Calls on a NULL session are ignored.
    pjmedia_rtcp_rx_rtp(nullptr, 1, 1, 1);
    pjmedia_rtcp_tx_rtp(nullptr, 1);
    pjmedia_rtcp_rx_rtcp(nullptr, buf, sizeof buf);
}

} // namespace
