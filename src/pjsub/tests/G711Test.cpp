// G.711: the conversion against ITU reference points over every input and code, then the codec
// (framing, buffers, VAD with keep-alive, concealment).
#include "CodecTestEnv.h"

#include <pjmedia/alaw_ulaw.h>

#include <algorithm>
#include <climits>
#include <set>

using namespace CoreTest;

namespace {

struct EncodeCase {
    int linear;
    int ulaw;
    int alaw;
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c)
{
    return os << c.linear;
}

class G711EncodePointTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(G711EncodePointTest, MatchesReference)
{
    EXPECT_EQ(pjmedia_linear2ulaw(GetParam().linear), GetParam().ulaw);
    EXPECT_EQ(pjmedia_linear2alaw(GetParam().linear), GetParam().alaw);
}

// Positive zero, negative zero, first steps, full scale. Negative inputs follow the ITU-T G.191
// reference (one's complement before dropping the low bits), so -1..-4 code as mu-law negative zero.
INSTANTIATE_TEST_SUITE_P(Points, G711EncodePointTest, ::testing::Values(
    EncodeCase{0, 0xFF, 0xD5},
    EncodeCase{3, 0xFF, 0xD5},
    EncodeCase{-1, 0x7F, 0x55},
    EncodeCase{-4, 0x7F, 0x55},
    EncodeCase{4, 0xFE, 0xD5},
    EncodeCase{-5, 0x7E, 0x55},
    EncodeCase{16, 0xFD, 0xD4},
    EncodeCase{-17, 0x7D, 0x54},
    EncodeCase{32767, 0x80, 0xAA},
    EncodeCase{-32768, 0x00, 0x2A},
    EncodeCase{40000, 0x80, 0xAA},      // beyond 16 bits: clipped
    EncodeCase{-40000, 0x00, 0x2A}));

struct DecodeCase {
    int code;
    int ulaw;
    int alaw;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c)
{
    return os << "0x" << std::hex << c.code;
}

class G711DecodePointTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(G711DecodePointTest, MatchesReference)
{
    EXPECT_EQ(pjmedia_ulaw2linear(GetParam().code), GetParam().ulaw);
    EXPECT_EQ(pjmedia_alaw2linear(GetParam().code), GetParam().alaw);
}

INSTANTIATE_TEST_SUITE_P(Points, G711DecodePointTest, ::testing::Values(
    DecodeCase{0xFF, 0, 848},
    DecodeCase{0x7F, 0, -848},
    DecodeCase{0xFE, 8, 880},
    DecodeCase{0xD5, 716, 8},
    DecodeCase{0x55, -716, -8},
    DecodeCase{0xD4, 748, 24},
    DecodeCase{0x80, 32124, 5504},
    DecodeCase{0x00, -32124, -5504},
    DecodeCase{0x01, -31100, -5248},
    DecodeCase{0x70, -120, -688},
    DecodeCase{0xAA, 5372, 32256},
    DecodeCase{0x2A, -5372, -32256}));

using Encoder = pj_uint8_t (*)(int);
using Decoder = int (*)(unsigned);

struct Law {
    const char *name;
    Encoder encode;
    Decoder decode;
    int (*step)(unsigned code);     // width of the code's decision interval (16-bit scale, ITU table)
    int overload;                   // magnitude beyond which the extreme codes apply
    int slack;                      // input bits the law ignores
};

std::ostream& operator<<(std::ostream& os, const Law& l)
{
    return os << l.name;
}

// mu-law: 8 segments, step doubling from 8 (2 in the 14-bit scale).
int UlawStep(unsigned code)
{
    return 8 << (((~code) >> 4) & 7);
}

// A-law: the two inner segments share step 16 (2 in the 13-bit scale), then it doubles.
int AlawStep(unsigned code)
{
    unsigned segment = ((code ^ 0x55) >> 4) & 7;
    return segment == 0 ? 16 : 16 << (segment - 1);
}

class G711LawTest : public ::testing::TestWithParam<Law> {};

TEST_P(G711LawTest, EveryInputFallsInItsCodesIntervalMonotonically)
{
    const Law& law = GetParam();
    std::set<int> codes;
    int previous = INT_MIN;
    for (int x = -32768; x <= 32767; ++x) {
        pj_uint8_t code = law.encode(x);
        codes.insert(code);
        int y = law.decode(code);
        ASSERT_GE(y, previous) << "x=" << x;
        previous = y;
        if (std::abs(x) >= law.overload) {
            ASSERT_EQ(code, x > 0 ? law.encode(32767) : law.encode(-32768)) << "x=" << x;
            continue;
        }
        ASSERT_LE(std::abs(x - y), law.step(code) / 2 + law.slack) << "x=" << x;
    }
    EXPECT_EQ(codes.size(), 256u) << "every code is reachable";
}

TEST_P(G711LawTest, EveryCodeDecodesSymmetricallyAndReencodes)
{
    const Law& law = GetParam();
    for (unsigned c = 0; c < 256; ++c) {
        int y = law.decode(c);
        EXPECT_EQ(y, -law.decode(c ^ 0x80)) << "code " << c;
        pj_uint8_t back = law.encode(y);
        if (law.encode == &pjmedia_linear2ulaw && c == 0x7F) {
            EXPECT_EQ(back, 0xFF) << "negative zero decodes to 0, which codes as positive zero";
        } else {
            EXPECT_EQ(back, c) << "code " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Laws, G711LawTest, ::testing::Values(
    Law{"ulaw", &pjmedia_linear2ulaw, &pjmedia_ulaw2linear, &UlawStep, 32636, 4},
    Law{"alaw", &pjmedia_linear2alaw, &pjmedia_alaw2linear, &AlawStep, 32768, 8}));

TEST(G711ConvertTest, TranscodingBetweenLawsKeepsTheLevel)
{
    for (unsigned c = 0; c < 256; ++c) {
        int a = pjmedia_alaw2linear(c);
        int u = pjmedia_ulaw2linear(pjmedia_alaw2ulaw(static_cast<pj_uint8_t>(c)));
        EXPECT_LE(std::abs(a - u), std::max(16, std::abs(a) / 16)) << c;
    }
    EXPECT_EQ(pjmedia_ulaw2alaw(0xFF), 0xD5);
}

class G711CodecTest : public CodecFixture {};

TEST_F(G711CodecTest, DefaultsAreTenMillisecondFramesTwoPerPacket)
{
    pjmedia_codec_param p;
    ASSERT_NE(Open("PCMA", 8, 8000, 1, &p), nullptr);
    EXPECT_EQ(p.info.clock_rate, 8000u);
    EXPECT_EQ(p.info.channel_cnt, 1u);
    EXPECT_EQ(p.info.avg_bps, 64000u);
    EXPECT_EQ(p.info.max_bps, 64000u);
    EXPECT_EQ(p.info.frm_ptime, 10);
    EXPECT_EQ(p.info.pcm_bits_per_sample, 16);
    EXPECT_EQ(p.info.pt, 8);
    EXPECT_EQ(p.info.fmt_id, PJMEDIA_FORMAT_L16);   // PCM in and out
    EXPECT_EQ(p.setting.frm_per_pkt, 2);
    EXPECT_EQ(p.setting.vad, 1u);
    EXPECT_EQ(p.setting.plc, 1u);
}

TEST_F(G711CodecTest, EncodeAndDecodeWholePackets)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMU", 0, 8000, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    ASSERT_NE(codec, nullptr);
    std::vector<pj_int16_t> pcm = Sine(160, 1000, 8000, 8000);
    pj_uint8_t payload[160];
    pjmedia_frame in = Frame(pcm.data(), 320, 4000), out = Frame(payload, 0);
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, sizeof(payload), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size, 160u);
    EXPECT_EQ(out.timestamp.u64, 4000u);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(payload[i], pjmedia_linear2ulaw(pcm[i]));

    pj_int16_t decoded[160];
    pjmedia_frame enc = Frame(payload, 160, 4000), dec = Frame(decoded, 0);
    ASSERT_EQ(pjmedia_codec_decode(codec, &enc, sizeof(decoded), &dec), PJ_SUCCESS);
    EXPECT_EQ(dec.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(dec.size, 320u);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(decoded[i], pjmedia_ulaw2linear(payload[i]));
}

TEST_F(G711CodecTest, RefusesBuffersThatAreTooSmall)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMU", 0, 8000, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    std::vector<pj_int16_t> pcm = Sine(160, 1000, 8000, 8000);
    pj_uint8_t payload[160];
    pjmedia_frame in = Frame(pcm.data(), 320), out = Frame(payload, 0);
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 159, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
    pj_int16_t decoded[160];
    pjmedia_frame enc = Frame(payload, 160), dec = Frame(decoded, 0);
    EXPECT_EQ(pjmedia_codec_decode(codec, &enc, 319, &dec), PJMEDIA_CODEC_EPCMTOOSHORT);
    EXPECT_EQ(pjmedia_codec_recover(codec, 159, &dec), PJMEDIA_CODEC_EPCMTOOSHORT);

    pjmedia_frame none = Frame(nullptr, 0, 0, PJMEDIA_FRAME_TYPE_NONE);
    ASSERT_EQ(pjmedia_codec_encode(codec, &none, sizeof(payload), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_NONE);
    EXPECT_EQ(out.size, 0u);
}

struct ParseCase {
    size_t payload;
    unsigned room;
    std::vector<size_t> sizes;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << c.payload << " bytes, room " << c.room;
}

class G711ParseTest : public G711CodecTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(G711ParseTest, SplitsIntoEightyByteFrames)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMA", 8, 8000, 1, &p);
    std::vector<pj_uint8_t> payload(GetParam().payload, 0xD5);
    pjmedia_frame frames[8];
    unsigned count = GetParam().room;
    pj_timestamp ts;
    ts.u64 = 1000;
    ASSERT_EQ(pjmedia_codec_parse(codec, payload.data(), payload.size(), &ts, &count, frames), PJ_SUCCESS);
    ASSERT_EQ(count, GetParam().sizes.size());
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(frames[i].size, GetParam().sizes[i]);
        EXPECT_EQ(frames[i].buf, payload.data() + 80 * i);
        EXPECT_EQ(frames[i].timestamp.u64, 1000u + 80 * i);
        EXPECT_EQ(frames[i].type, PJMEDIA_FRAME_TYPE_AUDIO);
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, G711ParseTest, ::testing::Values(
    ParseCase{160, 8, {80, 80}},
    ParseCase{240, 8, {80, 80, 80}},
    ParseCase{170, 8, {80, 80, 10}},
    ParseCase{40, 8, {40}},
    ParseCase{160, 1, {80}},
    ParseCase{0, 8, {}}));

TEST_F(G711CodecTest, VadSuppressesSilenceButSendsAKeepAliveEveryFiveSeconds)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMU", 0, 8000, 1, &p);
    ASSERT_EQ(p.setting.vad, 1u);
    std::vector<pj_int16_t> silence(160, 0);
    pj_uint8_t payload[160];
    std::vector<pj_uint64_t> sent;
    for (pj_uint64_t ts = 0; ts < 8000 * 12; ts += 160) {
        pjmedia_frame in = Frame(silence.data(), 320, ts), out = Frame(payload, 0);
        ASSERT_EQ(pjmedia_codec_encode(codec, &in, sizeof(payload), &out), PJ_SUCCESS);
        if (out.type == PJMEDIA_FRAME_TYPE_AUDIO)
            sent.push_back(ts);
        else
            EXPECT_EQ(out.size, 0u);
    }
    EXPECT_EQ(sent, (std::vector<pj_uint64_t>{40000, 80000}));

