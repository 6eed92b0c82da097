/*
 * Exercises PjMedia and AudioBridge on each test's engine thread. The fixture selects the virtual
 * audio backend through the environment before any media object exists. WithMedia builds the log
 * and PjMedia on that thread with the fixture's Client and LevelCtrl, runs the test's steps and
 * tears both down there again. Sdp and Start build stream descriptions, BoundPorts holds UDP ports
 * so the engine must pass over them, and Listeners and RxAdjustment read the conference bridge's
 * port information. Most outcomes are checked as log lines collected by m_capture.
 */
#include <gtest/gtest.h>

// The media library's socket types must come before the system's socket headers.
#include <pjmedia/conference.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjShared/PjMediaPort.h"
#include "PjsAudioDev/tests/DriverTestEnv.h"
#include "ProtoTestSupport.h"
#include "VdiVoxmere/AudioBridge.h"
#include "VdiVoxmere/PjMedia.h"
#include "VoxmereControl/IVxcClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The media world on the media library's virtual devices: the audio bridge, RTP stream creation
// and its failures, the silence player of level tracking, and players that finish; and on the
// engine's own driver over a device the test drives, a microphone that stops delivering.
namespace {

namespace fs = std::filesystem;
using namespace VdiVoxmere;

// A level control for the driver with a fixed maximum gain of 75 and a mic level of -1; whatever
// is set is ignored.
class LevelCtrl : public Pjsua::IAudioLevelCtrl {
public:
    std::int32_t MaxGainPercent() const override { return 75; }
    void Reserved1(std::int32_t) override {}
    void Reserved2(std::int32_t) override {}
    std::int32_t GetMicLevel() override { return -1; }
    void SetMicLevel(std::int32_t) override {}
    void Reserved3(std::int32_t) override {}
    void CorrectMicGain(std::int32_t, std::int32_t) override {}
};

// Keeps the level reports; everything else is refused.
class Client : public VoxmereControl::IVxcClient {
public:
    VoxmereControl::TranspStateChange GetState() const override { return {}; }
    void Disconnect() override {}
    void SendError(const VoxmereControl::Error&) override {}
    void SendClientInfo(const VoxmereControl::ClientInfo&) override {}
    void SendEvent(const VoxmereControl::ClientEvent& e) override { m_events.push_back(e); }
    void SendAudioDeviceListUpdate(const VoxmereControl::AudioDeviceListUpdate&) override {}
    void SendPlatformDevLevelChaned(const VoxmereControl::DevVolume&) override {}
    void SendMicTracking(std::int32_t level) override { m_levels.push_back(level); }
    std::vector<std::int32_t> m_levels;
    std::vector<VoxmereControl::ClientEvent> m_events;
};

std::string Sdp(int port, const std::string& formats, const std::vector<std::string>& attributes,
                const std::string& transport = "RTP/AVP")
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                      std::to_string(port) + " " + transport + " " + formats + "\r\n";
    for (const std::string& a : attributes)
        sdp += "a=" + a + "\r\n";
    return sdp;
}

// Only the name and both descriptions are filled in; the remote side defaults to PCMU on port
// 5004.
VoxmereControl::StreamStartData Start(const std::string& name, const std::string& local,
                                      const std::string& remote = Sdp(5004, "0", {"rtpmap:0 PCMU/8000"}))
{
    VoxmereControl::StreamStartData data;
    data.m_name = name;
    data.m_localSdp = local;
    data.m_remoteSdp = remote;
    return data;
}

// UDP sockets bound on 0.0.0.0 at the given ports, for as long as the object lives.
class BoundPorts {
public:
    // The zero-initialized address binds to every local interface, and the port goes in network
    // byte order. A failed bind is reported with its port but does not stop the test, so
    // constructing the object also checks that a port is free.
    explicit BoundPorts(const std::vector<int>& ports)
    {
        for (int port : ports) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << port;
            m_fds.push_back(fd);
        }
    }
    // Closing the sockets releases the ports again; the tests rely on this by scoping the object
    // to a block.
    ~BoundPorts()
    {
        for (int fd : m_fds)
            ::close(fd);
    }

private:
    std::vector<int> m_fds;
};

