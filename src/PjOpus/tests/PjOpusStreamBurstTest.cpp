// Bursts of lost packets on a stream's Opus audio: short bursts of a recorded voice sound exactly
// as libopus conceals them, and where audio returns after a longer burst it joins the concealment
// without a step larger than the signal's own.
#include "PjOpusStreamPeer.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace StreamTest;
using namespace PjOpusTest;

namespace {

constexpr const char* kVoiceFolder = "/usr/share/sounds/alsa/";
constexpr const char* kVoices[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                   "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
constexpr int kLongestBurst = 5;

// The recordings one after another at rate (they are 48 kHz mono; 16 kHz averages each three).
Samples Voice(unsigned rate)
{
    Samples out;
    for (const char* name : kVoices) {
        const std::optional<Wav> wav = ReadWav(std::string(kVoiceFolder) + name + ".wav");
        if (!wav || wav->rate != 48000 || wav->channels != 1)
            return {};
        const unsigned step = 48000 / rate;
        for (std::size_t i = 0; i + step <= wav->samples.size(); i += step) {
            int sum = 0;
            for (unsigned k = 0; k < step; ++k)
                sum += wav->samples[i + k];
            out.push_back(static_cast<std::int16_t>(sum / static_cast<int>(step)));
        }
    }
    return out;
}

struct VoiceCase {
    const char* m_label;
    CodecSdp m_sdp;
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.m_label; }

class OpusStreamVoiceBursts : public OpusStreamFixture, public ::testing::WithParamInterface<VoiceCase> {};

// A softphone's voice (VoIP mode, 32 kbit/s) with bursts of 1 to 5 lost packets, 8 arriving
// between them; neither side offers in-band FEC, so every lost frame is concealed. Each frame the
// stream plays is libopus's own, lost or not.
TEST_P(OpusStreamVoiceBursts, UpToFiveLostPacketsSoundAsLibopusConcealsThem)
{
    const CodecSdp& codec = GetParam().m_sdp;
    const unsigned rate = codec.clock, spf = rate / 50;
    const Samples voice = Voice(rate);
    if (voice.empty())
        GTEST_SKIP() << "the voice recordings of the Debian package alsa-utils are not in " << kVoiceFolder;
    ASSERT_EQ(Create(codec), PJ_SUCCESS);
    PlainEncoder enc(rate, 1, OPUS_APPLICATION_VOIP, 32000);
    ASSERT_TRUE(enc.Ok());

    // burst[i]: the place of packet i in its burst (1..5), 0 when it arrives.
    const int packets = static_cast<int>(voice.size() / spf);
    std::vector<int> burst(static_cast<std::size_t>(packets), 0);
    for (int at = 10, length = 1; at < packets; at += length + 8, length = length % kLongestBurst + 1)
        for (int k = 0; k < length && at + k < packets; ++k)
            burst[static_cast<std::size_t>(at + k)] = k + 1;

    PlainDecoder plain(rate, spf);
    Samples out, alone = plain.Frame(nullptr);
    for (int i = 0; i < packets; ++i) {
        const Samples pcm(voice.begin() + i * spf, voice.begin() + (i + 1) * spf);
        const std::vector<std::uint8_t> payload = enc.Encode(pcm, spf);
        const bool arrives = burst[static_cast<std::size_t>(i)] == 0;
        if (arrives) {
            ASSERT_TRUE(Deliver(RtpPacket(static_cast<std::uint8_t>(codec.pt), static_cast<std::uint16_t>(i),
                                          static_cast<std::uint32_t>(i) * spf, m_ssrc, payload)))
                << i;
        }
        const Samples f = NextFrame(spf);
        out.insert(out.end(), f.begin(), f.end());
        const Samples a = plain.Frame(arrives ? &payload : nullptr);
        alone.insert(alone.end(), a.begin(), a.end());
    }

    // Output frame k plays packet k - 1. Per place in a burst (0: arrived), frames as libopus's.
    unsigned same[kLongestBurst + 1] = {}, count[kLongestBurst + 1] = {};
    for (int i = 0; i + 1 < packets; ++i) {
        const auto at = out.begin() + (i + 1) * spf;
        const std::size_t place = static_cast<std::size_t>(burst[static_cast<std::size_t>(i)]);
        ++count[place];
        same[place] += std::equal(at, at + spf, alone.begin() + (i + 1) * spf) ? 1 : 0;
    }
    std::string text;
    for (int place = 0; place <= kLongestBurst; ++place)
        text += (place ? ", lost frame " + std::to_string(place) + ": " : "arrived: ") + std::to_string(same[place]) +
                " of " + std::to_string(count[place]);
    std::printf("[ figure ] %s, %.1f s of voice, bursts of 1 to 5 lost packets, frames sample for sample as libopus "
                "alone plays them: %s\n",
                GetParam().m_label, static_cast<double>(voice.size()) / rate, text.c_str());
    for (int place = 0; place <= kLongestBurst; ++place) {
        EXPECT_GT(count[place], 5u) << place;
        EXPECT_EQ(same[place], count[place]) << (place ? "lost frame " : "arrived") << place;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, OpusStreamVoiceBursts,
                         ::testing::Values(VoiceCase{"Fullband", {"opus", 106, "opus/48000/2", 48000, 2}},
                                           VoiceCase{"Wideband", {"opus", 104, "opus/16000", 16000, 1}}),
                         [](const auto& info) { return std::string(info.param.m_label); });

struct JoinCase {
    int m_lost;
    bool m_fec;  // both SDPs carry "useinbandfec=1": the last lost frame goes through the FEC path
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.m_lost << (c.m_fec ? " lost, FEC" : " lost"); }

class OpusStreamJoin : public OpusStreamFixture, public ::testing::WithParamInterface<JoinCase> {};

// A 700 Hz tone at -10 dBFS peak as GStreamer's opusenc sends it by default (stereo, general
// audio, 64 kbit/s), a burst of lost packets, then packets again: from the last lost frame (with
// FEC offered, the one rebuilt from the next packet) to the end of the first decoded one, no
// sample-to-sample step exceeds the largest of the tone itself.
TEST_P(OpusStreamJoin, NoStepAboveTheSignalsOwnWhereAudioReturns)
{
    constexpr unsigned kRate = 48000, kSpf = kRate / 50;
    constexpr int kLossFrom = 50, kAfter = 25;
    const JoinCase& c = GetParam();
    const CodecSdp codec = {"opus", 106, "opus/48000/2", kRate, 2};
    const std::string fmtp = c.m_fec ? "a=fmtp:106 useinbandfec=1\r\n" : "";
    ASSERT_EQ(Create(codec, {}, fmtp, fmtp), PJ_SUCCESS);
    PlainEncoder enc(kRate, 2, OPUS_APPLICATION_AUDIO, 64000);
    ASSERT_TRUE(enc.Ok());

    PlainDecoder plain(kRate, kSpf);
    Samples out, alone = plain.Frame(nullptr);
    for (int i = 0; i < kLossFrom + c.m_lost + kAfter; ++i) {
        const Samples tone = Tone(700, kRate, -10, kSpf, static_cast<std::size_t>(i) * kSpf);
        Samples stereo(kSpf * 2);
        for (unsigned k = 0; k < kSpf; ++k)
            stereo[2 * k] = stereo[2 * k + 1] = tone[k];
        const std::vector<std::uint8_t> payload = enc.Encode(stereo, kSpf);
        const bool arrives = i < kLossFrom || i >= kLossFrom + c.m_lost;
        if (arrives) {
            ASSERT_TRUE(Deliver(RtpPacket(106, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i) * kSpf,
                                          m_ssrc, payload)))
                << i;
        }
        const Samples f = NextFrame(kSpf);
        out.insert(out.end(), f.begin(), f.end());
        const Samples a = plain.Frame(arrives ? &payload : nullptr);
        alone.insert(alone.end(), a.begin(), a.end());
    }

    // Output frame k plays packet k - 1.
    const std::size_t back = static_cast<std::size_t>(kLossFrom + c.m_lost + 1) * kSpf;
    const int own = LargestStep(out, 10 * kSpf, (kLossFrom + 1) * kSpf);
    const int join = LargestStep(out, back - kSpf, back + kSpf);
    std::string levels;
    for (int k = 1; k <= c.m_lost; ++k)
        levels += " " + std::to_string(static_cast<int>(std::lround(PeakDb(out, (kLossFrom + k) * kSpf, kSpf))));
    std::printf("[ figure ] %d lost%s: largest step over the last lost and the first decoded frame %d (libopus "
                "alone %d), at the join %d (libopus alone %d), the tone's own %d; peak dBFS of each lost frame:%s\n",
                c.m_lost, c.m_fec ? ", FEC" : "", join, LargestStep(alone, back - kSpf, back + kSpf),
                LargestStep(out, back, back + 1), LargestStep(alone, back, back + 1), own, levels.c_str());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (kLossFrom + 1) * kSpf, alone.begin()));
    EXPECT_LE(join, own);
}

INSTANTIATE_TEST_SUITE_P(Bursts, OpusStreamJoin,
                         ::testing::Values(JoinCase{3, false}, JoinCase{4, false}, JoinCase{5, false},
                                           JoinCase{6, false}, JoinCase{7, false}, JoinCase{8, false},
                                           JoinCase{3, true}, JoinCase{6, true}, JoinCase{8, true}),
                         [](const auto& info) {
                             return "Lost" + std::to_string(info.param.m_lost) + (info.param.m_fec ? "Fec" : "");
                         });

}  // namespace
