// The codecs on Debian's libraries (GSM, Speex, G.722, iLBC): default parameters, encode and
// decode of speech, frame splitting, concealment, and the registration of every codec.
#include "CodecTestEnv.h"
#include "SpeechSignal.h"

#include <pjmedia-codec.h>

#include <string>
#include <vector>

using namespace CoreTest;

namespace {

// One codec configuration: the defaults its factory must report, plus what encoding it must
// achieve.
struct CodecCase {
    const char *label;
    const char *name;
    unsigned pt;
    unsigned clock;
    // Default parameters.
    pj_uint32_t avgBps;
    pj_uint32_t maxBps;
    unsigned ptime;
    unsigned framesPerPacket;
    // Expected 0/1 values of the matching setting flags.
    unsigned vad, cng, penh, plc;
    const char *decFmtp;        // "name=value" or ""
    // Coding.
    unsigned frameBytes;        // of one codec frame (Speex: at the default quality)
    double minSnrDb;            // on the speech-like signal
    unsigned openRxFrameBytes;  // largest received frame the opened codec announces (0: by rate)
};

// Lets gtest print a case by its label.
void PrintTo(const CodecCase& c, std::ostream *os)
{
    *os << c.label;
}

// Packet size follows from these rows: G722 has 80-byte frames at 2 frames per packet, so each
// packet is 160 bytes, while GSM sends one 33-byte frame per packet.
const CodecCase kCodecs[] = {
    {"Gsm", "GSM", 3, 8000, 13200, 13200, 20, 1, 1, 0, 0, 1, "", 33, 10, 0},
    {"G722", "G722", 9, 16000, 64000, 64000, 10, 2, 1, 0, 0, 1, "", 80, 25, 0},
    {"SpeexNb", "speex", 97, 8000, 15000, 24600, 20, 1, 1, 1, 1, 1, "", 38, 3, 79},
    {"SpeexWb", "speex", 98, 16000, 27800, 42200, 20, 1, 1, 1, 1, 1, "", 70, 6, 123},
    {"SpeexUwb", "speex", 99, 32000, 29600, 44000, 20, 1, 1, 1, 1, 1, "", 74, 6, 127},
    // The peak rate is mode 20's whatever mode is offered (pjmedia's 15200).
    {"Ilbc", "iLBC", 104, 8000, 13333, 15200, 30, 1, 1, 0, 1, 1, "mode=30", 50, 3, 0},
};

class CodecsTest : public CodecFixture, public ::testing::WithParamInterface<CodecCase> {
protected:
    // Always mono, matching the rows.
    pjmedia_codec_info Info(const CodecCase& c) { return CodecInfo(c.name, c.pt, c.clock); }
};

// Joins the entries as "name=value" separated by ";", e.g. "mode=30". With no entries it returns
// the empty string, which matches the "" rows. Lengths come from slen because pj_str_t need not be
// terminated.
std::string FmtpText(const pjmedia_codec_fmtp& fmtp)
{
    std::string out;
    for (unsigned i = 0; i < fmtp.cnt; ++i) {
        out += (i ? ";" : "") + std::string(fmtp.param[i].name.ptr, fmtp.param[i].name.slen) + "=" +
               std::string(fmtp.param[i].val.ptr, fmtp.param[i].val.slen);
    }
    return out;
}

TEST_P(CodecsTest, DefaultParametersAreTheTableOfTheFactory)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_info info = Info(c);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.clock_rate, c.clock);
    EXPECT_EQ(p.info.channel_cnt, 1u);
    EXPECT_EQ(p.info.avg_bps, c.avgBps);
    EXPECT_EQ(p.info.max_bps, c.maxBps);
    EXPECT_EQ(p.info.frm_ptime, c.ptime);
    // Left to the bit rate in the defaults, as pjmedia leaves it; the opened codec may say more.
    EXPECT_EQ(p.info.max_rx_frame_size, 0u);
    EXPECT_EQ(p.info.pcm_bits_per_sample, 16);
    EXPECT_EQ(p.info.pt, c.pt);
    EXPECT_EQ(p.info.fmt_id, PJMEDIA_FORMAT_L16);
    EXPECT_EQ(p.setting.frm_per_pkt, c.framesPerPacket);
    EXPECT_EQ(p.setting.vad, c.vad);
    EXPECT_EQ(p.setting.cng, c.cng);
    EXPECT_EQ(p.setting.penh, c.penh);
    EXPECT_EQ(p.setting.plc, c.plc);
    EXPECT_EQ(FmtpText(p.setting.dec_fmtp), c.decFmtp);
    EXPECT_EQ(p.setting.enc_fmtp.cnt, 0);

    // The name is matched without regard to case; clock and channels must be equal.
    std::string upper = c.name;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    info.encoding_name = Str(upper.c_str());
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    // Same name and clock but stereo: no factory may accept it.
    info.channel_cnt = 2;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJMEDIA_CODEC_EUNSUP);
    info.channel_cnt = 1;
    // Three times the codec's clock is refused, e.g. 24000 for GSM.
    info.clock_rate = c.clock * 3;
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJMEDIA_CODEC_EUNSUP);
}

