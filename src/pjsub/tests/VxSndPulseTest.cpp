// The VxSnd driver on a real sound server (the headless one scripts/test-services.sh starts under
// VX_TEST_TMP, with the null sink "VxSpeakers" and the null source "VxMicrophone"): device list,
// streams at the engine's rates, and a tone played to the sink heard on the sink's monitor.
#include "AudioTestEnv.h"
#include "InteropEnv.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

using namespace AudioTest;

namespace {

// The test run's server socket, else PULSE_SERVER; empty when there is none.
std::string TestPulseServer()
{
    if (const char *tmp = std::getenv("VX_TEST_TMP")) {
        std::string socket = std::string(tmp) + "/pulse/native";
        if (::access(socket.c_str(), F_OK) == 0)
            return "unix:" + socket;
    }
    const char *env = std::getenv("PULSE_SERVER");
    return env ? env : "";
}

// What holds up the device thread once: its own work, or a microphone that gives nothing for a
// while (the thread waits for it; when it comes back it brings nothing of the time it was gone).
enum class Stall { DeviceThread, Microphone };

class VxSndPulseTest : public EndpointFixture {
protected:
    void SetUp() override
    {
        m_server = TestPulseServer();
        pjsub_vxsnd_config cfg;
        pjsub_vxsnd_config_default(&cfg);
        cfg.mode = PJSUB_VXSND_PULSE;
        snprintf(cfg.pulse_server, sizeof(cfg.pulse_server), "%s", m_server.c_str());
        cfg.connect_timeout_ms = 3000;
        ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
        EndpointFixture::SetUp();
        if (m_server.empty())
            GTEST_SKIP() << "no sound server: scripts/test-services.sh starts one under VX_TEST_TMP";
        if (pjsub_vxsnd_get_mode() != PJSUB_VXSND_PULSE)
            GTEST_SKIP() << "sound server " << m_server << " unreachable";
        if (Find("VxSpeakers") < 0 || Find("VxMicrophone") < 0)
            GTEST_SKIP() << "sound server " << m_server << " is not the test run's (no VxSpeakers and VxMicrophone)";
    }
    void TearDown() override
    {
        EndpointFixture::TearDown();
        pjsub_vxsnd_configure(nullptr);
    }

    // A tone played through one stall of the kind, recorded from the speaker's monitor. The cases
    // that read the test speaker's monitor share this suite, so that they never run side by side:
    // each would hear the other's streams there.
    void ToneAfterTheStallIsHeardAtOnce(Stall stall);

    // Records the test speaker's monitor into a mono 48 kHz WAV file until the recorder ends. A small
    // fragment: with the default one the first recording after a server start may be silent.
    bool RecordSpeakerMonitor(StreamTest::PeerProcess& recorder, const std::string& parecord,
                              const StreamTest::TempDir& dir, const std::string& wavPath) const
    {
        return recorder.Start({parecord, "--server=" + m_server, "--device=vx_spk.monitor", "--rate=48000",
                               "--channels=1", "--format=s16le", "--latency-msec=20", "--file-format=wav", wavPath},
                              dir.File("parecord.log"));
    }