class MediaWorldTest : public ::testing::Test {
protected:
    // Set here because each test's media world is created only after the fixture has been
    // constructed.
    MediaWorldTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
    }

    // Runs fn on the engine thread with a media world on the devices named (the library's
    // defaults when none) and made by the factories; then wait on the test's thread while the
    // engine thread is free; then after on the engine thread, once what fn posted has run.
    template <class TFn, class TWait, class TAfter>
    void WithMedia(TFn fn, TWait wait, TAfter after, const MediaFactories& factories = {},
                   const std::wstring& device = L"")
    {
        // Log and media are made inside the engine thread's task but owned out here, so the wait
        // step and the later tasks can reach them.
        std::unique_ptr<NyLogV2::Log> log;
        std::unique_ptr<PjMedia> media;
        m_thread.RunSync([&] {
            log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Voxmere");
            media = std::make_unique<PjMedia>(*log, &m_client, &m_levelCtrl, factories);
            media->SetSndDevice(device, device);
            fn(*media);
        });
        // wait runs on the test's thread while the engine thread is idle, so work the engine
        // posted can run in the meantime.
        wait(*media);
        m_thread.RunSync([&] { after(*media); });
        // Teardown is on the engine thread too, with media reset before the log it was made with.
        m_thread.RunSync([&] {
            media.reset();
            log.reset();
        });
    }
    // Overloads for tests that need no wait step, or neither a wait nor an after step.
    template <class TFn, class TAfter>
    void WithMedia(TFn fn, TAfter after)
    {
        WithMedia(fn, [](PjMedia&) {}, after);
    }
    template <class TFn>
    void WithMedia(TFn fn)
    {
        WithMedia(fn, [](PjMedia&) {});
    }

    // The media world's stream names, read on the engine thread.
    std::vector<std::string> StreamNames(PjMedia& media)
    {
        std::vector<std::string> names;
        m_thread.RunSync([&] { names = media.StreamNames(); });
        return names;
    }

    bool Logged(const std::string& part) const { return !m_capture.Matching(part).empty(); }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Voxmere"};
    LevelCtrl m_levelCtrl;
    Client m_client;
};

// Copies the slots this conference port transmits to and sorts them, so the comparison does not
// depend on the bridge's order.
std::vector<unsigned> Listeners(pjmedia_conf* conf, unsigned slot)
{
    pjmedia_conf_port_info info{};
    EXPECT_EQ(pjmedia_conf_get_port_info(conf, slot, &info), PJ_SUCCESS);
    std::vector<unsigned> res(info.listener_slots, info.listener_slots + info.listener_cnt);
    std::sort(res.begin(), res.end());
    return res;
}

// Slot 0 is the sound card's port, and its receive adjustment is what SetMicLevel changes.
int RxAdjustment(pjmedia_conf* conf)
{
    pjmedia_conf_port_info info{};
    EXPECT_EQ(pjmedia_conf_get_port_info(conf, 0, &info), PJ_SUCCESS);
    return info.rx_adj_level;
}

TEST_F(MediaWorldTest, TheBridgeConnectsPortsByTheirRulesAndRefusesThe16thMember)
{
    WithMedia([&](PjMedia& media) {
        NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Test");
        AudioBridge bridge(media.Endpoint(), {-1, -2, 16000});
        EXPECT_TRUE(bridge.HasCapture());
        // 16000 Hz with 160 samples per frame means frames of 10 ms.
        EXPECT_EQ(bridge.ClockRate(), 16000u);
        EXPECT_EQ(bridge.SamplesPerFrame(), 160u);
        std::vector<std::unique_ptr<PjShared::PjMediaPort>> ports;
        const auto add = [&](PjShared::PjPortConnectionRule rule) {
            const PjShared::PjMediaPortParams params(log, {1, 8000, 16, 160}, PjShared::FrameFn(), PjShared::FrameFn());
            ports.push_back(std::make_unique<PjShared::PjMediaPort>(params, "p"));
            return bridge.AddPort(ports.back()->Port(), rule);
        };
        using Rule = PjShared::PjPortConnectionRule;
        // Ports get the lowest free slots in turn, after slot 0, which the sound card holds.
        EXPECT_EQ(add(Rule::RtpStream()), 1);
        EXPECT_EQ(add(Rule::RtpStream()), 2);
        EXPECT_EQ(add(Rule::Player()), 3);
        EXPECT_EQ(add(Rule::Listener()), 4);
        pjmedia_conf* conf = bridge.Conf();
        // The connection rules as wired: the sound card feeds the two RTP streams, each stream
        // feeds the sound card, the other stream and the listener, the player feeds every port,
        // and the listener feeds nobody.
        EXPECT_EQ(Listeners(conf, 0), (std::vector<unsigned>{1, 2}));
        EXPECT_EQ(Listeners(conf, 1), (std::vector<unsigned>{0, 2, 4}));
        EXPECT_EQ(Listeners(conf, 2), (std::vector<unsigned>{0, 1, 4}));
        EXPECT_EQ(Listeners(conf, 3), (std::vector<unsigned>{0, 1, 2, 4}));
        EXPECT_EQ(Listeners(conf, 4), (std::vector<unsigned>{}));

        // A removed slot is given again; the sixteenth member finds none.
        bridge.RemovePort(2);
        // The freed slot 2 is the lowest free one, so it is reused before slot 5.
        EXPECT_EQ(add(Rule::Player()), 2);
        for (int i = 5; i < 16; ++i)
            EXPECT_EQ(add(Rule::Player()), i);
        // With slots 0 to 15 all taken, the next add throws PjMediaHandlingError.
        EXPECT_THROW(add(Rule::Player()), PjMediaHandlingError);
        // The ports are detached before the scope ends because ports, declared after bridge, is
        // destroyed before it.
        for (int slot = 1; slot < 16; ++slot)
            bridge.RemovePort(slot);
    });
}

