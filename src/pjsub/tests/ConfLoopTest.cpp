// The engine's audio path on loopback: virtual microphone and speaker, the bridge with the
// engine's connection rules, and RTP streams to far ends in the same process.
#include "ConfLoopEnv.h"


using namespace AudioTest;
using StreamTest::CodecSdp;
using StreamTest::StreamEnd;

namespace {

// Checks the bridge wiring that EngineBridge builds from the connection rules, with the virtual
// microphone playing 1 kHz and the virtual speaker collected. The first test drives two loopback
// streams from in-process FarEnd threads and measures which tones each listener hears. The second
// fills every slot and counts the connections the rules make. WorldTest tears the whole
// pjlib/pjmedia stack down and builds it again each round, comparing pool, descriptor and thread
// counts with a baseline taken before the first round.
class ConfLoopTest : public BridgeStreamFixture {};

TEST_F(ConfLoopTest, MicrophoneTwoStreamsAndSpeakerMixByTheRules)
{
    // PCMU runs at 8 kHz and L16_16k at 16 kHz, so the 16 kHz bridge resamples only the first
    // stream.
    auto [s1, r1] = Pair(kPcmu);
    auto [s2, r2] = Pair(kL16);
    ASSERT_EQ(m_bridge.Open(m_pool, 16000), PJ_SUCCESS);
    unsigned slot1 = 0, slot2 = 0;
    ASSERT_EQ(m_bridge.Add(s1->Port(), kStreamRule, &slot1), PJ_SUCCESS);
    ASSERT_EQ(m_bridge.Add(s2->Port(), kStreamRule, &slot2), PJ_SUCCESS);
    // The microphone at half level (the engine's SetMicLevel(0.5)).
    ASSERT_EQ(pjmedia_conf_adjust_rx_level(m_bridge.Conf(), 0, -64), PJ_SUCCESS);

    FarEnd far1(r1->Port(), 440, -10), far2(r2->Port(), 660, -10);
    far1.Start();
    far2.Start();
    // Every threshold is 1.5 s of audio at its own rate: 24000 samples at 16 kHz for the speaker
    // and far2, 12000 at 8 kHz for far1. That leaves at least the one second that MeasureMedian
    // reads.
    ASSERT_TRUE(WaitUntil([&] {
        return m_speaker.Size() >= 24000 && far1.ReceivedSize() >= 12000 && far2.ReceivedSize() >= 24000;
    })) << m_speaker.Size() << " " << far1.ReceivedSize() << " " << far2.ReceivedSize();
    // The speaker is taken while both far ends still play, so its last second holds the full mix.
    Samples speaker = m_speaker.Take();
    far1.Stop();
    far2.Stop();
    ASSERT_EQ(m_bridge.Remove(slot1), PJ_SUCCESS);
    ASSERT_EQ(m_bridge.Remove(slot2), PJ_SUCCESS);

    // -10 dBFS peak: 32767 × 10^(-0.5) ≈ 10362. The microphone and both far-end tones use this
    // level.
    const double full = 32767 * std::pow(10.0, -10 / 20.0);
    Heard spk = MeasureMedian(speaker, 16000);
    Heard at1 = MeasureMedian(far1.Received(), 8000);
    Heard at2 = MeasureMedian(far2.Received(), 16000);
    SCOPED_TRACE(testing::Message() << "speaker " << spk.a440 << "/" << spk.a660 << "/" << spk.a1000 << ", far 1 "
                                    << at1.a440 << "/" << at1.a660 << "/" << at1.a1000 << ", far 2 " << at2.a440
                                    << "/" << at2.a660 << "/" << at2.a1000);
    // The speaker hears both far ends, not the microphone.
    EXPECT_NEAR(spk.a440, full, full * 0.25);
    EXPECT_NEAR(spk.a660, full, full * 0.25);
    // The card's slot 0 is never connected to itself, so the microphone stays off the speaker.
    EXPECT_LT(spk.a1000, full * 0.02);
    // Each far end hears the microphone at half level and the other far end, never itself.
    EXPECT_NEAR(at1.a1000, full / 2, full * 0.15);
    EXPECT_NEAR(at1.a660, full, full * 0.25);
    // Add never connects a slot to itself, so a far end's own tone comes back only as leakage.
    EXPECT_LT(at1.a440, full * 0.02);
    EXPECT_NEAR(at2.a1000, full / 2, full * 0.15);
    EXPECT_NEAR(at2.a440, full, full * 0.25);
    EXPECT_LT(at2.a660, full * 0.02);
}

// Slot 0 holds the sound card, so 15 of the 16 slots remain for streams.
TEST_F(ConfLoopTest, FifteenStreamsFillTheBridge)
{
    ASSERT_EQ(m_bridge.Open(m_pool, 16000), PJ_SUCCESS);
    for (unsigned i = 1; i <= 16; ++i) {
        StreamEnd *end = NewEnd();
        // No far end is made for these streams, because the test counts only slots and
        // connections.
        ASSERT_EQ(MakeStream(end, static_cast<std::uint16_t>(end->port + 2), kPcmu), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_stream_start(end->stream), PJ_SUCCESS);
        unsigned slot = 0;
        pj_status_t status = m_bridge.Add(end->Port(), kStreamRule, &slot);
        if (i <= 15) {
            ASSERT_EQ(status, PJ_SUCCESS) << "stream " << i;
            // Slots are handed out in order after the card's 0, so stream i gets slot i.
            EXPECT_EQ(slot, i);
        } else {
            // pjmedia_conf_add_port fails, and Add returns that status before it touches
            // m_members.
            EXPECT_EQ(status, PJ_ETOOMANY);
            EXPECT_EQ(Strerror(status), "Too many objects of the specified type (PJ_ETOOMANY)");
        }
    }
    EXPECT_EQ(pjmedia_conf_get_port_count(m_bridge.Conf()), 16u);
    // 15 streams: each with the card both ways (30) and with the 14 others both ways (15*14).
    EXPECT_EQ(pjmedia_conf_get_connect_count(m_bridge.Conf()), 30u + 15u * 14u);
    // The slots are 1..15, as the EXPECT above confirmed.
    for (unsigned slot = 1; slot <= 15; ++slot)
        ASSERT_EQ(m_bridge.Remove(slot), PJ_SUCCESS);
}

// The engine's device hot switch: everything destroyed and made again, streams re-added, twenty
// times, on the same ports; no socket, thread or pool may be left behind.
class WorldTest : public PjlibFixture {
protected:
    // Only the microphone is configured here; nothing collects the speaker.
    void SetUp() override
    {
        pjsub_vxsnd_config cfg = VirtualConfig();
        cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_SINE;
        cfg.virtual_devs[1].sine_hz = 1000;
        cfg.virtual_devs[1].sine_dbfs = -10;
        ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
        PjlibFixture::SetUp();
    }
    void TearDown() override
    {
        PjlibFixture::TearDown();
        pjsub_vxsnd_configure(nullptr);
    }
};

TEST_F(WorldTest, DestroyedAndRecreatedTwentyTimes)
{
    // Each UDP transport binds its port and the next one for RTCP. The streams therefore take
    // portA and portA+2, and the far sockets take portA+100 and portA+102.
    const std::uint16_t portA = StreamTest::FreeEvenPort();
    ASSERT_NE(portA, 0);
    // The far ends: plain sockets that count the RTP the streams send.
    StreamTest::UdpSocket peer1(static_cast<std::uint16_t>(portA + 100)), peer2(static_cast<std::uint16_t>(portA + 102));
    ASSERT_TRUE(peer1.Ok() && peer2.Ok());
    // The baseline is taken after the peer sockets are open, so they count as existing rather than
    // leaked.
    const std::size_t fds = CountEntries("/proc/self/fd");
    const std::size_t threads = ThreadCount();
    const pj_size_t pools = m_cp.used_count;

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // pj_shutdown closes every round, so pjlib must be initialised again here.
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pjmedia_endpt *endpt = nullptr;
        ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 1, &endpt), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_register_audio_codecs(endpt, nullptr), PJ_SUCCESS);
        pj_pool_t *pool = pjmedia_endpt_create_pool(endpt, "audioBridgeStream", 4096, 1024);
        EngineBridge bridge;
        ASSERT_EQ(bridge.Open(pool, 16000), PJ_SUCCESS);

        StreamEnd ends[2];
        unsigned slots[2];
        const CodecSdp codecs[2] = {kPcmu, kL16};
        for (int i = 0; i < 2; ++i) {
            ends[i].port = static_cast<std::uint16_t>(portA + 2 * i);
            pj_str_t host = pj_str(const_cast<char*>("127.0.0.1"));
            // The ports are the same in every round, so a failed bind means the previous round
            // left the socket open.
            ASSERT_EQ(pjmedia_transport_udp_create3(endpt, pj_AF_INET(), "world", &host, ends[i].port, 0, &ends[i].tp),
                      PJ_SUCCESS) << "the port of the round before is free again";
            pjmedia_stream_info si;
            // This pool serves only the SDP parse and is released once the stream exists.
            pj_pool_t *sdpPool = pjmedia_endpt_create_pool(endpt, "sdp", 4096, 1024);
            ASSERT_EQ(StreamTest::InfoFromSdp(endpt, sdpPool, StreamTest::SessionSdp(ends[i].port, codecs[i]),
                                              StreamTest::SessionSdp(static_cast<std::uint16_t>(portA + 100 + 2 * i),
                                                                     codecs[i]),
                                              &si),
                      PJ_SUCCESS);
            ASSERT_EQ(pjmedia_stream_create(endpt, nullptr, &si, ends[i].tp, nullptr, &ends[i].stream), PJ_SUCCESS);
            pj_pool_release(sdpPool);
            ASSERT_EQ(pjmedia_stream_start(ends[i].stream), PJ_SUCCESS);
            ASSERT_EQ(bridge.Add(ends[i].Port(), kStreamRule, &slots[i]), PJ_SUCCESS);
        }
        // The microphone reaches both far ends.
        ASSERT_TRUE(peer1.Receive(3000).has_value());
        ASSERT_TRUE(peer2.Receive(3000).has_value());

        for (int i = 0; i < 2; ++i) {
            // Each stream leaves the bridge before it is destroyed, so the bridge never holds the
            // port of a destroyed stream.
            ASSERT_EQ(bridge.Remove(slots[i]), PJ_SUCCESS);
            ASSERT_EQ(pjmedia_stream_destroy(ends[i].stream), PJ_SUCCESS);
            ASSERT_EQ(pjmedia_transport_close(ends[i].tp), PJ_SUCCESS);
        }
        bridge.Close();
        pj_pool_release(pool);
        ASSERT_EQ(pjmedia_endpt_destroy(endpt), PJ_SUCCESS);
        pj_shutdown();

        EXPECT_EQ(m_cp.used_count, pools) << "every pool released";
        EXPECT_EQ(CountEntries("/proc/self/fd"), fds) << "every socket closed";
        // Threads may end a little after shutdown, so the count is polled rather than checked
        // once.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }))
            << "every thread gone: " << ThreadCount() << " of " << threads;
        // Packets still queued from this round are drained, so the next round's Receive must see
        // packets from its new streams.
        peer1.ReceiveAll(0);
        peer2.ReceiveAll(0);
    }
}

} // namespace
