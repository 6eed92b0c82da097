// A scripted RTP sender on 127.0.0.1 (PCMU, its own mu-law encoder) plays ten seconds of a
// 1 kHz tone to a stream with network trouble written into the script: late packets arriving
// in pairs, random loss, swapped neighbours, duplicates and a sequence jump. Time runs in 20 ms
// ticks: in each tick the packets due are sent, the test waits until the stream has been handed
// them, then takes one port frame as a sound device would. The audio must stay continuous.
#include "InteropEnv.h"
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <random>

using namespace StreamTest;

namespace {

constexpr unsigned kPackets = 500;      // 10 s
constexpr unsigned kJumpAt = 300;       // from here on sequence numbers are 5000 higher
constexpr std::uint32_t kSsrc = 0x12344321;

// G.711 mu-law of one sample (ITU-T G.711 segment encoding, biased magnitude).
std::uint8_t Ulaw(std::int16_t sample)
{
    int pcm = sample;
    int sign = pcm < 0 ? 0x80 : 0;
    int magnitude = (pcm < 0 ? -pcm : pcm);
    if (magnitude > 32635)
        magnitude = 32635;
    magnitude += 0x84;
    int exponent = 7;
    for (int mask = 0x4000; !(magnitude & mask) && exponent > 0; mask >>= 1)
        --exponent;
    int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

struct Script {
    std::vector<std::vector<std::vector<std::uint8_t>>> ticks;   // datagrams sent in each tick
    unsigned lost = 0, duplicated = 0, swapped = 0, late = 0;
};

Script Write()
{
    Script script;
    script.ticks.resize(kPackets + 2);
    Samples tone = Tone(1000, 8000, -10, 160 * kPackets);
    std::mt19937 rng(20240611);
    for (unsigned i = 0; i < kPackets; ++i) {
        std::vector<std::uint8_t> payload(160);
        for (unsigned k = 0; k < 160; ++k)
            payload[k] = Ulaw(tone[i * 160 + k]);
        const std::uint16_t seq = static_cast<std::uint16_t>(1000 + i + (i >= kJumpAt ? 5000 : 0));
        const auto pkt = RtpPacket(0, seq, i * 160, kSsrc, payload);
        const unsigned phase = i % 50;
        const bool special = i < 10 || phase >= 24 || (i >= kJumpAt - 2 && i <= kJumpAt + 2);
        unsigned tick = i;
        if (phase == 25) {
            tick = i + 1;               // 20 ms late: arrives together with the next one
            ++script.late;
        } else if (phase == 40) {
            tick = i + 1;               // swapped with the next one
            ++script.swapped;
        } else if (phase == 41) {
            tick = i - 1;
        } else if (!special && (phase == 10 || phase == 20)) {
            script.ticks[tick].push_back(pkt);  // sent twice
            ++script.duplicated;
        } else if (!special && rng() % 100 < 6) {   // about 3 % of all packets
            ++script.lost;
            continue;
        }
        script.ticks[tick].push_back(pkt);
    }
    return script;
}

class InteropScriptedTest : public StreamRxFixture {
protected:
    // Outlives the stream, which the fixture destroys.
    std::unique_ptr<CountingTransport> m_counting;
};

TEST_F(InteropScriptedTest, TroubledNetworkStillGivesContinuousAudio)
{
    const Script script = Write();
    ASSERT_GE(script.lost, 10u);
    ASSERT_GE(script.duplicated, 15u);

    m_counting = std::make_unique<CountingTransport>(m_end->tp);
    CountingTransport& counting = *m_counting;
    pjmedia_stream_info si;
    ASSERT_EQ(MakeInfo(*m_end, m_peer.rtp->Port(), {"PCMU", 0, nullptr, 8000, 1}, &si), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, counting.Get(), nullptr, &m_end->stream), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);

    Samples out;
    unsigned sent = 0;
    for (const auto& tick : script.ticks) {
        for (const auto& pkt : tick)
            ASSERT_TRUE(m_peer.rtp->SendTo(m_end->port, pkt));
        sent += static_cast<unsigned>(tick.size());
        ASSERT_TRUE(WaitUntil([&] { return counting.RtpDelivered() >= sent; })) << sent;
        std::vector<std::int16_t> frame = Get();
        ASSERT_EQ(frame.size(), 160u);
        out.insert(out.end(), frame.begin(), frame.end());
    }

    // No 10 ms of silence anywhere: every gap was concealed.
    EXPECT_EQ(LongestQuietRun(out, 80, -40), 0u);
    EXPECT_NEAR(ZeroCrossingHz(out, 8000), 1000, 10);
    EXPECT_GT(ToneShare(out, 1000, 8000), 0.8);
    EXPECT_NEAR(RmsDb(out), -13.01, 1.5);

    // The restart emptied the jitter buffer once; every duplicate frame was refused.
    EXPECT_TRUE(LogCapture::Contains("Jitter buffer reset"));
    pjmedia_jb_state state;
    ASSERT_EQ(pjmedia_stream_get_stat_jbuf(Stream(), &state), PJ_SUCCESS);
    EXPECT_GE(state.discard, 2 * script.duplicated);
    // Each lost packet left the buffer empty or holed when its turn came.
    EXPECT_GE(state.lost + state.empty, script.lost);
    // Latency did not pile up: a few frames at most are held.
    EXPECT_LE(state.size, 8u);
}

}  // namespace
