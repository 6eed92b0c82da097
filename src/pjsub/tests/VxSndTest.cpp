// The built-in "VxSnd" driver in virtual mode: device list and defaults, one worker thread per
// stream running capture then playback, sources and sinks, and the end of the thread when a
// callback refuses a frame.
#include "AudioTestEnv.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace AudioTest;

namespace {

// Returns the kernel thread id from the gettid syscall rather than a std::thread id, so the value
// can be matched against the /proc/self/task entries that ThreadExists checks.
pid_t Tid()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// A thread of this process is listed under /proc/self/task/<tid> only while it runs, so the entry
// vanishing shows that the device's worker thread has ended.
bool ThreadExists(pid_t tid)
{
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// Returns the error text instead of the name when the lookup fails, so a test can compare a failed
// lookup with an expected message as a plain string.
std::string DevName(pjmedia_aud_dev_index id)
{
    pjmedia_aud_dev_info info;
    pj_status_t status = pjmedia_aud_dev_get_info(id, &info);
    return status == PJ_SUCCESS ? std::string(info.name) : Strerror(status);
}

// Everything the callbacks saw, from the device thread.
struct Recorder {
    // Guards every field below except calls, because the callbacks write from the device thread
    // while the test thread reads.
    std::mutex mutex;
    std::vector<std::string> order;     // "rec" / "play"
    std::vector<pid_t> threads;
    std::vector<pj_uint64_t> recTs, playTs;
    Samples captured;
    // Atomic so that WaitUntil predicates can poll the count without taking the mutex.
    std::atomic<unsigned> calls{0};
    // Note refuses a call only when its count is above this and its direction matches
    // failInPlayback. The default ~0u can never be exceeded, so nothing is refused.
    unsigned failAfter = ~0u;           // calls before a refusal
    bool failInPlayback = false;
    Samples playSignal;                 // what the playback callback writes
    // Index of the next playSignal sample. It carries over between frames, so the written signal
    // loops seamlessly across frame boundaries.
    std::size_t playPos = 0;
    bool playNone = false;

    // Precedence reads as (n > failAfter && isPlay == failInPlayback) ? error : success. In duplex
    // with failAfter 6, calls alternate rec, play, so call 7 is a rec. It is refused when
    // failInPlayback is false; otherwise call 7 passes and the play at call 8 is refused.
    pj_status_t Note(const char *what, const pjmedia_frame *f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
        threads.push_back(Tid());
        (std::string(what) == "rec" ? recTs : playTs).push_back(f->timestamp.u64);
        unsigned n = ++calls;
        bool isPlay = std::string(what) == "play";
        return n > failAfter && isPlay == failInPlayback ? PJMEDIA_EAUD_INVCAP : PJ_SUCCESS;
    }
    // The samples are copied in an inner scope so the lock is released before Note, which locks
    // the same non-recursive mutex again. f->size counts bytes, so size / 2 is the number of
    // 16-bit samples.
    static pj_status_t Rec(void *user, pjmedia_frame *f)
    {
        Recorder *r = static_cast<Recorder*>(user);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            const pj_int16_t *s = static_cast<const pj_int16_t*>(f->buf);
            r->captured.insert(r->captured.end(), s, s + f->size / 2);
        }
        return r->Note("rec", f);
    }
    // Fills every sample with the looping playSignal, or with the constant 1234 when no signal is
    // set. That nonzero value makes a silent sink in the NONE test show that the frame's samples
    // were not passed on.
    static pj_status_t Play(void *user, pjmedia_frame *f)
    {
        Recorder *r = static_cast<Recorder*>(user);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            pj_int16_t *s = static_cast<pj_int16_t*>(f->buf);
            for (std::size_t i = 0; i < f->size / 2; ++i) {
                s[i] = r->playSignal.empty() ? 1234 : r->playSignal[r->playPos];
                if (!r->playSignal.empty())
                    r->playPos = (r->playPos + 1) % r->playSignal.size();
            }
            if (r->playNone)
                f->type = PJMEDIA_FRAME_TYPE_NONE;
        }
        return r->Note("play", f);
    }
};