    // Global index of the device with this name, or -1.
    static int Find(const char *name)
    {
        for (unsigned i = 0; i < pjmedia_aud_dev_count(); ++i) {
            pjmedia_aud_dev_info info;
            if (pjmedia_aud_dev_get_info(static_cast<int>(i), &info) == PJ_SUCCESS && std::string(info.name) == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    std::string m_server;
};

TEST_F(VxSndPulseTest, ListsTheNullSinkAndSourceButNoMonitor)
{
    const int spk = Find("VxSpeakers"), mic = Find("VxMicrophone");
    ASSERT_GE(spk, 0);
    ASSERT_GE(mic, 0);
    pjmedia_aud_dev_info info;
    ASSERT_EQ(pjmedia_aud_dev_get_info(spk, &info), PJ_SUCCESS);
    EXPECT_STREQ(info.driver, "VxSnd");
    EXPECT_EQ(info.output_count, 1u);
    EXPECT_EQ(info.input_count, 0u);
    ASSERT_EQ(pjmedia_aud_dev_get_info(mic, &info), PJ_SUCCESS);
    EXPECT_EQ(info.input_count, 1u);
    EXPECT_EQ(info.output_count, 0u);
    for (unsigned i = 0; i < pjmedia_aud_dev_count(); ++i) {
        ASSERT_EQ(pjmedia_aud_dev_get_info(static_cast<int>(i), &info), PJ_SUCCESS);
        EXPECT_EQ(std::string(info.name).find("Monitor"), std::string::npos) << info.name;
    }
    // The server's defaults are the subsystem's defaults.
    ASSERT_EQ(pjmedia_aud_dev_get_info(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &info), PJ_SUCCESS);
    EXPECT_STREQ(info.name, "VxSpeakers");
    ASSERT_EQ(pjmedia_aud_dev_get_info(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV, &info), PJ_SUCCESS);
    EXPECT_STREQ(info.name, "VxMicrophone");
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(spk, &p), PJ_SUCCESS);
    EXPECT_EQ(p.clock_rate, 16000u);
    EXPECT_EQ(p.samples_per_frame, 320u);
}

struct Counter {
    std::atomic<unsigned> rec{0}, play{0};
    std::atomic<long> thread{0};
    std::atomic<bool> otherThread{false};
    void Note()
    {
        long tid = static_cast<long>(::syscall(SYS_gettid));
        long expected = 0;
        if (!thread.compare_exchange_strong(expected, tid) && expected != tid)
            otherThread = true;
    }
    static pj_status_t Rec(void *user, pjmedia_frame *)
    {
        Counter *c = static_cast<Counter*>(user);
        c->Note();
        ++c->rec;
        return PJ_SUCCESS;
    }
    static pj_status_t Play(void *user, pjmedia_frame *f)
    {
        Counter *c = static_cast<Counter*>(user);
        c->Note();
        ++c->play;
        pj_bzero(f->buf, f->size);
        return PJ_SUCCESS;
    }
};

class VxSndPulseRateTest : public VxSndPulseTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(VxSndPulseRateTest, DuplexStreamRunsOnOneThread)
{
    const unsigned clock = GetParam();
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &p), PJ_SUCCESS);
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = Find("VxMicrophone");
    p.play_id = Find("VxSpeakers");
    p.clock_rate = clock;
    p.samples_per_frame = clock / 100;
    Counter c;
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &Counter::Rec, &Counter::Play, &c, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return c.rec >= 30 && c.play >= 30; })) << c.rec << " " << c.play;
    EXPECT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
    EXPECT_FALSE(c.otherThread);
}

INSTANTIATE_TEST_SUITE_P(Rates, VxSndPulseRateTest, ::testing::Values(16000u, 32000u, 48000u),
                         [](const auto& info) { return std::to_string(info.param); });

struct TonePlayer {
    Samples tone;
    std::size_t pos = 0;
    std::atomic<unsigned> frames{0};
    static pj_status_t Play(void *user, pjmedia_frame *f)
    {
        TonePlayer *t = static_cast<TonePlayer*>(user);
        pj_int16_t *out = static_cast<pj_int16_t*>(f->buf);
        for (std::size_t i = 0; i < f->size / 2; ++i) {
            out[i] = t->tone[t->pos];
            t->pos = (t->pos + 1) % t->tone.size();
        }
        ++t->frames;
        return PJ_SUCCESS;
    }
};

TEST_F(VxSndPulseTest, ToneToTheSinkIsHeardOnItsMonitor)
{
    const std::string parecord = StreamTest::FindTool("parecord");
    if (parecord.empty())
        GTEST_SKIP() << "parecord is not installed (package pulseaudio-utils)";
    StreamTest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string wavPath = dir.File("monitor.wav");
    StreamTest::PeerProcess recorder;
    ASSERT_TRUE(RecordSpeakerMonitor(recorder, parecord, dir, wavPath));

    TonePlayer player;
    player.tone = Tone(1000, 48000, -10, 48000);
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(Find("VxSpeakers"), &p), PJ_SUCCESS);
    p.clock_rate = 48000;
    p.samples_per_frame = 480;
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, &TonePlayer::Play, &player, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return player.frames >= 300; }, 15000));
    EXPECT_TRUE(recorder.Stop(3000)) << recorder.Log();
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);

    auto wav = StreamTest::ReadWav(wavPath);
    ASSERT_TRUE(wav.has_value()) << recorder.Log();
    EXPECT_EQ(wav->rate, 48000u);
    // Null devices glitch after a start: look for a clean quarter second, not the whole take.
    const std::size_t window = 12000;
    double bestShare = 0, levelAtBest = -200;
    for (std::size_t at = 0; at + window <= wav->samples.size(); at += window / 2) {
        Samples part(wav->samples.begin() + static_cast<std::ptrdiff_t>(at),
                     wav->samples.begin() + static_cast<std::ptrdiff_t>(at + window));
        double share = Share(part, 1000, 48000);
        if (share > bestShare) {
            bestShare = share;
            levelAtBest = RmsDb(part);
        }
    }
    EXPECT_GT(bestShare, 0.95) << wav->samples.size() << " samples recorded";
    EXPECT_NEAR(levelAtBest, -13.01, 2.0);
}

