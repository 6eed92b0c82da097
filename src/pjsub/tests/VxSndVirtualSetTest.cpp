// The virtual device set as the system layer shares it (VX_VIRTUAL_AUDIO), device volume and
// mute, and the loopback echo path from a speaker to a microphone.
#include "AudioTestEnv.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace AudioTest;

namespace {

// Sets an environment variable for one scope.
class EnvScope {
public:
    // Keeps the previous value, if any, before overwriting it; the third argument 1 to setenv
    // makes it replace an existing value.
    EnvScope(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = old;
        setenv(name, value, 1);
    }
    // Restores the kept value, or removes the variable when none was kept, so a test that sets
    // VX_VIRTUAL_AUDIO leaves the process environment as it found it.
    ~EnvScope()
    {
        if (m_old.empty())
            unsetenv(m_name.c_str());
        else
            setenv(m_name.c_str(), m_old.c_str(), 1);
    }
    // Copying is deleted because each copy's destructor would restore or unset the same variable
    // again.
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string m_name;
    std::string m_old;
};

TEST(VxSndVirtualSetTest, JsonListPutsOutputsFirstAndEachDefaultFirst)
{
    // Seven entries: the one with direction sideways is dropped, outputs come before inputs, and
    // within each direction the default entry moves to the front while the rest keep list order,
    // giving Speakers, Headset Earphone, File Speaker, then Mic B, Mic A, Echo Mic.
    EnvScope env("VX_VIRTUAL_AUDIO", R"({"devices": [
        {"id": "hs", "name": "Headset Earphone", "direction": "output"},
        {"id": "spk", "name": "Speakers", "direction": "output", "default": true, "volume": 0.5},
        {"id": "mica", "name": "Mic A", "direction": "input", "sink": "discard"},
        {"id": "micb", "name": "Mic B", "direction": "input", "default": true, "source": "tone:700:-6", "mute": true},
        {"id": "odd", "name": "Odd", "direction": "sideways"},
        {"id": "echo", "name": "Echo Mic", "direction": "input", "source": "loopback:spk:120:0.25"},
        {"id": "file", "name": "File Speaker", "direction": "output", "sink": "wav:/tmp/x.wav"}
    ]})");
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    ASSERT_EQ(cfg.virtual_dev_cnt, 6u) << "the device without a known direction is left out";
    std::vector<std::string> names;
    for (unsigned i = 0; i < cfg.virtual_dev_cnt; ++i)
        names.push_back(cfg.virtual_devs[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"Speakers", "Headset Earphone", "File Speaker", "Mic B", "Mic A",
                                               "Echo Mic"}));
    EXPECT_EQ(cfg.virtual_devs[0].volume, 0.5);
    // Headset Earphone names no volume, so it keeps 1.0.
    EXPECT_EQ(cfg.virtual_devs[1].volume, 1.0);
    EXPECT_EQ(cfg.virtual_devs[2].sink, PJSUB_VXSND_SINK_WAV);
    EXPECT_STREQ(cfg.virtual_devs[2].wav_path, "/tmp/x.wav");
    // Mic B's source string tone:700:-6 becomes a sine source with frequency 700 and level -6.
    EXPECT_EQ(cfg.virtual_devs[3].source, PJSUB_VXSND_SOURCE_SINE);
    EXPECT_EQ(cfg.virtual_devs[3].sine_hz, 700);
    EXPECT_EQ(cfg.virtual_devs[3].sine_dbfs, -6);
    EXPECT_TRUE(cfg.virtual_devs[3].mute);
    // Echo Mic's loopback:spk:120:0.25 splits into the speaker id, a 120 ms delay and a gain of
    // 0.25.
    EXPECT_EQ(cfg.virtual_devs[5].source, PJSUB_VXSND_SOURCE_LOOPBACK);
    EXPECT_STREQ(cfg.virtual_devs[5].loop_id, "spk");
    EXPECT_EQ(cfg.virtual_devs[5].loop_delay_ms, 120u);
    EXPECT_EQ(cfg.virtual_devs[5].loop_gain, 0.25);
}

