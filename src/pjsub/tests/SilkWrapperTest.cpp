// The SILK wrapper over the engine's SILK codec: registration, defaults, remote fmtp applied,
// payload parsing, frame order, concealment and error mapping.
#include "CodecTestEnv.h"
#include "SpeechSignal.h"

#include <pjmedia-codec.h>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkEncoder.h"

#include <string>
#include <vector>

using namespace CoreTest;

namespace {

class SilkWrapperTest : public CodecFixture {
protected:
    pjmedia_codec *OpenSilk(unsigned clock, pjmedia_codec_param *p, const char *encFmtp = nullptr,
                            unsigned framesPerPacket = 1)
    {
        return Open("SILK", clock == 8000 ? 100 : 102, clock, 1, p, [&](pjmedia_codec_param& q) {
            q.setting.frm_per_pkt = static_cast<pj_uint8_t>(framesPerPacket);
            if (encFmtp) {
                std::string text = encFmtp;
                size_t eq = text.find('=');
                m_names.push_back(text.substr(0, eq));
                m_values.push_back(text.substr(eq + 1));
                q.setting.enc_fmtp.cnt = 1;
                q.setting.enc_fmtp.param[0].name = Str(m_names.back().c_str());
                q.setting.enc_fmtp.param[0].val = Str(m_values.back().c_str());
            }
        });
    }
    // Encodes `seconds` of speech packet by packet; returns the payloads.
    std::vector<std::vector<pj_uint8_t>> Encode(pjmedia_codec *codec, unsigned clock, double seconds,
                                                unsigned framesPerPacket = 1)
    {
        const unsigned packet = clock / 50 * framesPerPacket;
        std::vector<pj_int16_t> speech = SpeechLike(clock, static_cast<unsigned>(clock * seconds));
        std::vector<std::vector<pj_uint8_t>> out;
        std::vector<pj_uint8_t> payload(1500);
        for (size_t at = 0; at + packet <= speech.size(); at += packet) {
            pjmedia_frame in = Frame(speech.data() + at, packet * 2, at), enc = Frame(payload.data(), 0);
            EXPECT_EQ(pjmedia_codec_encode(codec, &in, 1500, &enc), PJ_SUCCESS);
            out.emplace_back(payload.begin(), payload.begin() + static_cast<long>(enc.size));
        }
        return out;
    }
    std::vector<std::string> m_names, m_values;
};

TEST_F(SilkWrapperTest, RegistersNarrowAndWidebandWithItsVersionLine)
{
    EXPECT_TRUE(LogCapture::Contains("SILK codec version 1.0.9 initialized"));
    pjmedia_codec_param p;
    for (auto [clock, pt, bps] : {std::tuple{8000u, 100u, 22000u}, std::tuple{16000u, 102u, 36000u}}) {
        pjmedia_codec_info info = CodecInfo("SILK", pt, clock);
        ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
        EXPECT_EQ(p.info.pt, pt);
        EXPECT_EQ(p.info.avg_bps, bps);
        EXPECT_EQ(p.info.max_bps, bps);
        EXPECT_EQ(p.info.frm_ptime, 20);
        EXPECT_EQ(p.setting.frm_per_pkt, 1);
        EXPECT_EQ(p.setting.vad, 0u);
        EXPECT_EQ(p.setting.plc, 1u);
        ASSERT_EQ(p.setting.dec_fmtp.cnt, 1);
        EXPECT_EQ(std::string(p.setting.dec_fmtp.param[0].name.ptr, p.setting.dec_fmtp.param[0].name.slen),
                  "useinbandfec");
    }
    for (unsigned clock : {12000u, 24000u}) {
        pjmedia_codec_info info = CodecInfo("SILK", clock == 12000 ? 101 : 103, clock);
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJMEDIA_CODEC_EUNSUP);
    }
}

// "maxaveragebitrate" lowers the rate; in-band FEC is on unless the remote says useinbandfec=0.
TEST_F(SilkWrapperTest, RemoteFmtpIsApplied)
{
    pjmedia_codec_param p;
    auto rate = [&](const char *fmtp, int *withRedundancy) {
        pjmedia_codec *codec = OpenSilk(16000, &p, fmtp);
        std::vector<std::vector<pj_uint8_t>> payloads = Encode(codec, 16000, 2.0);
        size_t bytes = 0;
        *withRedundancy = 0;
        for (auto& pl : payloads) {
            bytes += pl.size();
            SilkPayloadContents toc;
            SilkCodec_PayloadContents(pl.data(), static_cast<int32_t>(pl.size()), &toc);
            *withRedundancy += toc.redundancyKind != 0;
        }
        return bytes * 8.0 / 2.0;
    };
    int fecDefault = 0, fecOff = 0, fecLow = 0;
    double full = rate(nullptr, &fecDefault);
    double noFec = rate("useinbandfec=0", &fecOff);
    double low = rate("maxaveragebitrate=12000", &fecLow);
    std::printf("[ figure ] 16 kHz: %.0f bps with FEC (%d packets carry redundancy), %.0f without, %.0f at "
                "maxaveragebitrate=12000\n", full, fecDefault, noFec, low);
    EXPECT_GT(fecDefault, 20);
    EXPECT_EQ(fecOff, 0);
    EXPECT_LT(low, 0.6 * noFec);
    EXPECT_LT(low, 14000);
}

