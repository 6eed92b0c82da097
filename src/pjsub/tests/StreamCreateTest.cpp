// Stream creation: the engine's strict argument rule, clean failure, force_mono, the port's
// format, and which directions start.
#include "StreamRxEnv.h"

using namespace StreamTest;

namespace {

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};
const CodecSdp kL16Stereo{"L16_8k_stereo", 97, "L16/8000/2", 8000, 2};

// Adds pool-usage snapshots and building stream info from SDP to the receive fixture.
class StreamCreateTest : public StreamRxFixture {
protected:
    // Snapshot of the caching pool's used_count and used_size. Equality compares both, so a test
    // can show a call took no pool memory.
    struct PoolUse {
        pj_size_t count, size;
        bool operator==(const PoolUse& o) const { return count == o.count && size == o.size; }
    };
    PoolUse Use() const { return {m_cp.used_count, m_cp.used_size}; }

    // Builds stream info for codec against the peer's RTP port. A failure is only an EXPECT, so
    // the returned info may be unset.
    pjmedia_stream_info Info(const CodecSdp& codec, const std::string& localExtra = "")
    {
        pjmedia_stream_info si;
        EXPECT_EQ(MakeInfo(*m_end, m_peer.rtp->Port(), codec, &si, localExtra), PJ_SUCCESS);
        return si;
    }
};

TEST_F(StreamCreateTest, MissingCodecParameterOrArgumentIsRefusedAndNothingIsAllocated)
{
    pjmedia_stream_info si = Info(kPcmu);
    pjmedia_stream_info noParam = si;
    noParam.param = nullptr;
    pjmedia_stream* stream = nullptr;
    // Taken after Info, so only the create calls are measured.
    const PoolUse before = Use();

    // Each call leaves out exactly one required input: the codec param, the endpoint, the info,
    // the transport, or the out pointer.
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &noParam, m_end->tp, nullptr, &stream), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_create(nullptr, nullptr, &si, m_end->tp, nullptr, &stream), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, nullptr, m_end->tp, nullptr, &stream), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, nullptr, nullptr, &stream), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, m_end->tp, nullptr, nullptr), PJ_EINVAL);
    // No refused call writes to stream.
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(Use() == before);

    // The transport is still free for a stream.
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, m_end->tp, nullptr, &m_end->stream), PJ_SUCCESS);
}

TEST_F(StreamCreateTest, FailedCreationGivesEverythingBack)
{
    pjmedia_stream_info si = Info(kPcmu);
    pjmedia_stream_info unknown = si;
    // An encoding name that no codec factory knows makes create fail with PJMEDIA_CODEC_EUNSUP.
    unknown.fmt.encoding_name = Str("nothing");
    pjmedia_stream* stream = nullptr;
    const PoolUse before = Use();

    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &unknown, m_end->tp, nullptr, &stream),
              PJMEDIA_CODEC_EUNSUP);
    EXPECT_EQ(stream, nullptr);
    // Only the number of used pools is compared, not their size.
    EXPECT_EQ(Use().count, before.count);
    // Nothing was sent and the transport is not left attached.
    EXPECT_FALSE(m_peer.rtcp->Receive(100));
    // The same transport accepts a new stream, so the failed create left it free.
    EXPECT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, m_end->tp, nullptr, &m_end->stream), PJ_SUCCESS);
}

TEST_F(StreamCreateTest, ForceMonoOpensAMonoPortAndChangesTheCallersParameter)
{
    pjmedia_stream_info si = Info(kL16Stereo);
    ASSERT_NE(si.param, nullptr);
    ASSERT_EQ(si.param->info.channel_cnt, 2u);
    si.fmt.force_mono = 1;

    ASSERT_EQ(pjmedia_stream_create(m_endpt, nullptr, &si, m_end->tp, nullptr, &m_end->stream), PJ_SUCCESS);
    // The stream rewrites the codec param that the caller's info points to as one channel.
    EXPECT_EQ(si.param->info.channel_cnt, 1u);
    EXPECT_EQ(si.fmt.channel_cnt, 2u);  // the info itself is the caller's and stays
    EXPECT_EQ(PJMEDIA_PIA_CCNT(&Port()->info), 1u);
    // Mono at 8000 Hz with 20 ms frames gives 160 samples, not the 320 of stereo.
    EXPECT_EQ(PJMEDIA_PIA_SPF(&Port()->info), 160u);
}

// remoteExtra is appended to the remote SDP; rate, channels and spf are the port format expected.
struct PortCase {
    const char* label;
    CodecSdp codec;
    const char* remoteExtra;
    unsigned rate, channels, spf;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.label; }

