// Stream information from an SDP pair, against a real endpoint and codec manager with G.711 and
// a descriptor-only factory for Opus, Speex and G.722.
#include "SdpTestHelpers.h"
#include "StreamInfoTestFactory.h"

#include <pj/log.h>
#include <pj/sock.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/errno.h>
#include <pjmedia/g711.h>
#include <pjmedia/stream.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using namespace SdpTest;

namespace {

std::string Local(const std::string& media, const std::string& session = "c=IN IP4 127.0.0.1\n")
{
    return Crlf("v=0\no=- 1 1 IN IP4 127.0.0.1\ns=local\n" + session + "t=0 0\n" + media);
}

std::string Remote(const std::string& media, const std::string& session = "c=IN IP4 192.0.2.10\n")
{
    return Crlf("v=0\no=- 2 2 IN IP4 192.0.2.10\ns=remote\n" + session + "t=0 0\n" + media);
}

std::string AddrText(const pj_sockaddr& addr)
{
    char buf[64];
    return pj_sockaddr_print(&addr, buf, sizeof(buf), 1);
}

// The pairs are joined as name=value with ';' and no blanks; an empty name shows as "=value", as
// "=0-15", and an empty fmtp gives "".
std::string FmtpText(const pjmedia_codec_fmtp& fmtp)
{
    std::string out;
    for (unsigned i = 0; i < fmtp.cnt; ++i)
        out += (i ? ";" : "") + ToString(fmtp.param[i].name) + "=" + ToString(fmtp.param[i].val);
    return out;
}

// PCMU, PCMA and telephone-event 101 with events 0-15; the static types 0 and 8 need no rtpmap.
const char* const kPcmuOffer =
    "m=audio 8100 RTP/AVP 0 8 101\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-15\n";

class StreamInfoTest : public ::testing::Test {
protected:
    // The previous log level is kept so the destructor can restore it.
    StreamInfoTest() : m_oldLevel(pj_log_get_level())
    {
        // The endpoint warns at level 4 that it has no worker: these tests receive nothing.
        pj_log_set_level(3);
        // Zero worker threads and no ioqueue are passed, which is what makes the endpoint warn at
        // level 4.
        EXPECT_EQ(pjmedia_endpt_create2(m_pools.Factory(), nullptr, 0, &m_endpt), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_g711_init(m_endpt), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_mgr_register_factory(pjmedia_endpt_get_codec_mgr(m_endpt), TestFactory()),
                  PJ_SUCCESS);
        // Parsed sessions and the stream info live in separate pools, so OutlivesTheSessions can
        // release the sessions while the info stays.
        m_sdpPool = pjmedia_endpt_create_pool(m_endpt, "parsedSdp", 4096, 1024);
        m_siPool = pjmedia_endpt_create_pool(m_endpt, "siPool", 4096, 1024);
        // The 0xA5 pattern makes any field the builder leaves unset show up as garbage rather than
        // as a lucky zero; CallerFieldsAreCleared depends on it.
        std::memset(&m_si, 0xA5, sizeof(m_si));
    }
    ~StreamInfoTest() override
    {
        // OutlivesTheSessions may already have released this pool and set it to null.
        if (m_sdpPool)
            pj_pool_release(m_sdpPool);
        pj_pool_release(m_siPool);
        pjmedia_endpt_destroy2(m_endpt);
        pj_log_set_level(m_oldLevel);
    }

    // The texts are kept in members for the fixture's lifetime so that OutlivesTheSessions can
    // overwrite them afterwards; a failed parse returns PJ_EBUG, so a broken test SDP never
    // reaches pjmedia_stream_info_from_sdp. Repeated Builds in one test parse into the same pool
    // and overwrite m_si.
    pj_status_t Build(const std::string& local, const std::string& remote, unsigned index = 0)
    {
        m_localText = local;
        m_remoteText = remote;
        pjmedia_sdp_session* l = nullptr;
        pjmedia_sdp_session* r = nullptr;
        EXPECT_EQ(Parse(m_sdpPool, m_localText, &l), PJ_SUCCESS);
        EXPECT_EQ(Parse(m_sdpPool, m_remoteText, &r), PJ_SUCCESS);
        if (!l || !r)
            return PJ_EBUG;
        // index selects the media line in both sessions, 0 being the first.
        return pjmedia_stream_info_from_sdp(&m_si, m_siPool, m_endpt, l, r, index);
    }

