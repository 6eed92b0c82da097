// Stream information for the library codecs (Speex, iLBC) as their factories describe them.
#include "CodecTestEnv.h"

#include <pjmedia/endpoint.h>
#include <pjmedia/sdp.h>
#include <pjmedia/stream.h>

#include <gtest/gtest.h>

#include <string>

using namespace CoreTest;

namespace {

// Sdp wraps the given media lines in a minimal session whose origin and connection use addr, then
// turns every '\n' into "\r\n", so the test texts can be written with plain newlines and still
// reach pjmedia_sdp_parse with CRLF line ends.
std::string Sdp(const std::string& addr, const std::string& media)
{
    std::string text = "v=0\no=- 1 1 IN IP4 " + addr + "\ns=-\nc=IN IP4 " + addr + "\nt=0 0\n" + media;
    std::string out;
    // Each '\n' grows by one byte into "\r\n" and every other character is copied unchanged, so a
    // text with five newlines comes out five bytes longer.
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// One parameter row: the local and remote media sections, and the bit rates, frame time and
// largest received frame size the stream info must carry for them.
struct CodecInfoCase {
    const char* name;
    const char* localMedia;
    const char* remoteMedia;
    pj_uint32_t avgBps, maxBps;
    unsigned ptime;
    unsigned maxRxFrameSize;
};

// gtest prints a failing parameter through PrintTo, so each row is shown by its name instead of as
// raw bytes.
void PrintTo(const CodecInfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamInfoCodecTest : public CodecFixture, public ::testing::WithParamInterface<CodecInfoCase> {};

// The info carries the factory's defaults: Speex leaves the largest received frame to the bit
// rate, and iLBC's peak rate is mode 20's whichever mode the factory or either side names.
TEST_P(StreamInfoCodecTest, ParametersAreTheFactorysDefaults)
{
    const CodecInfoCase& c = GetParam();
    // The pool takes both parsed sessions and the info built from them, so it is released only
    // after every check has read si.
    pj_pool_t* pool = pjmedia_endpt_create_pool(m_endpt, "codecinfo", 4096, 4096);
    ASSERT_NE(pool, nullptr);
    std::string local = Sdp("127.0.0.1", c.localMedia);
    std::string remote = Sdp("192.0.2.10", c.remoteMedia);
    pjmedia_sdp_session* l = nullptr;
    pjmedia_sdp_session* r = nullptr;
    ASSERT_EQ(pjmedia_sdp_parse(pool, local.data(), local.size(), &l), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_sdp_parse(pool, remote.data(), remote.size(), &r), PJ_SUCCESS);

    pjmedia_stream_info si;
    // Index 0 reads the first and only media line of both sessions.
    ASSERT_EQ(pjmedia_stream_info_from_sdp(&si, pool, m_endpt, l, r, 0), PJ_SUCCESS);
    ASSERT_NE(si.param, nullptr);
    EXPECT_EQ(si.param->info.avg_bps, c.avgBps);
    EXPECT_EQ(si.param->info.max_bps, c.maxBps);
    EXPECT_EQ(si.param->info.frm_ptime, c.ptime);
    EXPECT_EQ(si.param->info.max_rx_frame_size, c.maxRxFrameSize);
    pj_pool_release(pool);
}

// The iLBC rows expect the same values whether both sides name mode 20, both name mode 30 or they
// differ, and every row expects a largest received frame of zero; the last lambda names each
// instance after its row.
INSTANTIATE_TEST_SUITE_P(Codecs, StreamInfoCodecTest, ::testing::Values(
    CodecInfoCase{"SpeexPtime20", "m=audio 8100 RTP/AVP 97\na=rtpmap:97 speex/8000\n",
                  "m=audio 40000 RTP/AVP 97\na=rtpmap:97 speex/8000\na=ptime:20\n", 15000, 24600, 20, 0},
    CodecInfoCase{"SpeexWidebandWithParameter", "m=audio 8100 RTP/AVP 98\na=rtpmap:98 speex/16000\n",
                  "m=audio 40000 RTP/AVP 98\na=rtpmap:98 speex/16000\na=fmtp:98 vbr=on\n", 27800, 42200, 20, 0},
    CodecInfoCase{"IlbcBothMode20", "m=audio 8100 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=20\n",
                  "m=audio 40000 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=20\n", 13333, 15200, 30, 0},
    CodecInfoCase{"IlbcBothMode30", "m=audio 8100 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=30\n",
                  "m=audio 40000 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=30\n", 13333, 15200, 30, 0},
    CodecInfoCase{"IlbcModesDiffer", "m=audio 8100 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=20\n",
                  "m=audio 40000 RTP/AVP 102\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=30\n", 13333, 15200, 30, 0}),
    [](const ::testing::TestParamInfo<CodecInfoCase>& info) { return info.param.name; });

} // namespace