// Encodes `pcm` packet by packet with VAD off and decodes every frame again.
std::vector<pj_int16_t> RoundTrip(pjmedia_codec *codec, const pjmedia_codec_param& p,
                                  const std::vector<pj_int16_t>& pcm, std::vector<std::size_t> *packetSizes = nullptr)
{
    // Samples per frame and per packet. G722 gives 16000 * 10 / 1000 = 160 samples per frame and
    // 320 per packet at 2 frames per packet.
    const unsigned frameSamples = p.info.clock_rate * p.info.frm_ptime / 1000;
    const unsigned packetSamples = frameSamples * p.setting.frm_per_pkt;
    std::vector<pj_int16_t> out;
    std::vector<pj_uint8_t> payload(1500);
    std::vector<pj_int16_t> decoded(frameSamples);
    // Only whole packets are coded; a trailing remainder shorter than a packet is dropped.
    for (std::size_t at = 0; at + packetSamples <= pcm.size(); at += packetSamples) {
        // Size in bytes, two per 16-bit sample. The timestamp is the sample offset of the packet.
        pjmedia_frame in = Frame(const_cast<pj_int16_t*>(pcm.data() + at), packetSamples * 2, at);
        pjmedia_frame enc = Frame(payload.data(), 0);
        EXPECT_EQ(pjmedia_codec_encode(codec, &in, static_cast<unsigned>(payload.size()), &enc), PJ_SUCCESS);
        EXPECT_EQ(enc.type, PJMEDIA_FRAME_TYPE_AUDIO);
        if (packetSizes)
            packetSizes->push_back(enc.size);
        pjmedia_frame frames[16];
        unsigned count = 16;
        pj_timestamp ts;
        ts.u64 = at;
        // The parse must split the payload back into frm_per_pkt frames. Their timestamps must
        // step by frameSamples from the packet's offset.
        EXPECT_EQ(pjmedia_codec_parse(codec, payload.data(), enc.size, &ts, &count, frames), PJ_SUCCESS);
        EXPECT_EQ(count, p.setting.frm_per_pkt);
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(frames[i].timestamp.u64, at + i * frameSamples);
            pjmedia_frame dec = Frame(decoded.data(), 0);
            // The decode buffer is reused for every frame, and each frame's samples are appended
            // to out.
            EXPECT_EQ(pjmedia_codec_decode(codec, &frames[i], frameSamples * 2, &dec), PJ_SUCCESS);
            EXPECT_EQ(dec.size, frameSamples * 2);
            out.insert(out.end(), decoded.begin(), decoded.end());
        }
    }
    return out;
}

TEST_P(CodecsTest, SpeechSurvivesEncodeAndDecode)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_param p;
    // The perceptual enhancement of the decoders changes the waveform on purpose: off here.
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p, [](pjmedia_codec_param& q) {
        q.setting.vad = 0;
        q.setting.penh = 0;
    });
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(p.info.max_rx_frame_size, c.openRxFrameBytes);
    std::vector<pj_int16_t> speech = SpeechLike(c.clock, c.clock * 2);
    std::vector<std::size_t> sizes;
    std::vector<pj_int16_t> decoded = RoundTrip(codec, p, speech, &sizes);
    ASSERT_FALSE(decoded.empty());
    // Every packet must be frameBytes times frames per packet, e.g. 160 bytes for G722.
    for (std::size_t size : sizes)
        EXPECT_EQ(size, c.frameBytes * p.setting.frm_per_pkt);
    // Skip the first 100 ms while the coder settles; codecs delay by up to 25 ms.
    double snr = AlignedSnrDb(speech, decoded, c.clock / 10, c.clock / 40);
    EXPECT_GT(snr, c.minSnrDb);
    // Stores the measured SNR in the test report.
    RecordProperty("snr_db", std::to_string(snr));
}

