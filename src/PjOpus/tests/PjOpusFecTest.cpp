#include "PjOpusStreamDriver.h"
#include "PlainConcealment.h"
#include "SpeechSignal.h"

#include <cstdio>
#include <random>

namespace {

using namespace PjOpusTest;

class FecTuning : public ::testing::Test {
protected:
    void SetUp() override
    {
        PjOpus::FecTuner::SetTickSource([this] { return m_tick; });
    }
    void TearDown() override { PjOpus::FecTuner::SetTickSource({}); }

    // One report, one encode; the encoder's expected loss afterwards.
    static int Report(EndpointEnv& env, pjmedia_codec* codec, int loss)
    {
        env.Factory()->PutRtcpLoss(codec->codec_data, loss);
        std::vector<short> pcm = Tone(320, 16000);
        unsigned char out[1500];
        pjmedia_frame in = {};
        in.buf = pcm.data();
        in.size = 640;
        pjmedia_frame o = {};
        o.buf = out;
        EXPECT_EQ(pjmedia_codec_encode(codec, &in, sizeof(out), &o), PJ_SUCCESS);
        return CodecOf(codec).EncoderLossPerc();
    }

    std::uint32_t m_tick = 0xFFFFF000u;  // the window must survive the clock's wrap
};

TEST_F(FecTuning, ReportsMoveTheEncodersExpectedLoss)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(104, 16000, 1);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(CodecOf(codec).EncoderLossPerc(), 15);
    EXPECT_EQ(Report(env, codec, 5), 5);
    m_tick += 1000;
    EXPECT_EQ(Report(env, codec, 30), 30);
    m_tick += 1000;
    EXPECT_EQ(Report(env, codec, 10), 30);
    EXPECT_EQ(env.Factory()->GetCodecInfo(codec->codec_data)->m_text, "EncFec=30%");
    m_tick += 1000;
    EXPECT_EQ(Report(env, codec, 60), 40);
    // More than 22 s after the last report the older entries have left the window.
    m_tick += 22001;
    EXPECT_EQ(Report(env, codec, 3), 3);
    env.Free(codec);
}

TEST_F(FecTuning, ClampsAndSwitches)
{
    {
        EndpointEnv env(Options{{"FecTuneMinLoss", "5"}});
        pjmedia_codec* codec = env.Open(104, 16000, 1);
        EXPECT_EQ(Report(env, codec, 0), 5);
        env.Free(codec);
    }
    {
        EndpointEnv env(Options{{"FecTuneMinLoss", "50"}});
        pjmedia_codec* codec = env.Open(104, 16000, 1);
        EXPECT_EQ(Report(env, codec, 0), 40);
        env.Free(codec);
    }
    {
        EndpointEnv env(Options{{"FecLoss", "-1"}});
        pjmedia_codec* codec = env.Open(104, 16000, 1);
        EXPECT_EQ(Report(env, codec, 30), 0);
        EXPECT_EQ(env.Factory()->GetCodecInfo(codec->codec_data)->m_text, "NoFEC");
        env.Free(codec);
    }
}

// The window's text lists its losses oldest first, as the tuner's trace shows it; a report drops
// the ones older than the window before it joins.
TEST_F(FecTuning, WindowTextListsTheLossesOfTheWindow)
{
    PjOpus::FecTuner tuner(NyLogV2::LogRoot::RootLog(), PjOpus::OpusCodecConfig::Parse({}));
    EXPECT_EQ(tuner.WindowText(), "");
    EXPECT_EQ(tuner.Update(5).value_or(-1), 5);
    m_tick += 1000;
    EXPECT_EQ(tuner.Update(30).value_or(-1), 30);
    m_tick += 1000;
    EXPECT_FALSE(tuner.Update(10));
    EXPECT_EQ(tuner.WindowText(), "5%, 30%, 10%");
    m_tick += 21500;
    EXPECT_EQ(tuner.Update(3).value_or(-1), 10);
    EXPECT_EQ(tuner.WindowText(), "10%, 3%");
}

