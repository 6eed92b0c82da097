/*
 * Tests the Opus factory against a live endpoint: each test starts with a fresh library, caching
 * pool and endpoint with the factory registered, and TearDown undoes these in reverse. Open builds
 * the payload type 104, 16000 Hz mono lookup, swaps in the given encoder fmtp pairs, then
 * allocates, inits and opens a codec, and Free closes and releases it. The tests check
 * registration counts across endpoint rebuilds, the default parameters, how fmtp pairs reach the
 * encoder, and multi-frame parsing and decoding against reference libopus.
 */
#include "pj_sources/pj_opus.h"

#include <pjlib.h>
#include <pjmedia-codec.h>
#include <pjmedia.h>

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

pj_str_t Str(const char* text)
{
    // pj_str stores only the pointer and its strlen, so the result points at the literal itself,
    // which lives for the whole program.
    return pj_str(const_cast<char*>(text));
}

class OpusCFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(1);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt), PJ_SUCCESS);
        // A failed ASSERT here ends the test, so every test body starts with exactly one
        // registration.
        ASSERT_EQ(pjmedia_codec_opus_init(m_endpt), PJ_SUCCESS);
    }
    void TearDown() override
    {
        // The endpoint must go before the caching pool its pools come from; destroying it also
        // runs the factory's destroy.
        EXPECT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }
    pjmedia_codec_mgr* Mgr() { return pjmedia_endpt_get_codec_mgr(m_endpt); }

    unsigned OpusCount()
    {
        // In/out: capacity going in, number of entries filled coming out.
        unsigned count = PJMEDIA_CODEC_MGR_MAX_CODECS;
        pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
        EXPECT_EQ(pjmedia_codec_mgr_enum_codecs(Mgr(), &count, info, nullptr), PJ_SUCCESS);
        unsigned n = 0;
        for (unsigned i = 0; i < count; ++i)
            n += pj_stricmp2(&info[i].encoding_name, "opus") == 0 ? 1 : 0;
        return n;
    }

    pjmedia_codec* Open(pjmedia_codec_param& param, std::initializer_list<std::pair<const char*, const char*>> fmtp)
    {
        pjmedia_codec_info info = {};
        info.type = PJMEDIA_TYPE_AUDIO;
        info.pt = 104;
        info.encoding_name = Str("opus");
        info.clock_rate = 16000;
        info.channel_cnt = 1;
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &param), PJ_SUCCESS);
        // Drops whatever encoder fmtp the defaults carried, so only the listed pairs reach open,
        // in the order given.
        param.setting.enc_fmtp.cnt = 0;
        for (const auto& [name, value] : fmtp) {
            param.setting.enc_fmtp.param[param.setting.enc_fmtp.cnt].name = Str(name);
            param.setting.enc_fmtp.param[param.setting.enc_fmtp.cnt].val = Str(value);
            ++param.setting.enc_fmtp.cnt;
        }
        pjmedia_codec* codec = nullptr;
        EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_init(codec, nullptr), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_open(codec, &param), PJ_SUCCESS);
        return codec;
    }
    void Free(pjmedia_codec* codec)
    {
        EXPECT_EQ(pjmedia_codec_close(codec), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_mgr_dealloc_codec(Mgr(), codec), PJ_SUCCESS);
    }

    // The encoder behind a codec, to read its settings back.
    static OpusEncoder* Encoder(pjmedia_codec* codec)
    {
        // The private record starts with the pool, the sample size and clock, then the encoder.
        struct Head {
            pj_pool_t* pool;
            pj_uint8_t bps;
            int clock;
            pj_bool_t encReady;
            OpusEncoder* enc;
        };
        // Works only while Head mirrors the leading fields of the factory's private record; if
        // that layout changes, this reads the wrong pointer.
        return static_cast<Head*>(codec->codec_data)->enc;
    }

    pj_caching_pool m_cp;
    pjmedia_endpt* m_endpt = nullptr;
};

TEST_F(OpusCFactory, RegistersOnceAndOneDescriptor)
{
    // A second init on the same endpoint succeeds and adds no second descriptor.
    EXPECT_EQ(pjmedia_codec_opus_init(m_endpt), PJ_SUCCESS);
    EXPECT_EQ(OpusCount(), 1u);
}

TEST_F(OpusCFactory, EveryNewEndpointRegistersAgain)
{
    // Each destroy runs the factory's destroy, so the new endpoint starts with no Opus entry, and
    // init must register it again and still open a codec.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt), PJ_SUCCESS);
        EXPECT_EQ(OpusCount(), 0u);
        ASSERT_EQ(pjmedia_codec_opus_init(m_endpt), PJ_SUCCESS);
        EXPECT_EQ(OpusCount(), 1u) << "rebuild " << i;
        pjmedia_codec_param param;
        Free(Open(param, {}));
    }
}

TEST_F(OpusCFactory, FailedInitLeavesNoState)
{
    EXPECT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    // Init on a null endpoint returns PJ_EINVAL and must not mark the factory as registered, or
    // the next endpoint would get none.
    EXPECT_EQ(pjmedia_codec_opus_init(nullptr), PJ_EINVAL);
    ASSERT_EQ(pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_codec_opus_init(m_endpt), PJ_SUCCESS);
    EXPECT_EQ(OpusCount(), 1u);
}