TEST_P(CodecsTest, SeveralFramesInOnePacketSplitAtTheirBoundaries)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p, [](pjmedia_codec_param& q) {
        q.setting.vad = 0;
        q.setting.frm_per_pkt = 3;
    });
    ASSERT_NE(codec, nullptr);
    // Three frames per packet decode to what one frame per packet gives: the split is exact.
    std::vector<pj_int16_t> speech = SpeechLike(c.clock, c.clock);
    // Uses its own codec, and the single-frame run below uses a second, fresh one, so the two
    // decoders start from the same state.
    std::vector<pj_int16_t> three = RoundTrip(codec, p, speech);

    pjmedia_codec_param single;
    pjmedia_codec *other = Open(c.name, c.pt, c.clock, 1, &single, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    ASSERT_NE(other, nullptr);
    std::vector<pj_int16_t> one = RoundTrip(other, single, speech);
    // RoundTrip codes only whole packets, so the three-frame run may stop earlier. The
    // single-frame output is truncated to its length before the exact comparison.
    one.resize(three.size());
    EXPECT_EQ(three, one);
}

TEST_P(CodecsTest, ConcealmentGivesOneFrameAndNeedsPlc)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    ASSERT_NE(codec, nullptr);
    const unsigned frameSamples = c.clock * p.info.frm_ptime / 1000;
    std::vector<pj_int16_t> speech = SpeechLike(c.clock, c.clock / 5);
    // Decodes some speech first so the concealment has history to continue.
    std::vector<pj_int16_t> decoded = RoundTrip(codec, p, speech);
    ASSERT_FALSE(decoded.empty());

    std::vector<pj_int16_t> concealed(frameSamples);
    pjmedia_frame out = Frame(concealed.data(), 0);
    // Room two bytes short of one frame must be refused. iLBC, for example, needs 240 samples, so
    // 480 bytes.
    EXPECT_EQ(pjmedia_codec_recover(codec, frameSamples * 2 - 2, &out), PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(pjmedia_codec_recover(codec, frameSamples * 2, &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size, frameSamples * 2);
    EXPECT_GT(Energy(concealed.data(), frameSamples), 0) << "the first concealed frame continues the sound";

    // With concealment switched off through modify, recover must fail.
    p.setting.plc = 0;
    ASSERT_EQ(pjmedia_codec_modify(codec, &p), PJ_SUCCESS);
    EXPECT_NE(pjmedia_codec_recover(codec, frameSamples * 2, &out), PJ_SUCCESS);
}

TEST_P(CodecsTest, SilenceIsNotSentWithVadButAToneIs)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(p.setting.vad, 1u);
    // Samples per packet. GSM gives 160, so the loop below makes 50 packets for one second and
    // tolerates at most 5 sent.
    const unsigned packetSamples = c.clock * p.info.frm_ptime / 1000 * p.setting.frm_per_pkt;
    std::vector<pj_int16_t> silence(packetSamples, 0);
    std::vector<pj_uint8_t> payload(1500);
    unsigned sent = 0, packets = 0;
    // One second of silence.
    for (pj_uint64_t ts = 0; ts < c.clock; ts += packetSamples, ++packets) {
        pjmedia_frame in = Frame(silence.data(), packetSamples * 2, ts), out = Frame(payload.data(), 0);
        ASSERT_EQ(pjmedia_codec_encode(codec, &in, 1500, &out), PJ_SUCCESS);
        // A held-back packet must have size 0, whatever its frame type.
        if (out.type == PJMEDIA_FRAME_TYPE_AUDIO && out.size > 0)
            ++sent;
        else
            EXPECT_EQ(out.size, 0u);
    }
    // Speex's own detector sends a few frames before and between its decisions.
    EXPECT_LE(sent, packets / 10) << "of " << packets;

    std::vector<pj_int16_t> tone = Sine(packetSamples, 440, c.clock, 10000);
    // A loud 440 Hz tone right after the silence must be sent as audio.
    pjmedia_frame in = Frame(tone.data(), packetSamples * 2, c.clock), out = Frame(payload.data(), 0);
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, 1500, &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_GT(out.size, 0u);
}

