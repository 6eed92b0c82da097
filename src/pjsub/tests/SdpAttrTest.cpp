// Attribute lookup, the rtpmap/fmtp/rtcp splitters, transport comparison and format matching.
#include "SdpTestHelpers.h"

#include <pjmedia/errno.h>
#include <pjmedia/sdp.h>
#include <pjmedia/sdp_neg.h>

#include <gtest/gtest.h>

#include <string>

using namespace SdpTest;

namespace {

pjmedia_sdp_attr Attr(const char* name, std::string& value)
{
    pjmedia_sdp_attr a;
    a.name = Str(name);
    a.value.ptr = value.empty() ? nullptr : value.data();
    a.value.slen = static_cast<pj_ssize_t>(value.size());
    return a;
}

struct RtpmapCase {
    const char* value;
    pj_status_t status;
    const char* pt;
    const char* enc;
    unsigned clock;
    const char* param;
};

void PrintTo(const RtpmapCase& c, std::ostream* os)
{
    *os << '"' << c.value << '"';
}

class SdpRtpmapTest : public ::testing::TestWithParam<RtpmapCase> {};

TEST_P(SdpRtpmapTest, SplitsTheValueWithoutWritingIt)
{
    const RtpmapCase& c = GetParam();
    std::string value = c.value;
    const std::string original = value;
    pjmedia_sdp_attr attr = Attr("rtpmap", value);
    pjmedia_sdp_rtpmap map{};

    ASSERT_EQ(pjmedia_sdp_attr_get_rtpmap(&attr, &map), c.status);
    EXPECT_EQ(value, original);
    if (c.status != PJ_SUCCESS)
        return;
    EXPECT_EQ(ToString(map.pt), c.pt);
    EXPECT_EQ(ToString(map.enc_name), c.enc);
    EXPECT_EQ(map.clock_rate, c.clock);
    EXPECT_EQ(ToString(map.param), c.param);
}

INSTANTIATE_TEST_SUITE_P(Values, SdpRtpmapTest, ::testing::Values(
    RtpmapCase{"0 PCMU/8000", PJ_SUCCESS, "0", "PCMU", 8000, ""},
    RtpmapCase{"96 opus/48000/2", PJ_SUCCESS, "96", "opus", 48000, "2"},
    RtpmapCase{"101 telephone-event/8000", PJ_SUCCESS, "101", "telephone-event", 8000, ""},
    RtpmapCase{"  97   speex / 16000 /1 ", PJ_SUCCESS, "97", "speex", 16000, "1"},
    RtpmapCase{"98 L16/44100/2/x", PJ_SUCCESS, "98", "L16", 44100, "2/x"},
    RtpmapCase{"99 G7221/16000/", PJ_SUCCESS, "99", "G7221", 16000, ""},
    RtpmapCase{"", PJMEDIA_SDP_EINATTR, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 PCMU", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 PCMU/", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 PCMU/abc", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 PCMU/8000 junk", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 PCMU/99999999999", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"0 /8000", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr},
    RtpmapCase{"(0) PCMU/8000", PJMEDIA_SDP_EINRTPMAP, nullptr, nullptr, 0, nullptr}));

TEST(SdpAttrHelpersTest, RtpmapOfAnotherAttributeIsAnInvalidOperation)
{
    std::string value = "0 PCMU/8000";
    pjmedia_sdp_attr attr = Attr("fmtp", value);
    pjmedia_sdp_rtpmap map;
    EXPECT_EQ(pjmedia_sdp_attr_get_rtpmap(&attr, &map), PJ_EINVALIDOP);
    EXPECT_EQ(pjmedia_sdp_attr_get_rtpmap(nullptr, &map), PJ_EINVAL);
}

TEST(SdpAttrHelpersTest, RtpmapIntoPool)
{
    PoolFixture pools;
    std::string value = "8 PCMA/8000";
    pjmedia_sdp_attr attr = Attr("rtpmap", value);
    pjmedia_sdp_rtpmap* map = nullptr;
    ASSERT_EQ(pjmedia_sdp_attr_to_rtpmap(pools.Pool(), &attr, &map), PJ_SUCCESS);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ToString(map->enc_name), "PCMA");
    EXPECT_EQ(pjmedia_sdp_attr_to_rtpmap(nullptr, &attr, &map), PJ_EINVAL);
}

TEST(SdpAttrHelpersTest, FmtpSplitsFormatAndParameters)
{
    std::string value = "111 minptime=10;useinbandfec=1";
    pjmedia_sdp_attr attr = Attr("fmtp", value);
    pjmedia_sdp_fmtp fmtp;
    ASSERT_EQ(pjmedia_sdp_attr_get_fmtp(&attr, &fmtp), PJ_SUCCESS);
    EXPECT_EQ(ToString(fmtp.fmt), "111");
    EXPECT_EQ(ToString(fmtp.fmt_param), "minptime=10;useinbandfec=1");

    std::string bare = "101";
    attr = Attr("fmtp", bare);
    ASSERT_EQ(pjmedia_sdp_attr_get_fmtp(&attr, &fmtp), PJ_SUCCESS);
    EXPECT_EQ(ToString(fmtp.fmt), "101");
    EXPECT_EQ(fmtp.fmt_param.slen, 0);

    std::string empty;
    attr = Attr("fmtp", empty);
    EXPECT_EQ(pjmedia_sdp_attr_get_fmtp(&attr, &fmtp), PJMEDIA_SDP_EINFMTP);
    attr = Attr("rtpmap", value);
    EXPECT_EQ(pjmedia_sdp_attr_get_fmtp(&attr, &fmtp), PJ_EINVALIDOP);
}

struct RtcpCase {
    const char* value;
    pj_status_t status;
    unsigned port;
    const char* addr;
};

void PrintTo(const RtcpCase& c, std::ostream* os)
{
    *os << '"' << c.value << '"';
}

class SdpRtcpTest : public ::testing::TestWithParam<RtcpCase> {};

TEST_P(SdpRtcpTest, ReadsPortAndOptionalAddress)
{
    const RtcpCase& c = GetParam();
    std::string value = c.value;
    pjmedia_sdp_attr attr = Attr("rtcp", value);
    pjmedia_sdp_rtcp_attr rtcp{};
    ASSERT_EQ(pjmedia_sdp_attr_get_rtcp(&attr, &rtcp), c.status);
    if (c.status != PJ_SUCCESS)
        return;
    EXPECT_EQ(rtcp.port, c.port);
    EXPECT_EQ(ToString(rtcp.addr), c.addr);
    if (*c.addr) {
        EXPECT_EQ(ToString(rtcp.net_type), "IN");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SdpRtcpTest, ::testing::Values(
    RtcpCase{"53020", PJ_SUCCESS, 53020, ""},
    RtcpCase{"53020 IN IP4 126.16.64.4", PJ_SUCCESS, 53020, "126.16.64.4"},
    RtcpCase{"9 IN IP6 2001:db8::1", PJ_SUCCESS, 9, "2001:db8::1"},
    RtcpCase{"", PJMEDIA_SDP_EINRTCP, 0, ""},
    RtcpCase{"x", PJMEDIA_SDP_EINRTCP, 0, ""},
    RtcpCase{"70000", PJMEDIA_SDP_EINRTCP, 0, ""},
    RtcpCase{"5000 IN", PJMEDIA_SDP_EINRTCP, 0, ""},
    RtcpCase{"5000 IN IP4", PJMEDIA_SDP_EINRTCP, 0, ""}));

class SdpFindAttrTest : public ::testing::Test {
protected:
    SdpFindAttrTest()
    {
        m_text = Crlf("m=audio 1 RTP/AVP 0 101 8\n"
                      "a=rtpmap:0 PCMU/8000\n"
                      "a=fmtp:101 0-15\n"
                      "a=rtpmap:101 telephone-event/8000\n"
                      "a=rtpmap:0101 dup/8000\n"
                      "a=rtpmap:x junk/8000\n"
                      "a=RTPMAP:8 PCMA/8000\n");
        EXPECT_EQ(Parse(m_pools.Pool(), m_text, &m_sdp), PJ_SUCCESS);
    }
    const pjmedia_sdp_media* Media() const { return m_sdp->media[0]; }

    PoolFixture m_pools;
    std::string m_text;
    pjmedia_sdp_session* m_sdp = nullptr;
};

TEST_F(SdpFindAttrTest, MatchesNameExactlyAndFormatByNumber)
{
    pj_str_t fmt101 = Str("101");
    pjmedia_sdp_attr* a = pjmedia_sdp_media_find_attr2(Media(), "rtpmap", &fmt101);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ToString(a->value), "101 telephone-event/8000");

    pj_str_t name = Str("fmtp");
    a = pjmedia_sdp_media_find_attr(Media(), &name, &fmt101);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ToString(a->value), "101 0-15");