    PoolFixture m_pools;
    int m_oldLevel;
    pjmedia_endpt* m_endpt = nullptr;
    pj_pool_t* m_sdpPool = nullptr;
    pj_pool_t* m_siPool = nullptr;
    std::string m_localText;
    std::string m_remoteText;
    pjmedia_stream_info m_si;
};

// S1: the first local format wins even where the remote prefers another; static PTs are symmetric.
TEST_F(StreamInfoTest, StaticCodecFromTheFirstLocalFormat)
{
    // The remote prefers 8 but the local's first format 0 wins, and a static type has the same
    // number both ways, so rx_pt and tx_pt are both 0.
    ASSERT_EQ(Build(Local(kPcmuOffer), Remote("m=audio 40000 RTP/AVP 8 0 101\n"
                                              "a=rtpmap:101 telephone-event/8000\n")),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.type, PJMEDIA_TYPE_AUDIO);
    EXPECT_EQ(m_si.proto, PJMEDIA_TP_PROTO_RTP_AVP);
    EXPECT_EQ(m_si.dir, PJMEDIA_DIR_ENCODING_DECODING);
    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "PCMU");
    EXPECT_EQ(m_si.fmt.pt, 0u);
    EXPECT_EQ(m_si.fmt.clock_rate, 8000u);
    EXPECT_EQ(m_si.fmt.channel_cnt, 1u);
    EXPECT_EQ(m_si.fmt.force_mono, 0u);
    EXPECT_EQ(m_si.rx_pt, 0u);
    EXPECT_EQ(m_si.tx_pt, 0u);
    EXPECT_EQ(m_si.rx_event_pt, 101);
    EXPECT_EQ(m_si.tx_event_pt, 101);
    EXPECT_EQ(AddrText(m_si.rem_addr), "192.0.2.10:40000");
    // With no a=rtcp, the RTCP port is the remote RTP port plus one: 40000 gives 40001.
    EXPECT_EQ(AddrText(m_si.rem_rtcp), "192.0.2.10:40001");
    ASSERT_NE(m_si.param, nullptr);
    // PCMU's 10 ms frame at two frames per packet makes the default 20 ms packet.
    EXPECT_EQ(m_si.param->info.frm_ptime, 10);
    EXPECT_EQ(m_si.param->setting.frm_per_pkt, 2);
    EXPECT_EQ(m_si.param->setting.vad, 1u);
    EXPECT_EQ(m_si.param->setting.plc, 1u);
    EXPECT_EQ(m_si.param->setting.enc_fmtp.cnt, 0);
    EXPECT_EQ(m_si.param->setting.dec_fmtp.cnt, 0);
    EXPECT_EQ(m_si.tx_maxptime, 0u);
    // All four jitter buffer fields come out as -1 when the SDP says nothing about them.
    EXPECT_EQ(m_si.jb_init, -1);
    EXPECT_EQ(m_si.jb_min_pre, -1);
    EXPECT_EQ(m_si.jb_max_pre, -1);
    EXPECT_EQ(m_si.jb_max, -1);
    EXPECT_EQ(m_si.rtp_ts, 0u);
    EXPECT_EQ(m_si.rtp_seq, 0u);
    EXPECT_EQ(m_si.rtp_seq_ts_set, 0u);
    EXPECT_FALSE(m_si.rtcp_sdes_bye_disabled);
}

// S2: a dynamic PT takes the codec manager's descriptor (its PT and force_mono) and sends with the
// remote's number for the same codec.
TEST_F(StreamInfoTest, DynamicCodecIsNormalisedByTheCodecManager)
{
    // The local offers opus as 96 and the remote as 111 with an upper-case name; the names still
    // match, and the remote's telephone-event is matched although its clock is 48000.
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 101 96\n"
                          "a=rtpmap:101 telephone-event/8000\n"
                          "a=rtpmap:96 opus/48000/2\n"
                          "a=fmtp:96 useinbandfec=1\n"),
                    Remote("m=audio 40000 RTP/AVP 0 111 110\n"
                           "a=rtpmap:110 telephone-event/48000\n"
                           "a=rtpmap:111 OPUS/48000/2\n"
                           "a=fmtp:111 minptime=10; useinbandfec=1\n")),
              PJ_SUCCESS);
    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "opus");
    // fmt.pt 106 and force_mono come from the codec manager's descriptor, not from either SDP;
    // rx_pt 96 is the local number and tx_pt 111 the remote's.
    EXPECT_EQ(m_si.fmt.pt, 106u);
    EXPECT_EQ(m_si.fmt.clock_rate, 48000u);
    EXPECT_EQ(m_si.fmt.channel_cnt, 2u);
    EXPECT_EQ(m_si.fmt.force_mono, 1u);
    EXPECT_EQ(m_si.rx_pt, 96u);
    EXPECT_EQ(m_si.tx_pt, 111u);
    EXPECT_EQ(m_si.rx_event_pt, 101);
    EXPECT_EQ(m_si.tx_event_pt, 110);
    ASSERT_NE(m_si.param, nullptr);
    // The encoder parameters come from the remote's fmtp, with the blank after ';' dropped, and
    // the decoder parameters from the local's.
    EXPECT_EQ(FmtpText(m_si.param->setting.enc_fmtp), "minptime=10;useinbandfec=1");
    EXPECT_EQ(FmtpText(m_si.param->setting.dec_fmtp), "useinbandfec=1");
}

