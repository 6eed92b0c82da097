// The sound port on the virtual devices, driving a conference bridge the engine's way: device
// defaults, 10 ms frames, the bridge's master port connected, the bridge torn down before the port.
#include "AudioTestEnv.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace AudioTest;

namespace {

using Speaker = CollectSink;

// Fixture that runs every test against virtual devices: device 0 hands each played frame to
// m_speaker, and device 1 captures a 1 kHz sine with a -10 dBFS peak. A test opens at most one
// sound port and one bridge at a time, held in m_snd and m_conf.
class SoundPortTest : public EndpointFixture {
protected:
    void SetUp() override
    {
        pjsub_vxsnd_config cfg = VirtualConfig();
        cfg.virtual_speed_pct = 0;      // as fast as the bridge runs
        cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_CALLBACK;
        cfg.virtual_devs[0].sink_cb = &Speaker::Write;
        cfg.virtual_devs[0].user_data = &m_speaker;
        cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_SINE;
        cfg.virtual_devs[1].sine_hz = 1000;
        cfg.virtual_devs[1].sine_dbfs = -10;
        // The devices are configured before EndpointFixture::SetUp runs. A failed ASSERT returns
        // from SetUp at once, which leaves m_pool null, so TearDown skips releasing it.
        ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
        EndpointFixture::SetUp();
        // The sound port, the bridge and the bridge's member ports are all created from this pool,
        // so TearDown releases it only after destroying both.
        m_pool = pjmedia_endpt_create_pool(m_endpt, "audioBridgeStream", 4096, 1024);
    }
    void TearDown() override
    {
        // The bridge goes before the sound port, the same order the engine uses. A test that
        // destroys either one itself resets the pointer to null, so TearDown never destroys it
        // twice.
        if (m_conf)
            pjmedia_conf_destroy(m_conf);
        if (m_snd)
            pjmedia_snd_port_destroy(m_snd);
        if (m_pool)
            pj_pool_release(m_pool);
        EndpointFixture::TearDown();
        // The virtual-device configuration is cleared with nullptr only after the endpoint is
        // gone.
        pjsub_vxsnd_configure(nullptr);
    }

    // The engine's sound port: playback device defaults at `clock`, 10 ms frames, capture too.
    pj_status_t OpenSoundPort(unsigned clock, bool capture = true, unsigned ec_options = 0)
    {
        pjmedia_snd_port_param prm;
        pjmedia_snd_port_param_default(&prm);
        // Starting from the playback device's defaults makes channel count and bits per sample the
        // device's own. Only direction, device ids, clock and frame size are overridden below. On
        // failure the function returns before m_param is touched.
        pj_status_t status = pjmedia_aud_dev_default_param(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &prm.base);
        if (status != PJ_SUCCESS)
            return status;
        prm.base.dir = capture ? PJMEDIA_DIR_CAPTURE_PLAYBACK : PJMEDIA_DIR_PLAYBACK;
        prm.base.rec_id = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
        prm.base.play_id = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
        prm.base.clock_rate = clock;
        // Integer 10 ms frame: 16000 gives 160 samples, 32000 gives 320, and 48000 gives 480.
        prm.base.samples_per_frame = clock * 10 / 1000;
        prm.ec_options = ec_options;
        // Stored before create2, so OpenBridge reads the format the port was asked for.
        m_param = prm;
        return pjmedia_snd_port_create2(m_pool, &prm, &m_snd);
    }
    pj_status_t OpenBridge()
    {
        const pjmedia_aud_param& b = m_param.base;
        // The bridge copies the sound port's rate, channels, frame size and bits exactly, because
        // connect refuses any mismatch (see PortFormatMustMatchTheDevice). PJMEDIA_CONF_NO_DEVICE
        // makes m_snd the one that drives the master port, slot 0. The bridge takes up to 16
        // ports.
        pj_status_t status = pjmedia_conf_create(m_pool, 16, b.clock_rate, b.channel_count, b.samples_per_frame,
                                                 b.bits_per_sample, PJMEDIA_CONF_NO_DEVICE, &m_conf);
        // Connect is tried only once the bridge exists. If connect fails, m_conf is still set, so
        // TearDown still destroys the bridge.
        if (status == PJ_SUCCESS)
            status = pjmedia_snd_port_connect(m_snd, pjmedia_conf_get_master_port(m_conf));
        return status;
    }