    // Without a format the first of that name; names are case-sensitive.
    a = pjmedia_sdp_media_find_attr2(Media(), "rtpmap", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ToString(a->value), "0 PCMU/8000");
    pj_str_t fmt8 = Str("8");
    EXPECT_EQ(pjmedia_sdp_media_find_attr2(Media(), "rtpmap", &fmt8), nullptr);
}

TEST_F(SdpFindAttrTest, ValuesWithoutANumberNeverMatchAFormat)
{
    // "a=rtpmap:x ..." has no leading number: it is not the attribute of format "0".
    pj_str_t fmt0 = Str("0");
    pjmedia_sdp_attr* a = pjmedia_sdp_media_find_attr2(Media(), "rtpmap", &fmt0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ToString(a->value), "0 PCMU/8000");
    pj_str_t notNumber = Str("x");
    EXPECT_EQ(pjmedia_sdp_media_find_attr2(Media(), "rtpmap", &notNumber), nullptr);
    EXPECT_EQ(pjmedia_sdp_media_find_attr2(nullptr, "rtpmap", nullptr), nullptr);
    EXPECT_EQ(pjmedia_sdp_attr_find2(1, nullptr, "rtpmap", nullptr), nullptr);
}

struct TransportCase {
    const char* a;
    const char* b;
    pj_status_t status;
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }

class SdpTransportCmpTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(SdpTransportCmpTest, ComparesTransports)
{
    pj_str_t a = Str(GetParam().a);
    pj_str_t b = Str(GetParam().b);
    EXPECT_EQ(pjmedia_sdp_transport_cmp(&a, &b), GetParam().status);
    EXPECT_EQ(pjmedia_sdp_transport_cmp(&b, &a), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SdpTransportCmpTest, ::testing::Values(
    TransportCase{"RTP/AVP", "RTP/AVP", PJ_SUCCESS},
    TransportCase{"rtp/avp", "RTP/AVP", PJ_SUCCESS},
    TransportCase{"RTP/SAVP", "RTP/AVP", PJ_SUCCESS},
    TransportCase{"UDP/TLS/RTP/SAVPF", "udp/tls/rtp/savpf", PJ_SUCCESS},
    TransportCase{"RTP/AVPF", "RTP/AVP", PJMEDIA_SDP_ETPORTNOTEQUAL},
    TransportCase{"UDP/TLS/RTP/SAVPF", "RTP/AVP", PJMEDIA_SDP_ETPORTNOTEQUAL},
    TransportCase{"udptl", "RTP/AVP", PJMEDIA_SDP_ETPORTNOTEQUAL}));

struct FmtMatchCase {
    const char* name;
    const char* offer;   // formats and rtpmaps of the offer's media
    const char* answer;
    pj_status_t status;  // format 0 of each
};

void PrintTo(const FmtMatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SdpFmtMatchTest : public ::testing::TestWithParam<FmtMatchCase> {};

TEST_P(SdpFmtMatchTest, MatchesFirstFormats)
{
    PoolFixture pools;
    std::string offer = Crlf(GetParam().offer);
    std::string answer = Crlf(GetParam().answer);
    pjmedia_sdp_session* o = nullptr;
    pjmedia_sdp_session* a = nullptr;
    ASSERT_EQ(Parse(pools.Pool(), offer, &o), PJ_SUCCESS);
    ASSERT_EQ(Parse(pools.Pool(), answer, &a), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_sdp_neg_fmt_match(pools.Pool(), o->media[0], 0, a->media[0], 0, 0), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Formats, SdpFmtMatchTest, ::testing::Values(
    FmtMatchCase{"StaticEqual", "m=audio 1 RTP/AVP 0\n", "m=audio 2 RTP/AVP 0\n", PJ_SUCCESS},
    FmtMatchCase{"StaticDifferent", "m=audio 1 RTP/AVP 0\n", "m=audio 2 RTP/AVP 8\n", PJMEDIA_SDP_EFORMATNOTEQUAL},
    FmtMatchCase{"StaticAgainstDynamic", "m=audio 1 RTP/AVP 0\n",
                 "m=audio 2 RTP/AVP 96\na=rtpmap:96 PCMU/8000\n", PJMEDIA_SDP_EFORMATNOTEQUAL},
    FmtMatchCase{"DynamicSameCodecOtherNumber", "m=audio 1 RTP/AVP 96\na=rtpmap:96 opus/48000/2\n",
                 "m=audio 2 RTP/AVP 111\na=rtpmap:111 OPUS/48000/2\n", PJ_SUCCESS},
    FmtMatchCase{"DynamicMissingChannelsMeansOne", "m=audio 1 RTP/AVP 97\na=rtpmap:97 speex/16000\n",
                 "m=audio 2 RTP/AVP 98\na=rtpmap:98 speex/16000/1\n", PJ_SUCCESS},
    FmtMatchCase{"DynamicOtherChannels", "m=audio 1 RTP/AVP 96\na=rtpmap:96 opus/48000/2\n",
                 "m=audio 2 RTP/AVP 96\na=rtpmap:96 opus/48000\n", PJMEDIA_SDP_EFORMATNOTEQUAL},
    FmtMatchCase{"DynamicOtherClock", "m=audio 1 RTP/AVP 97\na=rtpmap:97 speex/16000\n",
                 "m=audio 2 RTP/AVP 97\na=rtpmap:97 speex/8000\n", PJMEDIA_SDP_EFORMATNOTEQUAL},
    FmtMatchCase{"DynamicOtherName", "m=audio 1 RTP/AVP 97\na=rtpmap:97 speex/8000\n",
                 "m=audio 2 RTP/AVP 97\na=rtpmap:97 iLBC/8000\n", PJMEDIA_SDP_EFORMATNOTEQUAL},
    FmtMatchCase{"DynamicWithoutRtpmap", "m=audio 1 RTP/AVP 97\n",
                 "m=audio 2 RTP/AVP 97\na=rtpmap:97 speex/8000\n", PJ_EBUG},
    FmtMatchCase{"NotANumber", "m=audio 1 RTP/AVP x\n", "m=audio 2 RTP/AVP x\n", PJMEDIA_SDP_EFORMATNOTEQUAL}),
    [](const ::testing::TestParamInfo<FmtMatchCase>& info) { return info.param.name; });

TEST(SdpFmtMatchArgsTest, RefusesIndexesBeyondTheFormats)
{
    PoolFixture pools;
    std::string text = Crlf("m=audio 1 RTP/AVP 0\n");
    pjmedia_sdp_session* s = nullptr;
    ASSERT_EQ(Parse(pools.Pool(), text, &s), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_sdp_neg_fmt_match(pools.Pool(), s->media[0], 1, s->media[0], 0, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_sdp_neg_fmt_match(pools.Pool(), nullptr, 0, s->media[0], 0, 0), PJ_EINVAL);
}

}  // namespace