TEST_P(CodecsTest, RefusesShortBuffersAndPartialFrames)
{
    const CodecCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p, [](pjmedia_codec_param& q) { q.setting.vad = 0; });
    ASSERT_NE(codec, nullptr);
    const unsigned frameSamples = c.clock * p.info.frm_ptime / 1000;
    std::vector<pj_int16_t> tone = Sine(frameSamples, 440, c.clock, 10000);
    std::vector<pj_uint8_t> payload(1500);
    pjmedia_frame in = Frame(tone.data(), frameSamples * 2), out = Frame(payload.data(), 0);
    // Only 4 bytes of output room: refused with PJMEDIA_CODEC_EFRMTOOSHORT.
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 4, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
    // One sample short of a whole frame: refused with PJMEDIA_CODEC_EPCMFRMINLEN.
    in.size -= 2;
    EXPECT_EQ(pjmedia_codec_encode(codec, &in, 1500, &out), PJMEDIA_CODEC_EPCMFRMINLEN);
    in.size += 2;
    ASSERT_EQ(pjmedia_codec_encode(codec, &in, 1500, &out), PJ_SUCCESS);
    std::vector<pj_int16_t> pcm(frameSamples);
    pjmedia_frame dec = Frame(pcm.data(), 0);
    // Decodes the frame just encoded into room two bytes short of one frame.
    EXPECT_EQ(pjmedia_codec_decode(codec, &out, frameSamples * 2 - 2, &dec), PJMEDIA_CODEC_EPCMTOOSHORT);
}

// Instances are named by their label.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecsTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.label); });

// iLBC: the decoder's mode is ours (dec_fmtp), the encoder's the peer's (enc_fmtp, none = 30);
// both directions must agree, else both fall back to 30.
struct IlbcModeCase {
    const char *label;
    const char *decMode;        // nullptr: no fmtp
    // Same meaning as decMode, for the peer's mode.
    const char *encMode;
    // Expected result of open. The remaining fields are checked only when it is PJ_SUCCESS.
    pj_status_t status;
    unsigned ptime;
    pj_uint32_t bps;
    unsigned frameBytes;
};

void PrintTo(const IlbcModeCase& c, std::ostream *os)
{
    *os << c.label;
}

class IlbcModeTest : public CodecFixture, public ::testing::WithParamInterface<IlbcModeCase> {};

// Clears the fmtp, then sets a single "mode" entry unless mode is null. The value points at the
// caller's string.
void SetMode(pjmedia_codec_fmtp& fmtp, const char *mode)
{
    fmtp.cnt = 0;
    if (!mode)
        return;
    fmtp.cnt = 1;
    fmtp.param[0].name = Str("mode");
    fmtp.param[0].val = Str(mode);
}

TEST_P(IlbcModeTest, BothDirectionsUseOneMode)
{
    const IlbcModeCase& c = GetParam();
    pjmedia_codec_info info = CodecInfo("iLBC", 104, 8000);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    SetMode(p.setting.dec_fmtp, c.decMode);
    SetMode(p.setting.enc_fmtp, c.encMode);
    p.setting.vad = 0;
    pjmedia_codec *codec = nullptr;
    ASSERT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJ_SUCCESS);
    m_codecs.push_back(codec);
    ASSERT_EQ(pjmedia_codec_init(codec, nullptr), PJ_SUCCESS);
    // Open writes the mode it settled on back into p, so the checks below read frm_ptime and the
    // bit rates from p.
    ASSERT_EQ(pjmedia_codec_open(codec, &p), c.status);
    if (c.status != PJ_SUCCESS)
        return;
    EXPECT_EQ(p.info.frm_ptime, c.ptime);
    EXPECT_EQ(p.info.avg_bps, c.bps);
    EXPECT_EQ(p.info.max_bps, c.bps);
    std::vector<pj_int16_t> speech = SpeechLike(8000, 8000);
    std::vector<std::size_t> sizes;
    std::vector<pj_int16_t> decoded = RoundTrip(codec, p, speech, &sizes);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0], c.frameBytes);
    // 800 and 200 samples are 100 ms and 25 ms at 8000 Hz.
    EXPECT_GT(AlignedSnrDb(speech, decoded, 800, 200), 3);
}