struct SinkLog {
    std::mutex mutex;
    Samples samples;
    // The last two arguments are ignored; only the samples are kept, in arrival order.
    static void Write(void *user, const pj_int16_t *s, unsigned count, unsigned, unsigned)
    {
        SinkLog *self = static_cast<SinkLog*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->samples.insert(self->samples.end(), s, s + count);
    }
    // Locks so the test thread can poll the size while the device thread is still writing.
    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

class VxSndTest : public EndpointFixture {
protected:
    // The driver config is set before the base SetUp, so the endpoint it creates already sees the
    // virtual devices.
    void SetUp() override
    {
        Configure(VirtualConfig());
        EndpointFixture::SetUp();
    }
    // The driver config is cleared only after the endpoint is torn down, so the next test starts
    // from the driver's default.
    void TearDown() override
    {
        EndpointFixture::TearDown();
        pjsub_vxsnd_configure(nullptr);
    }
    // Takes effect for the endpoint made by SetUp; later calls need Refresh().
    void Configure(const pjsub_vxsnd_config& cfg) { ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS); }
    // Needed once the endpoint exists: the refresh rebuilds the device list from the new config,
    // and device indexes and names checked afterwards come from it.
    void Refresh(const pjsub_vxsnd_config& cfg)
    {
        Configure(cfg);
        ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    }
    // Builds 10 ms frames. For example, 16000 Hz mono gives 16000 / 100 * 1 = 160 samples, and
    // 32000 Hz gives 320. Both ids name the default devices, so the driver picks the concrete
    // ones.
    static pjmedia_aud_param Param(pjmedia_dir dir, unsigned clock = 16000, unsigned channels = 1)
    {
        pjmedia_aud_param p;
        pj_bzero(&p, sizeof(p));
        p.dir = dir;
        p.rec_id = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
        p.play_id = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
        p.clock_rate = clock;
        p.channel_count = channels;
        p.samples_per_frame = clock / 100 * channels;
        p.bits_per_sample = 16;
        return p;
    }
};