// A tone whose player stalls the device thread once when asked to, as a busy machine does.
struct StallingTonePlayer {
    Samples tone;
    std::size_t pos = 0;
    unsigned stallAt = 0;
    int stallMs = 0;
    std::atomic<unsigned> frames{0};
    // The longest wait of the device thread between two frames: the stall as the speaker saw it.
    std::atomic<long long> stalledMs{0};
    std::chrono::steady_clock::time_point last{};
    static pj_status_t Rec(void *, pjmedia_frame *) { return PJ_SUCCESS; }
    static pj_status_t Play(void *user, pjmedia_frame *f)
    {
        StallingTonePlayer *t = static_cast<StallingTonePlayer*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (t->frames > 0)
            t->stalledMs = std::max<long long>(
                t->stalledMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last).count());
        t->last = now;
        if (++t->frames == t->stallAt && t->stallMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(t->stallMs));
        pj_int16_t *out = static_cast<pj_int16_t*>(f->buf);
        for (std::size_t i = 0; i < f->size / 2; ++i) {
            out[i] = t->tone[t->pos];
            t->pos = (t->pos + 1) % t->tone.size();
        }
        return PJ_SUCCESS;
    }
};

// After a stall the server has played past what was written; what is written next must be heard
// with the stream's usual latency, not behind the server's read position.
void VxSndPulseTest::ToneAfterTheStallIsHeardAtOnce(Stall stall)
{
    const std::string parecord = StreamTest::FindTool("parecord");
    const std::string pactl = StreamTest::FindTool("pactl");
    if (parecord.empty() || pactl.empty())
        GTEST_SKIP() << "parecord or pactl is not installed (package pulseaudio-utils)";
    StreamTest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string wavPath = dir.File("monitor.wav");
    StreamTest::PeerProcess recorder;
    ASSERT_TRUE(RecordSpeakerMonitor(recorder, parecord, dir, wavPath));
    // The take must hold the tone before the stall: the recorder runs before the tone starts.
    EXPECT_TRUE(WaitUntil(
        [&] {
            struct stat st;
            return ::stat(wavPath.c_str(), &st) == 0 && st.st_size > 48000;
        },
        10000))
        << recorder.Log();

    StallingTonePlayer player;
    player.tone = Tone(1000, 48000, -10, 48000);
    player.stallAt = 150;
    const int stallMs = 500;
    if (stall == Stall::DeviceThread)
        player.stallMs = stallMs;
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(Find("VxSpeakers"), &p), PJ_SUCCESS);
    // Duplex, as the engine runs: the microphone paces the speaker.
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = Find("VxMicrophone");
    p.play_id = Find("VxSpeakers");
    p.clock_rate = 48000;
    p.samples_per_frame = 480;
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &StallingTonePlayer::Rec, &StallingTonePlayer::Play, &player, &strm),
              PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    if (stall == Stall::Microphone) {
        EXPECT_TRUE(WaitUntil([&] { return player.frames >= player.stallAt; }, 20000));
        auto suspend = [&](const char *on) {
            StreamTest::PeerProcess cmd;
            return cmd.Start({pactl, "--server=" + m_server, "suspend-source", "vx_mic", on}, dir.File("pactl.log")) &&
                   cmd.WaitExit(10000) && cmd.ExitStatus() == 0;
        };
        EXPECT_TRUE(suspend("1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        EXPECT_TRUE(suspend("0"));
    }
    // Two seconds of tone after the stall.
    EXPECT_TRUE(WaitUntil([&] { return player.frames >= player.stallAt + 200; }, 20000));
    EXPECT_TRUE(recorder.Stop(3000)) << recorder.Log();
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);

    auto wav = StreamTest::ReadWav(wavPath);
    ASSERT_TRUE(wav.has_value()) << recorder.Log();
    // The longest silence after the tone first sounds is the stall's (the tone is at -13 dB RMS);
    // one that lasts to the end of the take means the tone never came back.
    const std::size_t block = 480;
    std::size_t run = 0, longest = 0, heard = 0, heardBefore = 0;
    for (std::size_t at = 0; at + block <= wav->samples.size(); at += block) {
        Samples part(wav->samples.begin() + static_cast<std::ptrdiff_t>(at),
                     wav->samples.begin() + static_cast<std::ptrdiff_t>(at + block));
        const bool audible = RmsDb(part) > -30;
        heard += audible ? 1 : 0;
        run = audible || heard == 0 ? 0 : run + 1;
        if (run > longest) {
            longest = run;
            heardBefore = heard;
        }
    }
    // At least half a second of tone before the silence: the take holds the stall.
    ASSERT_GE(heardBefore * block, 24000u) << wav->samples.size() << " samples recorded";
    const long long gapMs = static_cast<long long>(longest * block * 1000 / 48000);
    const long long lateMs = gapMs - player.stalledMs.load();
    std::printf("device thread held up %lld ms; the speaker fell silent for %lld ms: the tone came back %lld ms "
                "after the thread went on\n",
                player.stalledMs.load(), gapMs, lateMs);
    EXPECT_LT(lateMs, 150);
}