class StreamPortTest : public StreamCreateTest, public ::testing::WithParamInterface<PortCase> {};

// Samples per port frame = clock x packet time x channels.
TEST_P(StreamPortTest, PortFrameIsOnePacket)
{
    const PortCase& c = GetParam();
    ASSERT_EQ(MakeStream(m_end, m_peer.rtp->Port(), c.codec, {}, "", c.remoteExtra), PJ_SUCCESS);
    EXPECT_EQ(PJMEDIA_PIA_SRATE(&Port()->info), c.rate);
    EXPECT_EQ(PJMEDIA_PIA_CCNT(&Port()->info), c.channels);
    EXPECT_EQ(PJMEDIA_PIA_SPF(&Port()->info), c.spf);
    EXPECT_EQ(PJMEDIA_PIA_BITS(&Port()->info), 16u);
    // The port's data points back to the stream that owns it.
    EXPECT_EQ(Port()->port_data.pdata, Stream());
}

// For example, Pcmu30 is 8000 × 30 ms = 240 samples, and L16Stereo is 8000 × 20 ms × 2 channels =
// 320.
INSTANTIATE_TEST_SUITE_P(Codecs, StreamPortTest, ::testing::Values(
    PortCase{"Pcmu20", kPcmu, "", 8000, 1, 160},
    PortCase{"Pcmu30", kPcmu, "a=ptime:30\r\n", 8000, 1, 240},
    PortCase{"Pcma10", {"PCMA", 8, nullptr, 8000, 1}, "a=ptime:10\r\n", 8000, 1, 80},
    PortCase{"L16Wide", {"L16_16k", 96, "L16/16000", 16000, 1}, "", 16000, 1, 320},
    PortCase{"L16Stereo", kL16Stereo, "", 8000, 2, 320}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StreamCreateTest, ReceiveOnlyStreamNeverSendsRtp)
{
    // With recvonly in the SDP, three puts must send nothing to the peer within 200 ms.
    ASSERT_EQ(Create(kPcmu, {}, "a=recvonly\r\n"), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    std::vector<std::int16_t> pcm(160, 1000);
    for (unsigned i = 0; i < 3; ++i) {
        pjmedia_frame f = Frame(pcm.data(), pcm.size() * 2, i * 160);
        EXPECT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }
    EXPECT_FALSE(m_peer.rtp->Receive(200));

    // It plays what it receives.
    std::vector<std::uint8_t> payload(160, 0x80);
    // A single delivered packet is still decoded into a 160-sample audio frame.
    ASSERT_TRUE(Deliver(RtpPacket(0, 1, 0, m_ssrc, payload)));
    pjmedia_frame_type type;
    EXPECT_EQ(Get(&type).size(), 160u);
    EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_AUDIO);
}

TEST_F(StreamCreateTest, SendOnlyStreamNeverPlays)
{
    ASSERT_EQ(Create(kPcmu, {}, "a=sendonly\r\n"), PJ_SUCCESS);
    std::vector<std::int16_t> pcm(160, 1000);
    pjmedia_frame f = Frame(pcm.data(), pcm.size() * 2);
    EXPECT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    // The one put reaches the peer as RTP within 2 s.
    EXPECT_TRUE(m_peer.rtp->Receive(2000));

    pjmedia_frame_type type;
    // A get on a sendonly stream yields an empty frame of type NONE.
    EXPECT_TRUE(Get(&type).empty());
    EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_NONE);
}

TEST_F(StreamCreateTest, StartNeedsAStreamAndInfoComesBackAsGiven)
{
    // Start with a null stream returns PJ_EINVAL.
    EXPECT_EQ(pjmedia_stream_start(nullptr), PJ_EINVAL);
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    pjmedia_stream_info got;
    ASSERT_EQ(pjmedia_stream_get_info(Stream(), &got), PJ_SUCCESS);
    EXPECT_EQ(got.fmt.pt, 0u);
    EXPECT_EQ(std::string(got.fmt.encoding_name.ptr, static_cast<std::size_t>(got.fmt.encoding_name.slen)), "PCMU");
    EXPECT_EQ(got.dir, PJMEDIA_DIR_ENCODING_DECODING);
    ASSERT_NE(got.param, nullptr);
    // A PCMU port frame of 160 samples spread over 2 frames per packet means 10 ms codec frames.
    EXPECT_EQ(got.param->setting.frm_per_pkt, 2);
    // The stream reports the same transport it was created on.
    EXPECT_EQ(pjmedia_stream_get_transport(Stream()), m_end->tp);
}

}  // namespace
