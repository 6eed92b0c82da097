// A stream's Opus audio after the far end stops and across a long gap: the concealment fades to
// silence without rising again, and the audio comes back at its level once packets return. The
// far end is a libopus encoder set as GStreamer's opusenc runs by default (stereo 48 kHz,
// general audio, 64 kbit/s) sending a 700 Hz tone at -10 dBFS peak; its packets reach the stream
// over 127.0.0.1 and the stream's frames are taken one per packet, faster than real time.
#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace StreamTest;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kSpf = kRate / 50;  // the stream plays mono
constexpr unsigned kWindow = kRate / 100;
constexpr int kPackets = 100;
constexpr int kGapPackets = 15;   // 300 ms
constexpr int kTailFrames = 50;   // one second after the last packet
constexpr double kToneHz = 700;

struct TailCase {
    const char* m_label;
    bool m_fec;  // both SDPs carry "useinbandfec=1": losses go through the FEC path
    bool m_gap;  // 300 ms of packets missing in the middle, else the far end stops
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.m_label; }

class OpusStreamTail : public StreamRxFixture, public ::testing::WithParamInterface<TailCase> {
protected:
    void SetUp() override
    {
        // As the engine does: the factory first, then the codec registration.
        m_opus = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        StreamRxFixture::SetUp();
    }
    void TearDown() override
    {
        StreamRxFixture::TearDown();
        m_opus.reset();
    }

    // Frame i of the tone, stereo, encoded.
    std::vector<std::uint8_t> Packet(OpusEncoder* enc, int i)
    {
        const Samples tone = Tone(kToneHz, kRate, -10, kSpf, static_cast<std::size_t>(i) * kSpf);
        Samples stereo(kSpf * 2);
        for (unsigned k = 0; k < kSpf; ++k)
            stereo[2 * k] = stereo[2 * k + 1] = tone[k];
        std::vector<std::uint8_t> payload(1500);
        const int n = opus_encode(enc, stereo.data(), kSpf, payload.data(), static_cast<opus_int32>(payload.size()));
        EXPECT_GT(n, 0);
        payload.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
        return RtpPacket(106, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i) * kSpf, m_ssrc, payload);
    }

    Samples NextFrame()
    {
        Samples f = Get();
        f.resize(kSpf, 0);
        return f;
    }

    std::unique_ptr<PjOpus::IOpusCodec> m_opus;
};

double PeakDb(const Samples& s, std::size_t from, std::size_t count)
{
    int peak = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak ? 20 * std::log10(peak / 32768.0) : -200;
}

// From the moment packets stop coming, in 10 ms windows, the level never rises by more than a
// decibel, and from 200 ms on there is silence; a gap's audio then returns at its level.
TEST_P(OpusStreamTail, ConcealmentFadesToSilenceAndStaysThere)
{
    const TailCase& c = GetParam();
    const CodecSdp codec = {"opus", 106, "opus/48000/2", kRate, 2};
    const std::string fmtp = c.m_fec ? "a=fmtp:106 useinbandfec=1\r\n" : "";
    ASSERT_EQ(Create(codec, {}, fmtp, fmtp), PJ_SUCCESS);
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &err);
    ASSERT_EQ(err, OPUS_OK);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));

    const int lossFrom = c.m_gap ? kPackets / 2 : kPackets;
    const int lossFrames = c.m_gap ? kGapPackets : kTailFrames;
    Samples out;
    for (int i = 0; i < lossFrom + lossFrames; ++i) {
        // Every packet is encoded, as a sender whose packets are lost on the way.
        const std::vector<std::uint8_t> pkt = Packet(enc, i);
        if (i < lossFrom || (c.m_gap && i >= lossFrom + kGapPackets)) {
            ASSERT_TRUE(Deliver(pkt)) << i;
        }
        const Samples f = NextFrame();
        out.insert(out.end(), f.begin(), f.end());
    }
    // After a gap, packets run on for a while.
    for (int i = lossFrom + lossFrames; c.m_gap && i < lossFrom + lossFrames + 25; ++i) {
        ASSERT_TRUE(Deliver(Packet(enc, i))) << i;
        const Samples f = NextFrame();
        out.insert(out.end(), f.begin(), f.end());
    }
    opus_encoder_destroy(enc);

    const std::size_t loss = static_cast<std::size_t>(lossFrom) * kSpf;
    const std::size_t lossEnd = loss + static_cast<std::size_t>(lossFrames) * kSpf;
    const double tone = RmsDb(out, loss - 10 * kSpf, 10 * kSpf);
    double rise = -200;
    std::size_t riseAt = 0, lastSound = 0;
    std::string levels;
    for (std::size_t at = loss; at + kWindow <= lossEnd; at += kWindow) {
        const double level = RmsDb(out, at, kWindow);
        if (at > loss && level - RmsDb(out, at - kWindow, kWindow) > rise) {
            rise = level - RmsDb(out, at - kWindow, kWindow);
            riseAt = at;
        }
        if (PeakDb(out, at, kWindow) > -60)
            lastSound = at + kWindow;
        if ((at - loss) % (2 * kWindow) == 0 && at < loss + 15 * kSpf)
            levels += " " + std::to_string(static_cast<int>(std::lround(PeakDb(out, at, 2 * kWindow))));
    }
    auto ms = [&](std::size_t at) { return static_cast<long>((at - loss) * 1000 / kRate); };
    std::printf("[ figure ] %s: tone %.1f dB RMS; after the last packet, peak dBFS per 20 ms:%s; largest rise "
                "between 10 ms windows %+.1f dB at %ld ms; sound until %ld ms\n",
                c.m_label, tone, levels.c_str(), rise, ms(riseAt), ms(lastSound));
    EXPECT_LE(rise, 1.0) << "the concealment rises again at " << ms(riseAt) << " ms";
    EXPECT_LE(ms(lastSound), 200) << "sound " << ms(lastSound) << " ms after the last packet";

    if (c.m_gap) {
        // libopus eases the level back in after a loss: measured from 100 ms after the return.
        const Samples back(out.begin() + static_cast<std::ptrdiff_t>(lossEnd + 5 * kSpf),
                           out.begin() + static_cast<std::ptrdiff_t>(lossEnd + 20 * kSpf));
        std::printf("[ figure ] %s: 100 to 400 ms after the gap %.1f dB RMS, tone share %.3f\n", c.m_label,
                    RmsDb(back), ToneShare(back, kToneHz, kRate));
        EXPECT_NEAR(RmsDb(back), tone, 1.5);
        EXPECT_GT(ToneShare(back, kToneHz, kRate), 0.95);
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, OpusStreamTail,
                         ::testing::Values(TailCase{"StopWithoutFec", false, false},
                                           TailCase{"StopWithFec", true, false},
                                           TailCase{"GapWithoutFec", false, true},
                                           TailCase{"GapWithFec", true, true}),
                         [](const auto& info) { return std::string(info.param.m_label); });

}  // namespace
