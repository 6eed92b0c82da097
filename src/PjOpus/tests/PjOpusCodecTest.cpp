#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "PjOpusStreamDriver.h"
#include "Utils/TextEncodings.h"

#include <algorithm>

namespace {

using namespace PjOpusTest;

// The messages of the log's records that hold a text, while it lives.
class LogLines {
public:
    explicit LogLines(std::string part) : m_device(std::make_shared<Device>(std::move(part)))
    {
        NyLogV2::LogRoot::Instance().ChangeDirections(
            [this](NyLogV2::LogDirections& dirs) { dirs.Add({"lines", std::make_shared<Formatter>(), m_device}); });
    }
    ~LogLines()
    {
        NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) {
            auto& items = dirs.Items();
            items.erase(std::remove_if(items.begin(), items.end(), [](const auto& d) { return d.m_id == "lines"; }),
                        items.end());
        });
    }
    const std::vector<std::string>& Lines() const { return m_device->m_lines; }

private:
    struct Formatter final : NyLogV2::IFormatter {
        std::wstring Format(const NyLogV2::LogRecord& r) override { return r.m_message; }
        std::wstring Header() override { return {}; }
        std::wstring Describe() override { return {}; }
    };
    struct Device final : NyLogV2::IOutputDevice {
        explicit Device(std::string part) : m_part(std::move(part)) {}
        void Write(const std::wstring& text) override
        {
            const std::string line = Utils::UnicodeToUtf8(text);
            if (line.find(m_part) != std::string::npos)
                m_lines.push_back(line);
        }
        std::wstring Describe() override { return {}; }
        std::string m_part;
        std::vector<std::string> m_lines;
    };
    std::shared_ptr<Device> m_device;
};

// A packet of n 20 ms CELT/hybrid frames, or one long SILK frame, made by libopus itself.
std::vector<unsigned char> LongPacket(unsigned clock, unsigned ms, bool silk, const std::vector<short>& pcm)
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(static_cast<int>(clock), 1, silk ? OPUS_APPLICATION_VOIP
                                                                             : OPUS_APPLICATION_RESTRICTED_LOWDELAY,
                                           &err);
    EXPECT_EQ(err, OPUS_OK);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(silk ? 16000 : 64000));
    if (silk)
        opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(enc, OPUS_SET_EXPERT_FRAME_DURATION(ms == 40 ? OPUS_FRAMESIZE_40_MS : OPUS_FRAMESIZE_60_MS));
    std::vector<unsigned char> out(1500);
    const int n = opus_encode(enc, pcm.data(), static_cast<int>(clock * ms / 1000), out.data(), 1500);
    opus_encoder_destroy(enc);
    EXPECT_GT(n, 0);
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

struct LongCase {
    unsigned m_clock;
    unsigned m_pt;
    unsigned m_ms;
    bool m_silk;
};

// Printed by its fields: the bytes gtest would print include the padding.
void PrintTo(const LongCase& c, std::ostream* os) { *os << c.m_clock << " Hz, " << c.m_ms << " ms"; }

class OpusCodecLongPackets : public ::testing::TestWithParam<LongCase> {};

// A peer's 40 and 60 ms packets play in full: one 20 ms frame per 20 ms, each its own slice of
// one decode of the packet.
TEST_P(OpusCodecLongPackets, PlayAsTwentyMsSlicesOfOneDecode)
{
    const LongCase& c = GetParam();
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(c.m_pt, c.m_clock, 1);
    ASSERT_NE(codec, nullptr);
    const unsigned spf = c.m_clock / 50;
    const unsigned frames = c.m_ms / 20;
    RxDriver rx(env, codec, c.m_clock);

    int err = 0;
    OpusDecoder* ref = opus_decoder_create(static_cast<int>(c.m_clock), 1, &err);
    std::vector<short> refOut;
    std::vector<short> ours;
    const unsigned packets = 6;
    for (unsigned k = 0; k < packets; ++k) {
        const std::vector<short> pcm = Tone(spf * frames, c.m_clock, 440, 8000, k * spf * frames);
        const std::vector<unsigned char> packet = LongPacket(c.m_clock, c.m_ms, c.m_silk, pcm);
        std::vector<short> r(spf * frames);
        ASSERT_EQ(opus_decode(ref, packet.data(), static_cast<opus_int32>(packet.size()), r.data(),
                              static_cast<int>(r.size()), 0),
                  static_cast<int>(spf * frames));
        refOut.insert(refOut.end(), r.begin(), r.end());
        ASSERT_EQ(rx.Put(packet, k * spf * frames), frames);
    }
    opus_decoder_destroy(ref);
    rx.Get();  // the proxy's pre-cache
    for (unsigned i = 0; i < packets * frames - 1; ++i) {
        char type = 0;
        pj_status_t status = -1;
        const std::vector<short> out = rx.Get(&type, &status);
        ASSERT_EQ(type, PJMEDIA_JB_NORMAL_FRAME) << i;
        ASSERT_EQ(status, PJ_SUCCESS) << i;
        ours.insert(ours.end(), out.begin(), out.end());
    }
    ASSERT_EQ(std::vector<short>(refOut.begin(), refOut.begin() + static_cast<long>(ours.size())), ours);
    EXPECT_EQ(CodecOf(codec).GetStats().m_decodeOk, packets * frames - 1);
    EXPECT_EQ(CodecOf(codec).GetStats().m_multiFramePackets, c.m_silk ? 0u : packets);
    env.Free(codec);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpusCodecLongPackets,
                         ::testing::Values(LongCase{16000, 104, 40, true}, LongCase{16000, 104, 60, true},
                                           LongCase{48000, 105, 40, false}, LongCase{48000, 105, 60, false},
                                           LongCase{48000, 105, 60, true}));

