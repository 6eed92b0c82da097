// RTP session: header building, packet splitting (with hostile packets) and the receive check
// of RFC 3550 appendix A.1 (probation 2, dropout 3000, misorder 100).
#include <pjmedia/errno.h>
#include <pjmedia/rtp.h>
#include <pj/errno.h>
#include <pj/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Read32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The header fields as a receiver on the wire sees them.
struct WireHeader {
    unsigned version, padding, extension, csrcCount, marker, pt;
    std::uint16_t seq;
    std::uint32_t ts, ssrc;
};

WireHeader Encode(pjmedia_rtp_session& ses, int pt, int marker, int payloadLen, int tsLen)
{
    const void* hdr = nullptr;
    int hdrLen = 0;
    EXPECT_EQ(pjmedia_rtp_encode_rtp(&ses, pt, marker, payloadLen, tsLen, &hdr, &hdrLen), PJ_SUCCESS);
    EXPECT_EQ(hdrLen, 12);
    const auto* p = static_cast<const std::uint8_t*>(hdr);
    return {static_cast<unsigned>(p[0] >> 6), static_cast<unsigned>(p[0] >> 5 & 1),
            static_cast<unsigned>(p[0] >> 4 & 1), static_cast<unsigned>(p[0] & 0xF),
            static_cast<unsigned>(p[1] >> 7), static_cast<unsigned>(p[1] & 0x7F),
            Read16(p + 2), Read32(p + 4), Read32(p + 8)};
}

TEST(RtpEncodeTest, HeaderCarriesVersionMarkerPtSequenceTimestampAndSsrc)
{
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 0x11223344), PJ_SUCCESS);
    const std::uint16_t firstSeq = static_cast<std::uint16_t>(ses.out_extseq + 1);
    EXPECT_LT(ses.out_extseq, 0x8000u);

    WireHeader h1 = Encode(ses, -1, 1, 160, 160);
    EXPECT_EQ(h1.version, 2u);
    EXPECT_EQ(h1.padding, 0u);
    EXPECT_EQ(h1.extension, 0u);
    EXPECT_EQ(h1.csrcCount, 0u);
    EXPECT_EQ(h1.marker, 1u);
    EXPECT_EQ(h1.pt, 0u);
    EXPECT_EQ(h1.seq, firstSeq);
    EXPECT_EQ(h1.ts, 160u);
    EXPECT_EQ(h1.ssrc, 0x11223344u);

    WireHeader h2 = Encode(ses, 101, 0, 4, 160);
    EXPECT_EQ(h2.marker, 0u);
    EXPECT_EQ(h2.pt, 101u);
    EXPECT_EQ(h2.seq, static_cast<std::uint16_t>(firstSeq + 1));
    EXPECT_EQ(h2.ts, 320u);

    // A clock tick: the timestamp moves, nothing else; no header is handed out.
    const void* tickHdr = &ses;
    int tickLen = -7;
    EXPECT_EQ(pjmedia_rtp_encode_rtp(&ses, -1, 0, 0, 160, &tickHdr, &tickLen), PJ_SUCCESS);
    EXPECT_EQ(tickHdr, static_cast<const void*>(&ses));
    EXPECT_EQ(tickLen, -7);
    WireHeader h3 = Encode(ses, -1, 0, 160, 160);
    EXPECT_EQ(h3.seq, static_cast<std::uint16_t>(firstSeq + 2));
    EXPECT_EQ(h3.ts, 640u);
    EXPECT_EQ(h3.pt, 0u);
}

TEST(RtpEncodeTest, SequenceNumberWrapsAt16Bits)
{
    pjmedia_rtp_session_setting settings{};
    settings.flags = PJMEDIA_RTP_SESSION_SETTING_PT | PJMEDIA_RTP_SESSION_SETTING_SSRC |
                     PJMEDIA_RTP_SESSION_SETTING_SEQ | PJMEDIA_RTP_SESSION_SETTING_TS;
    settings.default_pt = 8;
    settings.sender_ssrc = 77;
    settings.seq = 0xFFFE;
    settings.ts = 0xFFFFFF00u;
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init2(&ses, settings), PJ_SUCCESS);

    WireHeader h1 = Encode(ses, -1, 0, 10, 160);
    EXPECT_EQ(h1.seq, 0xFFFFu);
    EXPECT_EQ(h1.ts, 0xFFFFFFA0u);
    EXPECT_EQ(h1.pt, 8u);
    EXPECT_EQ(h1.ssrc, 77u);
    WireHeader h2 = Encode(ses, -1, 0, 10, 160);
    EXPECT_EQ(h2.seq, 0u);
    EXPECT_EQ(h2.ts, 0x40u);
}