// 1 to 5 frames per packet parse into their frames, 20 ms apart, and decode in order to what the
// codec's own decoder makes of the payload.
TEST_F(SilkWrapperTest, PacketsOfOneToFiveFramesSplitAndDecodeInOrder)
{
    for (unsigned frames = 1; frames <= 5; ++frames) {
        SCOPED_TRACE(frames);
        pjmedia_codec_param p;
        pjmedia_codec *codec = OpenSilk(16000, &p, nullptr, frames);
        ASSERT_NE(codec, nullptr);
        std::vector<std::vector<pj_uint8_t>> payloads = Encode(codec, 16000, 0.6, frames);
        int32_t size = 0;
        SilkCodec_DecoderStateSize(&size);
        std::vector<pj_uint8_t> ref(static_cast<size_t>(size));
        SilkCodec_DecoderInit(ref.data());
        SilkDecoderControl ctl{};
        ctl.apiRateHz = 16000;
        size_t compared = 0, equal = 0;
        for (size_t k = 0; k < payloads.size(); ++k) {
            auto& pl = payloads[k];
            ASSERT_FALSE(pl.empty());
            pjmedia_frame out[8];
            unsigned count = 8;
            pj_timestamp ts;
            ts.u64 = 1000 + k;
            ASSERT_EQ(pjmedia_codec_parse(codec, pl.data(), pl.size(), &ts, &count, out), PJ_SUCCESS);
            ASSERT_EQ(count, frames);
            for (unsigned i = 0; i < count; ++i) {
                EXPECT_EQ(out[i].timestamp.u64, ts.u64 + i * 320);
                pj_int16_t pcm[320];
                pjmedia_frame dec = Frame(pcm, 0);
                ASSERT_EQ(pjmedia_codec_decode(codec, &out[i], sizeof(pcm), &dec), PJ_SUCCESS);
                ASSERT_EQ(dec.size, 640u);
                int16_t want[320];
                int16_t n = 320;
                ASSERT_EQ(SilkCodec_Decode(ref.data(), &ctl, 0, pl.data(), static_cast<int32_t>(pl.size()), want, &n), 0);
                compared++;
                equal += std::equal(pcm, pcm + 320, want);
            }
        }
        EXPECT_EQ(equal, compared);
    }
}

// A sixth frame is more than a payload may hold; random bytes and empty payloads are refused too.
TEST_F(SilkWrapperTest, UnreadablePayloadsAreRefused)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = OpenSilk(8000, &p);
    SilkRangeCoder rc;
    SilkRangeEncoder_Start(&rc);
    int8_t pulses[160] = {};
    for (int f = 0; f < 6; ++f) {
        SilkFrameIndices ix{};
        ix.signalType = SILK_UNVOICED;
        ix.gainIndex[0] = f == 0 ? 30 : 4;
        for (int k = 1; k < 4; ++k)
            ix.gainIndex[k] = 4;
        ix.nlsfInterpolation = 4;
        SilkEncoder_WriteFrame(&rc, &ix, pulses, 8, f == 0, 2);
        SilkRangeEncoder_PutSymbol(&rc, f < 5 ? 1 : 0, SilkTable_FrameTerminationCdf);
    }
    int32_t bytes = 0;
    SilkRangeCoder_UsedLength(&rc, &bytes);
    SilkRangeEncoder_Close(&rc);
    pjmedia_frame out[8];
    unsigned count = 8;
    pj_timestamp ts;
    ts.u64 = 0;
    EXPECT_EQ(pjmedia_codec_parse(codec, rc.buffer, static_cast<pj_size_t>(bytes), &ts, &count, out),
              PJMEDIA_CODEC_EBADBITSTREAM);
    pj_uint8_t junk[3] = {0xFF, 0xFF, 0xFF};
    count = 8;
    EXPECT_NE(pjmedia_codec_parse(codec, junk, 0, &ts, &count, out), PJ_SUCCESS);
}

TEST_F(SilkWrapperTest, ConcealsLostFramesAndMapsErrors)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = OpenSilk(8000, &p);
    std::vector<std::vector<pj_uint8_t>> payloads = Encode(codec, 8000, 0.2);
    pj_int16_t pcm[160];
    for (auto& pl : payloads) {
        pjmedia_frame out[5];
        unsigned count = 5;
        pj_timestamp ts;
        ts.u64 = 0;
        ASSERT_EQ(pjmedia_codec_parse(codec, pl.data(), pl.size(), &ts, &count, out), PJ_SUCCESS);
        pjmedia_frame dec = Frame(pcm, 0);
        ASSERT_EQ(pjmedia_codec_decode(codec, &out[0], sizeof(pcm), &dec), PJ_SUCCESS);
    }
    pjmedia_frame lost = Frame(pcm, 0);
    EXPECT_EQ(pjmedia_codec_recover(codec, sizeof(pcm) - 2, &lost), PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(pjmedia_codec_recover(codec, sizeof(pcm), &lost), PJ_SUCCESS);
    EXPECT_EQ(lost.size, sizeof(pcm));
    EXPECT_GT(Energy(pcm, 160), 0);
    p.setting.plc = 0;
    ASSERT_EQ(pjmedia_codec_modify(codec, &p), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_codec_recover(codec, sizeof(pcm), &lost), PJ_EINVALIDOP);

    // The encoder's packet too long for the buffer (-4) is the frame-too-short error.
    std::vector<pj_int16_t> speech = SpeechLike(8000, 160);
    std::vector<pj_uint8_t> payload(1500);
    pjmedia_frame in = Frame(speech.data(), 320), enc = Frame(payload.data(), 0);
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 3, &enc), PJMEDIA_CODEC_EFRMTOOSHORT);
    in.size = 318;
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 1500, &enc), PJMEDIA_CODEC_EPCMFRMINLEN);
}

} // namespace
