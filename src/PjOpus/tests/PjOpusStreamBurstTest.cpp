// Bursts of lost packets on a stream's Opus audio: short bursts of a recorded voice sound exactly
// as libopus conceals them (or rebuilds them from in-band FEC), and where audio returns after a
// longer burst it joins the concealment without a step larger than the signal's own.
#include "PjOpus/Codec.h"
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
// libopus's concealment is kept for 100 ms.
constexpr std::size_t kKeptFrames = 5;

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
    bool m_fec;  // the sender adds in-band FEC and both SDPs carry "useinbandfec=1"
    bool m_tenMsFrames = false;  // the sender's 20 ms packets each hold two 10 ms frames
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.m_label; }

class OpusStreamVoiceBursts : public OpusStreamFixture, public ::testing::WithParamInterface<VoiceCase> {};

// A softphone's voice (VoIP mode, 32 kbit/s) with bursts of 1 to 5 lost packets, 8 arriving
// between them. Without FEC every lost frame is concealed; with it the last frame of a burst is
// rebuilt from the packet after it where that packet carries redundancy (often louder than the
// concealment before it, which is no concealment that grows), and concealed where it carries
// none. Where the sender's frames are 10 ms, libopus rebuilds only the frame's last 10 ms and
// conceals the rest: a concealment, which fades where it grows. Each frame the stream plays is
// libopus's own, lost or not, unless the concealment grows; the codec counts as FEC OK only the
// frames rebuilt in full.
TEST_P(OpusStreamVoiceBursts, UpToFiveLostPacketsSoundAsLibopusConcealsThem)
{
    const CodecSdp& codec = GetParam().m_sdp;
    const unsigned rate = codec.clock, spf = rate / 50;
    const Samples voice = Voice(rate);
    if (voice.empty())
        GTEST_SKIP() << "the voice recordings of the Debian package alsa-utils are not in " << kVoiceFolder;
    const std::string fmtp = GetParam().m_fec ? "a=fmtp:" + std::to_string(codec.pt) + " useinbandfec=1\r\n" : "";
    ASSERT_EQ(Create(codec, {}, fmtp, fmtp), PJ_SUCCESS);
    PlainEncoder enc(rate, 1, OPUS_APPLICATION_VOIP, 32000);
    ASSERT_TRUE(enc.Ok());
    if (GetParam().m_fec)
        enc.Fec(15);

    // burst[i]: the place of packet i in its burst (1..5), 0 when it arrives.
    const int packets = static_cast<int>(voice.size() / spf);
    std::vector<int> burst(static_cast<std::size_t>(packets), 0);
    for (int at = 10, length = 1; at < packets; at += length + 8, length = length % kLongestBurst + 1)
        for (int k = 0; k < length && at + k < packets; ++k)
            burst[static_cast<std::size_t>(at + k)] = k + 1;

    std::vector<std::vector<std::uint8_t>> payloads;
    for (int i = 0; i < packets; ++i) {
        const Samples pcm(voice.begin() + i * spf, voice.begin() + (i + 1) * spf);
        payloads.push_back(GetParam().m_tenMsFrames ? enc.EncodeInTwo(pcm, spf) : enc.Encode(pcm, spf));
    }
    auto arrives = [&](int i) { return i < packets && burst[static_cast<std::size_t>(i)] == 0; };

    // The stream's first frame, before any packet was played, asks the first packet for the frame
    // before it when FEC is on, which it carries no redundancy of. concealed[i]: libopus concealed
    // lost packet i, also where a packet without redundancy was asked for it, or concealed the
    // part before what the packet's first frame rebuilds.
    PlainDecoder plain(rate, spf);
    const std::size_t head = GetParam().m_tenMsFrames ? spf / 2 : spf;
    unsigned fecOk = 0, fecConcealed = GetParam().m_fec ? 1 : 0;
    Samples out, alone = GetParam().m_fec ? plain.Frame(&payloads[0], true) : plain.Frame(nullptr);
    std::vector<bool> concealed(static_cast<std::size_t>(packets), false);
    for (int i = 0; i < packets; ++i) {
        const std::vector<std::uint8_t>& payload = payloads[static_cast<std::size_t>(i)];
        if (arrives(i)) {
            ASSERT_TRUE(Deliver(RtpPacket(static_cast<std::uint8_t>(codec.pt), static_cast<std::uint16_t>(i),
                                          static_cast<std::uint32_t>(i) * spf, m_ssrc, payload)))
                << i;
        }
        const Samples f = NextFrame(spf);
        out.insert(out.end(), f.begin(), f.end());
        Samples a;
        if (arrives(i)) {
            a = plain.Frame(&payload);
        } else if (GetParam().m_fec && arrives(i + 1)) {
            const Samples concealment = plain.Concealment();
            a = plain.Frame(&payloads[static_cast<std::size_t>(i) + 1], true);
            const bool c = std::equal(a.begin(), a.begin() + static_cast<long>(head), concealment.begin());
            concealed[static_cast<std::size_t>(i)] = c;
            ++(c ? fecConcealed : fecOk);
        } else {
            a = plain.Frame(nullptr);
            concealed[static_cast<std::size_t>(i)] = true;
        }
        alone.insert(alone.end(), a.begin(), a.end());
    }

    // Output frame k plays packet k - 1. Where libopus's concealment grows (a concealed frame after
    // the first of its burst, more than 1 dB louder than the one before and above -60 dBFS), the
    // rest of the burst fades and the next decoded frame is eased in; every other frame is
    // libopus's own.
    auto level = [&](int i) { return RmsDb(alone, static_cast<std::size_t>(i + 1) * spf, spf); };
    std::vector<bool> faded(static_cast<std::size_t>(packets), false);
    int grows = 0;
    for (int i = 1; i < packets; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (faded[k - 1] && burst[k - 1] > 0) {
            faded[k] = true;
        } else if (burst[k] > 1 && concealed[k] && level(i) > level(i - 1) + 1 && level(i) > -60) {
            faded[k] = true;
            ++grows;
        }
    }
    unsigned same[kLongestBurst + 1] = {}, kept[kLongestBurst + 1] = {}, count[kLongestBurst + 1] = {},
             fadedCount = 0;
    for (int i = 0; i + 1 < packets; ++i) {
        const std::size_t k = static_cast<std::size_t>(i), place = static_cast<std::size_t>(burst[k]);
        const auto at = out.begin() + (i + 1) * spf;
        const bool equal = std::equal(at, at + spf, alone.begin() + (i + 1) * spf);
        ++count[place];
        if (faded[k]) {
            ++fadedCount;
            EXPECT_FALSE(equal) << "packet " << i << " (place " << place << ") is not faded";
            EXPECT_LT(RmsDb(out, static_cast<std::size_t>(i + 1) * spf, spf), level(i)) << i;
            continue;
        }
        ++kept[place];
        same[place] += equal ? 1 : 0;
    }
    std::string text;
    for (int place = 0; place <= kLongestBurst; ++place)
        text += (place ? ", lost frame " + std::to_string(place) + ": " : "arrived: ") + std::to_string(same[place]) +
                " of " + std::to_string(kept[place]);
    const PjOpus::Codec::Stats& stats = static_cast<PjOpus::Codec*>(Stream()->codec->codec_data)->GetStats();
    std::printf("[ figure ] %s, %.1f s of voice, bursts of 1 to 5 lost packets, frames sample for sample as libopus "
                "alone plays them: %s; asked of the next packet: %u rebuilt, %u concealed in full or in part, "
                "counted FEC OK %u, FEC failed %u; concealments that grow: %d (%u frames faded or eased in)\n",
                GetParam().m_label, static_cast<double>(voice.size()) / rate, text.c_str(), fecOk, fecConcealed,
                stats.m_fecOk, stats.m_fecFailed, grows, fadedCount);
    for (int place = 0; place <= kLongestBurst; ++place) {
        EXPECT_GT(count[place], 5u) << place;
        EXPECT_EQ(same[place], kept[place]) << (place ? "lost frame " : "arrived") << place;
    }
    EXPECT_EQ(stats.m_fecOk, fecOk);
    EXPECT_EQ(stats.m_fecFailed, fecConcealed);
}