TEST_F(MediaWorldTest, TheMicrophoneLevelIsTheSoundCardsReceiveAdjustment)
{
    WithMedia([&](PjMedia& media) {
        AudioBridge bridge(media.Endpoint(), {-1, -2, 48000});
        // 48000 Hz with 480 samples again means 10 ms frames.
        EXPECT_EQ(bridge.SamplesPerFrame(), 480u);
        // The adjustment is (level - 1) * 128, so 0.25 gives -96 and 2.0 gives 128. Levels below
        // zero and NaN give -128, the value for silence, while very large levels and infinity stop
        // at 999 * 128.
        const struct {
            float level;
            int adjustment;
        } cases[] = {{1.0f, 0},     {0.0f, -128},   {0.25f, -96},  {0.5f, -64},
                     {2.0f, 128},   {-3.0f, -128},  {1e30f, 999 * 128},
                     {std::numeric_limits<float>::quiet_NaN(), -128}, {std::numeric_limits<float>::infinity(), 999 * 128}};
        for (const auto& c : cases) {
            bridge.SetMicLevel(c.level);
            EXPECT_EQ(RxAdjustment(bridge.Conf()), c.adjustment) << c.level;
        }
    });
}

TEST_F(MediaWorldTest, StreamsTakeTheFirstFreeEvenPortAndFreeItAgain)
{
    const std::string pcmu = Sdp(4000, "0", {"rtpmap:0 PCMU/8000"});
    WithMedia([&](PjMedia& media) {
        {
            // Even ports 8100 to 8104 are held while a and b start, so those streams take 8106 and
            // 8108; the held ports are released at the end of the block.
            BoundPorts taken({8100, 8102, 8104});
            media.StartStream(Start("a", pcmu));
            media.StartStream(Start("b", pcmu));
        }
        EXPECT_TRUE(Logged(":8106, RTCP "));
        EXPECT_TRUE(Logged(":8108, RTCP "));
        EXPECT_TRUE(media.HasBridge());
        // A second start with a name that is already running throws ESS::Exception and leaves both
        // streams in place.
        EXPECT_THROW(media.StartStream(Start("a", pcmu)), ESS::Exception);
        EXPECT_EQ(media.StreamNames(), (std::vector<std::string>{"a", "b"}));
        media.RemoveStream("a", false);
        EXPECT_TRUE(::testing::AssertionSuccess());
        // The test expects c to take 8106, the port the removed stream a gave back, so the line
        // with 8106 appears twice.
        media.StartStream(Start("c", pcmu));
        EXPECT_EQ(m_capture.Matching(":8106, RTCP ").size(), 2u) << "the freed port is used again";
    });
}