TEST(VxSndVirtualSetTest, TextThatIsNoDeviceListKeepsTheDefaults)
{
    // Invalid JSON, a devices value that is not an array, and a bare number all fall back to the
    // two built-in devices.
    for (const char *text : {"not json", "{\"devices\": 3}", "42"}) {
        EnvScope env("VX_VIRTUAL_AUDIO", text);
        pjsub_vxsnd_config cfg;
        pjsub_vxsnd_config_default(&cfg);
        ASSERT_EQ(cfg.virtual_dev_cnt, 2u) << text;
        EXPECT_STREQ(cfg.virtual_devs[0].name, "Virtual Speakers");
        EXPECT_STREQ(cfg.virtual_devs[1].name, "Virtual Microphone");
    }
}

class VxSndLoopTest : public EndpointFixture {
protected:
    // Runs the base teardown first, then hands null to pjsub_vxsnd_configure, so the device set a
    // test configured is not left in place for the next one.
    void TearDown() override
    {
        EndpointFixture::TearDown();
        pjsub_vxsnd_configure(nullptr);
    }

    // Runs a duplex stream unpaced until `frames` playback frames were played; `play` makes them.
    Samples RunDuplex(const pjsub_vxsnd_config& cfg, const Samples& play, unsigned frames, Samples *sunk)
    {
        // Configure first, then refresh, so the default capture and playback ids below resolve
        // against this test's virtual devices.
        EXPECT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
        struct State {
            const Samples *play;
            std::size_t pos = 0;
            Samples captured;
            // Atomic because the playback callback increments it from the stream side while the
            // wait loop below reads it.
            std::atomic<unsigned> played{0};
        } st;
        st.play = &play;
        auto rec = [](void *user, pjmedia_frame *f) -> pj_status_t {
            State *s = static_cast<State*>(user);
            const pj_int16_t *in = static_cast<const pj_int16_t*>(f->buf);
            // f->size is in bytes and each 16-bit sample takes two, so a 160-sample frame adds 160
            // samples.
            s->captured.insert(s->captured.end(), in, in + f->size / 2);
            return PJ_SUCCESS;
        };
        auto playCb = [](void *user, pjmedia_frame *f) -> pj_status_t {
            State *s = static_cast<State*>(user);
            pj_int16_t *out = static_cast<pj_int16_t*>(f->buf);
            for (std::size_t i = 0; i < f->size / 2; ++i)
                out[i] = (*s->play)[s->pos++ % s->play->size()];
            ++s->played;
            return PJ_SUCCESS;
        };
        pjmedia_aud_param p;
        pj_bzero(&p, sizeof(p));
        p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        p.rec_id = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
        p.play_id = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
        p.clock_rate = 16000;
        p.channel_count = 1;
        // 160 samples at 16000 Hz make a 10 ms frame.
        p.samples_per_frame = 160;
        p.bits_per_sample = 16;
        pjmedia_aud_stream *strm = nullptr;
        EXPECT_EQ(pjmedia_aud_stream_create(&p, rec, playCb, &st, &strm), PJ_SUCCESS);
        // With no stream there is nothing to start or destroy; the caller gets an empty capture
        // and fails its size check.
        if (!strm)
            return {};
        EXPECT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
        // Ten seconds bounds the wait if the stream stops short of the requested frames.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (st.played < frames && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
        // Taken after destroy, so the sink holds everything the playback side wrote.
        if (sunk)
            *sunk = m_sink.Take();
        return st.captured;
    }

    static pjsub_vxsnd_config Config()
    {
        pjsub_vxsnd_config cfg = VirtualConfig();
        cfg.virtual_speed_pct = 0;
        return cfg;
    }

    CollectSink m_sink;
};