    // A tone is sent at once.
    std::vector<pj_int16_t> tone = Sine(160, 440, 8000, 10000);
    pjmedia_frame in = Frame(tone.data(), 320, 8000 * 12), out = Frame(payload, 0);
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, sizeof(payload), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);

    // With VAD switched off by modify, silence is sent too.
    p.setting.vad = 0;
    ASSERT_EQ(pjmedia_codec_modify(codec, &p), PJ_SUCCESS);
    in = Frame(silence.data(), 320, 8000 * 12 + 160);
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, sizeof(payload), &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size, 160u);
}

TEST_F(G711CodecTest, ConcealmentContinuesTheSignalAndFadesOut)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMU", 0, 8000, 1, &p);
    const double amp = 8000;
    std::vector<pj_int16_t> pcm = Sine(800, 400, 8000, amp);
    pj_uint8_t payload[800];
    pjmedia_ulaw_encode(payload, pcm.data(), pcm.size());
    pj_int16_t decoded[80];
    pj_int16_t last = 0;
    for (int f = 0; f < 10; ++f) {
        pjmedia_frame enc = Frame(payload + 80 * f, 80), dec = Frame(decoded, 0);
        ASSERT_EQ(pjmedia_codec_decode(codec, &enc, sizeof(decoded), &dec), PJ_SUCCESS);
        last = decoded[79];
    }

    // A 400 Hz tone at 8 kHz moves at most amp * 2 * pi * 400 / 8000 per sample.
    const double maxStep = amp * 2 * M_PI * 400 / 8000 * 1.5;
    double previousEnergy = 1e30;
    bool silent = false;
    for (int f = 0; f < 30; ++f) {
        pj_int16_t concealed[80];
        pjmedia_frame out = Frame(concealed, 0);
        ASSERT_EQ(pjmedia_codec_recover(codec, sizeof(concealed), &out), PJ_SUCCESS);
        EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
        ASSERT_EQ(out.size, 160u);
        double e = Energy(concealed, 80);
        if (f == 0) {
            EXPECT_LE(std::abs(concealed[0] - last), maxStep) << "no click at the start of concealment";
            EXPECT_GT(e, Energy(decoded, 80) * 0.5) << "the first concealed frame carries the signal";
        }
        EXPECT_LE(e, previousEnergy) << "frame " << f;
        previousEnergy = e;
        if (f >= 24)
            silent = e == 0;
    }
    EXPECT_TRUE(silent) << "silence after 240 ms of concealment";
}