TEST(OpusCodec, ParseOfThreeFramesStepsTwentyMs)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(105, 48000, 1);
    ASSERT_NE(codec, nullptr);
    const std::vector<unsigned char> packet = LongPacket(48000, 60, false, Tone(2880, 48000));
    pjmedia_frame frames[16];
    unsigned count = 16;
    pj_timestamp ts;
    ts.u64 = 1000;
    ASSERT_EQ(pjmedia_codec_parse(codec, const_cast<unsigned char*>(packet.data()), packet.size(), &ts, &count, frames),
              PJ_SUCCESS);
    ASSERT_EQ(count, 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].timestamp.u64, 1000u + 960u * i);
        EXPECT_EQ(frames[i].size, packet.size());
        EXPECT_EQ(frames[i].bit_info & 0xFF, i);
        EXPECT_EQ(frames[i].bit_info >> 16, 1000u);
    }
    // Room for two frames only: no more than two are written.
    count = 2;
    ASSERT_EQ(pjmedia_codec_parse(codec, const_cast<unsigned char*>(packet.data()), packet.size(), &ts, &count, frames),
              PJ_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(CodecOf(codec).GetStats().m_multiFramePackets, 2u);
    // Not Opus: refused, the count stays.
    unsigned char bad[] = {0x0B, 0x00};
    count = 16;
    EXPECT_EQ(pjmedia_codec_parse(codec, bad, sizeof(bad), &ts, &count, frames), PJMEDIA_CODEC_EUNSUP);
    EXPECT_EQ(count, 16u);
    env.Free(codec);
}

TEST(OpusCodec, DecodeCountsABadSequenceAndGoesOn)
{
    EndpointEnv env(Options{{"JbWrapPreCache", "0"}});
    pjmedia_codec* codec = env.Open(104, 16000, 1);
    ASSERT_NE(codec, nullptr);
    PeerEncoder peer(16000, 1, true);
    PjmediaCodecExtendedOp* ext = pjmedia_stream_codec_proxy_hook(codec);
    ASSERT_NE(ext, nullptr);
    for (int seq : {10, 11, 13, 14}) {
        const std::vector<short> pcm = Tone(320, 16000);
        std::vector<unsigned char> packet = peer.Encode(pcm.data(), 320);
        pjmedia_frame in = {};
        in.buf = packet.data();
        in.size = packet.size();
        in.bit_info = static_cast<pj_uint32_t>(seq) << 16;
        std::vector<short> out(320);
        pjmedia_frame o = {};
        o.buf = out.data();
        CodecExtDecode d = {codec, &in, 640, &o, seq, 0, nullptr};
        EXPECT_EQ(ext->ext_decode(&d), PJ_SUCCESS);
        EXPECT_EQ(o.size, 640u);
    }
    EXPECT_EQ(CodecOf(codec).GetStats().m_decode, 4u);
    EXPECT_EQ(CodecOf(codec).GetStats().m_decodeBadSeq, 1u);
    EXPECT_EQ(CodecOf(codec).GetStats().m_decodeOk, 3u);
    env.Free(codec);
}