// The default list holds exactly two devices: index 0 is output-only and index 1 is input-only.
TEST_F(VxSndTest, DefaultDevicesAreTheVirtualSpeakersAndMicrophone)
{
    EXPECT_EQ(pjsub_vxsnd_get_mode(), PJSUB_VXSND_VIRTUAL);
    ASSERT_EQ(pjmedia_aud_dev_count(), 2u);
    pjmedia_aud_dev_info info;
    ASSERT_EQ(pjmedia_aud_dev_get_info(0, &info), PJ_SUCCESS);
    EXPECT_STREQ(info.name, "Virtual Speakers");
    EXPECT_STREQ(info.driver, "VxSnd");
    EXPECT_EQ(info.input_count, 0u);
    EXPECT_EQ(info.output_count, 1u);
    EXPECT_EQ(info.default_samples_per_sec, 16000u);
    EXPECT_EQ(DevName(1), "Virtual Microphone");
    EXPECT_EQ(DevName(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "Virtual Microphone");
    EXPECT_EQ(DevName(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "Virtual Speakers");

    // The device's own default frame is 320 samples, which is 20 ms at 16 kHz, twice the 10 ms
    // frame that Param builds.
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(0, &p), PJ_SUCCESS);
    EXPECT_EQ(p.dir, PJMEDIA_DIR_PLAYBACK);
    EXPECT_EQ(p.play_id, 0);
    EXPECT_EQ(p.rec_id, PJMEDIA_AUD_INVALID_DEV);
    EXPECT_EQ(p.clock_rate, 16000u);
    EXPECT_EQ(p.channel_count, 1u);
    EXPECT_EQ(p.samples_per_frame, 320u);
    EXPECT_EQ(p.bits_per_sample, 16u);
    EXPECT_EQ(p.flags, 0u);
    ASSERT_EQ(pjmedia_aud_dev_default_param(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV, &p), PJ_SUCCESS);
    EXPECT_EQ(p.dir, PJMEDIA_DIR_CAPTURE);
    EXPECT_EQ(p.rec_id, 1);
}

// The names are cut at 31 characters. "Headset Earphone (USB Audio Dev" is 8 + 9 + 5 + 6 + 3 = 31
// characters.
TEST_F(VxSndTest, ConfiguredListCutsNamesAndFindsADuplexDefault)
{
    pjsub_vxsnd_config cfg = VirtualConfig();
    cfg.virtual_dev_cnt = 3;
    snprintf(cfg.virtual_devs[0].name, sizeof(cfg.virtual_devs[0].name), "Headset Earphone (USB Audio Device 2.0)");
    cfg.virtual_devs[0].output_count = 1;
    cfg.virtual_devs[0].input_count = 0;
    std::string umlauts;
    for (int i = 0; i < 6; ++i)
        umlauts += " \xc3\xa4\xc3\xb6\xc3\xbc";    // " äöü": 4 characters, 7 bytes
    snprintf(cfg.virtual_devs[1].name, sizeof(cfg.virtual_devs[1].name), "Mikrofon%s", umlauts.c_str());
    cfg.virtual_devs[1].input_count = 1;
    cfg.virtual_devs[1].output_count = 0;
    snprintf(cfg.virtual_devs[2].name, sizeof(cfg.virtual_devs[2].name), "Speakerphone");
    cfg.virtual_devs[2].input_count = 1;
    cfg.virtual_devs[2].output_count = 1;
    // Speakerphone is the third entry yet is expected as both the capture and the playback
    // default. It is the only entry with both an input and an output.
    Refresh(cfg);
    ASSERT_EQ(pjmedia_aud_dev_count(), 3u);
    EXPECT_EQ(DevName(0), "Headset Earphone (USB Audio Dev");
    // 31 characters, not 31 bytes, and no split character.
    EXPECT_EQ(DevName(1), "Mikrofon" + umlauts.substr(0, 5 * 7 + 5));
    EXPECT_EQ(DevName(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "Speakerphone");
    EXPECT_EQ(DevName(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "Speakerphone");
    // Seeded with -9 so the check shows that the lookup actually wrote the index.
    pjmedia_aud_dev_index id = -9;
    EXPECT_EQ(pjmedia_aud_dev_lookup("VxSnd", "Speakerphone", &id), PJ_SUCCESS);
    EXPECT_EQ(id, 2);
}

TEST_F(VxSndTest, NoneModeHasNoDevices)
{
    pjsub_vxsnd_config cfg = VirtualConfig();
    cfg.mode = PJSUB_VXSND_NONE;
    Refresh(cfg);
    EXPECT_EQ(pjmedia_aud_dev_count(), 0u);
    // DevName returns the error text here, since the default lookup fails when no device is left.
    EXPECT_EQ(DevName(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "Unable to find default audio device (PJMEDIA_EAUD_NODEFDEV)");
}

TEST_F(VxSndTest, OneThreadRunsCaptureThenPlaybackEveryFrame)
{
    pjsub_vxsnd_config cfg = VirtualConfig();
    cfg.virtual_speed_pct = 0;
    cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_SINE;
    cfg.virtual_devs[1].sine_hz = 1000;
    cfg.virtual_devs[1].sine_dbfs = -10;
    SinkLog sink;
    cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_CALLBACK;
    cfg.virtual_devs[0].sink_cb = &SinkLog::Write;
    cfg.virtual_devs[0].user_data = &sink;
    Refresh(cfg);

    Recorder r;
    // At 32000 Hz and 320 samples per frame, each timestamp below must advance by exactly 320.
    r.playSignal = Tone(440, 32000, -6, 32000);
    pjmedia_aud_param p = Param(PJMEDIA_DIR_CAPTURE_PLAYBACK, 32000);
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &Recorder::Rec, &Recorder::Play, &r, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    // Polls the shared counter until 200 callbacks have run, i.e. at least 100 frames in each
    // direction.
    ASSERT_TRUE(WaitUntil([&] { return r.calls >= 200; }));
    ASSERT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);
    pjmedia_aud_param got;
    ASSERT_EQ(pjmedia_aud_stream_get_param(strm, &got), PJ_SUCCESS);
    EXPECT_EQ(got.rec_id, 1);
    EXPECT_EQ(got.play_id, 0);
    ASSERT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);

    // Read after destroy, once the device thread has stopped adding entries; the lock still guards
    // the vectors.
    std::lock_guard<std::mutex> lock(r.mutex);
    // The order starts with "rec" and alternates, so each frame's capture callback runs before its
    // playback callback.
    for (std::size_t i = 0; i < r.order.size(); ++i)
        ASSERT_EQ(r.order[i], i % 2 ? "play" : "rec") << "call " << i;
    for (pid_t t : r.threads)
        ASSERT_EQ(t, r.threads.front());
    // The callbacks run on one worker thread, never on the test thread that started the stream.
    EXPECT_NE(r.threads.front(), Tid());
    for (std::size_t i = 0; i < r.recTs.size(); ++i)
        ASSERT_EQ(r.recTs[i], i * 320) << "frame " << i;
    for (std::size_t i = 0; i < r.playTs.size(); ++i)
        ASSERT_EQ(r.playTs[i], i * 320) << "frame " << i;
    EXPECT_GT(Share(r.captured, 1000, 32000), 0.99);
    // A sine's RMS lies 3.01 dB below its peak, so a -10 dBFS sine reads about -13.01 dB.
    EXPECT_NEAR(RmsDb(r.captured), -13.01, 0.1);
    std::lock_guard<std::mutex> sinkLock(sink.mutex);
    // Every played frame must reach the sink whole, and the sink must hold the looped playSignal
    // sample for sample.
    ASSERT_EQ(sink.samples.size(), r.playTs.size() * 320);
    Samples expected(sink.samples.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = r.playSignal[i % r.playSignal.size()];
    EXPECT_EQ(sink.samples, expected);
}

TEST_F(VxSndTest, NoneFromThePlaybackCallbackPlaysSilence)
{
    pjsub_vxsnd_config cfg = VirtualConfig();
    cfg.virtual_speed_pct = 0;
    SinkLog sink;
    cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_CALLBACK;
    cfg.virtual_devs[0].sink_cb = &SinkLog::Write;
    cfg.virtual_devs[0].user_data = &sink;
    Refresh(cfg);
    Recorder r;
    // Play still writes 1234 into every sample, so an all-zero sink shows that a NONE frame
    // reaches the sink as silence.
    r.playNone = true;
    pjmedia_aud_param p = Param(PJMEDIA_DIR_PLAYBACK);
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, &Recorder::Play, &r, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    // 1600 samples are ten 160-sample frames at 16 kHz mono.
    ASSERT_TRUE(WaitUntil([&] { return sink.Size() >= 1600; }));
    ASSERT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.samples, Samples(sink.samples.size(), 0));
}

// The label also serves as the test-name suffix through the name generator in the instantiation
// below.
struct RefuseCase {
    const char *label;
    pjmedia_dir dir;
    bool inPlayback;
};

class VxSndRefuseTest : public VxSndTest, public ::testing::WithParamInterface<RefuseCase> {};

// A callback's refusal ends the worker thread; no callback follows, and stop and destroy still work.
TEST_P(VxSndRefuseTest, CallbackErrorEndsTheDeviceThread)
{
    const RefuseCase& c = GetParam();
    Recorder r;
    // With failAfter 6, the seventh call in capture-only or playback-only mode is refused. In
    // duplex the refusal lands on call 7 (rec) or call 8 (play), as the Note example shows.
    r.failAfter = 6;
    r.failInPlayback = c.inPlayback;
    pjmedia_aud_param p = Param(c.dir);
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, (c.dir & PJMEDIA_DIR_CAPTURE) ? &Recorder::Rec : nullptr,
                                        (c.dir & PJMEDIA_DIR_PLAYBACK) ? &Recorder::Play : nullptr, &r, &strm),
              PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    // Seven calls mean the refusal has been issued at least in the single-direction cases. The
    // worker id is then taken from the first recorded call.
    ASSERT_TRUE(WaitUntil([&] { return r.calls > 6; }));
    pid_t worker;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        worker = r.threads.front();
    }
    // The worker's /proc entry must vanish, which shows that the thread itself ended, not merely
    // that it stopped calling back.
    EXPECT_TRUE(WaitUntil([&] { return !ThreadExists(worker); })) << "the device thread is gone";
    const unsigned calls = r.calls;
    // A 50 ms pause in which a still-running worker would have made further calls, so an unchanged
    // count shows that none followed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.calls, calls) << "no callback after the refusal";
    // Stop must succeed even though the worker has already ended by itself.
    EXPECT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);

    // A new start runs a new thread.
    r.failAfter = ~0u;
    // Restarting the same stream must spawn a new worker that delivers callbacks again. failAfter
    // was reset just before, so it keeps running.
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return r.calls > calls + 4; }));
    EXPECT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Directions, VxSndRefuseTest,
                         ::testing::Values(RefuseCase{"Capture", PJMEDIA_DIR_CAPTURE, false},
                                           RefuseCase{"Playback", PJMEDIA_DIR_PLAYBACK, true},
                                           RefuseCase{"DuplexCapture", PJMEDIA_DIR_CAPTURE_PLAYBACK, false},
                                           RefuseCase{"DuplexPlayback", PJMEDIA_DIR_CAPTURE_PLAYBACK, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(VxSndTest, RealTimeClockNeverRunsAhead)
{
    Recorder r;
    pjmedia_aud_param p = Param(PJMEDIA_DIR_PLAYBACK);
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, &Recorder::Play, &r, &strm), PJ_SUCCESS);
    // The clock starts before start(), so elapsed covers the full span up to the 31st callback.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return r.calls >= 31; }));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
    // 31 frames of 10 ms: the 31st is due 300 ms after the first.
    EXPECT_GE(elapsed, std::chrono::milliseconds(295));
}