    // Written from the device thread through Speaker::Write; the test thread reads it with Size
    // and Take.
    Speaker m_speaker;
    pj_pool_t *m_pool = nullptr;
    // Parameters from the last OpenSoundPort call.
    pjmedia_snd_port_param m_param;
    // Null until opened; TearDown destroys it if it is not null.
    pjmedia_snd_port *m_snd = nullptr;
    pjmedia_conf *m_conf = nullptr;
};

// Same fixture, run once for each device clock rate.
class SoundPortRateTest : public SoundPortTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SoundPortRateTest, MicrophoneReachesAMemberAndTheMemberIsHeard)
{
    const unsigned clock = GetParam();
    ASSERT_EQ(OpenSoundPort(clock), PJ_SUCCESS);
    ASSERT_EQ(OpenBridge(), PJ_SUCCESS);
    // A 20 ms member at 8 kHz, like a narrowband stream.
    TestPort member("stream", 8000, 1, 160);
    member.PlayTone(440, -10);
    unsigned slot = 0;
    ASSERT_EQ(pjmedia_conf_add_port(m_conf, m_pool, member.Port(), nullptr, &slot), PJ_SUCCESS);
    // Slot 0 is the master port. 0 to slot carries the microphone's sine to the member, and slot
    // to 0 carries the member's tone to the speaker.
    ASSERT_EQ(pjmedia_conf_connect_port(m_conf, 0, slot, 0), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_conf_connect_port(m_conf, slot, 0, 0), PJ_SUCCESS);
    // The devices run unpaced from the start: count only what came after both connections.
    member.ClearReceived();
    const std::size_t before = m_speaker.Size();
    // Waits for one second each way: 8000 samples received by the 8 kHz member, and `clock` new
    // samples at the speaker.
    ASSERT_TRUE(WaitUntil([&] { return member.Received().size() >= 8000 && m_speaker.Size() >= before + clock; }));
    // Only the last half second is measured, so the start of the conversion does not count.
    Samples heard = Tail(m_speaker.Take(), clock / 2);
    ASSERT_EQ(pjmedia_conf_remove_port(m_conf, slot), PJ_SUCCESS);

    // The speaker must carry mostly the member's 440 Hz tone. A sine with a -10 dBFS peak has an
    // RMS of -10 - 3.01 = -13.01 dB.
    EXPECT_GT(Share(heard, 440, clock), 0.98);
    EXPECT_NEAR(RmsDb(heard), -13.01, 0.5);
    // 4000 samples is the member's last half second at 8 kHz. The microphone's 1 kHz sine must
    // arrive there at the same level.
    Samples sent = Tail(member.Received(), 4000);
    EXPECT_GT(Share(sent, 1000, 8000), 0.98);
    EXPECT_NEAR(RmsDb(sent), -13.01, 0.5);
}

// Runs at 16, 32 and 48 kHz, and each case is named by its rate.
INSTANTIATE_TEST_SUITE_P(Rates, SoundPortRateTest, ::testing::Values(16000u, 32000u, 48000u),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(SoundPortTest, PortFormatMustMatchTheDevice)
{
    ASSERT_EQ(OpenSoundPort(16000), PJ_SUCCESS);
    // The device is 16 kHz, mono, with 160 samples per frame. Each test port differs from it in
    // one field, and connect names that field in its error.
    TestPort rate("rate", 8000, 1, 80), spf("spf", 16000, 1, 320), ch("ch", 16000, 2, 160);
    EXPECT_EQ(pjmedia_snd_port_connect(m_snd, rate.Port()), PJMEDIA_ENCCLOCKRATE);
    EXPECT_EQ(pjmedia_snd_port_connect(m_snd, spf.Port()), PJMEDIA_ENCSAMPLESPFRAME);
    EXPECT_EQ(pjmedia_snd_port_connect(m_snd, ch.Port()), PJMEDIA_ENCCHANNEL);
    TestPort bits("bits", 16000, 1, 160);
    // Bits per sample has no constructor argument, so it is overwritten directly in the port info.
    bits.Port()->info.fmt.det.aud.bits_per_sample = 8;
    EXPECT_EQ(pjmedia_snd_port_connect(m_snd, bits.Port()), PJMEDIA_ENCBITS);
    // After four refused connects, no port is attached, yet the device stream stays open.
    EXPECT_EQ(pjmedia_snd_port_get_port(m_snd), nullptr);
    EXPECT_NE(pjmedia_snd_port_get_snd_stream(m_snd), nullptr);
}

TEST_F(SoundPortTest, NothingToPlayIsSilence)
{
    ASSERT_EQ(OpenSoundPort(16000), PJ_SUCCESS);
    // With no port connected the device still plays. 1600 samples is 100 ms at 16 kHz.
    ASSERT_TRUE(WaitUntil([&] { return m_speaker.Size() >= 1600; })) << "no port connected";
    TestPort quiet("quiet", 16000, 1, 160);
    ASSERT_EQ(pjmedia_snd_port_connect(m_snd, quiet.Port()), PJ_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return quiet.Gets() >= 10; })) << "a port with NONE frames";
    // After ten NONE frames, the same port switches to failing its gets.
    quiet.SetSource(TestPort::Source::Error);
    ASSERT_TRUE(WaitUntil([&] { return quiet.Gets() >= 20; })) << "a port that fails";
    ASSERT_EQ(pjmedia_snd_port_disconnect(m_snd), PJ_SUCCESS);
    Samples played = m_speaker.Take();
    // All three phases play only zeros: no port, NONE frames, and failing gets.
    EXPECT_EQ(played, Samples(played.size(), 0));
    EXPECT_GE(played.size(), 1600u);
    EXPECT_FALSE(quiet.Received().empty()) << "the captured frames went to the port";
}

