// The SDP printer: exact size handling and sessions built by hand.
#include "SdpTestHelpers.h"

#include <pjmedia/sdp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SdpTest;

namespace {

const char* const kOffer =
    "v=0\n"
    "o=- 3890214120 3890214121 IN IP4 192.168.1.20\n"
    "s=session\n"
    "c=IN IP4 192.168.1.20\n"
    "b=AS:84\n"
    "t=0 0\n"
    "a=X-nat:0\n"
    "m=audio 4000 RTP/AVP 0 8 101\n"
    "b=TIAS:64000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-16\n"
    "a=sendrecv\n";

class SdpPrintTest : public ::testing::Test {
protected:
    PoolFixture m_pools;
};

TEST_F(SdpPrintTest, FailsWithoutWritingPastATooSmallBuffer)
{
    std::string text = Crlf(kOffer);
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(m_pools.Pool(), text, &sdp), PJ_SUCCESS);
    const size_t len = text.size();

    const char kGuard = '\x5A';
    for (size_t size = 0; size <= len + 1; ++size) {
        std::vector<char> buf(len + 64, kGuard);
        int n = pjmedia_sdp_print(sdp, buf.data(), size);
        SCOPED_TRACE(size);
        if (size < len) {
            EXPECT_EQ(n, -1);
        } else {
            ASSERT_EQ(n, static_cast<int>(len));
            EXPECT_EQ(std::string(buf.data(), len), text);
        }
        // Nothing at or beyond buf[size], except the NUL when there is room for it.
        for (size_t i = size; i < buf.size(); ++i) {
            if (size == len + 1 && i == len)
                EXPECT_EQ(buf[i], '\0');
            else
                ASSERT_EQ(buf[i], kGuard) << "byte " << i;
        }
    }
}

TEST_F(SdpPrintTest, RefusesMissingArguments)
{
    std::string text = Crlf(kOffer);
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(m_pools.Pool(), text, &sdp), PJ_SUCCESS);
    char buf[16];
    EXPECT_EQ(pjmedia_sdp_print(nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(pjmedia_sdp_print(sdp, nullptr, 4096), -1);
}

TEST_F(SdpPrintTest, PrintsASessionBuiltByHand)
{
    pjmedia_sdp_session ses{};
    ses.origin.user = Str("engine");
    ses.origin.id = 4294967295u;
    ses.origin.version = 0;
    ses.origin.net_type = Str("IN");
    ses.origin.addr_type = Str("IP4");
    ses.origin.addr = Str("127.0.0.1");
    // Name left {NULL, 0}: prints as an empty "s=".
    pjmedia_sdp_conn conn{Str("IN"), Str("IP4"), Str("127.0.0.1")};
    ses.conn = &conn;
    ses.time.start = 1;
    ses.time.stop = 2;

    pjmedia_sdp_media media{};
    media.desc.media = Str("audio");
    media.desc.port = 8100;
    media.desc.port_count = 1;
    media.desc.transport = Str("RTP/AVP");
    media.desc.fmt_count = 2;
    media.desc.fmt[0] = Str("0");
    media.desc.fmt[1] = Str("101");
    pjmedia_sdp_attr sendrecv{Str("sendrecv"), {}};
    pjmedia_sdp_attr empty{Str("x-empty"), {const_cast<char*>("ignored"), 0}};
    media.attr_count = 3;
    media.attr[0] = &sendrecv;
    media.attr[1] = nullptr;  // holes are skipped
    media.attr[2] = &empty;
    ses.media_count = 1;
    ses.media[0] = &media;

    EXPECT_EQ(Print(&ses), Crlf("v=0\n"
                                "o=engine 4294967295 0 IN IP4 127.0.0.1\n"
                                "s=\n"
                                "c=IN IP4 127.0.0.1\n"
                                "t=1 2\n"
                                "m=audio 8100 RTP/AVP 0 101\n"
                                "a=sendrecv\n"
                                "a=x-empty\n"));
}

TEST_F(SdpPrintTest, CountsBeyondTheArraysAreCut)
{
    pjmedia_sdp_session ses{};
    pjmedia_sdp_attr a{Str("x"), {}};
    for (auto& slot : ses.attr)
        slot = &a;
    ses.attr_count = 1000;
    ses.media_count = 0;
    std::string printed = Print(&ses);
    size_t lines = 0;
    for (size_t pos = printed.find("a=x\r\n"); pos != std::string::npos; pos = printed.find("a=x\r\n", pos + 1))
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(PJMEDIA_MAX_SDP_ATTR));
}

}  // namespace