TEST(OpusCodec, ModifyIsRefusedAndRemoteWithoutFecOpensWithoutIt)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(104, 16000, 1, false);
    ASSERT_NE(codec, nullptr);
    EXPECT_FALSE(CodecOf(codec).EncoderFec());
    EXPECT_EQ(CodecOf(codec).EncoderLossPerc(), 0);
    EXPECT_EQ(pjmedia_codec_modify(codec, &env.m_param), PJMEDIA_CODEC_EUNSUP);
    env.Free(codec);
    codec = env.Open(104, 16000, 1, true);
    EXPECT_TRUE(CodecOf(codec).EncoderFec());
    EXPECT_EQ(CodecOf(codec).EncoderLossPerc(), 15);
    env.Free(codec);
}

TEST(OpusCodec, FecRebuildsFromTheSuccessorAndCountsWhatItCannot)
{
    const LogLines traces("ExtRecover: ");
    EndpointEnv env(Options{{"tracing", "1"}});
    pjmedia_codec* codec = env.Open(104, 16000, 1);
    ASSERT_NE(codec, nullptr);
    RxDriver rx(env, codec, 16000);
    PeerEncoder peer(16000, 1, true, 20);
    // Packets 0..9; 4 is lost (successor present), 7 and 8 are lost (a gap of two), and after 9
    // the buffer runs dry.
    for (unsigned k = 0; k < 10; ++k) {
        const std::vector<short> pcm = SwingingTone(320, 16000, k * 320);
        std::vector<unsigned char> packet = peer.Encode(pcm.data(), 320);
        if (k != 4 && k != 7 && k != 8)
            rx.Put(packet, k * 320);
    }
    for (int i = 0; i < 12; ++i)
        rx.Get();
    const PjOpus::Codec::Stats& s = CodecOf(codec).GetStats();
    // The proxy's first answer (prefetch) asks frame 0 for the frame before it, which frame 0
    // carries no redundancy of: libopus conceals it, and FEC failed. 4 comes from 5 and 8 from 9.
    EXPECT_EQ(s.m_fecOk, 2u) << CodecOf(codec).StatsText();
    EXPECT_EQ(s.m_fecFailed, 1u);
    // 7 sees the hole of 8 next; the last read finds the buffer empty.
    EXPECT_EQ(s.m_fecNoFrame, 2u);
    EXPECT_EQ(s.m_decodeOk, 7u);
    EXPECT_EQ(s.m_plc, 0u);
    EXPECT_EQ(CodecOf(codec).StatsText(), "decode = 7 (58.3%)\n"
                                          "    ok = 7 (100.0%)\n"
                                          "    bad seq = 0 (0.0%)\n"
                                          "recover (FEC) = 5 (41.7%)\n"
                                          "    ok = 2 (40.0%)\n"
                                          "    failed = 1 (20.0%)\n"
                                          "    jb no frame = 2 (40.0%)\n"
                                          "    bad seq = 0 (0.0%)\n"
                                          "lost series: avg 1.333, count 3, max 2 frames\n"
                                          "FEC OK series: avg 1.000, count 2, max 1 frames\n"
                                          "Multiparsed frames: 0");
    EXPECT_EQ(traces.Lines(), (std::vector<std::string>{"ExtRecover: FEC FecFailed (seq 0 expected N/A)",
                                                        "ExtRecover: FEC OK (seq 5 expected 4)", "ExtRecover: MISSING",
                                                        "ExtRecover: FEC OK (seq 9 expected 8)", "ExtRecover: EMPTY"}));
    env.Free(codec);
}

// Without the remote's "useinbandfec" a lost frame is concealed; concealment does not move the
// expected sequence number, so the frame after the loss counts as a bad sequence.
TEST(OpusCodec, ConcealmentWithoutTheRemotesFecAndItsReport)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(104, 16000, 1, false);
    ASSERT_NE(codec, nullptr);
    RxDriver rx(env, codec, 16000);
    PeerEncoder peer(16000, 1, true, 20);
    for (unsigned k = 0; k < 5; ++k) {
        const std::vector<short> pcm = Tone(320, 16000, 440, 8000, k * 320);
        std::vector<unsigned char> packet = peer.Encode(pcm.data(), 320);
        if (k != 2)
            rx.Put(packet, k * 320);
    }
    for (int i = 0; i < 6; ++i)
        rx.Get();
    EXPECT_EQ(CodecOf(codec).StatsText(), "decode = 4 (66.7%)\n"
                                          "    ok = 3 (75.0%)\n"
                                          "    bad seq = 1 (25.0%)\n"
                                          "recover (PLC) = 2 (33.3%)\n"
                                          "    ok = 2 (100.0%)\n"
                                          "lost series: avg 1.000, count 2, max 1 frames\n"
                                          "FEC OK series: N/A\n"
                                          "Multiparsed frames: 0");
    env.Free(codec);
}

}  // namespace