// Only the pair's first media line makes the stream; players have no library stream.
TEST_F(MediaWorldTest, TheFirstMediaLineIsTheStreamAndSpecialStreamsHaveNoLibraryStream)
{
    // Both descriptions carry a second media line, with PCMU first and G722 second; only the first
    // pair makes the stream.
    const std::string twoLines = Sdp(4000, "0", {"rtpmap:0 PCMU/8000"}) + "m=audio 4002 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n";
    const std::string remote = Sdp(5004, "0", {"rtpmap:0 PCMU/8000"}) + "m=audio 5006 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n";
    WithMedia([&](PjMedia& media) {
        media.StartStream(Start("two", twoLines, remote));
        ASSERT_EQ(media.StreamNames(), std::vector<std::string>{"two"});
        EXPECT_NE(media.FindStreamObject("two")->GetStream(), nullptr);
        // The silence player is one of the special streams, which have no library stream, so
        // asking it for one throws.
        media.SetSilencePlayer(true);
        try {
            media.FindStreamObject("Silence")->GetStream();
            ADD_FAILURE() << "a player gave a library stream";
        } catch (const ESS::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("GetStream is not implemented for special streams"), std::string::npos);
        }
    });
    // Checked after teardown: the stream's information came from the first remote line, port 5004
    // with PCMU.
    EXPECT_TRUE(Logged("StreamStarted 'two' stream-info from SDP: Remote RTP 127.0.0.1:5004; Codec PCMU/8000"));
}

// Starts that fail: the line names the cause, nothing stays bound and the name is remembered.
struct BadStartCase {
    const char* name;
    std::string local;
    std::string remote;
    const char* error;
};

// gtest prints a parameter through PrintTo, so a failing case shows its name rather than the raw
// bytes of its strings.
void PrintTo(const BadStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediaWorldBadStartTest : public MediaWorldTest, public ::testing::WithParamInterface<BadStartCase> {};

TEST_P(MediaWorldBadStartTest, IsACreateErrorAndTheEngineGoesOn)
{
    const BadStartCase& c = GetParam();
    WithMedia([&](PjMedia& media) {
        media.StartStream(Start("bad", c.local, c.remote));
        // No stream is listed after a failed start.
        EXPECT_TRUE(media.StreamNames().empty());
        // Its stop is a Warning, and only once.
        media.RemoveStream("bad", false);
        // The first stop of a failed start only warns and forgets the name, so the second stop
        // finds nothing and throws.
        EXPECT_THROW(media.RemoveStream("bad", false), ESS::Exception);
    });
    EXPECT_TRUE(Logged("Stream 'bad' create error: ")) << c.name;
    EXPECT_TRUE(Logged(c.error)) << c.error;
    EXPECT_TRUE(Logged("Stream 'bad' did not start; nothing to stop"));
    // Binding 8100 and 8101 must succeed, which shows the failed start left neither port bound.
    for (int port : {8100, 8101}) {
        BoundPorts free({port});
    }
}

const std::string kPcmu = Sdp(4000, "0", {"rtpmap:0 PCMU/8000"});

// The expected text depends on how far each description gets. A local port of 0, an unknown
// transport and a huge attribute all end in stream info without a codec. An empty local
// description, telephone-event alone and an opus-only pair fail creating the stream info, and the
// malformed one fails to parse.
INSTANTIATE_TEST_SUITE_P(
    Sdps, MediaWorldBadStartTest,
    ::testing::Values(
        BadStartCase{"Malformed", "v=0\r\nm=audio", kPcmu, "Can't parse SDP, error '"},
        BadStartCase{"Empty", "", kPcmu, "stream info creation fail, local:"},
        BadStartCase{"LocalPortZero", Sdp(0, "0", {"rtpmap:0 PCMU/8000"}), kPcmu, "stream info without a codec"},
        BadStartCase{"UnknownTransport", Sdp(4000, "0", {}, "UDP/XYZ"), Sdp(5004, "0", {}, "UDP/XYZ"),
                     "stream info without a codec"},
        BadStartCase{"OnlyTelephoneEvent", Sdp(4000, "101", {"rtpmap:101 telephone-event/8000"}), kPcmu,
                     "stream info creation fail"},
        BadStartCase{"OpusOnlyWithoutOpus", Sdp(4000, "111", {"rtpmap:111 opus/48000/2"}),
                     Sdp(5004, "111", {"rtpmap:111 opus/48000/2"}), "stream info creation fail"},
        BadStartCase{"HugeSession", Sdp(0, "0", {"x-big:" + std::string(200000, 'x')}), kPcmu,
                     "stream info without a codec"}),
    [](const ::testing::TestParamInfo<BadStartCase>& info) { return std::string(info.param.name); });

TEST_F(MediaWorldTest, WithEveryPortTakenTheStartFailsAndPort8300IsNeverTried)
{
    // All even ports from 8100 to 8298, 100 of them, are held for the whole test.
    std::vector<int> ports;
    for (int port = 8100; port < 8300; port += 2)
        ports.push_back(port);
    BoundPorts taken(ports);
    WithMedia([&](PjMedia& media) {
        media.StartStream(Start("late", kPcmu));
        EXPECT_TRUE(media.StreamNames().empty());
    });
    EXPECT_TRUE(Logged("Unable to create udp media transport!"));
    // 8300 can still be bound afterwards, so the engine never took it.
    BoundPorts stillFree({8300});
}

TEST_F(MediaWorldTest, TrackingPlaysSilenceAndForwardsEveryFifthLevel)
{
    WithMedia(
        [&](PjMedia& media) {
            // The second enable only logs that tracking is already on, and there is still a single
            // Silence stream.
            media.EnableMicTracking(true);
            media.EnableMicTracking(true);
            EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"Silence"});
            auto profile = media.Driver()->Profile();
            EXPECT_TRUE(profile->m_micLevelTracking);
            // 100 level notifications from the driver profile, of which only every fifth reaches
            // the client.
            for (int i = 0; i < 100; ++i)
                profile->m_micLevelNotification->Notify(i);
        },
        [&](PjMedia& media) {
            // 20 of the 100 levels are forwarded and the second one is 5, so the values passed on
            // are 0, 5, 10 and so on.
            ASSERT_EQ(m_client.m_levels.size(), 20u);
            EXPECT_EQ(m_client.m_levels[1], 5);
            // Disabling removes the Silence stream and clears the profile's tracking flag.
            media.EnableMicTracking(false);
            EXPECT_TRUE(media.StreamNames().empty());
            EXPECT_FALSE(media.Driver()->Profile()->m_micLevelTracking);
        });
    EXPECT_TRUE(Logged("Can`t enable MicTracking. Already enabled."));
    EXPECT_TRUE(Logged("Start SilencePlayer"));
    EXPECT_TRUE(Logged("Stop SilencePlayer"));
}

