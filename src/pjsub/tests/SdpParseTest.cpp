// The SDP parser: what each line becomes, which error each malformed line gives, the limits per
// level, and the move of a session-level direction into the media lines.
#include "SdpTestHelpers.h"

#include <pj/log.h>
#include <pjmedia/errno.h>
#include <pjmedia/sdp.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace SdpTest;

namespace {

// pjlib's writer is process-wide; the tests of one program run one after another.
std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void CaptureLog(int level, const char* data, int len)
{
    LogLines().push_back(std::to_string(level) + "|" + std::string(data, static_cast<size_t>(len)));
}

class SdpParseTest : public ::testing::Test {
protected:
    SdpParseTest()
    {
        m_oldWriter = pj_log_get_log_func();
        m_oldLevel = pj_log_get_level();
        m_oldDecor = pj_log_get_decor();
        LogLines().clear();
        pj_log_set_log_func(&CaptureLog);
        pj_log_set_level(5);
        pj_log_set_decor(PJ_LOG_HAS_SENDER);
    }
    ~SdpParseTest() override
    {
        pj_log_set_log_func(m_oldWriter);
        pj_log_set_level(m_oldLevel);
        pj_log_set_decor(m_oldDecor);
    }

    pjmedia_sdp_session* ParseOk(std::string& text)
    {
        pjmedia_sdp_session* sdp = nullptr;
        EXPECT_EQ(Parse(m_pools.Pool(), text, &sdp), PJ_SUCCESS);
        return sdp;
    }