INSTANTIATE_TEST_SUITE_P(Rates, OpusStreamVoiceBursts,
                         ::testing::Values(VoiceCase{"Fullband", {"opus", 106, "opus/48000/2", 48000, 2}, false},
                                           VoiceCase{"Wideband", {"opus", 104, "opus/16000", 16000, 1}, false},
                                           VoiceCase{"FullbandFec", {"opus", 106, "opus/48000/2", 48000, 2}, true},
                                           VoiceCase{"WidebandFec", {"opus", 104, "opus/16000", 16000, 1}, true},
                                           VoiceCase{"WidebandFec10msFrames", {"opus", 104, "opus/16000", 16000, 1},
                                                     true, true}),
                         [](const auto& info) { return std::string(info.param.m_label); });

struct JoinCase {
    int m_lost;
    bool m_fec;  // both SDPs carry "useinbandfec=1": the last lost frame goes through the FEC path
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.m_lost << (c.m_fec ? " lost, FEC" : " lost"); }

class OpusStreamJoin : public OpusStreamFixture, public ::testing::WithParamInterface<JoinCase> {};

// A 700 Hz tone at -10 dBFS peak as GStreamer's opusenc sends it by default (stereo, general
// audio, 64 kbit/s), a burst of lost packets, then packets again: from the last lost frame (with
// FEC offered, the one asked of the next packet) to the end of the first decoded one, no
// sample-to-sample step exceeds the largest of the tone itself. The sender's packets are CELT
// only and carry no redundancy, so libopus conceals every lost frame, through the FEC path too:
// past 100 ms each lost frame plays quieter than the one before.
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
    std::vector<double> peaks;
    for (int k = 1; k <= c.m_lost; ++k) {
        peaks.push_back(PeakDb(out, static_cast<std::size_t>(kLossFrom + k) * kSpf, kSpf));
        levels += " " + std::to_string(static_cast<int>(std::lround(peaks.back())));
    }
    std::printf("[ figure ] %d lost%s: largest step over the last lost and the first decoded frame %d (libopus "
                "alone %d), at the join %d (libopus alone %d), the tone's own %d; peak dBFS of each lost frame:%s\n",
                c.m_lost, c.m_fec ? ", FEC" : "", join, LargestStep(alone, back - kSpf, back + kSpf),
                LargestStep(out, back, back + 1), LargestStep(alone, back, back + 1), own, levels.c_str());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (kLossFrom + 1) * kSpf, alone.begin()));
    EXPECT_LE(join, own);
    for (std::size_t k = kKeptFrames; k < peaks.size(); ++k)
        EXPECT_LT(peaks[k], peaks[k - 1] - 1.0) << "lost frame " << k + 1 << " is not faded";
}

INSTANTIATE_TEST_SUITE_P(Bursts, OpusStreamJoin,
                         ::testing::Values(JoinCase{3, false}, JoinCase{4, false}, JoinCase{5, false},
                                           JoinCase{6, false}, JoinCase{7, false}, JoinCase{8, false},
                                           JoinCase{3, true}, JoinCase{6, true}, JoinCase{8, true}),
                         [](const auto& info) {
                             return "Lost" + std::to_string(info.param.m_lost) + (info.param.m_fec ? "Fec" : "");
                         });

}  // namespace