// A player that finished removes its own entry only: a newer player of the same name stays.
TEST_F(MediaWorldTest, AFinishedPlayerRemovesOnlyItsOwnEntry)
{
    const fs::path mp3 = fs::temp_directory_path() / ("world-" + std::to_string(::getpid()) + ".mp3");
    // Makes a 0.1 s, 440 Hz MP3 at 8000 Hz with ffmpeg; the test stops if the command fails.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:"
                           "duration=0.1 -c:a libmp3lame " + mp3.string()).c_str()),
              0);
    WithMedia(
        [&](PjMedia& media) {
            media.PlayTestSpk(mp3.wstring());
            // The finish is posted to this thread, which is busy here until the player is done.
            ASSERT_TRUE(m_capture.WaitFor("Player PjPlayer (", 10000));
            media.RemoveStream("TestSpkPlayer", false);
            media.PlayTestSpk(mp3.wstring());
            // The second player is now the only TestSpkPlayer entry.
            EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"TestSpkPlayer"});
        },
        [&](PjMedia& media) {
            // The first player's removal has run (posted twice) and left the second one.
            m_thread.RunAsync([] {});
            // After the first player's finish has run, the newer player of the same name is still
            // listed.
            EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"TestSpkPlayer"});
        });
    // The player writes this line once it has played its samples.
    EXPECT_TRUE(Logged("samples): OK"));
    fs::remove(mp3);
}

// The test sound goes as soon as it has played, not only when its five seconds are up.
TEST_F(MediaWorldTest, TheTestSoundIsRemovedWhenItHasPlayed)
{
    const fs::path mp3 = fs::temp_directory_path() / ("played-" + std::to_string(::getpid()) + ".mp3");
    // This time the tone lasts 0.3 s.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:"
                           "duration=0.3 -c:a libmp3lame " + mp3.string()).c_str()),
              0);
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration took{};
    WithMedia(
        [&](PjMedia& media) {
            media.PlayTestSpk(mp3.wstring());
            EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"TestSpkPlayer"});
            started = std::chrono::steady_clock::now();
        },
        [&](PjMedia& media) {
            // Polls from the test's thread for up to 4500 ms until no stream is left, which stays
            // below the five seconds the sound may last.
            EXPECT_TRUE(ProtoTest::WaitUntil([&] { return StreamNames(media).empty(); }, 4500));
            took = std::chrono::steady_clock::now() - started;
        },
        [&](PjMedia&) {});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::printf("a sound of 300 ms was removed %lld ms after its start (goal: once played, before 5000 ms)\n",
                static_cast<long long>(ms));
    // At least 250 ms, so the sound was not removed before it could have played.
    EXPECT_GE(ms, 250);
    EXPECT_TRUE(Logged("samples): OK"));
    fs::remove(mp3);
}