TEST_F(StreamInfoTest, DynamicCodecWithoutChannelsMeansOne)
{
    // An rtpmap without a channel count means one channel; the mono 16 kHz opus descriptor carries
    // type 105.
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 98\na=rtpmap:98 opus/16000\n"),
                    Remote("m=audio 40000 RTP/AVP 120\na=rtpmap:120 opus/16000/1\n")),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.fmt.pt, 105u);
    EXPECT_EQ(m_si.fmt.channel_cnt, 1u);
    EXPECT_EQ(m_si.tx_pt, 120u);
    // No local fmtp: the factory's default decoder fmtp is replaced by nothing.
    EXPECT_EQ(m_si.param->setting.dec_fmtp.cnt, 0);
}

// localSession holds the local session-level lines, localMediaAttr an attribute added to the local
// media, and localPort the local m= port.
struct DirectionCase {
    const char* name;
    const char* localSession;
    const char* localMediaAttr;
    const char* remoteSession;
    unsigned localPort;
    pjmedia_dir dir;
};

void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamInfoDirectionTest : public StreamInfoTest, public ::testing::WithParamInterface<DirectionCase> {};

// S3: only the local SDP's direction counts; a session-level one was moved into the media.
TEST_P(StreamInfoDirectionTest, DirectionFromTheLocalSdp)
{
    // The remote is always sendonly, yet the Default row gives both directions, so the remote's
    // direction attribute is never applied.
    const DirectionCase& c = GetParam();
    const std::string media = "m=audio " + std::to_string(c.localPort) + " RTP/AVP 0\n" + c.localMediaAttr;
    ASSERT_EQ(Build(Local(media, c.localSession), Remote("m=audio 40000 RTP/AVP 0\na=sendonly\n", c.remoteSession)),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.dir, c.dir);
}

INSTANTIATE_TEST_SUITE_P(Directions, StreamInfoDirectionTest, ::testing::Values(
    DirectionCase{"Default", "c=IN IP4 127.0.0.1\n", "", "c=IN IP4 192.0.2.10\n", 8100,
                  PJMEDIA_DIR_ENCODING_DECODING},
    DirectionCase{"SessionSendonly", "c=IN IP4 127.0.0.1\na=sendonly\n", "", "c=IN IP4 192.0.2.10\n", 8100,
                  PJMEDIA_DIR_ENCODING},
    DirectionCase{"MediaRecvonly", "c=IN IP4 127.0.0.1\n", "a=recvonly\n", "c=IN IP4 192.0.2.10\n", 8100,
                  PJMEDIA_DIR_DECODING},
    DirectionCase{"MediaInactive", "c=IN IP4 127.0.0.1\n", "a=inactive\n", "c=IN IP4 192.0.2.10\n", 8100,
                  PJMEDIA_DIR_NONE},
    DirectionCase{"MediaOverridesSession", "c=IN IP4 127.0.0.1\na=inactive\n", "a=sendrecv\n",
                  "c=IN IP4 192.0.2.10\n", 8100, PJMEDIA_DIR_ENCODING_DECODING},
    DirectionCase{"RemoteHoldAddress", "c=IN IP4 127.0.0.1\n", "", "c=IN IP4 0.0.0.0\n", 8100, PJMEDIA_DIR_NONE},
    DirectionCase{"LocalAnyAddress", "c=IN IP4 0.0.0.0\n", "", "c=IN IP4 192.0.2.10\n", 8100, PJMEDIA_DIR_NONE},
    DirectionCase{"LocalPortZero", "c=IN IP4 127.0.0.1\n", "", "c=IN IP4 192.0.2.10\n", 0, PJMEDIA_DIR_NONE}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) { return info.param.name; });