    PoolFixture m_pools;

private:
    pj_log_func* m_oldWriter = nullptr;
    int m_oldLevel = 0;
    unsigned m_oldDecor = 0;
};

TEST_F(SdpParseTest, FillsEveryFieldOfASession)
{
    std::string text = Crlf(
        "v=0\n"
        "o=bob 2890844526 2890842807 IN IP4 192.0.2.4\n"
        "s=Call\n"
        "c=IN IP4 224.2.1.1/127/3\n"
        "b=AS:128\n"
        "t=3034423619 3042462419\n"
        "a=tool:phone\n"
        "m=audio 49170/2 RTP/AVP 0 97\n"
        "c=IN IP6 2001:db8::2\n"
        "b=TIAS:64000\n"
        "a=rtpmap:97 iLBC/8000\n"
        "a=sendrecv\n"
        "a=ptime:\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);

    EXPECT_EQ(ToString(sdp->origin.user), "bob");
    EXPECT_EQ(sdp->origin.id, 2890844526u);
    EXPECT_EQ(sdp->origin.version, 2890842807u);
    EXPECT_EQ(ToString(sdp->origin.net_type), "IN");
    EXPECT_EQ(ToString(sdp->origin.addr_type), "IP4");
    EXPECT_EQ(ToString(sdp->origin.addr), "192.0.2.4");
    EXPECT_EQ(ToString(sdp->name), "Call");
    ASSERT_NE(sdp->conn, nullptr);
    EXPECT_EQ(ToString(sdp->conn->addr), "224.2.1.1");
    ASSERT_EQ(sdp->bandw_count, 1u);
    EXPECT_EQ(ToString(sdp->bandw[0]->modifier), "AS");
    EXPECT_EQ(sdp->bandw[0]->value, 128u);
    EXPECT_EQ(sdp->time.start, 3034423619u);
    EXPECT_EQ(sdp->time.stop, 3042462419u);
    ASSERT_EQ(sdp->attr_count, 1u);
    EXPECT_EQ(ToString(sdp->attr[0]->name), "tool");
    EXPECT_EQ(ToString(sdp->attr[0]->value), "phone");

    ASSERT_EQ(sdp->media_count, 1u);
    const pjmedia_sdp_media* m = sdp->media[0];
    EXPECT_EQ(ToString(m->desc.media), "audio");
    EXPECT_EQ(m->desc.port, 49170);
    EXPECT_EQ(m->desc.port_count, 2u);
    EXPECT_EQ(ToString(m->desc.transport), "RTP/AVP");
    ASSERT_EQ(m->desc.fmt_count, 2u);
    EXPECT_EQ(ToString(m->desc.fmt[0]), "0");
    EXPECT_EQ(ToString(m->desc.fmt[1]), "97");
    ASSERT_NE(m->conn, nullptr);
    EXPECT_EQ(ToString(m->conn->addr_type), "IP6");
    EXPECT_EQ(ToString(m->conn->addr), "2001:db8::2");
    ASSERT_EQ(m->bandw_count, 1u);
    EXPECT_EQ(m->bandw[0]->value, 64000u);
    ASSERT_EQ(m->attr_count, 3u);
    EXPECT_EQ(ToString(m->attr[0]->value), "97 iLBC/8000");
    // A missing or empty value is {NULL, 0}.
    EXPECT_EQ(m->attr[1]->value.ptr, nullptr);
    EXPECT_EQ(m->attr[1]->value.slen, 0);
    EXPECT_EQ(m->attr[2]->value.ptr, nullptr);
    EXPECT_EQ(m->attr[2]->value.slen, 0);
}

TEST_F(SdpParseTest, AcceptsLinesInAnyOrderAndNoneMandatory)
{
    std::string text = Crlf("m=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->conn, nullptr);
    EXPECT_EQ(sdp->origin.user.slen, 0);
    ASSERT_EQ(sdp->media_count, 1u);
    EXPECT_EQ(sdp->media[0]->attr_count, 1u);
}

TEST_F(SdpParseTest, NumbersFollowTheirLeadingDigits)
{
    // Origin id/version and time are read like strtoul: digits from the start, 0 without any.
    std::string text = Crlf("o=- abc 12x IN IP4 h\nt=7 x\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->origin.id, 0u);
    EXPECT_EQ(sdp->origin.version, 12u);
    EXPECT_EQ(sdp->time.start, 7u);
    EXPECT_EQ(sdp->time.stop, 0u);
}

TEST_F(SdpParseTest, AttributeWithoutColonKeepsTheRestAsValue)
{
    std::string text = Crlf("m=audio 4000 RTP/AVP 0\na=x-flag on\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->media[0]->attr_count, 1u);
    EXPECT_EQ(ToString(sdp->media[0]->attr[0]->name), "x-flag");
    EXPECT_EQ(ToString(sdp->media[0]->attr[0]->value), " on");
}

TEST_F(SdpParseTest, MediaLineToleratesTrailingBlanksAndNoFormats)
{
    std::string text = Crlf("m=audio 65535 RTP/AVP 0 8  \nm=audio 0 RTP/AVP\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->media_count, 2u);
    EXPECT_EQ(sdp->media[0]->desc.port, 65535);
    EXPECT_EQ(sdp->media[0]->desc.port_count, 0u);
    EXPECT_EQ(sdp->media[0]->desc.fmt_count, 2u);
    EXPECT_EQ(sdp->media[1]->desc.fmt_count, 0u);
}

TEST_F(SdpParseTest, LineEndsMayBeCrLfOrLf)
{
    std::string text = "v=0\r\no=- 1 2 IN IP4 a\ns=x\r\nt=0 0\r\n\r\n\n";
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(ToString(sdp->name), "x");
    EXPECT_EQ(Print(sdp), "v=0\r\no=- 1 2 IN IP4 a\r\ns=x\r\nt=0 0\r\n");
}

TEST_F(SdpParseTest, EmptyTextIsAnEmptySession)
{
    std::string text = "v=0\r\n";
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(pjmedia_sdp_parse(m_pools.Pool(), text.data(), 0, &sdp), PJ_SUCCESS);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->media_count, 0u);
    EXPECT_EQ(sdp->attr_count, 0u);
    EXPECT_EQ(sdp->name.slen, 0);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SdpParseTest, RefusesBadArguments)
{
    std::string text = "v=0\r\n";
    pjmedia_sdp_session* sdp = reinterpret_cast<pjmedia_sdp_session*>(&text);
    EXPECT_EQ(pjmedia_sdp_parse(nullptr, text.data(), text.size(), &sdp), PJ_EINVAL);
    EXPECT_EQ(sdp, nullptr);
    EXPECT_EQ(pjmedia_sdp_parse(m_pools.Pool(), nullptr, 5, &sdp), PJ_EINVAL);
    EXPECT_EQ(pjmedia_sdp_parse(m_pools.Pool(), nullptr, 0, &sdp), PJ_EINVAL);
    EXPECT_EQ(pjmedia_sdp_parse(m_pools.Pool(), text.data(), text.size(), nullptr), PJ_EINVAL);
}

TEST_F(SdpParseTest, NeverReadsPastTheGivenLength)
{
    // The parser gets only "v=0\r\ns=a\r\n"; what follows in memory is no part of the SDP.
    std::string text = "v=0\r\ns=a\r\nGARBAGE";
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(pjmedia_sdp_parse(m_pools.Pool(), text.data(), 10, &sdp), PJ_SUCCESS);
    EXPECT_EQ(ToString(sdp->name), "a");
}

struct BadLine {
    const char* name;
    const char* text;
    pj_status_t status;
    int line;
    int col;
};

void PrintTo(const BadLine& c, std::ostream* os)
{
    *os << c.name;
}

class SdpBadLineTest : public SdpParseTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(SdpBadLineTest, FailsWithTheLinesError)
{
    const BadLine& c = GetParam();
    std::string text = c.text;
    const std::string original = text;
    pjmedia_sdp_session* sdp = reinterpret_cast<pjmedia_sdp_session*>(&text);

    EXPECT_EQ(Parse(m_pools.Pool(), text, &sdp), c.status);
    EXPECT_EQ(sdp, nullptr);
    EXPECT_EQ(text, original);

    char errmsg[PJ_ERR_MSG_SIZE];
    pj_strerror(c.status, errmsg, sizeof(errmsg));
    const std::string expected = "Error parsing SDP in line " + std::to_string(c.line) + " col " +
                                 std::to_string(c.col) + ": " + errmsg;
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].substr(0, 2), "4|");
    EXPECT_NE(LogLines()[0].find("sdp.c " + expected), std::string::npos) << LogLines()[0];
}

const BadLine kBadLines[] = {
    {"VersionNotZero", "v=1\r\n", PJMEDIA_SDP_EINVER, 1, 3},
    {"VersionEmpty", "v=\r\n", PJMEDIA_SDP_EINVER, 1, 3},
    {"VersionWithoutEquals", "v0\r\n", PJMEDIA_SDP_EINVER, 1, 2},
    {"VersionAfterBlank", "v= 0\r\n", PJMEDIA_SDP_EINVER, 1, 3},
    // A short line is an error of that line; it never takes fields from the next one.
    {"OriginShort", "v=0\r\no=- 1 1 IN IP4\r\ns=x\r\n", PJMEDIA_SDP_EINORIGIN, 2, 15},
    {"OriginShortAtEnd", "o=- 1 1 IN", PJMEDIA_SDP_EINORIGIN, 1, 11},
    {"OriginEmpty", "o=\r\n", PJMEDIA_SDP_EINORIGIN, 1, 3},
    {"OriginEmptyField", "o=-  1 1 IN IP4 a\r\n", PJMEDIA_SDP_EINORIGIN, 1, 5},
    // A blank after "=" is an error of that line, whose fields would otherwise shift by one and
    // lose the last (the origin's address, the stop time, the connection address).
    {"OriginAfterBlank", "v=0\r\no= - 1 1 IN IP4 a\r\ns=x\r\na=x\r\n", PJMEDIA_SDP_EINORIGIN, 2, 3},
    {"TimeAfterBlank", "t= 0 0\r\na=x\r\n", PJMEDIA_SDP_EINTIME, 1, 3},
    {"ConnectionAfterBlank", "c= IN IP4 192.0.2.1\r\na=x\r\n", PJMEDIA_SDP_EINCONN, 1, 3},
    // Numbers past 32 bits are refused rather than wrapped into other values.
    {"TimeStartPast32Bits", "t=4294967296 0\r\n", PJMEDIA_SDP_EINTIME, 1, 3},
    {"TimeStopPast32Bits", "t=0 99999999999\r\n", PJMEDIA_SDP_EINTIME, 1, 5},
    {"MediaPortPast32Bits", "m=audio 4294967297 RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 9},
    {"MediaPortCountPast32Bits", "m=audio 8000/4294967296 RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 14},
    {"ConnectionShort", "c=IN IP4\r\nm=audio 1 RTP/AVP 0\r\n", PJMEDIA_SDP_EINCONN, 1, 9},
    {"ConnectionWithoutEquals", "cIN IP4 192.0.2.1\r\n", PJMEDIA_SDP_EINCONN, 1, 2},
    {"ConnectionEmptyAddress", "c=IN IP4 /127\r\n", PJMEDIA_SDP_EINCONN, 1, 10},
    {"TimeShort", "t=0\r\na=x\r\n", PJMEDIA_SDP_EINTIME, 1, 4},
    {"TimeEmpty", "t=\r\n", PJMEDIA_SDP_EINTIME, 1, 3},
    {"BandwidthWithoutColon", "b=AS64\r\n", PJMEDIA_SDP_EINBANDW, 1, 7},
    {"BandwidthWithoutEquals", "bAS:64\r\n", PJMEDIA_SDP_EINBANDW, 1, 2},
    {"BandwidthEmptyModifier", "b=:64\r\n", PJMEDIA_SDP_EINBANDW, 1, 3},
    {"BandwidthEmptyValue", "b=AS:\r\n", PJMEDIA_SDP_EINBANDW, 1, 6},
    {"BandwidthNotANumber", "b=AS:x\r\n", PJMEDIA_SDP_EINBANDW, 1, 6},
    {"MediaOnlyType", "m=audio\r\n", PJMEDIA_SDP_EINMEDIA, 1, 8},
    {"MediaNoTransport", "m=audio 8000\r\n", PJMEDIA_SDP_EINMEDIA, 1, 13},
    {"MediaPortNotANumber", "m=audio abc RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 9},
    {"MediaPortTooLarge", "m=audio 70000 RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 9},
    {"MediaEmptyPortCount", "m=audio 8000/ RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 14},
    {"MediaFormatNotAToken", "m=audio 8000 RTP/AVP 0 (8)\r\n", PJMEDIA_SDP_EINMEDIA, 1, 24},
    {"MediaFormatsWithComma", "m=audio 8000 RTP/AVP 0,8\r\n", PJMEDIA_SDP_EINMEDIA, 1, 23},
    {"MediaTabAfterType", "m=audio\t8000 RTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 8},
    {"MediaTabAfterPort", "m=audio 8000\tRTP/AVP 0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 13},
    {"MediaTabBeforeFormat", "m=audio 8000 RTP/AVP\t0\r\n", PJMEDIA_SDP_EINMEDIA, 1, 21},
    {"MediaTabsOnly", "m=audio\t8000\tRTP/AVP\t0 8\r\n", PJMEDIA_SDP_EINMEDIA, 1, 8},
    {"AttributeEmpty", "a=\r\n", PJMEDIA_SDP_EINATTR, 1, 3},
    {"AttributeAfterBlank", "m=audio 1 RTP/AVP 0\r\na= sendrecv\r\n", PJMEDIA_SDP_EINATTR, 2, 3},
    {"AttributeNoName", "a=:foo\r\n", PJMEDIA_SDP_EINATTR, 1, 3},
    {"AttributeWithoutEquals", "a\r\n", PJMEDIA_SDP_EINATTR, 1, 2},
    {"UpperCaseLetter", "V=0\r\n", PJMEDIA_SDP_EINSDP, 1, 1},
    {"LeadingBlank", " v=0\r\n", PJMEDIA_SDP_EINSDP, 1, 1},
    {"Digit", "v=0\r\n1=0\r\n", PJMEDIA_SDP_EINSDP, 2, 1},
    {"UnknownLineWithoutEquals", "v=0\r\ni\r\n", PJMEDIA_SDP_EINSDP, 2, 2},
    {"UnknownLineAtEndOfInput", "v=0\r\ni=info", PJMEDIA_SDP_EINSDP, 2, 7},
    {"NameAtEndOfInput", "v=0\r\ns=name", PJMEDIA_SDP_EINSDP, 2, 7},
    {"BlankLineBeforeContent", "v=0\r\n\r\ns=x\r\n", PJMEDIA_SDP_EINSDP, 3, 1},
    {"LeadingNewlinesCount", "\r\n\r\nv=2\r\n", PJMEDIA_SDP_EINVER, 3, 3},
    // A CR ends a line only before its LF.
    {"CrOnlyLineEnds", "v=0\ro=- 1 1 IN IP4 a\rs=x\rt=0 0\r", PJMEDIA_SDP_EINVER, 1, 4},
    {"CrOnlyAfterCrLf", "v=0\r\ns=x\rt=0 0\r\n", PJMEDIA_SDP_EINSDP, 2, 4},
    {"CrOnlyInAttribute", "m=audio 1 RTP/AVP 0\r\na=x\ry\r\n", PJMEDIA_SDP_EINATTR, 2, 4},
};

INSTANTIATE_TEST_SUITE_P(Lines, SdpBadLineTest, ::testing::ValuesIn(kBadLines),
                         [](const ::testing::TestParamInfo<BadLine>& info) { return info.param.name; });

TEST_F(SdpParseTest, TrailingBlankLinesAreAccepted)
{
    std::string text = "v=0\r\ns=x\r\n\r\n\r\n\n";
    EXPECT_NE(ParseOk(text), nullptr);
}

TEST_F(SdpParseTest, KeepsThirtyTwoFormatsPerMediaLine)
{
    std::string line = "m=audio 4000 RTP/AVP";
    for (int i = 0; i < 40; ++i)
        line += " " + std::to_string(i);
    std::string text = line + "\r\n";
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->media[0]->desc.fmt_count, static_cast<unsigned>(PJMEDIA_MAX_SDP_FMT));
    EXPECT_EQ(ToString(sdp->media[0]->desc.fmt[31]), "31");
    ASSERT_EQ(LogLines().size(), 8u);
    EXPECT_EQ(LogLines()[0].substr(0, 2), "2|");
}

TEST_F(SdpParseTest, KeepsFourBandwidthLinesPerLevel)
{
    std::string text = Crlf("b=AS:1\nb=AS:2\nb=AS:3\nb=AS:4\nb=AS:5\nm=audio 1 RTP/AVP 0\n"
                            "b=TIAS:1\nb=TIAS:2\nb=TIAS:3\nb=TIAS:4\nb=TIAS:5\nb=TIAS:6\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->bandw_count, 4u);
    EXPECT_EQ(sdp->bandw[3]->value, 4u);
    ASSERT_EQ(sdp->media[0]->bandw_count, 4u);
    EXPECT_EQ(sdp->media[0]->bandw[3]->value, 4u);
}

TEST_F(SdpParseTest, KeepsSixtyEightAttributesPerLevelAndFindsTheLast)
{
    std::string text;
    for (int level = 0; level < 2; ++level) {
        if (level == 1)
            text += "m=audio 1 RTP/AVP 0\r\n";
        for (int i = 0; i < PJMEDIA_MAX_SDP_ATTR - 1; ++i)
            text += "a=x-" + std::to_string(i) + ":" + std::to_string(i) + "\r\n";
        text += "a=last:68\r\na=dropped:69\r\na=dropped:70\r\n";
    }
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->attr_count, static_cast<unsigned>(PJMEDIA_MAX_SDP_ATTR));
    const pjmedia_sdp_media* m = sdp->media[0];
    ASSERT_EQ(m->attr_count, static_cast<unsigned>(PJMEDIA_MAX_SDP_ATTR));

    // Lookups see the whole full list, its last entry included.
    const pjmedia_sdp_attr* last = pjmedia_sdp_media_find_attr2(m, "last", nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ToString(last->value), "68");
    pj_str_t fmt = Str("68");
    EXPECT_EQ(pjmedia_sdp_attr_find2(sdp->attr_count, sdp->attr, "last", &fmt), sdp->attr[67]);
    EXPECT_EQ(pjmedia_sdp_media_find_attr2(m, "dropped", nullptr), nullptr);
}

TEST_F(SdpParseTest, KeepsSixteenMediaLinesAndDropsTheLinesOfFurtherOnes)
{
    std::string text;
    for (int i = 0; i < 18; ++i)
        text += "m=audio " + std::to_string(2000 + 2 * i) + " RTP/AVP 0\r\nc=IN IP4 10.0.0." +
                std::to_string(i) + "\r\na=index:" + std::to_string(i) + "\r\n";
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->media_count, static_cast<unsigned>(PJMEDIA_MAX_SDP_MEDIA));
    const pjmedia_sdp_media* m = sdp->media[15];
    EXPECT_EQ(m->desc.port, 2030);
    EXPECT_EQ(ToString(m->conn->addr), "10.0.0.15");
    ASSERT_EQ(m->attr_count, 1u);
    EXPECT_EQ(ToString(m->attr[0]->value), "15");
}

TEST_F(SdpParseTest, SessionDirectionMovesIntoMediaWithoutOne)
{
    std::string text = Crlf(
        "v=0\n"
        "o=- 1 1 IN IP4 192.0.2.1\n"
        "s=-\n"
        "c=IN IP4 192.0.2.1\n"
        "t=0 0\n"
        "a=tool:x\n"
        "a=sendonly\n"
        "a=group:BUNDLE a b\n"
        "m=audio 1000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\n"
        "m=audio 1002 RTP/AVP 0\n"
        "a=recvonly\n"
        "m=audio 1004 RTP/AVP 0\n"
        "a=sendrecv\n"
        "m=audio 1006 RTP/AVP 0\n"
        "a=inactive\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(Print(sdp), Crlf(
        "v=0\n"
        "o=- 1 1 IN IP4 192.0.2.1\n"
        "s=-\n"
        "c=IN IP4 192.0.2.1\n"
        "t=0 0\n"
        "a=tool:x\n"
        "a=group:BUNDLE a b\n"
        "m=audio 1000 RTP/AVP 0\n"
        "a=rtpmap:0 PCMU/8000\n"
        "a=sendonly\n"
        "m=audio 1002 RTP/AVP 0\n"
        "a=recvonly\n"
        "m=audio 1004 RTP/AVP 0\n"
        "a=sendrecv\n"
        "m=audio 1006 RTP/AVP 0\n"
        "a=inactive\n"));
}

// Only the first of several moves: a second stays in the session (and would move at the next
// parse of the printed text). sendrecv is no direction to move.
TEST_F(SdpParseTest, OnlyTheFirstSessionDirectionMovesToTheMedia)
{
    std::string text = Crlf("a=tool:x\na=recvonly\na=inactive\nm=audio 1 RTP/AVP 0\n");
    pjmedia_sdp_session* sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->attr_count, 2u);
    EXPECT_EQ(ToString(sdp->attr[0]->name), "tool");
    EXPECT_EQ(ToString(sdp->attr[1]->name), "inactive");
    ASSERT_EQ(sdp->media[0]->attr_count, 1u);
    EXPECT_EQ(ToString(sdp->media[0]->attr[0]->name), "recvonly");

    text = Crlf("a=sendrecv\na=inactive\na=recvonly\nm=audio 1 RTP/AVP 0\n");
    sdp = ParseOk(text);
    ASSERT_NE(sdp, nullptr);
    ASSERT_EQ(sdp->attr_count, 2u);
    EXPECT_EQ(ToString(sdp->attr[0]->name), "sendrecv");
    EXPECT_EQ(ToString(sdp->attr[1]->name), "recvonly");
    ASSERT_EQ(sdp->media[0]->attr_count, 1u);
    EXPECT_EQ(ToString(sdp->media[0]->attr[0]->name), "inactive");
}

}  // namespace
