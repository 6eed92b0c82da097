// G.722 in a stream: 16 kHz audio on an 8 kHz RTP clock. What we send advances 160 per 20 ms
// packet; what we receive may advance 160 (RFC 3551) or 320 (peers that count 16 kHz samples),
// which the stream learns from the first packets. RTCP speaks the 8 kHz clock.
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

using namespace StreamTest;

namespace {

const CodecSdp kG722{"G722", 9, "G722/8000", 16000, 1};

class StreamG722Test : public StreamRxFixture {
protected:
    // 20 ms packets of a 440 Hz tone, encoded by our own G.722 codec as a peer would.
    std::vector<std::vector<std::uint8_t>> EncodedTone(unsigned packets)
    {
        pjmedia_codec_param p;
        pjmedia_codec *codec = Open("G722", 9, 16000, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
        std::vector<std::vector<std::uint8_t>> out;
        if (!codec)
            return out;
        Samples tone = Tone(440, 16000, -10, 320 * packets);
        for (unsigned i = 0; i < packets; ++i) {
            std::vector<std::uint8_t> payload(160);
            pjmedia_frame in = Frame(tone.data() + 320 * i, 640), enc = Frame(payload.data(), 0);
            EXPECT_EQ(pjmedia_codec_encode(codec, &in, 160, &enc), PJ_SUCCESS);
            out.push_back(payload);
        }
        return out;
    }

    // Sends the tone with timestamps advancing by tsPerPacket and plays one port frame after
    // each packet, as a sound device in step with the sender would. Returns what was played.
    Samples Play(std::uint32_t tsPerPacket, unsigned packets)
    {
        auto payloads = EncodedTone(packets);
        Samples out;
        for (unsigned i = 0; i < payloads.size(); ++i) {
            EXPECT_TRUE(Deliver(RtpPacket(9, m_seq++, m_ts, m_ssrc, payloads[i])));
            m_ts += tsPerPacket;
            pjmedia_frame_type type;
            Samples frame = Get(&type);
            EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_AUDIO);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    std::uint16_t m_seq = 100;
    std::uint32_t m_ts = 5000;
};

TEST_F(StreamG722Test, SentTimestampsAndReportsRunAtEightKilohertz)
{
    ASSERT_EQ(Create(kG722), PJ_SUCCESS);
    ASSERT_EQ(PJMEDIA_PIA_SRATE(&Port()->info), 16000u);
    ASSERT_EQ(PJMEDIA_PIA_SPF(&Port()->info), 320u);
    Samples tone = Tone(1000, 16000, -10, 320 * 4);
    std::vector<RtpHeader> sent;
    for (unsigned i = 0; i < 4; ++i) {
        pjmedia_frame f = Frame(tone.data() + 320 * i, 640, i * 320ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
        auto pkt = m_peer.rtp->Receive(2000);
        ASSERT_TRUE(pkt);
        sent.push_back(*ParseRtp(*pkt));
    }
    for (unsigned i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ts - sent[i - 1].ts, 160u);
        EXPECT_EQ(sent[i].payloadSize, 160u);
    }
    EXPECT_EQ(Stream()->rtcp.clock_rate, 8000u);
    EXPECT_EQ(Stream()->rtcp.pkt_size, 160u);
    // Reports every 4.5 to 5.5 s of the RTP clock the timestamps run on.
    EXPECT_GE(Stream()->rtcp_interval, 36000u);
    EXPECT_LT(Stream()->rtcp_interval, 44000u);
}

// RFC 3551 peers: found from the second packet, played without gaps.
TEST_F(StreamG722Test, PeerOnTheRtpClockIsLearnedAtOnce)
{
    ASSERT_EQ(Create(kG722), PJ_SUCCESS);
    Samples out = Play(160, 40);
    EXPECT_TRUE(LogCapture::Contains("G722 codec used, remote samples per frame detected = 80"));
    EXPECT_FALSE(LogCapture::Contains("Frame lost"));
    ASSERT_GT(out.size(), 3200u);
    Samples steady(out.begin() + 1600, out.end());
    EXPECT_NEAR(ZeroCrossingHz(steady, 16000), 440, 5);
    EXPECT_GT(ToneShare(steady, 440, 16000), 0.99);
    EXPECT_EQ(LongestQuietRun(steady, 160, -40), 0u);
}

// Peers that stamp 16 kHz samples: after 50 packets that agree, the full span stays.
TEST_F(StreamG722Test, PeerOnTheAudioClockIsKeptAfterFiftyPackets)
{
    ASSERT_EQ(Create(kG722), PJ_SUCCESS);
    Samples out = Play(320, 45);
    for (auto& l : LogCapture::Take()) if (l.level >= 4) printf("%d %s\n", l.level, l.text.c_str());
    EXPECT_FALSE(LogCapture::Contains("G722 codec used"));
    Samples more = Play(320, 10);
    EXPECT_TRUE(LogCapture::Contains("G722 codec used, remote samples per frame detected = 160"));
    EXPECT_FALSE(LogCapture::Contains("Frame lost"));
    Samples steady(out.begin() + 1600, out.end());
    EXPECT_GT(ToneShare(steady, 440, 16000), 0.99);
    EXPECT_EQ(LongestQuietRun(steady, 160, -40), 0u);
}

} // namespace