// The texts are std::string because Local and Remote build them when the cases are instantiated.
struct RefusalCase {
    const char* name;
    std::string local;
    std::string remote;
    pj_status_t status;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamInfoRefusalTest : public StreamInfoTest, public ::testing::WithParamInterface<RefusalCase> {};

// S4 and the other refusals.
TEST_P(StreamInfoRefusalTest, RefusesWithTheDocumentedCode)
{
    EXPECT_EQ(Build(GetParam().local, GetParam().remote), GetParam().status);
}

// A dynamic type without rtpmap, a non-numeric format and type 200, beyond the RTP range, each
// give PJMEDIA_EINVALIDPT; a remote UDP/TLS/RTP/SAVPF against local RTP/AVP gives
// PJMEDIA_SDPNEG_EINVANSTP; an unknown family, IP7, or an IPv6 local against an IPv4 remote gives
// PJ_EAFNOTSUP.
INSTANTIATE_TEST_SUITE_P(Refusals, StreamInfoRefusalTest, ::testing::Values(
    RefusalCase{"RemoteWithoutConnection", Local(kPcmuOffer), Remote("m=audio 40000 RTP/AVP 0\n", ""),
                PJMEDIA_SDP_EMISSINGCONN},
    RefusalCase{"LocalWithoutConnection", Local(kPcmuOffer, ""), Remote("m=audio 40000 RTP/AVP 0\n"),
                PJMEDIA_SDP_EMISSINGCONN},
    RefusalCase{"DynamicWithoutRtpmapOnly", Local("m=audio 8100 RTP/AVP 96\n"),
                Remote("m=audio 40000 RTP/AVP 96\na=rtpmap:96 opus/48000/2\n"), PJMEDIA_EINVALIDPT},
    RefusalCase{"OnlyTelephoneEvent", Local("m=audio 8100 RTP/AVP 101\na=rtpmap:101 telephone-event/8000\n"),
                Remote("m=audio 40000 RTP/AVP 101\na=rtpmap:101 telephone-event/8000\n"), PJMEDIA_EINVALIDPT},
    RefusalCase{"FormatNotANumber", Local("m=audio 8100 RTP/AVP x 0\n"), Remote("m=audio 40000 RTP/AVP 0\n"),
                PJMEDIA_EINVALIDPT},
    RefusalCase{"FormatBeyondRtpRange", Local("m=audio 8100 RTP/AVP 200\na=rtpmap:200 opus/48000/2\n"),
                Remote("m=audio 40000 RTP/AVP 200\na=rtpmap:200 opus/48000/2\n"), PJMEDIA_EINVALIDPT},
    RefusalCase{"UnknownDynamicCodec", Local("m=audio 8100 RTP/AVP 96\na=rtpmap:96 foo/8000\n"),
                Remote("m=audio 40000 RTP/AVP 96\na=rtpmap:96 foo/8000\n"), PJ_ENOTFOUND},
    RefusalCase{"RemoteLacksTheDynamicCodec", Local("m=audio 8100 RTP/AVP 96\na=rtpmap:96 opus/48000/2\n"),
                Remote("m=audio 40000 RTP/AVP 0 97\na=rtpmap:97 opus/48000/1\n"), PJMEDIA_EMISSINGRTPMAP},
    RefusalCase{"StaticCodecNobodyImplements", Local("m=audio 8100 RTP/AVP 18\n"),
                Remote("m=audio 40000 RTP/AVP 18\n"), PJMEDIA_CODEC_EUNSUP},
    RefusalCase{"StaticRtpmapNobodyImplements", Local("m=audio 8100 RTP/AVP 18\na=rtpmap:18 G729/8000\n"),
                Remote("m=audio 40000 RTP/AVP 18\n"), PJMEDIA_CODEC_EUNSUP},
    RefusalCase{"LocalVideo", Local("m=video 8100 RTP/AVP 96\na=rtpmap:96 VP8/90000\n"),
                Remote("m=audio 40000 RTP/AVP 0\n"), PJMEDIA_EINVALIMEDIATYPE},
    RefusalCase{"TransportMismatch", Local(kPcmuOffer), Remote("m=audio 40000 UDP/TLS/RTP/SAVPF 0\n"),
                PJMEDIA_SDPNEG_EINVANSTP},
    RefusalCase{"RemoteAddressFamilyUnknown", Local(kPcmuOffer),
                Remote("m=audio 40000 RTP/AVP 0\n", "c=IN IP7 192.0.2.10\n"), PJ_EAFNOTSUP},
    RefusalCase{"AddressFamiliesDiffer", Local(kPcmuOffer, "c=IN IP6 ::1\n"), Remote("m=audio 40000 RTP/AVP 0\n"),
                PJ_EAFNOTSUP}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// RTP/AVP and RTP/SAVP are accepted against each other and proto follows the local side; the
// lower-case local "rtp/savp" still counts as RTP/SAVP.
TEST_F(StreamInfoTest, SavpAndAvpAreCompatible)
{
    ASSERT_EQ(Build(Local(kPcmuOffer), Remote("m=audio 40000 RTP/SAVP 0\n")), PJ_SUCCESS);
    EXPECT_EQ(m_si.proto, PJMEDIA_TP_PROTO_RTP_AVP);
    ASSERT_EQ(Build(Local("m=audio 8100 rtp/savp 0\n"), Remote("m=audio 40000 RTP/SAVP 0\n")), PJ_SUCCESS);
    EXPECT_EQ(m_si.proto, PJMEDIA_TP_PROTO_RTP_SAVP);
    EXPECT_NE(m_si.param, nullptr);
}

class StreamInfoProfileTest : public StreamInfoTest, public ::testing::WithParamInterface<const char*> {};

// A profile other than RTP/AVP or RTP/SAVP on both sides: success with nothing but the media
// type and profile filled (no codec, no address, zero event types and buffer settings).
TEST_P(StreamInfoProfileTest, OtherProfileGivesAnEmptyInfo)
{
    // Each of the three profiles is used on both sides, with PCMU and telephone-event offered.
    const std::string transport = GetParam();
    ASSERT_EQ(Build(Local("m=audio 8100 " + transport + " 0 101\na=rtpmap:101 telephone-event/8000\n"),
                    Remote("m=audio 40000 " + transport + " 0 101\na=rtpmap:101 telephone-event/8000\n")),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.type, PJMEDIA_TYPE_AUDIO);
    EXPECT_EQ(m_si.proto, PJMEDIA_TP_PROTO_UNKNOWN);
    EXPECT_EQ(m_si.param, nullptr);
    EXPECT_EQ(m_si.fmt.encoding_name.slen, 0);
    EXPECT_EQ(m_si.fmt.clock_rate, 0u);
    EXPECT_FALSE(pj_sockaddr_has_addr(&m_si.rem_addr));
    EXPECT_EQ(m_si.rem_addr.addr.sa_family, 0);
    // Here the event types are 0, whereas a negotiated stream without telephone-event gets -1, as
    // in CallerFieldsAreCleared.
    EXPECT_EQ(m_si.rx_event_pt, 0);
    EXPECT_EQ(m_si.tx_event_pt, 0);
    EXPECT_EQ(m_si.jb_max, 0);
    EXPECT_EQ(m_si.jb_init, 0);
    EXPECT_EQ(m_si.ssrc, 0u);
}

// gtest names allow only letters, digits and underscores, so the lambda keeps the alphanumerics:
// "UDP/TLS/RTP/SAVP" becomes "UDPTLSRTPSAVP".
INSTANTIATE_TEST_SUITE_P(Profiles, StreamInfoProfileTest,
                         ::testing::Values("RTP/SAVPF", "UDP/TLS/RTP/SAVP", "RTP/AVPF"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// A local port of 0 turns the stream off: no direction and no codec parameters, though the call
// succeeds.
TEST_F(StreamInfoTest, DisabledLocalMediaGivesNoCodec)
{
    ASSERT_EQ(Build(Local("m=audio 0 RTP/AVP 0\n"), Remote("m=audio 40000 RTP/AVP 0\n")), PJ_SUCCESS);
    EXPECT_EQ(m_si.dir, PJMEDIA_DIR_NONE);
    EXPECT_EQ(m_si.param, nullptr);
}

TEST_F(StreamInfoTest, InactiveStreamWithoutCodecHasZeroedParameters)
{
    // Type 18 has no implementation, which is refused with PJMEDIA_CODEC_EUNSUP when active;
    // marked inactive, it succeeds with a parameter block whose clock, frame time and frames per
    // packet are all zero, and the remote ptime of 30 is not applied.
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 18\na=rtpmap:18 G729/8000\na=inactive\n"),
                    Remote("m=audio 40000 RTP/AVP 18\na=ptime:30\n")),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.dir, PJMEDIA_DIR_NONE);
    ASSERT_NE(m_si.param, nullptr);
    EXPECT_EQ(m_si.param->info.clock_rate, 0u);
    EXPECT_EQ(m_si.param->info.frm_ptime, 0);
    EXPECT_EQ(m_si.param->setting.frm_per_pkt, 0);
}

TEST_F(StreamInfoTest, StaticCodecFromItsRtpmapAndG722Clock)
{
    // S5: G.722 announces 8000 but runs at 16 kHz.
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 9\na=rtpmap:9 G722/8000\n"), Remote("m=audio 40000 RTP/AVP 9\n")),
              PJ_SUCCESS);
    // With or without the rtpmap, G.722 gets a 16000 clock in both fmt and the codec parameters,
    // though the rtpmap says 8000.
    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "G722");
    EXPECT_EQ(m_si.fmt.pt, 9u);
    EXPECT_EQ(m_si.fmt.clock_rate, 16000u);
    EXPECT_EQ(m_si.fmt.channel_cnt, 1u);
    EXPECT_EQ(m_si.tx_pt, 9u);
    ASSERT_NE(m_si.param, nullptr);
    EXPECT_EQ(m_si.param->info.clock_rate, 16000u);

    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 9\n"), Remote("m=audio 40000 RTP/AVP 9\n")), PJ_SUCCESS);
    EXPECT_EQ(m_si.fmt.clock_rate, 16000u);

    // An explicit channel count of 1 in a static rtpmap is accepted too.
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 8\na=rtpmap:8 PCMA/8000/1\n"), Remote("m=audio 40000 RTP/AVP 8\n")),
              PJ_SUCCESS);
    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "PCMA");
    EXPECT_EQ(m_si.fmt.channel_cnt, 1u);
}

