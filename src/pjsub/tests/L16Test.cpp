// L16: network byte order, descriptor defaults, framing and stereo concealment.
#include "CodecTestEnv.h"

using namespace CoreTest;

namespace {

class L16Test : public CodecFixture {};

TEST_F(L16Test, SamplesTravelBigEndian)
{
    pjmedia_codec_param p;
    // The lambda turns VAD off, so the frame type checked below depends only on encoding and not
    // on silence detection.
    pjmedia_codec *codec = Open("L16", 122, 16000, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    ASSERT_NE(codec, nullptr);
    // Each sample shows one byte-order case: 0x1234 goes out as 12 34, -2 (0xFFFE) as FF FE,
    // 0x00FF as 00 FF, and -32768 (0x8000) as 80 00.
    pj_int16_t pcm[4] = {0x1234, -2, 0x00FF, -32768};
    pj_uint8_t wire[8];
    pjmedia_frame in = Frame(pcm, sizeof(pcm), 320), out = Frame(wire, 0);
    // The output capacity is exactly 8 bytes, four samples of two bytes each, which is just
    // enough.
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, sizeof(wire), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    ASSERT_EQ(out.size, 8u);
    const pj_uint8_t expected[8] = {0x12, 0x34, 0xFF, 0xFE, 0x00, 0xFF, 0x80, 0x00};
    EXPECT_EQ(memcmp(wire, expected, 8), 0);

    pj_int16_t back[4];
    pjmedia_frame enc = Frame(wire, 8, 320), dec = Frame(back, 0);
    // Decoding swaps the bytes back to host order, so the round trip must give back the original
    // samples bit for bit.
    ASSERT_EQ(pjmedia_codec_decode(codec, &enc, sizeof(back), &dec), PJ_SUCCESS);
    EXPECT_EQ(dec.size, 8u);
    EXPECT_EQ(memcmp(back, pcm, sizeof(pcm)), 0);

    // A capacity of 7 bytes is one short. The error code names the buffer that is too small: the
    // encoded frame for encode, the PCM buffer for decode.
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 7, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
    EXPECT_EQ(pjmedia_codec_decode(codec, &enc, 7, &dec), PJMEDIA_CODEC_EPCMTOOSHORT);
}

// One row of the expected descriptor table: a clock rate and channel count, the payload type they
// are registered under, and the default frame length in ms.
struct DefaultCase {
    unsigned clock;
    unsigned channels;
    unsigned pt;
    unsigned ptime;
};

// Names each parameter instance as clock/channels, such as 16000/2, in test output.
std::ostream& operator<<(std::ostream& os, const DefaultCase& c)
{
    return os << c.clock << "/" << c.channels;
}

class L16DefaultTest : public L16Test, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(L16DefaultTest, DescriptorDefaults)
{
    const DefaultCase& c = GetParam();
    const pjmedia_codec_info *info = nullptr;
    // The descriptor is looked up by payload type alone, so each row's pt must be unique across
    // the table.
    ASSERT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), c.pt, &info), PJ_SUCCESS);
    EXPECT_EQ(info->clock_rate, c.clock);
    EXPECT_EQ(info->channel_cnt, c.channels);
    EXPECT_EQ(pj_strcmp2(&info->encoding_name, "L16"), 0);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.clock_rate, c.clock);
    EXPECT_EQ(p.info.channel_cnt, c.channels);
    // The bitrate is uncompressed 16-bit PCM, so average and maximum are equal; for example, 16000
    // Hz stereo gives 16000 * 2 * 16 = 512000.
    EXPECT_EQ(p.info.avg_bps, c.clock * c.channels * 16);
    EXPECT_EQ(p.info.max_bps, c.clock * c.channels * 16);
    EXPECT_EQ(p.info.frm_ptime, c.ptime);
    EXPECT_EQ(p.info.pt, c.pt);
    EXPECT_EQ(p.setting.frm_per_pkt, 1);
    EXPECT_EQ(p.setting.vad, 1u);
    EXPECT_EQ(p.setting.plc, 1u);
}

// The 44.1 kHz formats use payload types 10 and 11 and 10 ms frames. The 8 and 16 kHz formats use
// 120 to 123 and 20 ms frames.
INSTANTIATE_TEST_SUITE_P(Descriptors, L16DefaultTest, ::testing::Values(
    DefaultCase{44100, 1, 11, 10},
    DefaultCase{44100, 2, 10, 10},
    DefaultCase{8000, 1, 120, 20},
    DefaultCase{8000, 2, 121, 20},
    DefaultCase{16000, 1, 122, 20},
    DefaultCase{16000, 2, 123, 20}));