TEST_F(FecTuning, QueueCountsBadValuesAndOverflow)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(104, 16000, 1);
    env.Factory()->PutRtcpLoss(codec->codec_data, 101);
    env.Factory()->PutRtcpLoss(codec->codec_data, -1);
    EXPECT_EQ(env.Factory()->RtcpQueueReport(), "warning!! queue size 0; overflow 0; bad perc value 2");
    for (int i = 0; i < 130; ++i)
        env.Factory()->PutRtcpLoss(codec->codec_data, i % 100);
    EXPECT_EQ(env.Factory()->RtcpQueueReport(), "warning!! queue size 129; overflow 1; bad perc value 2");
    env.Free(codec);
    EXPECT_EQ(env.Factory()->RtcpQueueReport(), "warning!! queue size 0; overflow 1; bad perc value 2");
}

// Speech-like audio whose pitch swings by 30 Hz four times a second, as lively speech does:
// concealment repeats the last pitch period and misses, a frame's redundancy carries its own.
std::vector<short> Speech(unsigned samples, unsigned rate)
{
    return CoreTest::SpeechLike(rate, samples, 12000, 4, 30);
}

struct LossResult {
    double m_snrDb = 0;
    double m_libopusSnrDb = 0;  // libopus alone: the next packet's FEC for each lost frame
    std::uint32_t m_lost = 0;
    std::uint32_t m_rebuilt = 0;  // lost frames that libopus alone rebuilds from the next packet
    PjOpus::Codec::Stats m_stats;
};

double SnrDb(double sig, double noise)
{
    return 10 * std::log10(sig / std::max(noise, 1.0));
}

// A seeded relay drops 10 % of the packets, alone or in bursts, between a peer encoder and our
// codec; the frames rebuilt for the lost packets are compared with a loss-free decode.
LossResult RunLossy(unsigned clock, unsigned pt, bool peerFec, unsigned burst)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(pt, clock, 1, peerFec);
    const unsigned spf = clock / 50;
    const unsigned packets = 500;
    const std::vector<short> pcm = Speech(spf * packets, clock);
    PeerEncoder peer(static_cast<int>(clock), 1, peerFec, 10, 32000);
    std::vector<std::vector<unsigned char>> sent;
    for (unsigned k = 0; k < packets; ++k)
        sent.push_back(peer.Encode(pcm.data() + k * spf, static_cast<int>(spf)));
    std::vector<bool> lost(packets, false);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pct(0, 99);
    for (unsigned k = 20; k + burst + 8 < packets; ++k) {
        if (pct(rng) < 10) {
            for (unsigned b = 0; b < burst; ++b)
                lost[k + b] = true;
            k += burst;
        }
    }

    LossResult result;
    int err = 0;
    OpusDecoder* ref = opus_decoder_create(static_cast<int>(clock), 1, &err);
    OpusDecoder* alone = opus_decoder_create(static_cast<int>(clock), 1, &err);
    std::vector<std::vector<short>> reference(packets, std::vector<short>(spf));
    double sig = 0, noise = 0, aloneNoise = 0;
    for (unsigned k = 0; k < packets; ++k) {
        EXPECT_EQ(opus_decode(ref, sent[k].data(), static_cast<opus_int32>(sent[k].size()), reference[k].data(),
                              static_cast<int>(spf), 0),
                  static_cast<int>(spf));
        std::vector<short> out(spf);
        const bool fec = lost[k] && k + 1 < packets && !lost[k + 1];
        const std::vector<unsigned char>& p = fec ? sent[k + 1] : sent[k];
        // What libopus conceals instead, on a copy of its state: the frame is rebuilt where the
        // FEC decode gives something else.
        const std::vector<short> concealed = PlainConcealment(alone, spf);
        EXPECT_EQ(opus_decode(alone, lost[k] && !fec ? nullptr : p.data(), static_cast<opus_int32>(p.size()),
                              out.data(), static_cast<int>(spf), fec ? 1 : 0),
                  static_cast<int>(spf));
        result.m_rebuilt += fec && out != concealed ? 1 : 0;
        if (lost[k]) {
            for (unsigned i = 0; i < spf; ++i) {
                const double d = reference[k][i] - double(out[i]);
                aloneNoise += d * d;
            }
        }
    }
    opus_decoder_destroy(alone);
    opus_decoder_destroy(ref);

    {
        RxDriver rx(env, codec, clock);
        // Reads trail the packets by a few frames, as a jitter buffer holds them; with the
        // proxy's pre-cache of 2 the j-th read answers frame j - 1.
        const unsigned lead = 4;
        unsigned reads = 0;
        for (unsigned k = 0; k < packets; ++k) {
            if (!lost[k])
                rx.Put(sent[k], k * spf);
            if (k < lead)
                continue;
            const std::vector<short> out = rx.Get();
            const int shown = static_cast<int>(reads++) - 1;
            if (shown < 1 || !lost[static_cast<unsigned>(shown)])
                continue;
            ++result.m_lost;
            for (unsigned i = 0; i < spf; ++i) {
                const double r = reference[static_cast<unsigned>(shown)][i];
                sig += r * r;
                noise += (r - out[i]) * (r - out[i]);
            }
        }
        result.m_stats = CodecOf(codec).GetStats();
    }
    result.m_snrDb = SnrDb(sig, noise);
    result.m_libopusSnrDb = SnrDb(sig, aloneNoise);
    env.Free(codec);
    return result;
}