struct PtimeCase {
    const char* name;
    const char* localMedia;
    const char* remoteMedia;
    // framesPerPacket is the expected frm_per_pkt, and maxptime the expected tx_maxptime, 0 when
    // the remote has none.
    unsigned framesPerPacket;
    unsigned maxptime;
};

void PrintTo(const PtimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamInfoPtimeTest : public StreamInfoTest, public ::testing::WithParamInterface<PtimeCase> {};

// S6: the remote's ptime sets the frames per packet, rounded to whole codec frames.
TEST_P(StreamInfoPtimeTest, FramesPerPacketFromRemotePtime)
{
    const PtimeCase& c = GetParam();
    ASSERT_EQ(Build(Local(c.localMedia), Remote(c.remoteMedia)), PJ_SUCCESS);
    ASSERT_NE(m_si.param, nullptr);
    EXPECT_EQ(m_si.param->setting.frm_per_pkt, c.framesPerPacket);
    EXPECT_EQ(m_si.tx_maxptime, c.maxptime);
}

// With 10 ms G.711 frames, ptime 30 gives 3, 25 gives 3 and 4 keeps the default 2; 100000 is
// capped at 255. A maxptime of 20 does not lower ptime 25's 3 frames, the order of the two lines
// does not matter, and blanks or a tab before the number are skipped. Speex's 20 ms frame makes
// ptime 20 one frame.
INSTANTIATE_TEST_SUITE_P(Ptimes, StreamInfoPtimeTest, ::testing::Values(
    PtimeCase{"Pcmu30", "m=audio 8100 RTP/AVP 0\n", "m=audio 40000 RTP/AVP 0\na=ptime:30\n", 3, 0},
    PtimeCase{"Pcmu25RoundsUp", "m=audio 8100 RTP/AVP 0\n", "m=audio 40000 RTP/AVP 0\na=ptime:25\n", 3, 0},
    // Blanks before the number are skipped.
    PtimeCase{"Pcma25AfterBlank", "m=audio 8100 RTP/AVP 8\n",
              "m=audio 40000 RTP/AVP 8\na=ptime: 25\na=maxptime:\t40\n", 3, 40},
    PtimeCase{"Pcma25MaxptimeFirst", "m=audio 8100 RTP/AVP 8\n", "m=audio 40000 RTP/AVP 8\na=maxptime:20\na=ptime:25\n",
              3, 20},
    PtimeCase{"Pcmu4KeepsDefault", "m=audio 8100 RTP/AVP 0\n", "m=audio 40000 RTP/AVP 0\na=ptime:4\n", 2, 0},
    PtimeCase{"PcmuHugeIsCapped", "m=audio 8100 RTP/AVP 0\n", "m=audio 40000 RTP/AVP 0\na=ptime:100000\n", 255, 0},
    PtimeCase{"LocalPtimeIgnored", "m=audio 8100 RTP/AVP 0\na=ptime:40\n", "m=audio 40000 RTP/AVP 0\n", 2, 0},
    PtimeCase{"Speex20", "m=audio 8100 RTP/AVP 97\na=rtpmap:97 speex/8000\n",
              "m=audio 40000 RTP/AVP 97\na=rtpmap:97 speex/8000\na=ptime:20\na=maxptime:60\n", 1, 60}),
    [](const ::testing::TestParamInfo<PtimeCase>& info) { return info.param.name; });

// A port-only a=rtcp keeps the remote connection address; with an address of its own, that address
// is used.
TEST_F(StreamInfoTest, RemoteRtcpAttribute)
{
    ASSERT_EQ(Build(Local(kPcmuOffer), Remote("m=audio 40000 RTP/AVP 0\na=rtcp:53020\n")), PJ_SUCCESS);
    EXPECT_EQ(AddrText(m_si.rem_rtcp), "192.0.2.10:53020");
    ASSERT_EQ(Build(Local(kPcmuOffer), Remote("m=audio 40000 RTP/AVP 0\na=rtcp:53020 IN IP4 198.51.100.3\n")),
              PJ_SUCCESS);
    EXPECT_EQ(AddrText(m_si.rem_rtcp), "198.51.100.3:53020");
    // The local side's rtcp attribute says where we listen, not where we send.
    ASSERT_EQ(Build(Local(std::string(kPcmuOffer) + "a=rtcp:9999\n"), Remote("m=audio 40000 RTP/AVP 0\n")),
              PJ_SUCCESS);
    EXPECT_EQ(AddrText(m_si.rem_rtcp), "192.0.2.10:40001");
}

// With IPv6 on both sides the RTCP port is still the RTP port plus one.
TEST_F(StreamInfoTest, Ipv6Addresses)
{
    ASSERT_EQ(Build(Local(kPcmuOffer, "c=IN IP6 ::1\n"), Remote("m=audio 40000 RTP/AVP 0\n", "c=IN IP6 2001:db8::5\n")),
              PJ_SUCCESS);
    EXPECT_EQ(m_si.rem_addr.addr.sa_family, PJ_AF_INET6);
    EXPECT_EQ(pj_sockaddr_get_port(&m_si.rem_rtcp), 40001);
}

// S7: only the media line asked for is read.
TEST_F(StreamInfoTest, OnlyTheRequestedMediaLineIsRead)
{
    // The local's second media line is a disabled video line with a non-numeric format, and the
    // remote's third line exists only there; index 1 fails on the local video type and index 2,
    // past the local's two lines, on PJ_EINVAL.
    const std::string local = Local(std::string(kPcmuOffer) + "m=video 0 RTP/AVP x\n");
    const std::string remote = Remote("m=audio 40000 RTP/AVP 0\nm=text 9 foo bar\n");
    ASSERT_EQ(Build(local, remote, 0), PJ_SUCCESS);
    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "PCMU");
    EXPECT_EQ(Build(local, remote, 1), PJMEDIA_EINVALIMEDIATYPE);
    EXPECT_EQ(Build(local, remote, 2), PJ_EINVAL);
}