// With no peer fmtp the encoder takes 30, so our 20 disagrees and both directions fall back to 30
// ms, 13333 bps and 50 bytes. Only Both20 yields 20 ms, 15200 bps and 38-byte frames.
INSTANTIATE_TEST_SUITE_P(Modes, IlbcModeTest, ::testing::Values(
    IlbcModeCase{"Both20", "20", "20", PJ_SUCCESS, 20, 15200, 38},
    IlbcModeCase{"Both30", "30", "30", PJ_SUCCESS, 30, 13333, 50},
    IlbcModeCase{"PeerSaysNothing", "30", nullptr, PJ_SUCCESS, 30, 13333, 50},
    IlbcModeCase{"PeerSaysNothingWe20", "20", nullptr, PJ_SUCCESS, 30, 13333, 50},
    IlbcModeCase{"Differ", "20", "30", PJ_SUCCESS, 30, 13333, 50},
    IlbcModeCase{"BadMode", "25", "25", PJMEDIA_CODEC_EINMODE, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

class CodecInitTest : public CodecFixture {};

// The mode of the endpoint's first iLBC registration sticks. A later init with 30 still succeeds
// but changes nothing, while 25 is refused with PJ_EINVAL. The lookup uses pt 0 and lower case,
// and still matches by name, clock and channels.
TEST_F(CodecInitTest, IlbcOffersTheModeOfItsFirstRegistration)
{
    // The fixture registered the defaults (mode 30); a new endpoint registers mode 20.
    ASSERT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 1, &m_endpt), PJ_SUCCESS);
    pjmedia_audio_codec_config cfg;
    pjmedia_audio_codec_config_default(&cfg);
    cfg.ilbc.mode = 20;
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, &cfg), PJ_SUCCESS);
    // Later calls change nothing.
    EXPECT_EQ(pjmedia_codec_ilbc_init(m_endpt, 30), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_codec_ilbc_init(m_endpt, 25), PJ_EINVAL);
    pjmedia_codec_info info = CodecInfo("ilbc", 0, 8000);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.frm_ptime, 20);
    EXPECT_EQ(p.info.avg_bps, 15200u);
    EXPECT_EQ(FmtpText(p.setting.dec_fmtp), "mode=20");
}

// Speex: options leave modes out; quality and complexity are checked.
class SpeexInitTest : public EndpointFixture {};

TEST_F(SpeexInitTest, OptionsLeaveModesOutAndArgumentsAreChecked)
{
    // A null endpoint, quality 11, and complexity 0 or 11 are each refused.
    EXPECT_EQ(pjmedia_codec_speex_init(nullptr, 0, -1, -1), PJ_EINVAL);
    EXPECT_EQ(pjmedia_codec_speex_init(m_endpt, 0, 11, -1), PJ_EINVAL);
    EXPECT_EQ(pjmedia_codec_speex_init(m_endpt, 0, -1, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_codec_speex_init(m_endpt, 0, -1, 11), PJ_EINVAL);
    // Leaving out narrowband and ultra-wideband registers only the wideband entry, 16000 Hz with
    // pt 98. Its default rate follows quality 4.
    ASSERT_EQ(pjmedia_codec_speex_init(m_endpt, PJMEDIA_SPEEX_NO_NB | PJMEDIA_SPEEX_NO_UWB, 4, 3), PJ_SUCCESS);
    pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
    unsigned count = PJ_ARRAY_SIZE(info);
    ASSERT_EQ(pjmedia_codec_mgr_enum_codecs(Mgr(), &count, info, nullptr), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(info[0].clock_rate, 16000u);
    EXPECT_EQ(info[0].pt, 98u);

    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info[0], &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.avg_bps, 12800u) << "wideband at quality 4";
    info[0].clock_rate = 8000;
    // Narrowband was left out, so 8000 Hz finds no factory.
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info[0], &p), PJMEDIA_CODEC_EUNSUP);
}

} // namespace

// The silence detector's timers run in real time whatever the frames per packet: after speech,
// packets go on for 400 ms (the start of silence) and then stop.
struct HangoverCase {
    const char *label;
    const char *name;
    unsigned pt;
    unsigned clock;
};

void PrintTo(const HangoverCase& c, std::ostream *os)
{
    *os << c.label;
}

class VadHangoverTest : public CodecFixture, public ::testing::WithParamInterface<HangoverCase> {};

