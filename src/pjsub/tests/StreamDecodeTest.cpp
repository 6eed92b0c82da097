// Decode path of the stream: frames from the jitter buffer through the codec, or through the
// codec proxy the engine's hook hands out, and concealment of what is missing.
#include "MockCodec.h"
#include "StreamRxEnv.h"

#include <string>

using namespace StreamTest;

namespace {

const CodecSdp kMockPlc{"mockplc", MockCodec::kPlcPt, "mockplc/8000", 8000, 1};
const CodecSdp kMockNoPlc{"mocknoplc", MockCodec::kNoPlcPt, "mocknoplc/8000", 8000, 1};
constexpr unsigned kSpf = 160;  // 20 ms port frame = two 10 ms codec frames

// A 20 ms mock payload: every sample holds value.
std::vector<std::uint8_t> Payload(std::int16_t value)
{
    std::vector<std::int16_t> samples(kSpf, value);
    const auto* b = reinterpret_cast<const std::uint8_t*>(samples.data());
    return {b, b + samples.size() * 2};
}

bool AllEqual(const std::vector<std::int16_t>& s, std::int16_t v)
{
    if (s.size() != kSpf)
        return false;
    for (std::int16_t x : s) {
        if (x != v)
            return false;
    }
    return true;
}

// What the proxy saw, in order.
struct ProxyLog {
    pjmedia_stream* stream = nullptr;
    bool returnOps = true;
    std::vector<std::string> ops;
    unsigned notLocked = 0;
    std::vector<int> decodeSeq;
    std::vector<pj_uint32_t> decodeTs;
    unsigned badArgs = 0;

    void Note(const char* op)
    {
        ops.emplace_back(op);
        if (!pj_mutex_is_locked(stream->jb_mutex))
            ++notLocked;
    }
};

ProxyLog g_proxy;

pj_status_t ProxyJbGet(CodecExtJbGet* a)
{
    g_proxy.Note("get");
    if (a->codec != g_proxy.stream->codec || a->jb != g_proxy.stream->jb || !a->buf)
        ++g_proxy.badArgs;
    pjmedia_jbuf_get_frame3(a->jb, a->buf, &a->size, &a->frame_type, &a->bit_info, &a->ts, &a->seq);
    return PJ_SUCCESS;
}

pj_status_t ProxyDecode(CodecExtDecode* a)
{
    g_proxy.Note("decode");
    if (a->codec != g_proxy.stream->codec || a->jb != g_proxy.stream->jb || !a->input || !a->output)
        ++g_proxy.badArgs;
    g_proxy.decodeSeq.push_back(a->seq);
    g_proxy.decodeTs.push_back(a->ts);
    return pjmedia_codec_decode(a->codec, a->input, a->output_size, a->output);
}

pj_status_t ProxyRecover(CodecExtRecover* a)
{
    g_proxy.Note("recover");
    if (a->codec != g_proxy.stream->codec || a->jb != g_proxy.stream->jb || !a->output)
        ++g_proxy.badArgs;
    return pjmedia_codec_recover(a->codec, a->output_size, a->output);
}

PjmediaCodecExtendedOp g_ops = {&ProxyDecode, &ProxyRecover, &ProxyJbGet};

PjmediaCodecExtendedOp* ProxyHook(pjmedia_codec* codec)
{
    g_proxy.Note("hook");
    if (codec != g_proxy.stream->codec)
        ++g_proxy.badArgs;
    return g_proxy.returnOps ? &g_ops : nullptr;
}

class StreamDecodeTest : public StreamRxFixture {
protected:
    void SetUp() override
    {
        StreamRxFixture::SetUp();
        ASSERT_EQ(MockCodec::Register(m_endpt), PJ_SUCCESS);
        g_proxy = ProxyLog();
    }
    void TearDown() override
    {
        pjmedia_stream_codec_proxy_hook = nullptr;
        StreamRxFixture::TearDown();
    }

    // Packet n of the peer (sequence 1000 + n, 20 ms apart), samples 100 + n.
    bool DeliverPacket(unsigned n, pjmedia_frame_type = PJMEDIA_FRAME_TYPE_AUDIO)
    {
        return Deliver(RtpPacket(static_cast<std::uint8_t>(m_pt), static_cast<std::uint16_t>(1000 + n), n * kSpf,
                                 m_ssrc, Payload(static_cast<std::int16_t>(100 + n))));
    }

    void InstallProxy(bool returnOps = true)
    {
        g_proxy.stream = Stream();
        g_proxy.returnOps = returnOps;
        pjmedia_stream_codec_proxy_hook = &ProxyHook;
    }

    unsigned m_pt = MockCodec::kPlcPt;
};

TEST_F(StreamDecodeTest, ProxyReadsDecodesAndConcealsUnderTheJitterBufferMutex)
{
    ASSERT_EQ(Create(kMockPlc), PJ_SUCCESS);
    // Packet 2 never comes.
    for (unsigned n : {0u, 1u, 3u})
        ASSERT_TRUE(DeliverPacket(n));
    ASSERT_EQ(JbSize(Stream()), 8u);
    InstallProxy();

    EXPECT_TRUE(AllEqual(Get(), 100));
    EXPECT_TRUE(AllEqual(Get(), 101));
    EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue));
    EXPECT_TRUE(AllEqual(Get(), 103));
    // Nothing left: concealed frame by frame while the limit allows.
    EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue));

    // The hook is asked once per call and again for every concealed frame.
    const std::vector<std::string> expected = {
        "hook", "get", "decode", "get", "decode",
        "hook", "get", "decode", "get", "decode",
        "hook", "get", "hook", "recover", "get", "hook", "recover",
        "hook", "get", "decode", "get", "decode",
        "hook", "get", "hook", "recover", "hook", "recover"};
    EXPECT_EQ(g_proxy.ops, expected);
    EXPECT_EQ(g_proxy.notLocked, 0u);
    EXPECT_EQ(g_proxy.badArgs, 0u);
    // Frames are numbered by RTP timestamp / 80 and carry their own timestamp.
    EXPECT_EQ(g_proxy.decodeSeq, (std::vector<int>{0, 1, 2, 3, 6, 7}));
    EXPECT_EQ(g_proxy.decodeTs, (std::vector<pj_uint32_t>{0, 80, 160, 240, 480, 560}));
    // The codec itself was only reached through the proxy.
    EXPECT_EQ(MockCodec::Calls().decode.load(), 6u);
    EXPECT_EQ(MockCodec::Calls().recover.load(), 4u);
}