TEST_F(VxSndPulseTest, ToneAfterADeviceThreadStallIsHeardAtOnce)
{
    ToneAfterTheStallIsHeardAtOnce(Stall::DeviceThread);
}

TEST_F(VxSndPulseTest, ToneAfterAMicrophoneStallIsHeardAtOnce)
{
    ToneAfterTheStallIsHeardAtOnce(Stall::Microphone);
}

// Each played frame begins with its number: a start sample, then the number's bits as signs; the
// rest is silence. The device thread sleeps before the frames it is told to, as a busy machine
// makes it, and the microphone's frames are kept.
struct MarkedPlayer {
    static constexpr std::size_t kBits = 16;
    static constexpr pj_int16_t kStart = 24000, kBit = 12000;
    std::vector<unsigned> stallAt;
    int stallMs = 0;
    std::atomic<unsigned> frames{0};
    Samples captured;
    static pj_status_t Rec(void *user, pjmedia_frame *f)
    {
        MarkedPlayer *m = static_cast<MarkedPlayer*>(user);
        const pj_int16_t *in = static_cast<const pj_int16_t*>(f->buf);
        m->captured.insert(m->captured.end(), in, in + f->size / 2);
        return PJ_SUCCESS;
    }
    static pj_status_t Play(void *user, pjmedia_frame *f)
    {
        MarkedPlayer *m = static_cast<MarkedPlayer*>(user);
        const unsigned k = m->frames;
        if (std::find(m->stallAt.begin(), m->stallAt.end(), k) != m->stallAt.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(m->stallMs));
        pj_int16_t *out = static_cast<pj_int16_t*>(f->buf);
        std::fill(out, out + f->size / 2, pj_int16_t{0});
        out[0] = kStart;
        for (std::size_t b = 0; b < kBits; ++b)
            out[1 + b] = (k >> b) & 1 ? kBit : -kBit;
        ++m->frames;
        return PJ_SUCCESS;
    }
    // Frame number -> where in the capture its start was heard.
    std::map<unsigned, std::size_t> Heard() const
    {
        std::map<unsigned, std::size_t> heard;
        for (std::size_t i = 0; i + kBits < captured.size(); ++i) {
            if (captured[i] < kStart * 3 / 4)
                continue;
            unsigned k = 0;
            bool clear = true;
            for (std::size_t b = 0; b < kBits; ++b) {
                const pj_int16_t v = captured[i + 1 + b];
                clear = clear && std::abs(v) > kBit / 2;
                k |= (v > 0 ? 1u : 0u) << b;
            }
            if (clear)
                heard.emplace(k, i);
            i += kBits;
        }
        return heard;
    }
};

// Runs pactl on the server; its output, or nothing when it failed.
std::optional<std::string> Pactl(const std::string& server, const StreamTest::TempDir& dir,
                                 const std::vector<std::string>& args)
{
    const std::string pactl = StreamTest::FindTool("pactl");
    std::vector<std::string> argv = {pactl, "--server=" + server};
    argv.insert(argv.end(), args.begin(), args.end());
    StreamTest::PeerProcess cmd;
    if (pactl.empty() || !cmd.Start(argv, dir.File("pactl.log")) || !cmd.WaitExit(10000) || cmd.ExitStatus() != 0)
        return std::nullopt;
    return cmd.Log();
}