// Each of the five pointer arguments is left null in turn, and each time the call gives PJ_EINVAL.
TEST_F(StreamInfoTest, RefusesMissingArguments)
{
    std::string text = Local(kPcmuOffer);
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(m_sdpPool, text, &sdp), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_stream_info_from_sdp(nullptr, m_siPool, m_endpt, sdp, sdp, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_info_from_sdp(&m_si, nullptr, m_endpt, sdp, sdp, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_info_from_sdp(&m_si, m_siPool, nullptr, sdp, sdp, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_info_from_sdp(&m_si, m_siPool, m_endpt, nullptr, sdp, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_info_from_sdp(&m_si, m_siPool, m_endpt, sdp, nullptr, 0), PJ_EINVAL);
}

TEST_F(StreamInfoTest, CallerFieldsAreCleared)
{
    // The fixture filled m_si with a pattern: force_mono and the RTP start values must not survive.
    ASSERT_EQ(Build(Local(kPcmuOffer), Remote("m=audio 40000 RTP/AVP 0\n")), PJ_SUCCESS);
    EXPECT_EQ(m_si.fmt.force_mono, 0u);
    EXPECT_EQ(m_si.rtp_seq_ts_set, 0u);
    EXPECT_EQ(m_si.tx_maxptime, 0u);
    // A remote without telephone-event sets tx_event_pt to -1, overwriting the fixture's pattern.
    EXPECT_EQ(m_si.tx_event_pt, -1);
}

// S8: the information outlives both sessions, their texts and their pool.
TEST_F(StreamInfoTest, OutlivesTheSessions)
{
    ASSERT_EQ(Build(Local("m=audio 8100 RTP/AVP 96\na=rtpmap:96 opus/48000/2\na=fmtp:96 useinbandfec=1; stereo=0\n"),
                    Remote("m=audio 40000 RTP/AVP 111\na=rtpmap:111 opus/48000/2\na=fmtp:111 maxplaybackrate=16000\n")),
              PJ_SUCCESS);
    const char* textBegin = m_localText.data();
    const char* textEnd = textBegin + m_localText.size();
    // The encoding name must not point into the local text, since that text is destroyed below.
    EXPECT_FALSE(m_si.fmt.encoding_name.ptr >= textBegin && m_si.fmt.encoding_name.ptr < textEnd);

    // The pool is set to null so the destructor skips it; the texts are overwritten with '#'
    // before being freed, so any pointer still into them would read '#' or freed memory instead of
    // the right bytes.
    pj_pool_release(m_sdpPool);
    m_sdpPool = nullptr;
    m_localText.assign(m_localText.size(), '#');
    m_remoteText.assign(m_remoteText.size(), '#');
    m_localText.clear();
    m_localText.shrink_to_fit();
    m_remoteText.clear();
    m_remoteText.shrink_to_fit();

    EXPECT_EQ(ToString(m_si.fmt.encoding_name), "opus");
    EXPECT_EQ(FmtpText(m_si.param->setting.dec_fmtp), "useinbandfec=1;stereo=0");
    EXPECT_EQ(FmtpText(m_si.param->setting.enc_fmtp), "maxplaybackrate=16000");
    // Copied values are C strings as well.
    EXPECT_STREQ(m_si.param->setting.enc_fmtp.param[0].val.ptr, "16000");
}

struct FmtpCase {
    const char* name;
    const char* attr;
    const char* expected;
    unsigned count;
};

void PrintTo(const FmtpCase& c, std::ostream* os)
{
    *os << c.name;
}

// No endpoint is needed: pjmedia_stream_info_parse_fmtp takes just a pool, a media line and a
// payload type.
class StreamInfoFmtpTest : public ::testing::TestWithParam<FmtpCase> {};

TEST_P(StreamInfoFmtpTest, SplitsParameters)
{
    PoolFixture pools;
    std::string text = Crlf(std::string("m=audio 1 RTP/AVP 101\n") + GetParam().attr);
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(pools.Pool(), text, &sdp), PJ_SUCCESS);
    pjmedia_codec_fmtp fmtp;
    // The 0x5A pattern makes entries or a count the parser leaves unwritten show up.
    std::memset(&fmtp, 0x5A, sizeof(fmtp));
    ASSERT_EQ(pjmedia_stream_info_parse_fmtp(pools.Pool(), sdp->media[0], 101, &fmtp), PJ_SUCCESS);
    EXPECT_EQ(fmtp.cnt, GetParam().count);
    EXPECT_EQ(FmtpText(fmtp), GetParam().expected);
}

// The fmtp of another type gives no parameters; an item without '=' becomes a value with an empty
// name, as "b" gives "=b"; a value runs up to the next ';', keeping any '='; empty items are
// skipped; a seventeenth pair is dropped; and "0101" matches type 101 by its number.
INSTANTIATE_TEST_SUITE_P(Values, StreamInfoFmtpTest, ::testing::Values(
    FmtpCase{"Absent", "a=fmtp:102 a=1\n", "", 0},
    FmtpCase{"ValueOnly", "a=fmtp:101 0-15\n", "=0-15", 1},
    FmtpCase{"Pairs", "a=fmtp:101 mode=30;annexb=no\n", "mode=30;annexb=no", 2},
    FmtpCase{"BlanksTrimmed", "a=fmtp:101  a = 1 ;\tb=2 \n", "a=1;b=2", 2},
    FmtpCase{"ValueRunsToSemicolon", "a=fmtp:101 d=x=y;e=\n", "d=x=y;e=", 2},
    FmtpCase{"EmptyItemsSkipped", "a=fmtp:101 ;;a=1; ;b;\n", "a=1;=b", 2},
    FmtpCase{"AtMostSixteen",
             "a=fmtp:101 a=1;b=2;c=3;d=4;e=5;f=6;g=7;h=8;i=9;j=10;k=11;l=12;m=13;n=14;o=15;p=16;q=17\n",
             "a=1;b=2;c=3;d=4;e=5;f=6;g=7;h=8;i=9;j=10;k=11;l=12;m=13;n=14;o=15;p=16", 16},
    FmtpCase{"FormatByNumber", "a=fmtp:0101 x=1\n", "x=1", 1}),
    [](const ::testing::TestParamInfo<FmtpCase>& info) { return info.param.name; });

}  // namespace