// A microphone that stops delivering while the speaker plays, on the engine's own driver over a
// device the test drives: the stream tells the engine's owner of the driver once (whose answer
// is to do nothing) and the speaker plays on.
TEST_F(MediaWorldTest, AMicrophoneIssueReachesTheDriversOwnerOnceAndTheSpeakerPlaysOn)
{
    MediaFactories factories;
    // The driver factory makes the engine's own driver, so PjMedia opens its sound port through
    // that driver.
    factories.m_driver = [](const PjsAudioDev::DriverInit& init) { return PjsAudioDev::IDriver::Create(init); };
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
    std::unique_ptr<PjMedia> media;
    std::unique_ptr<DriverTest::HandDriver> hand;
    m_thread.RunSync([&] {
        media = std::make_unique<PjMedia>(log, &m_client, &m_levelCtrl, factories);
        // A single hand-driven device named Headset, which the media world then selects as both
        // input and output.
        hand = std::make_unique<DriverTest::HandDriver>(std::vector<DriverTest::HandDev>{{"Headset", 1, 1}});
        media->SetSndDevice(L"HandDrv/Headset", L"HandDrv/Headset");
        // The bridge opens the sound port on the driver's devices.
        media->SetSilencePlayer(true);
    });
    // The stream the driver opened on the hand-driven device; it must already be started.
    DriverTest::HandDriver::Stream* real = hand->Last();
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(real->started);
    // The device thread: one captured frame, then the speaker's alone.
    pj_status_t captured = -1;
    std::vector<pj_status_t> played;
    // The test's own thread drives the device: one capture, then 1000 playback frames with no
    // further capture.
    std::thread device([&] {
        std::vector<short> frame(real->param.samples_per_frame);
        captured = DriverTest::HandDriver::Capture(*real, frame);
        for (int i = 0; i < 1000; ++i)
            played.push_back(DriverTest::HandDriver::Playback(*real, frame));
    });
    device.join();
    EXPECT_EQ(captured, PJ_SUCCESS);
    EXPECT_EQ(played, std::vector<pj_status_t>(1000, PJ_SUCCESS));
    // Exactly one warning for the stalled microphone, even though playback went on for 1000
    // frames.
    const std::vector<std::string> issues = m_capture.Matching("|Warning|Mic stream issue; Playback statistic: ");
    ASSERT_EQ(issues.size(), 1u);
    // The warning comes from the driver stream's log under PjMedia and carries its frame count.
    EXPECT_NE(issues[0].find(".PjMedia.ProxyDrvShell.ProxyDrv.Stream"), std::string::npos) << issues[0];
    EXPECT_NE(issues[0].find("; FrameCount 351;"), std::string::npos) << issues[0];
    // The media world is destroyed before the hand driver it uses, both on the engine thread.
    m_thread.RunSync([&] {
        media.reset();
        hand.reset();
    });
}

// Listeners come and go while a player sends them tones on the device thread.
TEST_F(MediaWorldTest, AListenerRemovedWhileAudioFlowsGetsNoMoreFrames)
{
    WithMedia([&](PjMedia& media) {
        VoxmereControl::DtmfPlayer player;
        player.m_name = "tones";
        player.m_dtmf = "1234567890";
        // The player keeps sending tones on the device thread while the loop below adds and
        // removes a detector.
        media.CreateDtmfPlayer(player);
        VoxmereControl::DtmfDetector detector;
        detector.m_name = "listener";
        // 20 rounds of start and stop, with 15, 20, 25 or 30 ms of audio flowing between them.
        for (int i = 0; i < 20; ++i) {
            detector.m_start = true;
            media.SetDtmfDetector(detector);
            std::this_thread::sleep_for(std::chrono::milliseconds(15 + i % 4 * 5));
            detector.m_start = false;
            media.SetDtmfDetector(detector);
        }
        // Each stopped detector is gone, and only the player remains.
        EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"tones"});
        VoxmereControl::DtmfPlayer bad;
        bad.m_name = "bad";
        bad.m_dtmf = "12X";
        // A player with the digits 12X is refused with a create error and adds no stream.
        media.CreateDtmfPlayer(bad);
        EXPECT_EQ(media.StreamNames(), std::vector<std::string>{"tones"});
    });
    EXPECT_TRUE(Logged("Stream 'bad' create error: "));
}

}  // namespace