TEST_F(VxSndLoopTest, SpeakerReachesTheMicrophoneDelayedAndScaled)
{
    pjsub_vxsnd_config cfg = Config();
    cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_LOOPBACK;
    cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_LOOPBACK;
    // Points the microphone's loop at the speaker's own id; snprintf bounds the copy to the
    // loop_id buffer.
    snprintf(cfg.virtual_devs[1].loop_id, sizeof(cfg.virtual_devs[1].loop_id), "%s", cfg.virtual_devs[0].id);
    cfg.virtual_devs[1].loop_delay_ms = 100;
    cfg.virtual_devs[1].loop_gain = 0.5;
    Samples ramp(16000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<pj_int16_t>((i % 2000) * 10);
    Samples captured = RunDuplex(cfg, ramp, 100, nullptr);
    ASSERT_GE(captured.size(), 50 * 160u);
    // Capture runs before playback in each frame: one frame more than the configured delay.
    const std::size_t lag = 1600 + 160;
    for (std::size_t i = 0; i < lag; ++i)
        ASSERT_EQ(captured[i], 0) << "sample " << i;
    for (std::size_t i = lag; i < captured.size(); ++i)
        ASSERT_EQ(captured[i], static_cast<pj_int16_t>(std::lround(ramp[(i - lag) % ramp.size()] * 0.5))) << i;
}

TEST_F(VxSndLoopTest, DeviceVolumeAndMute)
{
    pjsub_vxsnd_config cfg = Config();
    cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_CALLBACK;
    cfg.virtual_devs[0].sink_cb = &CollectSink::Write;
    cfg.virtual_devs[0].user_data = &m_sink;
    // A volume of 0.25 is 20*log10(0.25), about -12.04 dB, which the level check below expects.
    cfg.virtual_devs[0].volume = 0.25;
    cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_SINE;
    cfg.virtual_devs[1].sine_hz = 1000;
    // Muted despite the sine source, so every captured sample must be zero.
    cfg.virtual_devs[1].mute = PJ_TRUE;
    Samples tone = Tone(500, 16000, -6, 16000);
    Samples sunk;
    Samples captured = RunDuplex(cfg, tone, 50, &sunk);
    EXPECT_EQ(captured, Samples(captured.size(), 0)) << "a muted microphone";
    ASSERT_GE(sunk.size(), 50 * 160u);
    // The level is measured over the last 8000 samples, half a second at 16 kHz.
    Samples t = Tail(sunk, 8000);
    EXPECT_NEAR(RmsDb(t), RmsDb(tone) - 12.04, 0.1) << "a quarter of the level";
}

TEST_F(VxSndLoopTest, EveryDeviceUpToTheLimitIsListedAndTheRestLeftOut)
{
    std::string json = "{\"devices\": [";
    // The bound is inclusive: with the limit at 32, as the counts below expect, this writes 33
    // devices, even indexes as outputs and odd ones as inputs.
    for (int i = 0; i <= PJSUB_VXSND_MAX_VIRTUAL_DEVS; ++i) {
        json += std::string(i ? "," : "") + "{\"id\": \"d" + std::to_string(i) + "\", \"name\": \"Device " +
                std::to_string(i) + "\", \"direction\": \"" + (i % 2 ? "input" : "output") + "\"}";
    }
    EnvScope env("VX_VIRTUAL_AUDIO", (json + "]}").c_str());
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    ASSERT_EQ(cfg.virtual_dev_cnt, 32u);
    // The 17 outputs d0 to d32 come first, then inputs Device 1, 3 and on up to Device 29 fill the
    // last 15 slots, so Device 31 is dropped.
    EXPECT_STREQ(cfg.virtual_devs[31].name, "Device 29") << "outputs first; the last input is past the limit";
    ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_dev_count(), 32u);
    pjmedia_aud_dev_info info;
    // Index 17 is the first input once the 17 outputs at 0 to 16 are counted, so it must be Device
    // 1 with one input channel.
    ASSERT_EQ(pjmedia_aud_dev_get_info(17, &info), PJ_SUCCESS) << "after the 17 outputs";
    EXPECT_STREQ(info.name, "Device 1");
    EXPECT_EQ(info.input_count, 1u);
}

} // namespace