TEST_F(VxSndTest, WavFilesAsSourceAndSink)
{
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/vxsnd_in.wav", out = dir + "/vxsnd_out.wav";
    {
        // 8 kHz stereo: 600 Hz left and right.
        Samples mono = Tone(600, 8000, -6, 8000);
        // Interleaves each mono sample into the left and right slots of one stereo frame.
        Samples st;
        for (pj_int16_t v : mono) {
            st.push_back(v);
            st.push_back(v);
        }
        FILE *f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Writes the low `bytes` bytes of v in little-endian order, as RIFF expects.
        auto le = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        fwrite("RIFF", 1, 4, f);
        // RIFF size: 36 bytes for the rest of the header plus the data bytes (two per sample).
        le(36 + static_cast<std::uint32_t>(st.size() * 2), 4);
        fwrite("WAVEfmt ", 1, 8, f);
        // The fields are: a 16-byte fmt chunk, format 1 (PCM), 2 channels, 8000 Hz, a byte rate of
        // 8000 * 2 channels * 2 bytes = 32000, block align 4, and 16 bits.
        le(16, 4);
        le(1, 2);
        le(2, 2);
        le(8000, 4);
        le(8000 * 4, 4);
        le(4, 2);
        le(16, 2);
        fwrite("data", 1, 4, f);
        le(static_cast<std::uint32_t>(st.size() * 2), 4);
        for (pj_int16_t v : st)
            le(static_cast<std::uint16_t>(v), 2);
        fclose(f);
    }
    pjsub_vxsnd_config cfg = VirtualConfig();
    cfg.virtual_speed_pct = 0;
    cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_WAV;
    snprintf(cfg.virtual_devs[1].wav_path, sizeof(cfg.virtual_devs[1].wav_path), "%s", in.c_str());
    cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_WAV;
    snprintf(cfg.virtual_devs[0].wav_path, sizeof(cfg.virtual_devs[0].wav_path), "%s", out.c_str());
    Refresh(cfg);

    Recorder r;
    r.playSignal = Tone(1500, 16000, -10, 16000);
    pjmedia_aud_param p = Param(PJMEDIA_DIR_CAPTURE_PLAYBACK);
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &Recorder::Rec, &Recorder::Play, &r, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return r.calls >= 200; }));
    ASSERT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);
    unsigned played = static_cast<unsigned>(r.playTs.size());
    ASSERT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);

    // Only the last 8000 captured samples (half a second at 16 kHz) are checked, leaving out the
    // start of the capture.
    Samples captured = Tail(r.captured, 8000);
    EXPECT_GT(Share(captured, 600, 16000), 0.99);
    // The 8 kHz stereo file is expected to arrive as 16 kHz mono with the tone unchanged. A -6
    // dBFS sine has an RMS of about -6 - 3.01 = -9.03 dB.
    EXPECT_NEAR(RmsDb(captured), -9.03, 0.3);

    auto wav = StreamTest::ReadWav(out);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->rate, 16000u);
    EXPECT_EQ(wav->channels, 1u);
    // Each played frame is 160 samples at 16 kHz mono, so the output file holds exactly played *
    // 160 samples of the looped signal.
    EXPECT_EQ(wav->samples.size(), played * 160u);
    Samples expected(wav->samples.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = r.playSignal[i % r.playSignal.size()];
    EXPECT_EQ(wav->samples, expected);

    // Pointing the source at a file that does not exist makes stream creation fail with
    // PJ_ENOTFOUND, not succeed with empty input.
    pjsub_vxsnd_config missing = cfg;
    snprintf(missing.virtual_devs[1].wav_path, sizeof(missing.virtual_devs[1].wav_path), "%s/none.wav", dir.c_str());
    Refresh(missing);
    EXPECT_EQ(pjmedia_aud_stream_create(&p, &Recorder::Rec, &Recorder::Play, &r, &strm), PJ_ENOTFOUND);
}