TEST_F(G711CodecTest, ConcealmentNeedsPlcEnabled)
{
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open("PCMA", 8, 8000, 1, &p, [](pjmedia_codec_param& q) { q.setting.plc = 0; });
    pj_int16_t out[80];
    pjmedia_frame f = Frame(out, 0);
    EXPECT_EQ(pjmedia_codec_recover(codec, sizeof(out), &f), PJ_EINVALIDOP);
}

TEST_F(G711CodecTest, OpenRefusesOtherFormats)
{
    pjmedia_codec_info info = CodecInfo("PCMU", 0, 8000);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    pjmedia_codec *codec = nullptr;
    ASSERT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJ_SUCCESS);
    p.info.clock_rate = 16000;
    EXPECT_EQ(pjmedia_codec_open(codec, &p), PJMEDIA_CODEC_EUNSUP);
    pjmedia_codec_mgr_dealloc_codec(Mgr(), codec);

    info.channel_cnt = 2;
    EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJMEDIA_CODEC_EUNSUP);
}

TEST_F(G711CodecTest, RecycledCodecStartsFresh)
{
    pjmedia_codec_param p;
    pjmedia_codec *first = Open("PCMU", 0, 8000, 1, &p);
    pjmedia_codec_close(first);
    pjmedia_codec_mgr_dealloc_codec(Mgr(), first);
    m_codecs.clear();
    pjmedia_codec *second = Open("PCMA", 8, 8000, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    EXPECT_EQ(second, first) << "codec objects are recycled";
    // It now codes A-law.
    pj_int16_t zero[80] = {};
    pj_uint8_t payload[80];
    pjmedia_frame in = Frame(zero, 160), out = Frame(payload, 0);
    ASSERT_EQ(pjmedia_codec_encode(second, &in, sizeof(payload), &out), PJ_SUCCESS);
    EXPECT_EQ(payload[0], 0xD5);
}

} // namespace
