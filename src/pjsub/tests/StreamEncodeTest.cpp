// Encode path of the stream: one put_frame of PCM becomes one RTP packet, read by the peer.
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <pjmedia/alaw_ulaw.h>

using namespace StreamTest;

namespace {

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};

class StreamEncodeTest : public StreamRxFixture {
protected:
    // Puts frame i of pcm (160 samples per frame), with the conference's running timestamp.
    void Put(const Samples& pcm, unsigned i)
    {
        pjmedia_frame f = Frame(const_cast<std::int16_t*>(pcm.data()) + i * 160, 320, i * 160ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }
    void PutNone(unsigned i)
    {
        pjmedia_frame f = Frame(nullptr, 0, i * 160ull, PJMEDIA_FRAME_TYPE_NONE);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }
    std::vector<std::uint8_t> Next(int timeoutMs = 2000)
    {
        auto pkt = m_peer.rtp->Receive(timeoutMs);
        return pkt ? *pkt : std::vector<std::uint8_t>{};
    }
};

TEST_F(StreamEncodeTest, PacketsCarryTheStreamsHeaderAndTheEncodedFrame)
{
    pjmedia_stream_info si;
    ASSERT_EQ(Create(kPcmu, [&](pjmedia_stream_info& info) { si = info; }), PJ_SUCCESS);
    Samples tone = Tone(1000, 8000, -10, 160 * 3);
    std::vector<RtpHeader> headers;
    for (unsigned i = 0; i < 3; ++i) {
        Put(tone, i);
        std::vector<std::uint8_t> pkt = Next();
        auto h = ParseRtp(pkt);
        ASSERT_TRUE(h) << "packet " << i;
        headers.push_back(*h);
        ASSERT_EQ(h->payloadSize, 160u);
        for (unsigned k = 0; k < 160; ++k)
            ASSERT_EQ(pkt[12 + k], pjmedia_linear2ulaw(tone[i * 160 + k])) << "packet " << i << " sample " << k;
    }
    EXPECT_TRUE(headers[0].marker);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(headers[i].pt, 0u);
        EXPECT_EQ(headers[i].ssrc, si.ssrc);
        if (i > 0) {
            EXPECT_FALSE(headers[i].marker);
            EXPECT_EQ(static_cast<std::uint16_t>(headers[i].seq - headers[i - 1].seq), 1);
            EXPECT_EQ(headers[i].ts - headers[i - 1].ts, 160u);
        }
    }
}

TEST_F(StreamEncodeTest, FrameWithoutAudioSendsAPacketOfSilence)
{
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    PutNone(0);
    std::vector<std::uint8_t> pkt = Next();
    ASSERT_EQ(pkt.size(), 12u + 160u);
    for (unsigned k = 0; k < 160; ++k)
        ASSERT_EQ(pkt[12 + k], pjmedia_linear2ulaw(0)) << k;
}

TEST_F(StreamEncodeTest, PausedEncoderSendsNothingAndHoldsItsClock)
{
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    Samples tone = Tone(440, 8000, -10, 160 * 5);
    Put(tone, 0);
    auto first = ParseRtp(Next());
    ASSERT_TRUE(first);

    ASSERT_EQ(pjmedia_stream_pause(Stream(), PJMEDIA_DIR_ENCODING), PJ_SUCCESS);
    for (unsigned i = 1; i < 4; ++i)
        Put(tone, i);
    ASSERT_EQ(pjmedia_stream_resume(Stream(), PJMEDIA_DIR_ENCODING), PJ_SUCCESS);
    Put(tone, 4);

    auto second = ParseRtp(Next());
    ASSERT_TRUE(second);
    EXPECT_EQ(static_cast<std::uint16_t>(second->seq - first->seq), 1);
    EXPECT_EQ(second->ts - first->ts, 160u);
    EXPECT_FALSE(m_peer.rtp->Receive(100));
}

// VAD is held off for the first 600 ms; once silence is suppressed the clock keeps running and
// the first packet of the next talkspurt carries the marker bit.
TEST_F(StreamEncodeTest, TalkspurtAfterSuppressedSilenceCarriesTheMarker)
{
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    Samples silence(160 * 40, 0);
    Samples tone = Tone(1000, 8000, -10, 160 * 42);
    for (unsigned i = 0; i < 40; ++i)
        Put(silence, i);
    std::vector<RtpHeader> sent;
    while (auto pkt = m_peer.rtp->Receive(300))
        sent.push_back(*ParseRtp(*pkt));
    ASSERT_EQ(sent.size(), 30u);    // 600 ms went out, the rest was suppressed

    Put(tone, 40);
    Put(tone, 41);
    auto talk = ParseRtp(Next());
    auto next = ParseRtp(Next());
    ASSERT_TRUE(talk && next);
    EXPECT_TRUE(talk->marker);
    EXPECT_EQ(talk->ts - sent.back().ts, 11u * 160u);
    EXPECT_EQ(static_cast<std::uint16_t>(talk->seq - sent.back().seq), 1);
    EXPECT_FALSE(next->marker);
}

}  // namespace

// A remote a=ptime can ask for 255 frames per packet; the stream sends no more than fits its packet
// buffer within the MTU (18 PCMU frames of 10 ms), and a frame of that length is one packet.
TEST_F(StreamEncodeTest, HugeFramesPerPacketIsBoundedByTheMtu)
{
    ASSERT_EQ(Create(kPcmu, [](pjmedia_stream_info& info) { info.param->setting.frm_per_pkt = 255; }), PJ_SUCCESS);
    const unsigned spf = PJMEDIA_PIA_SPF(&Port()->info);
    EXPECT_EQ(spf, 18u * 80u);
    Samples tone = Tone(1000, 8000, -10, spf);
    pjmedia_frame f = Frame(tone.data(), spf * 2, 0);
    ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    std::vector<std::uint8_t> pkt = Next();
    ASSERT_EQ(pkt.size(), 12u + spf);
    EXPECT_LE(pkt.size(), static_cast<std::size_t>(PJMEDIA_MAX_MTU));
}