TEST_F(OpusCFactory, TestAllocAndDefaults)
{
    pjmedia_codec_info info = {};
    info.type = PJMEDIA_TYPE_AUDIO;
    // The lookup ignores name case and accepts 48000 Hz, yet reports 16000 Hz; 32000 Hz is refused
    // with PJMEDIA_CODEC_EUNSUP.
    info.encoding_name = Str("OPUS");
    info.clock_rate = 48000;
    info.channel_cnt = 1;
    pjmedia_codec_param p;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.clock_rate, 16000u);
    EXPECT_EQ(p.info.max_bps, 30000u);
    EXPECT_EQ(p.info.max_rx_frame_size, 450u);
    ASSERT_EQ(p.setting.dec_fmtp.cnt, 1);
    EXPECT_EQ(std::string(p.setting.dec_fmtp.param[0].val.ptr, p.setting.dec_fmtp.param[0].val.slen), "16000");
    info.encoding_name = Str("opus");
    info.clock_rate = 32000;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJMEDIA_CODEC_EUNSUP);
}

// Expected encoder readings for one set of fmtp pairs; m_bitrateSet of 0 skips the bitrate check.
struct FmtpCase {
    std::vector<std::pair<const char*, const char*>> m_fmtp;
    int m_fec;
    int m_dtx;
    int m_bitrateSet;  // 0: the library's default
};

class OpusCFmtp : public OpusCFactory, public ::testing::WithParamInterface<FmtpCase> {};

TEST_P(OpusCFmtp, WalkStopsAtInbandFec)
{
    const FmtpCase& c = GetParam();
    pjmedia_codec_param param;
    pjmedia_codec* codec = nullptr;
    // Open takes an initializer_list, so the vector is unpacked by size; cases hold one or two
    // pairs.
    switch (c.m_fmtp.size()) {
    case 1:
        codec = Open(param, {c.m_fmtp[0]});
        break;
    default:
        codec = Open(param, {c.m_fmtp[0], c.m_fmtp[1]});
        break;
    }
    opus_int32 v = -1;
    opus_encoder_ctl(Encoder(codec), OPUS_GET_INBAND_FEC(&v));
    EXPECT_EQ(v, c.m_fec);
    opus_encoder_ctl(Encoder(codec), OPUS_GET_DTX(&v));
    EXPECT_EQ(v, c.m_dtx);
    if (c.m_bitrateSet) {
        opus_encoder_ctl(Encoder(codec), OPUS_GET_BITRATE(&v));
        EXPECT_EQ(v, c.m_bitrateSet);
    }
    Free(codec);
}

// The first two cases show the walk stops at useinbandfec, in any case: usedtx before it sets DTX
// to 1, usedtx after it leaves 0. In the last case 5999 then 24000 leaves 24000, while 6000 alone
// is applied as is.
INSTANTIATE_TEST_SUITE_P(Cases, OpusCFmtp,
                         ::testing::Values(FmtpCase{{{"usedtx", "1"}, {"useinbandfec", "1"}}, 1, 1, 0},
                                           FmtpCase{{{"USEINBANDFEC", "1"}, {"usedtx", "1"}}, 1, 0, 0},
                                           FmtpCase{{{"maxaveragebitrate", "6000"}}, 0, 0, 6000},
                                           FmtpCase{{{"maxaveragebitrate", "5999"}, {"maxaveragebitrate", "24000"}},
                                                    0, 0, 24000}));

TEST_F(OpusCFactory, ThreeFramePacketParsesAndDecodesInSlices)
{
    pjmedia_codec_param param;
    pjmedia_codec* codec = Open(param, {});
    // Three 20 ms CELT frames in one packet (libopus's own 60 ms framing).
    int err = 0;
    // Restricted low delay makes libopus encode CELT only, and the 60 ms setting packs all 960
    // samples (60 ms at 16 kHz) into one packet of three 20 ms frames.
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &err);
    opus_encoder_ctl(enc, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_60_MS));
    std::vector<short> pcm(960);
    for (unsigned i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    std::vector<unsigned char> packet(1500);
    const int n = opus_encode(enc, pcm.data(), 960, packet.data(), 1500);
    opus_encoder_destroy(enc);
    ASSERT_GT(n, 0);
    packet.resize(static_cast<std::size_t>(n));
    pjmedia_frame frames[16];
    unsigned count = 16;
    pj_timestamp ts;
    ts.u64 = 5000;
    // The parser must split the packet into three frames whose timestamps step by 320 samples:
    // 5000, 5320, 5640.
    ASSERT_EQ(pjmedia_codec_parse(codec, packet.data(), packet.size(), &ts, &count, frames), PJ_SUCCESS);
    ASSERT_EQ(count, 3u);
    OpusDecoder* ref = opus_decoder_create(16000, 1, &err);
    std::vector<short> all(960);
    // One reference decode of the whole packet; each 640-byte slice decoded by the codec must
    // equal its matching third exactly.
    ASSERT_EQ(opus_decode(ref, packet.data(), n, all.data(), 960, 0), 960);
    opus_decoder_destroy(ref);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].timestamp.u64, 5000u + 320u * i);
        std::vector<short> out(320);
        pjmedia_frame o = {};
        o.buf = out.data();
        ASSERT_EQ(pjmedia_codec_decode(codec, &frames[i], 640, &o), PJ_SUCCESS);
        ASSERT_EQ(o.size, 640u);
        EXPECT_EQ(out, std::vector<short>(all.begin() + 320 * i, all.begin() + 320 * (i + 1)));
    }
    unsigned char junk[] = {0x0B, 0x00};
    // Parse overwrote count, so capacity is reset before the next call.
    count = 16;
    // A packet the parser cannot split still returns PJ_SUCCESS, but yields zero frames.
    EXPECT_EQ(pjmedia_codec_parse(codec, junk, sizeof(junk), &ts, &count, frames), PJ_SUCCESS);
    EXPECT_EQ(count, 0u);
    Free(codec);
}

}  // namespace