// Each packet holds 20 ms of audio. 25 tone packets (500 ms) must all be sent, then 50 silence
// packets (one second) follow and only the packets sent after the speech are counted.
TEST_P(VadHangoverTest, SilenceStartsFourHundredMillisecondsAfterSpeech)
{
    const HangoverCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p);
    ASSERT_NE(codec, nullptr);
    const unsigned packetSamples = c.clock * p.info.frm_ptime / 1000 * p.setting.frm_per_pkt;
    ASSERT_EQ(p.info.frm_ptime * p.setting.frm_per_pkt, 20) << "two 10 ms frames per packet";
    std::vector<pj_int16_t> tone = Sine(packetSamples, 440, c.clock, 10000);
    std::vector<pj_int16_t> silence(packetSamples, 0);
    std::vector<pj_uint8_t> payload(1500);
    pj_uint64_t ts = 0;
    // Captures by reference, so every call advances the shared timestamp by one packet. It returns
    // whether the packet was sent as audio.
    auto encode = [&](std::vector<pj_int16_t>& pcm) {
        pjmedia_frame in = Frame(pcm.data(), packetSamples * 2, ts), out = Frame(payload.data(), 0);
        EXPECT_EQ(pjmedia_codec_encode(codec, &in, 1500, &out), PJ_SUCCESS);
        ts += packetSamples;
        return out.type == PJMEDIA_FRAME_TYPE_AUDIO;
    };
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(encode(tone));
    unsigned sentAfter = 0;
    for (int i = 0; i < 50; ++i)
        sentAfter += encode(silence) ? 1 : 0;
    // 19 packets of 20 ms; the 20th reaches 400 ms and is the first one held back.
    EXPECT_EQ(sentAfter, 19u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VadHangoverTest, ::testing::Values(
    HangoverCase{"Pcmu", "PCMU", 0, 8000},
    HangoverCase{"G722", "G722", 9, 16000}),
    [](const auto& info) { return std::string(info.param.label); });

// Whole frames only: a trailing part shorter than a frame cannot be decoded and is left out.
struct SplitCase {
    const char *label;
    const char *name;
    unsigned pt;
    unsigned clock;
    // Payload length in bytes. frames lists the expected frame sizes, and tsStep is the samples
    // per frame.
    std::size_t payload;
    std::vector<std::size_t> frames;
    unsigned tsStep;
};

void PrintTo(const SplitCase& c, std::ostream *os)
{
    *os << c.label;
}

class CodecSplitTest : public CodecFixture, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(CodecSplitTest, PayloadSplitsIntoWholeFrames)
{
    const SplitCase& c = GetParam();
    pjmedia_codec_param p;
    pjmedia_codec *codec = Open(c.name, c.pt, c.clock, 1, &p);
    ASSERT_NE(codec, nullptr);
    // Filled with a constant byte, because splitting looks only at sizes and not at content.
    std::vector<pj_uint8_t> payload(c.payload, 0x55);
    pjmedia_frame frames[4];
    unsigned count = 4;
    pj_timestamp ts;
    ts.u64 = 1000;
    // There is room for 4 frames. A longer payload yields only 4, and a payload shorter than one
    // frame yields none while still returning PJ_SUCCESS.
    ASSERT_EQ(pjmedia_codec_parse(codec, payload.data(), payload.size(), &ts, &count, frames), PJ_SUCCESS);
    ASSERT_EQ(count, c.frames.size());
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(frames[i].size, c.frames[i]);
        // Frames point into the payload at whole-frame offsets, without copying. c.frames[0] is
        // read only when count is positive.
        EXPECT_EQ(frames[i].buf, payload.data() + i * c.frames[0]);
        EXPECT_EQ(frames[i].timestamp.u64, 1000u + i * c.tsStep);
    }
}

// 70 bytes of GSM give two 33-byte frames and 4 leftover bytes that are dropped. 480 bytes of G722
// would make 6 frames but are capped at the 4 slots. The iLBC step of 240 samples is 30 ms at 8000
// Hz.
INSTANTIATE_TEST_SUITE_P(Payloads, CodecSplitTest, ::testing::Values(
    SplitCase{"GsmTwoAndAPiece", "GSM", 3, 8000, 70, {33, 33}, 160},
    SplitCase{"GsmShort", "GSM", 3, 8000, 32, {}, 160},
    SplitCase{"G722Three", "G722", 9, 16000, 240, {80, 80, 80}, 160},
    SplitCase{"G722RoomForFour", "G722", 9, 16000, 480, {80, 80, 80, 80}, 160},
    SplitCase{"IlbcThirty", "iLBC", 104, 8000, 100, {50, 50}, 240}),
    [](const auto& info) { return std::string(info.param.label); });