TEST_F(VxSndTest, StreamParametersAreChecked)
{
    Recorder r;
    pjmedia_aud_stream *strm = nullptr;
    pjmedia_aud_param p = Param(PJMEDIA_DIR_CAPTURE);
    // Only 16-bit samples are accepted.
    p.bits_per_sample = 8;
    EXPECT_EQ(pjmedia_aud_stream_create(&p, &Recorder::Rec, nullptr, &r, &strm), PJMEDIA_EAUD_SAMPFORMAT);
    p = Param(PJMEDIA_DIR_CAPTURE);
    // Device 0 is output-only, so it cannot serve as a capture device.
    p.rec_id = 0;   // the speakers
    EXPECT_EQ(pjmedia_aud_stream_create(&p, &Recorder::Rec, nullptr, &r, &strm), PJMEDIA_EAUD_INVDEV);
    p = Param(PJMEDIA_DIR_PLAYBACK);
    p.samples_per_frame = 0;
    EXPECT_EQ(pjmedia_aud_stream_create(&p, nullptr, &Recorder::Play, &r, &strm), PJMEDIA_EAUD_BADFORMAT);
    p = Param(PJMEDIA_DIR_PLAYBACK);
    // A null stream is rejected before any capability is examined.
    EXPECT_EQ(pjmedia_aud_stream_get_cap(nullptr, PJMEDIA_AUD_DEV_CAP_EC, nullptr), PJ_EINVAL);
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, &Recorder::Play, &r, &strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_get_cap(strm, PJMEDIA_AUD_DEV_CAP_EC, nullptr), PJMEDIA_EAUD_INVCAP);
    // Stopping a stream that was never started must still succeed.
    EXPECT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS) << "stop before start";
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
}