// Disconnect returns only when no callback is inside the port any more: its owner may free it then.
TEST_F(SoundPortTest, DisconnectWaitsForACallbackInProgress)
{
    ASSERT_EQ(OpenSoundPort(16000), PJ_SUCCESS);
    // A port whose get_frame spends 20 ms inside a flagged region, so the test can disconnect
    // while a call is running.
    struct Slow {
        pjmedia_port port;
        std::atomic<bool> inside{false};
        std::atomic<unsigned> calls{0};
        static pj_status_t Get(pjmedia_port *p, pjmedia_frame *f)
        {
            Slow *s = static_cast<Slow*>(p->port_data.pdata);
            s->inside = true;
            ++s->calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            f->type = PJMEDIA_FRAME_TYPE_NONE;
            s->inside = false;
            return PJ_SUCCESS;
        }
    };
    Slow slow;
    // Zeroed first, so get_frame is the only callback that is set.
    pj_bzero(&slow.port, sizeof(slow.port));
    pj_str_t name = pj_str(const_cast<char*>("slow"));
    // Matches the 16 kHz, mono, 16-bit, 160-sample device; otherwise connect would refuse it.
    pjmedia_port_info_init(&slow.port.info, &name, 1, 16000, 1, 16, 160);
    slow.port.port_data.pdata = &slow;
    slow.port.get_frame = &Slow::Get;
    ASSERT_EQ(pjmedia_snd_port_connect(m_snd, &slow.port), PJ_SUCCESS);
    for (int round = 0; round < 5; ++round) {
        // Disconnect is issued only after a call has been seen inside get_frame.
        ASSERT_TRUE(WaitUntil([&] { return slow.inside.load(); }));
        ASSERT_EQ(pjmedia_snd_port_disconnect(m_snd), PJ_SUCCESS);
        EXPECT_FALSE(slow.inside) << "round " << round;
        const unsigned calls = slow.calls;
        // If the call count stays the same over 30 ms, the device thread no longer reaches the
        // port.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(slow.calls, calls);
        // Reconnecting the same port struct shows that disconnect left it ready for reuse.
        ASSERT_EQ(pjmedia_snd_port_connect(m_snd, &slow.port), PJ_SUCCESS);
    }
    ASSERT_EQ(pjmedia_snd_port_disconnect(m_snd), PJ_SUCCESS);
}

TEST_F(SoundPortTest, RefusesEchoCancellationAndBadDevices)
{
    // ec_options of 1 makes create2 fail with PJ_ENOTSUP.
    EXPECT_EQ(OpenSoundPort(16000, true, 1), PJ_ENOTSUP);
    pjmedia_snd_port_param prm;
    pjmedia_snd_port_param_default(&prm);
    ASSERT_EQ(pjmedia_aud_dev_default_param(0, &prm.base), PJ_SUCCESS);
    prm.base.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    prm.base.rec_id = 0;    // the speakers cannot capture
    EXPECT_EQ(pjmedia_snd_port_create2(m_pool, &prm, &m_snd), PJMEDIA_EAUD_INVDEV);
    // Index 7 is refused as well.
    prm.base.rec_id = 7;
    EXPECT_EQ(pjmedia_snd_port_create2(m_pool, &prm, &m_snd), PJMEDIA_EAUD_INVDEV);
    // Failed creates leave m_snd null, so TearDown has nothing to destroy.
    EXPECT_EQ(m_snd, nullptr);
    EXPECT_EQ(pjmedia_snd_port_create2(m_pool, nullptr, &m_snd), PJ_EINVAL);
}