TEST(RtpEncodeTest, SsrcZeroOrAllOnesIsReplacedAndBadArgumentsRefused)
{
    for (std::uint32_t given : {0u, 0xFFFFFFFFu}) {
        pjmedia_rtp_session ses;
        ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, given), PJ_SUCCESS);
        EXPECT_NE(Encode(ses, -1, 0, 1, 0).ssrc, 0xFFFFFFFFu);
    }
    pjmedia_rtp_session ses;
    EXPECT_EQ(pjmedia_rtp_session_init(nullptr, 0, 1), PJ_EINVAL);
    EXPECT_EQ(pjmedia_rtp_session_init(&ses, 128, 1), PJ_EINVAL);
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_rtp_encode_rtp(&ses, 128, 0, 1, 0, nullptr, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjmedia_rtp_encode_rtp(&ses, 0, 0, -1, 0, nullptr, nullptr), PJ_EINVAL);
}

// Builds a packet byte by byte, independently of the session's encoder.
Bytes Packet(unsigned csrcCount, bool extension, unsigned extWords, const Bytes& payload,
             unsigned padding, std::uint8_t version = 2)
{
    Bytes p{static_cast<std::uint8_t>(version << 6 | (padding ? 0x20 : 0) | (extension ? 0x10 : 0) |
                                      (csrcCount & 0xF)),
            96, 0x12, 0x34, 0, 0, 0x01, 0x40, 0xCA, 0xFE, 0xBA, 0xBE};
    for (unsigned i = 0; i < csrcCount * 4; ++i)
        p.push_back(static_cast<std::uint8_t>(0xC0 + i));
    if (extension) {
        p.insert(p.end(), {0xBE, 0xDE, static_cast<std::uint8_t>(extWords >> 8),
                           static_cast<std::uint8_t>(extWords)});
        p.insert(p.end(), extWords * 4, 0xEE);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    if (padding) {
        p.insert(p.end(), padding - 1, 0);
        p.push_back(static_cast<std::uint8_t>(padding));
    }
    return p;
}

struct DecodeCase {
    std::string name;
    Bytes packet;
    pj_status_t status;
    unsigned payloadOffset;
    unsigned payloadLen;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class RtpDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RtpDecodeTest, SplitsHeaderAndPayloadOrRefuses)
{
    const DecodeCase& c = GetParam();
    // Decoding happens in place: copy into a buffer exactly as long as the packet, so any
    // read past the end shows up under the address sanitizer.
    std::vector<std::uint8_t> buf(c.packet);
    const pjmedia_rtp_hdr* hdr = nullptr;
    const void* payload = nullptr;
    unsigned payloadLen = 9999;
    pj_status_t status = pjmedia_rtp_decode_rtp(nullptr, buf.empty() ? reinterpret_cast<const void*>("") : buf.data(),
                                                static_cast<int>(buf.size()), &hdr, &payload, &payloadLen);
    ASSERT_EQ(status, c.status);
    if (status != PJ_SUCCESS)
        return;
    EXPECT_EQ(static_cast<const void*>(hdr), static_cast<const void*>(buf.data()));
    EXPECT_EQ(static_cast<const std::uint8_t*>(payload) - buf.data(), static_cast<long>(c.payloadOffset));
    EXPECT_EQ(payloadLen, c.payloadLen);
    EXPECT_EQ(hdr->pt, 96u);
}

const Bytes kPayload{1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(Packets, RtpDecodeTest, ::testing::Values(
    DecodeCase{"Plain", Packet(0, false, 0, kPayload, 0), PJ_SUCCESS, 12, 8},
    DecodeCase{"EmptyPayload", Packet(0, false, 0, {}, 0), PJ_SUCCESS, 12, 0},
    DecodeCase{"TwoCsrcs", Packet(2, false, 0, kPayload, 0), PJ_SUCCESS, 20, 8},
    DecodeCase{"Extension", Packet(0, true, 2, kPayload, 0), PJ_SUCCESS, 24, 8},
    DecodeCase{"EmptyExtension", Packet(0, true, 0, kPayload, 0), PJ_SUCCESS, 16, 8},
    DecodeCase{"Padding", Packet(0, false, 0, kPayload, 4), PJ_SUCCESS, 12, 8},
    DecodeCase{"PaddingOnly", Packet(0, false, 0, {}, 3), PJ_SUCCESS, 12, 0},
    DecodeCase{"CsrcExtensionPadding", Packet(3, true, 1, kPayload, 2), PJ_SUCCESS, 32, 8},
    DecodeCase{"Empty", {}, PJMEDIA_RTP_EINLEN, 0, 0},
    DecodeCase{"WrongVersion", Packet(0, false, 0, kPayload, 0, 1), PJMEDIA_RTP_EINVER, 0, 0},
    DecodeCase{"VersionZeroShort", {0x00}, PJMEDIA_RTP_EINVER, 0, 0},
    DecodeCase{"Truncated", Bytes{0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0}, PJMEDIA_RTP_EINLEN, 0, 0},
    DecodeCase{"HugeCsrcCount", Bytes{0x8F, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 9, 9, 9},
               PJMEDIA_RTP_EINLEN, 0, 0},
    DecodeCase{"ExtensionHeadMissing", Bytes{0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE},
               PJMEDIA_RTP_EINLEN, 0, 0},
    DecodeCase{"ExtensionBeyondPacket", Bytes{0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0xFF, 0xFF},
               PJMEDIA_RTP_EINLEN, 0, 0},
    // A padding count that does not fit the payload is no padding: the payload stays whole.
    DecodeCase{"PaddingBeyondPayload", Bytes{0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 7, 7, 9},
               PJ_SUCCESS, 12, 3},
    DecodeCase{"PaddingFlagWithoutPayload", Bytes{0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, PJ_SUCCESS, 12, 0},
    DecodeCase{"PaddingBeyondPayloadAfterCsrc", Bytes{0xA1, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 9, 9, 9, 5, 200},
               PJ_SUCCESS, 16, 2}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// ---- receive check ---------------------------------------------------------------------

struct Rx {
    std::uint16_t seq;
    // Expected outcome.
    bool bad = false, dup = false, outorder = false, probation = false, restart = false;
    unsigned diff = 0;
};

struct SeqCase {
    std::string name;
    std::vector<Rx> packets;
    unsigned received;
};

void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.name; }

class RtpSeqTest : public ::testing::TestWithParam<SeqCase> {};

pjmedia_rtp_hdr Header(std::uint16_t seq, unsigned pt, std::uint32_t ssrc)
{
    std::uint8_t raw[12] = {0x80, static_cast<std::uint8_t>(pt), static_cast<std::uint8_t>(seq >> 8),
                            static_cast<std::uint8_t>(seq), 0, 0, 0, 0,
                            static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                            static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
    pjmedia_rtp_hdr hdr;
    std::memcpy(&hdr, raw, sizeof hdr);
    return hdr;
}

TEST_P(RtpSeqTest, ClassifiesEachPacket)
{
    const SeqCase& c = GetParam();
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
        const Rx& rx = c.packets[i];
        SCOPED_TRACE("packet " + std::to_string(i) + " seq " + std::to_string(rx.seq));
        pjmedia_rtp_hdr hdr = Header(rx.seq, 0, 0xABCD);
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update(&ses, &hdr, &st);
        EXPECT_EQ(static_cast<bool>(st.status.flag.bad), rx.bad);
        EXPECT_EQ(static_cast<bool>(st.status.flag.dup), rx.dup);
        EXPECT_EQ(static_cast<bool>(st.status.flag.outorder), rx.outorder);
        EXPECT_EQ(static_cast<bool>(st.status.flag.probation), rx.probation);
        EXPECT_EQ(static_cast<bool>(st.status.flag.restart), rx.restart);
        EXPECT_FALSE(st.status.flag.badssrc);
        EXPECT_FALSE(st.status.flag.badpt);
        EXPECT_EQ(st.diff, rx.diff);
    }
    EXPECT_EQ(ses.received, c.received);
    EXPECT_EQ(ses.peer_ssrc, 0xABCDu);
}

Rx Good(std::uint16_t seq, unsigned diff = 1) { return Rx{seq, false, false, false, false, false, diff}; }
Rx OnProbation(std::uint16_t seq) { return Rx{seq, false, false, false, true, false, 1}; }

INSTANTIATE_TEST_SUITE_P(Rfc3550, RtpSeqTest, ::testing::Values(
    SeqCase{"InOrder", {OnProbation(1000), Good(1001), Good(1002)}, 3},
    SeqCase{"ProbationBroken", {OnProbation(1000), Rx{1005, true, false, true, true, false, 0},
                                Good(1006), Good(1007)}, 3},
    SeqCase{"ProbationDuplicate", {OnProbation(1000), Rx{1000, true, true, false, true, false, 0},
                                   Good(1001)}, 2},
    SeqCase{"Duplicate", {OnProbation(1000), Good(1001), Rx{1001, false, true, false, false, false, 0}}, 3},
    SeqCase{"GapAndReorder", {OnProbation(1000), Good(1001), Good(1003, 2),
                              Rx{1002, false, false, true, false, false, 0}}, 4},
    SeqCase{"OldPacket", {OnProbation(1000), Good(1001), Rx{951, false, false, true, false, false, 0}}, 3},
    SeqCase{"FarBehindIsAJump", {OnProbation(1000), Good(1001), Rx{801, true}}, 2},
    SeqCase{"JumpThenRestart", {OnProbation(1000), Good(1001), Rx{5000, true}, Rx{5001, false, false, false,
                                false, true, 1}, Good(5002)}, 4},
    SeqCase{"JumpNotFollowed", {OnProbation(1000), Good(1001), Rx{5000, true}, Good(1002), Rx{5000, true}}, 3},
    SeqCase{"GapBelowDropoutLimit", {OnProbation(1000), Good(1001), Good(3999, 2998)}, 3},
    SeqCase{"Wrap", {OnProbation(65534), Good(65535), Good(0), Good(1)}, 4}),
    [](const ::testing::TestParamInfo<SeqCase>& info) { return info.param.name; });

TEST(RtpSessionTest, WrapCountsACycle)
{
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    for (std::uint16_t seq : {65534, 65535, 0, 1}) {
        pjmedia_rtp_hdr hdr = Header(seq, 0, 5);
        pjmedia_rtp_session_update(&ses, &hdr, nullptr);
    }
    EXPECT_EQ(ses.seq_ctrl.cycles, 65536u);
    EXPECT_EQ(ses.seq_ctrl.max_seq, 1u);
    EXPECT_EQ(ses.seq_ctrl.base_seq, 65534u);
}

TEST(RtpSessionTest, OtherPayloadTypeIsDroppedUnlessTheCheckIsOff)
{
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    pjmedia_rtp_hdr hdr = Header(10, 0, 5);
    pjmedia_rtp_session_update(&ses, &hdr, nullptr);

    pjmedia_rtp_hdr event = Header(11, 101, 5);
    pjmedia_rtp_status st;
    pjmedia_rtp_session_update(&ses, &event, &st);
    EXPECT_TRUE(st.status.flag.bad);
    EXPECT_TRUE(st.status.flag.badpt);
    EXPECT_EQ(ses.received, 1u);

    pjmedia_rtp_session_update2(&ses, &event, &st, PJ_FALSE);
    EXPECT_EQ(st.status.value, 0u);
    EXPECT_EQ(st.diff, 1u);
    EXPECT_EQ(ses.received, 2u);
}

// The changed SSRC stays flagged after the sequence check (the stream logs it) and is adopted.
TEST(RtpSessionTest, NewSsrcIsFlaggedAndAdopted)
{
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    pjmedia_rtp_status st;
    pjmedia_rtp_hdr a1 = Header(10, 0, 0x1111);
    pjmedia_rtp_hdr a2 = Header(11, 0, 0x1111);
    pjmedia_rtp_session_update(&ses, &a1, &st);
    pjmedia_rtp_session_update(&ses, &a2, &st);

    pjmedia_rtp_hdr b = Header(12, 0, 0x2222);
    pjmedia_rtp_session_update(&ses, &b, &st);
    EXPECT_TRUE(st.status.flag.badssrc);
    EXPECT_FALSE(st.status.flag.bad);
    EXPECT_EQ(ses.peer_ssrc, 0x2222u);

    pjmedia_rtp_hdr b2 = Header(13, 0, 0x2222);
    pjmedia_rtp_session_update(&ses, &b2, &st);
    EXPECT_EQ(st.status.value, 0u);
}

// Packets whose padding count does not fit are decoded, so the one after them is next in line.
TEST(RtpSessionTest, PacketWithUnfitPaddingKeepsTheSequence)
{
    pjmedia_rtp_session rx;
    ASSERT_EQ(pjmedia_rtp_session_init(&rx, 96, 0x9999), PJ_SUCCESS);
    const Bytes packets[] = {
        Packet(0, false, 0, kPayload, 0),
        Bytes{0xA0, 96, 0x12, 0x35, 0, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE},
        Bytes{0xA0, 96, 0x12, 0x36, 0, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE, 7, 7, 9},
        Bytes{0x80, 96, 0x12, 0x37, 0, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE, 1},
    };
    for (const Bytes& pkt : packets) {
        const pjmedia_rtp_hdr* hdr = nullptr;
        const void* payload = nullptr;
        unsigned payloadLen = 0;
        ASSERT_EQ(pjmedia_rtp_decode_rtp(&rx, pkt.data(), static_cast<int>(pkt.size()), &hdr, &payload,
                                         &payloadLen), PJ_SUCCESS);
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update(&rx, hdr, &st);
        EXPECT_FALSE(st.status.flag.bad);
        EXPECT_EQ(st.diff, 1u);
    }
    EXPECT_EQ(rx.received, 4u);
}

struct SsrcRx {
    unsigned pt;
    std::uint32_t ssrc;
    bool badssrc;
};

struct SsrcCase {
    std::string name;
    std::vector<SsrcRx> packets;
    std::uint32_t peer;
};

void PrintTo(const SsrcCase& c, std::ostream* os) { *os << c.name; }

class RtpSsrcTest : public ::testing::TestWithParam<SsrcCase> {};

// The first packet's source is the peer's whatever its value, 0 included, also when that packet
// fails the payload-type check; a change after it is flagged.
TEST_P(RtpSsrcTest, FlagsOnlyAChangeOfSource)
{
    const SsrcCase& c = GetParam();
    pjmedia_rtp_session ses;
    ASSERT_EQ(pjmedia_rtp_session_init(&ses, 0, 1), PJ_SUCCESS);
    std::uint16_t seq = 10;
    for (const SsrcRx& rx : c.packets) {
        SCOPED_TRACE("seq " + std::to_string(seq));
        pjmedia_rtp_hdr hdr = Header(seq++, rx.pt, rx.ssrc);
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update(&ses, &hdr, &st);
        EXPECT_EQ(static_cast<bool>(st.status.flag.badssrc), rx.badssrc);
    }
    EXPECT_EQ(ses.peer_ssrc, c.peer);
}

INSTANTIATE_TEST_SUITE_P(Sources, RtpSsrcTest, ::testing::Values(
    SsrcCase{"First", {{0, 0x1111, false}, {0, 0x1111, false}}, 0x1111},
    SsrcCase{"ZeroFirst", {{0, 0, false}, {0, 0, false}}, 0},
    SsrcCase{"ZeroThenOther", {{0, 0, false}, {0, 0x1111, true}, {0, 0x1111, false}}, 0x1111},
    SsrcCase{"ZeroThenOtherOnOtherPayloadType", {{0, 0, false}, {8, 0x1111, true}, {0, 0x1111, false}}, 0x1111},
    SsrcCase{"OtherPayloadTypeFirst", {{8, 0x1111, false}, {0, 0x1111, false}}, 0x1111},
    SsrcCase{"ZeroWithOtherPayloadTypeFirst", {{8, 0, false}, {0, 0, false}}, 0},
    SsrcCase{"ZeroWithOtherPayloadTypeThenOther", {{8, 0, false}, {0, 0x1111, true}}, 0x1111},
    SsrcCase{"Change", {{0, 0x1111, false}, {0, 0x2222, true}, {0, 0x2222, false}}, 0x2222},
    SsrcCase{"ChangeOnOtherPayloadType", {{0, 0x1111, false}, {8, 0x2222, true}, {0, 0x2222, false}}, 0x2222}),
    [](const ::testing::TestParamInfo<SsrcCase>& info) { return info.param.name; });

TEST(RtpSessionTest, DecodedPacketFeedsTheReceiveCheck)
{
    pjmedia_rtp_session tx, rx;
    ASSERT_EQ(pjmedia_rtp_session_init(&tx, 8, 0x5150), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_rtp_session_init(&rx, 8, 0x9999), PJ_SUCCESS);
    for (int i = 0; i < 5; ++i) {
        const void* hdr = nullptr;
        int hdrLen = 0;
        ASSERT_EQ(pjmedia_rtp_encode_rtp(&tx, -1, 0, 160, 160, &hdr, &hdrLen), PJ_SUCCESS);
        Bytes pkt(static_cast<const std::uint8_t*>(hdr), static_cast<const std::uint8_t*>(hdr) + hdrLen);
        pkt.resize(pkt.size() + 160, 0xFF);

        const pjmedia_rtp_hdr* rhdr = nullptr;
        const void* payload = nullptr;
        unsigned payloadLen = 0;
        ASSERT_EQ(pjmedia_rtp_decode_rtp(&rx, pkt.data(), static_cast<int>(pkt.size()), &rhdr, &payload,
                                         &payloadLen), PJ_SUCCESS);
        EXPECT_EQ(payloadLen, 160u);
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update(&rx, rhdr, &st);
        EXPECT_FALSE(st.status.flag.bad);
    }
    EXPECT_EQ(rx.received, 5u);
    EXPECT_EQ(rx.peer_ssrc, 0x5150u);
}

} // namespace