struct LossCase {
    unsigned m_clock;
    unsigned m_pt;
};

class OpusLossRecovery : public ::testing::TestWithParam<LossCase> {};

TEST_P(OpusLossRecovery, FecOfThePeerRebuildsSingleLosses)
{
    const LossCase& c = GetParam();
    const LossResult fec = RunLossy(c.m_clock, c.m_pt, true, 1);
    const LossResult plc = RunLossy(c.m_clock, c.m_pt, false, 1);
    std::printf("%u Hz, 10 %% single losses, pooled SNR of the lost frames against the loss-free decode: "
                "FEC %.1f dB (libopus alone %.1f dB), concealment %.1f dB (libopus alone %.1f dB); FEC ok %u of %u "
                "(libopus alone rebuilds %u)\n",
                c.m_clock, fec.m_snrDb, fec.m_libopusSnrDb, plc.m_snrDb, plc.m_libopusSnrDb, fec.m_stats.m_fecOk,
                fec.m_lost, fec.m_rebuilt);
    // The codec rebuilds what libopus itself can.
    EXPECT_GE(fec.m_snrDb, 8.0);
    EXPECT_GE(fec.m_snrDb, fec.m_libopusSnrDb - 0.5);
    EXPECT_LT(plc.m_snrDb, 3.0);
    EXPECT_GE(fec.m_rebuilt * 10, fec.m_lost * 7);
    EXPECT_EQ(fec.m_stats.m_fecOk, fec.m_rebuilt);
    EXPECT_EQ(plc.m_stats.m_fec, 0u);
    EXPECT_EQ(plc.m_stats.m_plc, plc.m_lost + 1);  // with the proxy's first (prefetch) answer
}

TEST_P(OpusLossRecovery, BurstsRebuildOnlyTheFrameBeforeAPacket)
{
    const LossCase& c = GetParam();
    for (unsigned burst : {2u, 3u}) {
        const LossResult r = RunLossy(c.m_clock, c.m_pt, true, burst);
        const PjOpus::Codec::Stats& s = r.m_stats;
        std::printf("%u Hz, bursts of %u: %u lost, FEC ok %u (libopus alone rebuilds %u), failed %u, bad seq %u, "
                    "no frame %u\n",
                    c.m_clock, burst, r.m_lost, s.m_fecOk, r.m_rebuilt, s.m_fecFailed, s.m_fecBadSeq, s.m_fecNoFrame);
        // Each burst: its last frame comes from the next packet's FEC where that packet carries
        // redundancy, and fails where it carries none; the frames before it see a hole of the
        // jitter buffer next, are concealed and counted as "jb no frame". The one recovery of the
        // first read (the proxy's prefetch) asks frame 0 for the frame before it, of which it
        // carries no redundancy.
        const std::uint32_t bursts = r.m_lost / burst;
        EXPECT_EQ(r.m_lost % burst, 0u);
        EXPECT_EQ(s.m_fec, r.m_lost + 1);
        EXPECT_EQ(s.m_fecOk, r.m_rebuilt);
        EXPECT_EQ(s.m_fecFailed, bursts + 1 - r.m_rebuilt);
        EXPECT_EQ(s.m_fecNoFrame, bursts * (burst - 1));
        EXPECT_EQ(s.m_fecBadSeq, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, OpusLossRecovery, ::testing::Values(LossCase{16000, 104}, LossCase{48000, 105}));

}  // namespace