TEST_F(L16Test, AcceptsTheNameInAnyCaseButOnlyListedFormats)
{
    // The name is lower case and payload type 96 is in no table row, yet the lookup still succeeds
    // because it matches on name, clock and channels.
    pjmedia_codec_info info = CodecInfo("l16", 96, 16000, 2);
    pjmedia_codec_param p;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.pt, 96) << "the default keeps the asked payload type";
    // 32000 Hz is not among the listed clock rates, so the same name is now refused.
    info.clock_rate = 32000;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJMEDIA_CODEC_EUNSUP);
}

TEST_F(L16Test, ParseSplitsIntoCodecFrames)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("L16", 123, 16000, 2, &p);
    // 1280 bytes is 20 ms at 16 kHz stereo: 320 samples * 2 channels * 2 bytes. The payload
    // therefore holds two whole frames plus a 100-byte remainder.
    std::vector<pj_uint8_t> payload(1280 * 2 + 100);
    pjmedia_frame frames[4];
    unsigned count = 4;
    pj_timestamp ts;
    ts.u64 = 640;
    ASSERT_EQ(pjmedia_codec_parse(codec, payload.data(), payload.size(), &ts, &count, frames), PJ_SUCCESS);
    // The caller offered room for 4 frames, but parse reports only the 3 it filled, and the last
    // one is short.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(frames[0].size, 1280u);   // 20 ms of 16 kHz stereo
    // The timestamp advances by samples per channel (320), not by bytes (1280).
    EXPECT_EQ(frames[1].timestamp.u64, 640u + 320);
    EXPECT_EQ(frames[2].size, 100u);
}

TEST_F(L16Test, StereoConcealmentKeepsTheChannelsApart)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("L16", 121, 8000, 2, &p);
    const unsigned spf = 160;   // per channel, 20 ms
    // Five 20 ms interleaved stereo frames. The checks at the end rely on the right channel of
    // this signal being silent.
    std::vector<pj_int16_t> pcm = Sine(spf * 5, 300, 8000, 9000, 2, 0, 0.0);
    std::vector<pj_uint8_t> wire(pcm.size() * 2);
    // Packs the samples big-endian by hand. The cast to unsigned before the shift keeps the high
    // byte of negative samples as in two's complement.
    for (size_t i = 0; i < pcm.size(); ++i) {
        wire[2 * i] = static_cast<pj_uint8_t>(static_cast<pj_uint16_t>(pcm[i]) >> 8);
        wire[2 * i + 1] = static_cast<pj_uint8_t>(pcm[i] & 0xFF);
    }
    // Holds one decoded frame: 160 samples for each of 2 channels.
    std::vector<pj_int16_t> out(spf * 2);
    for (int f = 0; f < 5; ++f) {
        // Each encoded frame is 160 * 2 channels * 2 bytes = 640 bytes. Decoding all five in order
        // gives the concealer its history.
        pjmedia_frame enc = Frame(wire.data() + f * spf * 4, spf * 4), dec = Frame(out.data(), 0);
        ASSERT_EQ(pjmedia_codec_decode(codec, &enc, static_cast<unsigned>(out.size() * 2), &dec), PJ_SUCCESS);
    }
    pjmedia_frame rec = Frame(out.data(), 0);
    // With no packet, recover must still produce one full frame of 640 bytes.
    ASSERT_EQ(pjmedia_codec_recover(codec, static_cast<unsigned>(out.size() * 2), &rec), PJ_SUCCESS);
    ASSERT_EQ(rec.size, spf * 4);
    double left = 0, right = 0;
    // Sums the absolute samples of each channel separately. Left must average over 1000 per
    // sample; right must be exactly zero.
    for (unsigned i = 0; i < spf; ++i) {
        left += std::abs(out[2 * i]);
        right += std::abs(out[2 * i + 1]);
    }
    EXPECT_GT(left, 1000.0 * spf);
    EXPECT_EQ(right, 0.0) << "the silent right channel stays silent";
}

TEST_F(L16Test, VadFollowsTheParameter)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("L16", 120, 8000, 1, &p);
    // 160 zero samples is 20 ms at 8 kHz mono, which is 320 bytes.
    std::vector<pj_int16_t> silence(160, 0);
    std::vector<pj_uint8_t> wire(320);
    pjmedia_frame in = Frame(silence.data(), 320, 0), out = Frame(wire.data(), 0);
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, 320, &out), PJ_SUCCESS);
    // VAD is on by default, so a silent frame is encoded as no frame at all.
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_NONE);
    p.setting.vad = 0;
    // Modify switches VAD off on the already open codec. The timestamp then moves on by one frame
    // of 160 samples.
    ASSERT_EQ(pjmedia_codec_modify(codec, &p), PJ_SUCCESS);
    in.timestamp.u64 = 160;
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, 320, &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size, 320u);
}

} // namespace