TEST(VxSndConfigTest, EnvironmentConfiguresTheVirtualDevices)
{
    // pjsub_vxsnd_config_default reads these variables, and they are unset right after so no other
    // test sees them.
    setenv("PJSUB_VIRT_CAPTURE", "sine:440:-6", 1);
    setenv("PJSUB_VIRT_PLAYBACK", "/tmp/out.wav", 1);
    setenv("VX_VIRTUAL_AUDIO_RATE", "2", 1);
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    unsetenv("PJSUB_VIRT_CAPTURE");
    unsetenv("PJSUB_VIRT_PLAYBACK");
    unsetenv("VX_VIRTUAL_AUDIO_RATE");
    EXPECT_EQ(cfg.mode, PJSUB_VXSND_VIRTUAL) << "the tests' own default";
    ASSERT_EQ(cfg.virtual_dev_cnt, 2u);
    EXPECT_EQ(cfg.virtual_devs[1].source, PJSUB_VXSND_SOURCE_SINE);
    EXPECT_EQ(cfg.virtual_devs[1].sine_hz, 440);
    EXPECT_EQ(cfg.virtual_devs[1].sine_dbfs, -6);
    EXPECT_EQ(cfg.virtual_devs[0].sink, PJSUB_VXSND_SINK_WAV);
    EXPECT_STREQ(cfg.virtual_devs[0].wav_path, "/tmp/out.wav");
    // The rate "2" is expected to become 200 percent.
    EXPECT_EQ(cfg.virtual_speed_pct, 200u);
    // A device count one above the maximum is rejected as a whole.
    cfg.virtual_dev_cnt = PJSUB_VXSND_MAX_VIRTUAL_DEVS + 1;
    EXPECT_EQ(pjsub_vxsnd_configure(&cfg), PJ_EINVAL);
}

} // namespace