TEST_F(StreamDecodeTest, WithoutARecoverOpTheProxyIsNeverAskedToConceal)
{
    m_pt = MockCodec::kNoPlcPt;
    ASSERT_EQ(Create(kMockNoPlc), PJ_SUCCESS);
    for (unsigned n : {0u, 1u, 3u})
        ASSERT_TRUE(DeliverPacket(n));
    InstallProxy();

    EXPECT_TRUE(AllEqual(Get(), 100));
    EXPECT_TRUE(AllEqual(Get(), 101));
    EXPECT_TRUE(AllEqual(Get(), 0));    // the lost packet is silence
    EXPECT_TRUE(AllEqual(Get(), 103));
    EXPECT_TRUE(AllEqual(Get(), 0));    // and so is an empty buffer
    for (const std::string& op : g_proxy.ops)
        EXPECT_NE(op, "recover");
    EXPECT_EQ(MockCodec::Calls().recover.load(), 0u);
}

TEST_F(StreamDecodeTest, HookAnsweringNullKeepsTheCodecsOwnPath)
{
    ASSERT_EQ(Create(kMockPlc), PJ_SUCCESS);
    for (unsigned n : {0u, 1u, 3u})
        ASSERT_TRUE(DeliverPacket(n));
    InstallProxy(/*returnOps=*/false);

    EXPECT_TRUE(AllEqual(Get(), 100));
    EXPECT_TRUE(AllEqual(Get(), 101));
    EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue));
    EXPECT_TRUE(AllEqual(Get(), 103));
    EXPECT_EQ(MockCodec::Calls().decode.load(), 6u);
    EXPECT_EQ(MockCodec::Calls().recover.load(), 2u);
    for (const std::string& op : g_proxy.ops)
        EXPECT_EQ(op, "hook");
    EXPECT_EQ(g_proxy.notLocked, 0u);
}

TEST_F(StreamDecodeTest, ConcealmentStopsAfter240MillisecondsAndRestartsWithTheNextFrame)
{
    ASSERT_EQ(Create(kMockPlc), PJ_SUCCESS);
    // Two in sequence end the source's probation, so that a later gap is accepted.
    ASSERT_TRUE(DeliverPacket(0));
    ASSERT_TRUE(DeliverPacket(1));
    EXPECT_TRUE(AllEqual(Get(), 100));
    EXPECT_TRUE(AllEqual(Get(), 101));

    // 240 ms of 10 ms frames are concealed (12 port frames), then silence, still as audio.
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue)) << "frame " << i;
    for (unsigned i = 0; i < 3; ++i) {
        pjmedia_frame_type type;
        EXPECT_TRUE(AllEqual(Get(&type), 0)) << "frame " << i;
        EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_AUDIO);
    }
    EXPECT_EQ(MockCodec::Calls().recover.load(), 24u);

    ASSERT_TRUE(DeliverPacket(20));
    EXPECT_TRUE(AllEqual(Get(), 120));
    EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue));
}

TEST_F(StreamDecodeTest, FirstGetsAreConcealedAndAPausedDecoderGivesNoFrame)
{
    ASSERT_EQ(Create(kMockPlc), PJ_SUCCESS);
    // Before any packet the buffer is prefetching: concealment fills the frame.
    EXPECT_TRUE(AllEqual(Get(), MockCodec::kRecoverValue));

    ASSERT_EQ(pjmedia_stream_pause(Stream(), PJMEDIA_DIR_DECODING), PJ_SUCCESS);
    pjmedia_frame_type type;
    EXPECT_TRUE(Get(&type).empty());
    EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_NONE);
    // What arrives while paused is counted but not buffered.
    ASSERT_TRUE(DeliverPacket(0));
    EXPECT_EQ(JbSize(Stream()), 0u);

    ASSERT_EQ(pjmedia_stream_resume(Stream(), PJMEDIA_DIR_DECODING), PJ_SUCCESS);
    ASSERT_TRUE(DeliverPacket(1));
    EXPECT_EQ(JbSize(Stream()), 2u);
    EXPECT_TRUE(AllEqual(Get(), 101));
}

TEST_F(StreamDecodeTest, ShortPayloadIsCompletedWithSilence)
{
    ASSERT_EQ(Create(kMockPlc), PJ_SUCCESS);
    // 30 samples in the first frame only.
    std::vector<std::uint8_t> payload = Payload(7);
    payload.resize(60);
    ASSERT_TRUE(Deliver(RtpPacket(static_cast<std::uint8_t>(m_pt), 1000, 0, m_ssrc, payload)));
    std::vector<std::int16_t> out = Get();
    ASSERT_EQ(out.size(), kSpf);
    for (unsigned i = 0; i < 30; ++i)
        EXPECT_EQ(out[i], 7) << i;
    // The rest of the first codec frame is silence; the second frame was never there.
    for (unsigned i = 30; i < 80; ++i)
        EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
