// A stream's Opus audio after the far end stops and across a long gap: libopus's own concealment
// first, then a fade to silence that never rises, and the audio back at its level once packets
// return. The far end is a libopus encoder set as GStreamer's opusenc runs by default (stereo
// 48 kHz, general audio, 64 kbit/s) sending a 700 Hz tone at -10 dBFS peak; its packets reach the
// stream over 127.0.0.1 and the stream's frames are taken one per packet, faster than real time.
#include "PjOpusStreamPeer.h"

#include <cstdio>
#include <string>

using namespace StreamTest;
using namespace PjOpusTest;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kSpf = kRate / 50;  // the stream plays mono
constexpr unsigned kWindow = kRate / 100;
constexpr int kPackets = 100;
constexpr int kGapPackets = 15;   // 300 ms
constexpr int kTailFrames = 50;   // one second after the last packet
constexpr double kToneHz = 700;
// libopus's concealment of the tone fades by itself for this many frames and is kept.
constexpr int kKeptFrames = 5;

struct TailCase {
    const char* m_label;
    bool m_fec;  // both SDPs carry "useinbandfec=1": losses go through the FEC path
    bool m_gap;  // 300 ms of packets missing in the middle, else the far end stops
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.m_label; }

class OpusStreamTail : public OpusStreamFixture, public ::testing::WithParamInterface<TailCase> {
protected:
    // Frame i of the tone, stereo, encoded.
    std::vector<std::uint8_t> Payload(PlainEncoder& enc, int i)
    {
        const Samples tone = Tone(kToneHz, kRate, -10, kSpf, static_cast<std::size_t>(i) * kSpf);
        Samples stereo(kSpf * 2);
        for (unsigned k = 0; k < kSpf; ++k)
            stereo[2 * k] = stereo[2 * k + 1] = tone[k];
        return enc.Encode(stereo, kSpf);
    }
    std::vector<std::uint8_t> Packet(const std::vector<std::uint8_t>& payload, int i)
    {
        return RtpPacket(106, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i) * kSpf, m_ssrc, payload);
    }
};

// The first lost frames are libopus's own concealment, sample for sample; from the moment packets
// stop coming, in 10 ms windows, the level never rises by more than a decibel, and within 250 ms
// there is silence; a gap's audio then returns at its level.
TEST_P(OpusStreamTail, ConcealmentFadesToSilenceAndStaysThere)
{
    const TailCase& c = GetParam();
    const CodecSdp codec = {"opus", 106, "opus/48000/2", kRate, 2};
    const std::string fmtp = c.m_fec ? "a=fmtp:106 useinbandfec=1\r\n" : "";
    ASSERT_EQ(Create(codec, {}, fmtp, fmtp), PJ_SUCCESS);
    PlainEncoder enc(kRate, 2, OPUS_APPLICATION_AUDIO, 64000);
    ASSERT_TRUE(enc.Ok());

    const int lossFrom = c.m_gap ? kPackets / 2 : kPackets;
    const int lossFrames = c.m_gap ? kGapPackets : kTailFrames;
    // After a gap, packets run on for a while.
    const int total = lossFrom + lossFrames + (c.m_gap ? 25 : 0);
    PlainDecoder plain(kRate, kSpf);
    Samples out, alone = plain.Frame(nullptr);
    for (int i = 0; i < total; ++i) {
        // Every packet is encoded, as a sender whose packets are lost on the way.
        const std::vector<std::uint8_t> payload = Payload(enc, i);
        const bool arrives = i < lossFrom || i >= lossFrom + lossFrames;
        if (arrives) {
            ASSERT_TRUE(Deliver(Packet(payload, i))) << i;
        }
        const Samples f = NextFrame(kSpf);
        out.insert(out.end(), f.begin(), f.end());
        const Samples a = plain.Frame(arrives ? &payload : nullptr);
        alone.insert(alone.end(), a.begin(), a.end());
    }

    // Output frame k plays packet k - 1: the lost frames start at frame lossFrom + 1.
    int kept = 0;
    while (kept + 1 < lossFrames && std::equal(out.begin() + (lossFrom + 1 + kept) * kSpf,
                                           out.begin() + (lossFrom + 2 + kept) * kSpf,
                                           alone.begin() + (lossFrom + 1 + kept) * kSpf))
        ++kept;
    const bool sameBefore = std::equal(out.begin(), out.begin() + (lossFrom + 1) * kSpf, alone.begin());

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
                "between 10 ms windows %+.1f dB at %ld ms; sound until %ld ms; libopus's own samples for the first "
                "%d lost frames\n",
                c.m_label, tone, levels.c_str(), rise, ms(riseAt), ms(lastSound), kept);
    EXPECT_TRUE(sameBefore) << "the audio before the loss is not libopus's";
    EXPECT_GE(kept, kKeptFrames) << "libopus's own concealment is cut short";
    EXPECT_LE(rise, 1.0) << "the concealment rises again at " << ms(riseAt) << " ms";
    EXPECT_LE(ms(lastSound), 250) << "sound " << ms(lastSound) << " ms after the last packet";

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