// The engine destroys the bridge first, while the device thread keeps calling the master port,
// then the sound port; the bridge memory stays in the pool until the pool goes.
TEST_F(SoundPortTest, BridgeDestroyedBeforeTheRunningSoundPort)
{
    // Each of the 30 rounds opens a port and a bridge from the same m_pool. Memory from earlier
    // rounds stays until TearDown releases the pool.
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(OpenSoundPort(16000), PJ_SUCCESS);
        ASSERT_EQ(OpenBridge(), PJ_SUCCESS);
        TestPort member("member", 16000, 1, 160);
        member.PlayTone(440, -10);
        unsigned slot = 0;
        ASSERT_EQ(pjmedia_conf_add_port(m_conf, m_pool, member.Port(), nullptr, &slot), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_conf_connect_port(m_conf, slot, 0, 0), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_conf_connect_port(m_conf, 0, slot, 0), PJ_SUCCESS);
        // More than three gets shows the device thread is pulling frames through the bridge.
        ASSERT_TRUE(WaitUntil([&] { return member.Gets() > 3; }));
        ASSERT_EQ(pjmedia_conf_remove_port(m_conf, slot), PJ_SUCCESS);
        const unsigned gets = member.Gets();
        ASSERT_EQ(pjmedia_conf_destroy(m_conf), PJ_SUCCESS);
        // Reset at once, so TearDown does not destroy the bridge a second time if a later ASSERT
        // fails.
        m_conf = nullptr;
        // The pause gives the device thread time to call the destroyed bridge's master port before
        // the sound port goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(pjmedia_snd_port_destroy(m_snd), PJ_SUCCESS);
        m_snd = nullptr;
        EXPECT_EQ(member.Gets(), gets) << "nothing called after remove_port returned";
    }
}

// Ports come and go while the device thread mixes: once remove_port returns, the port is never
// called again.
TEST_F(SoundPortTest, RemovedPortIsNeverCalledAgain)
{
    ASSERT_EQ(OpenSoundPort(16000), PJ_SUCCESS);
    ASSERT_EQ(OpenBridge(), PJ_SUCCESS);
    // Counts every get and put, and counts a call as late if it comes after removed is set.
    struct Guarded {
        pjmedia_port port;
        std::atomic<bool> removed{false};
        std::atomic<unsigned> late{0};
        std::atomic<unsigned> calls{0};
        static pj_status_t Get(pjmedia_port *p, pjmedia_frame *f)
        {
            Guarded *g = static_cast<Guarded*>(p->port_data.pdata);
            ++g->calls;
            if (g->removed)
                ++g->late;
            pj_bzero(f->buf, f->size);
            f->type = PJMEDIA_FRAME_TYPE_AUDIO;
            return PJ_SUCCESS;
        }
        static pj_status_t Put(pjmedia_port *p, pjmedia_frame *)
        {
            Guarded *g = static_cast<Guarded*>(p->port_data.pdata);
            ++g->calls;
            if (g->removed)
                ++g->late;
            return PJ_SUCCESS;
        }
    };
    Guarded g;
    pj_str_t name = pj_str(const_cast<char*>("guarded"));
    unsigned calls = 0;
    // 10000 rounds reuse one port struct, switching between 8 kHz and 16 kHz with 160 samples each
    // time, so the bridge sets the port up afresh every round.
    for (int i = 0; i < 10000; ++i) {
        pj_bzero(&g.port, sizeof(g.port));
        pjmedia_port_info_init(&g.port.info, &name, 1, i % 2 ? 16000 : 8000, 1, 16, i % 2 ? 160 : 160);
        g.port.port_data.pdata = &g;
        g.port.get_frame = &Guarded::Get;
        g.port.put_frame = &Guarded::Put;
        g.removed = false;
        // Each round uses its own pool, which is released right after remove_port while the device
        // thread keeps mixing.
        pj_pool_t *pool = pj_pool_create(Factory(), "member", 1024, 1024, nullptr);
        unsigned slot = 0;
        ASSERT_EQ(pjmedia_conf_add_port(m_conf, pool, &g.port, nullptr, &slot), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_conf_connect_port(m_conf, slot, 0, 0), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_conf_connect_port(m_conf, 0, slot, 0), PJ_SUCCESS);
        // Every 100th round pauses 200 µs so the device thread reaches this port now and then.
        if (i % 100 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(pjmedia_conf_remove_port(m_conf, slot), PJ_SUCCESS);
        // removed is set only after remove_port returns, so any late call came after removal.
        g.removed = true;
        pj_pool_release(pool);
        calls = g.calls;
    }
    // A further 20 ms lets any straggling call be counted before late is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g.late, 0u);
    EXPECT_GT(calls, 0u) << "the device thread did reach the ports";
}

} // namespace