// A speaker whose monitor a remapped source offers as a microphone, on the test run's server for
// as long as the object lives: a duplex stream on them hears itself.
class EchoDevices {
public:
    EchoDevices(const std::string& server, const StreamTest::TempDir& dir) : m_server(server), m_dir(dir)
    {
        const std::string tag = std::to_string(::getpid());
        m_speaker = "VxEchoSpeakers" + tag;
        m_microphone = "VxEchoMicrophone" + tag;
        Load({"module-null-sink", "sink_name=vx_echo_spk_" + tag, "rate=48000", "channels=1",
              "sink_properties=device.description=" + m_speaker});
        Load({"module-remap-source", "master=vx_echo_spk_" + tag + ".monitor", "source_name=vx_echo_mic_" + tag,
              "channels=1", "source_properties=device.description=" + m_microphone});
    }
    ~EchoDevices()
    {
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
            Pactl(m_server, m_dir, {"unload-module", *it});
    }
    bool Ok() const { return m_modules.size() == 2; }

    std::string m_speaker, m_microphone;

private:
    void Load(std::vector<std::string> args)
    {
        args.insert(args.begin(), "load-module");
        if (auto out = Pactl(m_server, m_dir, args)) {
            const std::string index = out->substr(0, out->find_first_of("\r\n"));
            if (!index.empty() && index.find_first_not_of("0123456789") == std::string::npos)
                m_modules.push_back(index);
        }
    }

    std::string m_server;
    const StreamTest::TempDir& m_dir;
    std::vector<std::string> m_modules;
};

double Median(std::vector<long long> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : static_cast<double>(v[v.size() / 2]);
}

// The device thread stalls longer than the speaker's queue lasts, three times; the microphone
// keeps its time meanwhile. How far a played frame is heard behind its captured one is what an
// echo canceller learns, so it must come out of each stall as it went into the first: within a frame.
TEST_F(VxSndPulseTest, DelayFromSpeakerToMicrophoneOutlastsStallsOfTheDeviceThread)
{
    StreamTest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    if (StreamTest::FindTool("pactl").empty())
        GTEST_SKIP() << "pactl is not installed (package pulseaudio-utils)";
    EchoDevices echo(m_server, dir);
    ASSERT_TRUE(echo.Ok()) << "no null sink or remapped monitor on " << m_server;
    ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    ASSERT_GE(Find(echo.m_speaker.c_str()), 0);
    ASSERT_GE(Find(echo.m_microphone.c_str()), 0);

    const unsigned spf = 480;
    const unsigned kStallFrames = 30, kBefore = 50, kAfter = 50;
    MarkedPlayer player;
    // Three stalls, each with time before and after it to measure the delay.
    const unsigned spacing = kBefore + kStallFrames + kAfter + 20;
    player.stallAt = {150, 150 + spacing, 150 + 2 * spacing};
    player.stallMs = static_cast<int>(kStallFrames * 10);
    const unsigned last = player.stallAt.back() + kStallFrames + kAfter + 20;
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(Find(echo.m_speaker.c_str()), &p), PJ_SUCCESS);
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = Find(echo.m_microphone.c_str());
    p.play_id = Find(echo.m_speaker.c_str());
    p.clock_rate = 48000;
    p.samples_per_frame = spf;
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &MarkedPlayer::Rec, &MarkedPlayer::Play, &player, &strm), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return player.frames >= last; }, 30000));
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);

    // Once the speaker plays on after a stall, its frames are heard as far behind as before the
    // first one: the delay the echo canceller learned holds for the whole call, stall after stall.
    const std::map<unsigned, std::size_t> heard = player.Heard();
    auto delayMs = [&](unsigned from, unsigned to) {
        std::vector<long long> d;
        for (auto it = heard.lower_bound(from); it != heard.end() && it->first < to; ++it)
            d.push_back(static_cast<long long>(it->second) - static_cast<long long>(it->first) * spf);
        EXPECT_GE(d.size(), (to - from) / 2) << "frames " << from << " to " << to << ": " << heard.size()
                                              << " frames heard in all";
        return Median(d) * 1000 / 48000;
    };
    const double learnedMs = delayMs(player.stallAt.front() - kBefore, player.stallAt.front());
    for (unsigned at : player.stallAt) {
        const double beforeMs = delayMs(at - kBefore, at);
        const double afterMs = delayMs(at + kStallFrames + 10, at + kStallFrames + 10 + kAfter);
        std::printf("device thread held up %d ms before frame %u: heard %.2f ms behind the microphone before, "
                    "%.2f ms after (goal: %.2f ms as before the first stall, within one frame, 10 ms)\n",
                    player.stallMs, at, beforeMs, afterMs, learnedMs);
        EXPECT_LT(std::abs(afterMs - learnedMs), 10.0);
    }
}

} // namespace
