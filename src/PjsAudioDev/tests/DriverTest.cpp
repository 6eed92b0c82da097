// The engine's audio driver over a hand-driven real driver: the devices it publishes, its streams'
// parameters and refusals, its registration and its broken contracts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DriverTestEnv.h"
#include "ESS/NoReturnException.h"
#include "ESS/tests/AssertionDeath.h"
#include "PjsAudioDev/FactoryDriver.h"
#include "ProtoTestSupport.h"

namespace {

using namespace DriverTest;
using PjsAudioDev::FactoryDriver;

// Reads a device's information by global index through the library. A failed lookup is flagged as
// a test failure, but the zeroed record is still returned so the caller's checks go on.
pjmedia_aud_dev_info GlobalInfo(int idx)
{
    pjmedia_aud_dev_info info{};
    EXPECT_EQ(pjmedia_aud_dev_get_info(idx, &info), PJ_SUCCESS);
    return info;
}

// A record or play callback that ignores its frame. These tests only need the stream to open or be
// refused.
pj_status_t NoCb(void*, pjmedia_frame*)
{
    return PJ_SUCCESS;
}

// A stream request as the engine's sound port makes it.
pjmedia_aud_param Request(const PjsAudioDev::DriverInformation& info, unsigned rate = 48000, unsigned bits = 16)
{
    // Asks for both directions on the driver's published devices, mono, with 10 ms frames. At
    // 48000 Hz samples_per_frame is 48000 / 100 = 480; at 44100 it is 441.
    pjmedia_aud_param p{};
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = info.m_inputGlobalIdx;
    p.play_id = info.m_outputGlobalIdx;
    p.clock_rate = rate;
    p.channel_count = 1;
    p.samples_per_frame = rate / 100;
    p.bits_per_sample = bits;
    return p;
}

// The hand driver's devices by local index: 0 has both directions, 1 only output, 2 only input.
// The tests expect the engine driver's devices right after these three, from global index 3.
const std::vector<HandDev> kDevs = {{"Headset", 1, 1}, {"Speakers", 0, 1}, {"Microphone", 1, 0}};

// One layout. in and out are the ids handed to the driver: 0 to 2 are hand-driver local indexes,
// -1 and -2 are the library's default capture and playback, and -3 is no device. published lists
// the expected names, and sameIndex says whether both directions share one published device.
struct LayoutCase {
    const char* name;
    int in;
    int out;
    std::vector<std::string> published;  // by local index
    bool sameIndex;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Member order is setup order: the library comes up, the hand driver registers with it, then the
// setup is built. Teardown runs the other way, so the hand driver unregisters before the library
// shuts down.
class DriverLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    PjWorld m_world;
    HandDriver m_hand{kDevs};
    DriverSetup m_setup;
};

TEST_P(DriverLayoutTest, PublishesItsDevicesAfterTheRealOnesAtTheProfilesRate)
{
    const LayoutCase& c = GetParam();
    m_setup.m_init.m_devInputId = c.in;
    m_setup.m_init.m_devOutputId = c.out;
    // The driver is created after the hand driver has registered, and its devices are expected to
    // be numbered after the three real ones.
    auto driver = PjsAudioDev::IDriver::Create(m_setup.m_init);
    const PjsAudioDev::DriverInformation info = driver->Info();
    EXPECT_EQ(pjmedia_aud_dev_count(), kDevs.size() + c.published.size());
    EXPECT_GE(info.m_inputGlobalIdx, static_cast<int>(kDevs.size()));
    EXPECT_GE(info.m_outputGlobalIdx, static_cast<int>(kDevs.size()));
    EXPECT_EQ(info.m_inputGlobalIdx == info.m_outputGlobalIdx, c.sameIndex);
    // In every layout the output is published first, at global index 3; a separate input follows
    // at 4.
    EXPECT_EQ(info.m_outputGlobalIdx, static_cast<int>(kDevs.size()));
    for (std::size_t i = 0; i < c.published.size(); ++i) {
        const pjmedia_aud_dev_info dev = GlobalInfo(static_cast<int>(kDevs.size() + i));
        EXPECT_EQ(std::string(dev.name), c.published[i]);
        // Each published device carries the engine driver's name and 48000 Hz, although the hand
        // driver reports 16000.
        EXPECT_EQ(std::string(dev.driver), "Kelbry");
        EXPECT_EQ(dev.default_samples_per_sec, 48000u);
    }
    // The real 16 kHz frames of 320 samples, re-expressed at the profile's rate.
    pjmedia_aud_param out{};
    ASSERT_EQ(pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &out), PJ_SUCCESS);
    EXPECT_EQ(out.clock_rate, 48000u);
    // 960 = 320 × 48000 / 16000, the same 20 ms frame at the new rate.
    EXPECT_EQ(out.samples_per_frame, 960u);
    EXPECT_EQ(out.play_id, info.m_outputGlobalIdx);
    // A device published for output only names no recording device. With a shared device rec_id is
    // not checked.
    if (!c.sameIndex) {
        EXPECT_EQ(out.rec_id, PJMEDIA_AUD_INVALID_DEV);
    }
    pjmedia_aud_param in{};
    ASSERT_EQ(pjmedia_aud_dev_default_param(info.m_inputGlobalIdx, &in), PJ_SUCCESS);
    EXPECT_EQ(in.rec_id, info.m_inputGlobalIdx);
    EXPECT_EQ(in.clock_rate, 48000u);
    EXPECT_EQ(in.channel_count, 1u);
    EXPECT_EQ(in.bits_per_sample, 16u);
}

// In LibraryDefaults both defaults resolve to the Headset, which is still published twice under
// separate indexes. In DummyMicrophone, -3 puts the dummy device in the input slot after the
// Speakers.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DriverLayoutTest,
    ::testing::Values(LayoutCase{"OneDeviceBothWays", 0, 0, {"Headset@HandDrv"}, true},
                      LayoutCase{"SpeakersAndMicrophone", 2, 1, {"Speakers@HandDrv", "Microphone@HandDrv"}, false},
                      LayoutCase{"DummyMicrophone", -3, 1, {"Speakers@HandDrv", "DummyDev@DummyDrv"}, false},
                      LayoutCase{"LibraryDefaults", -1, -2, {"Headset@HandDrv", "Headset@HandDrv"}, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// device and driver are ComposeDeviceName's inputs; published is its expected result.
struct NameCase {
    const char* name;
    std::string device;
    std::string driver;
    std::string published;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceNameTest : public ::testing::TestWithParam<NameCase> {};

// Checks the exact composition and, independently, that no result passes 63 bytes.
TEST_P(DeviceNameTest, FitsTheLibrarysSixtyThreeBytes)
{
    const std::string name = PjsAudioDev::ComposeDeviceName(GetParam().device, GetParam().driver);
    EXPECT_EQ(name, GetParam().published);
    EXPECT_LE(name.size(), 63u);
}

// 31 Cyrillic letters: 62 bytes.
const std::string kCyrillic31 = [] {
    std::string s;
    for (int i = 0; i < 31; ++i)
        s += "\xD0\x94";  // U+0414
    return s;
}();

// "Device@Driver" is kept when it fits: 57 + 1 + 5 = 63 bytes. At 58 + 1 + 5 = 64 it does not fit,
// so the device name is published alone with its last character raised, 'a' becoming 'b'. The
// Cyrillic name joins to 62 + 6 = 68 bytes, so it too is published alone: its first 60 bytes, 30
// whole letters, then a different last two-byte letter.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    ::testing::Values(NameCase{"Joined", "Speakers", "VxSnd", "Speakers@VxSnd"},
                      NameCase{"SixtyThreeBytesJoined", std::string(57, 'a'), "VxSnd", std::string(57, 'a') + "@VxSnd"},
                      NameCase{"SixtyFourBytesRaised", std::string(58, 'a'), "VxSnd", std::string(57, 'a') + "b"},
                      NameCase{"CyrillicOverBytesRaised", kCyrillic31, "VxSnd",
                               kCyrillic31.substr(0, 60) + "\xD0\x95"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// The same over-long name end to end: the engine driver publishes the raised name for a hand
// device, and Info resolves to that device.
TEST(DriverNameTest, ACyrillicDeviceIsPublishedAndFound)
{
    PjWorld world;
    HandDriver hand({{kCyrillic31, 1, 1}});
    DriverSetup setup;
    setup.m_init.m_devInputId = 0;
    setup.m_init.m_devOutputId = 0;
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    EXPECT_EQ(std::string(GlobalInfo(driver->Info().m_outputGlobalIdx).name), kCyrillic31.substr(0, 60) + "\xD0\x95");
}

class DriverStreamTest : public ::testing::Test {
protected:
    // Sets the profile's stop wait, 30000 ms by default, to 0 through the profile's lock before
    // any driver is made from it.
    DriverStreamTest() { m_setup.m_profile.Lock()->m_stopWaitMs = 0; }

    // Each call overwrites the setup's ids. With -3 as output, the constructor throws.
    std::unique_ptr<PjsAudioDev::IDriver> Make(int in, int out)
    {
        m_setup.m_init.m_devInputId = in;
        m_setup.m_init.m_devOutputId = out;
        return PjsAudioDev::IDriver::Create(m_setup.m_init);
    }

    // Declared first, so the log capture exists before the library and the driver start logging,
    // and it outlives both.
    ProtoTest::LogCapture m_capture;
    PjWorld m_world;
    HandDriver m_hand{kDevs};
    DriverSetup m_setup;
};

struct RefusalCase {
    const char* name;
    unsigned rate;
    unsigned bits;
    pj_status_t code;
    const char* text;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class DriverRefusalTest : public DriverStreamTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DriverRefusalTest, RefusesWithoutOpeningTheRealDevice)
{
    // Input 2 and output 1 publish two devices, so the request addresses capture and playback on
    // separate global indexes.
    auto driver = Make(2, 1);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info(), GetParam().rate, GetParam().bits);
    // The refusal comes before the real factory is asked: no stream is returned, and the hand
    // driver saw no create call.
    EXPECT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), GetParam().code);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(m_hand.m_createCalls, 0);
    // The refusal is logged exactly once, with the case's reason text and its status in decimal.
    EXPECT_EQ(m_capture.Matching(std::string("Can`t create stream. Reason: ") + GetParam().text + " errCode: " +
                                 std::to_string(GetParam().code))
                  .size(),
              1u);
    // The driver stays usable.
    const pjmedia_aud_param good = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&good, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

// A 16-bit 48000 Hz request opens. Changing only the bits or only the rate is refused, each with
// its own status and text.
INSTANTIATE_TEST_SUITE_P(Requests, DriverRefusalTest,
                         ::testing::Values(RefusalCase{"EightBits", 48000, 8, 170003, "bits_per_sample != 16"},
                                           RefusalCase{"FortyFourKilohertz", 44100, 16, 170004,
                                                       "Sample 44100 is not supported."}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(DriverStreamTest, ACaptureDeviceThatFailsGivesPlaybackOnly)
{
    // Every hand create request that includes capture now fails with PJMEDIA_EAUD_SYSERR, so the
    // driver's first, combined attempt is refused.
    m_hand.m_refuseCapture = true;
    auto driver = Make(2, 1);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    // Two real requests are made. The first covers both directions on the hand devices' own
    // indexes 2 and 1; the second retries with playback only.
    ASSERT_EQ(m_hand.m_requests.size(), 2u);
    EXPECT_EQ(m_hand.m_requests[0].dir, PJMEDIA_DIR_CAPTURE_PLAYBACK);
    EXPECT_EQ(m_hand.m_requests[0].rec_id, 2);  // the real devices' own indexes
    EXPECT_EQ(m_hand.m_requests[0].play_id, 1);
    EXPECT_EQ(m_hand.m_requests[1].dir, PJMEDIA_DIR_PLAYBACK);
    EXPECT_EQ(m_capture.Matching("|Warning|Unable to open capturing audio stream. Error code is").size(), 1u);
    // The first direction is still reported, on the driver's own devices (the library makes
    // their local indexes global).
    pjmedia_aud_param got{};
    ASSERT_EQ(pjmedia_aud_stream_get_param(s, &got), PJ_SUCCESS);
    EXPECT_EQ(got.dir, PJMEDIA_DIR_CAPTURE_PLAYBACK);
    EXPECT_EQ(got.play_id, driver->Info().m_outputGlobalIdx);
    EXPECT_EQ(got.rec_id, driver->Info().m_inputGlobalIdx);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

TEST_F(DriverStreamTest, WithTheDummyMicrophoneOnlyPlaybackIsOpened)
{
    // PJMEDIA_AUD_INVALID_DEV as input makes the input the dummy device, which has no real
    // counterpart.
    auto driver = Make(PJMEDIA_AUD_INVALID_DEV, 1);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    // Only one real request is made, playback only, and no warning is logged, because capture was
    // never tried on a real device.
    ASSERT_EQ(m_hand.m_requests.size(), 1u);
    EXPECT_EQ(m_hand.m_requests[0].dir, PJMEDIA_DIR_PLAYBACK);
    EXPECT_TRUE(m_capture.Matching("Unable to open capturing").empty());
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

// A capability the real stream refuses must not read as granted.
TEST_F(DriverStreamTest, CapabilitiesAnswerWithTheRealStreamsStatus)
{
    // A single shared device (0, 0) carries both directions.
    auto driver = Make(0, 0);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    unsigned value = 0;
    EXPECT_EQ(pjmedia_aud_stream_get_cap(s, PJMEDIA_AUD_DEV_CAP_EC, &value), PJ_SUCCESS);
    m_hand.m_capStatus = PJMEDIA_EAUD_INVCAP;
    // Once the real stream answers PJMEDIA_EAUD_INVCAP, get and set both pass that status through
    // instead of reporting success.
    EXPECT_EQ(pjmedia_aud_stream_get_cap(s, PJMEDIA_AUD_DEV_CAP_EC, &value), PJMEDIA_EAUD_INVCAP);
    EXPECT_EQ(pjmedia_aud_stream_set_cap(s, PJMEDIA_AUD_DEV_CAP_EC, &value), PJMEDIA_EAUD_INVCAP);
    // Exactly two matching log lines are expected across the three capability calls.
    EXPECT_EQ(m_capture.Matching("|CapCtrl|GetCapability 512").size(), 2u);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

// Without an output device the constructor fails after its registration: the library must not
// keep the factory of an object that is gone.
TEST_F(DriverStreamTest, AConstructorThatFailsLeavesNoFactoryBehind)
{
    // Devices counted before the failed construction keep their indexes, so only indexes from here
    // on are checked.
    const unsigned before = pjmedia_aud_dev_count();
    // Output -3 (no device) makes the constructor throw the engine's no-return exception after it
    // has registered.
    EXPECT_THROW(Make(2, PJMEDIA_AUD_INVALID_DEV), ESS::NoReturnException);
    EXPECT_EQ(FactoryDriver::Current(), nullptr);
    // Any index the failed driver's factory left counted must refuse to give its information.
    for (unsigned i = before; i < pjmedia_aud_dev_count(); ++i) {
        pjmedia_aud_dev_info info{};
        EXPECT_NE(pjmedia_aud_dev_get_info(static_cast<int>(i), &info), PJ_SUCCESS);
    }
    // A new driver can still register and open a stream afterwards.
    auto driver = Make(2, 1);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

// The library lists its devices again after a real device came: the driver's information names
// its own devices where the new list has them, and streams open on them.
TEST_F(DriverStreamTest, ARefreshOfTheLibrarysListFindsTheOwnDevicesAgain)
{
    auto driver = Make(2, 1);
    // Before the refresh there are 3 hand devices, then Speakers at 3 and Microphone at 4.
    EXPECT_EQ(driver->Info().m_outputGlobalIdx, 3);
    EXPECT_EQ(driver->Info().m_inputGlobalIdx, 4);
    // A fourth hand device. The library sees it only after pjmedia_aud_dev_refresh, because the
    // hand driver's Count reads m_devs live.
    m_hand.m_devs.push_back({"Line In", 1, 0});
    ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    // 6 = 4 hand devices + 2 own ones, which move up by one to 4 and 5.
    ASSERT_EQ(pjmedia_aud_dev_count(), 6u);
    const PjsAudioDev::DriverInformation info = driver->Info();
    EXPECT_EQ(info.m_outputGlobalIdx, 4);
    EXPECT_EQ(info.m_inputGlobalIdx, 5);
    EXPECT_EQ(std::string(GlobalInfo(info.m_outputGlobalIdx).name), "Speakers@HandDrv");
    EXPECT_EQ(std::string(GlobalInfo(info.m_inputGlobalIdx).name), "Microphone@HandDrv");
    // The driver's factory is expected to log two refresh lines.
    EXPECT_EQ(m_capture.Matching("ProxyDrv|Info|Refresh").size(), 2u);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(info);
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    // Streams still reach the real devices by their unchanged local indexes 2 and 1.
    EXPECT_EQ(m_hand.m_requests.back().rec_id, 2);
    EXPECT_EQ(m_hand.m_requests.back().play_id, 1);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
}

// The device thread looks its stream up on every frame while the engine thread opens and
// destroys others.
TEST_F(DriverStreamTest, StreamsComeAndGoWhileAnotherRuns)
{
    auto driver = Make(0, 0);
    pjmedia_aud_stream* running = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &running), PJ_SUCCESS);
    // The real stream behind the running one. It stays owned by the hand driver until the running
    // stream is destroyed, which happens only after the thread has joined.
    HandDriver::Stream* real = m_hand.Last();
    ASSERT_EQ(pjmedia_aud_stream_start(running), PJ_SUCCESS);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread device([&] {
        // 480 samples is one 10 ms frame at 48000 Hz, the size Request asks for.
        std::vector<short> buf(480);
        while (!done) {
            // Counts only frames where both the record and the play callback succeed.
            if (HandDriver::Capture(*real, buf) == PJ_SUCCESS && HandDriver::Playback(*real, buf) == PJ_SUCCESS)
                ++frames;
        }
    });
    // 200 streams are opened and destroyed on this thread while the device thread keeps calling
    // into the running stream.
    for (int i = 0; i < 200; ++i) {
        pjmedia_aud_stream* other = nullptr;
        ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &other), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_aud_stream_destroy(other), PJ_SUCCESS);
    }
    // Requires more than 10 complete frames before the device thread is stopped.
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return frames.load() > 10; }));
    done = true;
    device.join();
    EXPECT_EQ(pjmedia_aud_stream_stop(running), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(running), PJ_SUCCESS);
}

TEST_F(DriverStreamTest, TheLibrarysShutdownDestroysStreamsLeftOpen)
{
    // The driver's destruction will not unregister its factory; the library's unregister call
    // below does it instead.
    m_setup.m_init.m_unregisterOnDestroy = false;
    auto driver = Make(0, 0);
    pjmedia_aud_stream* s = nullptr;
    const pjmedia_aud_param p = Request(driver->Info());
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &NoCb, &NoCb, nullptr, &s), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(s), PJ_SUCCESS);
    // Unregistering the factory while a started stream is open destroys that stream. One error
    // line is logged, and the hand driver's real stream is gone.
    pjmedia_aud_unregister_factory(&pjmedia_kelbry_audio_factory);
    EXPECT_EQ(m_capture.Matching("|Error|Try delete active stream! Force Destroy()").size(), 1u);
    EXPECT_EQ(m_hand.Last(), nullptr);
    // Destroying the driver afterwards still leaves no current factory.
    driver.reset();
    EXPECT_EQ(FactoryDriver::Current(), nullptr);
}

using DriverDeathTest = ::testing::TestWithParam<UtilsTest::ContractCase>;

TEST_P(DriverDeathTest, EndsTheProcess)
{
    // The misuse must end the process with an assertion message starting with the case's text.
    EXPECT_ASSERTION_PREFIX(GetParam().misuse(), GetParam().message);
}

// Builds a full world, a hand driver and an engine driver with the given ids, then runs fn on the
// driver. Everything is torn down on return, so each death case misuses the driver inside fn.
void WithDriver(int in, int out, const std::function<void(PjsAudioDev::IDriver&)>& fn)
{
    PjWorld world;
    HandDriver hand{kDevs};
    DriverSetup setup;
    setup.m_init.m_devInputId = in;
    setup.m_init.m_devOutputId = out;
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    fn(*driver);
}

INSTANTIATE_TEST_SUITE_P(
    Contracts, DriverDeathTest,
    ::testing::Values(
        UtilsTest::ContractCase{"SecondDriver",
                                [] {
                                    // A second driver while one exists breaks the single-instance
                                    // assertion.
                                    WithDriver(0, 0, [](PjsAudioDev::IDriver&) {
                                        DriverSetup setup;
                                        PjsAudioDev::IDriver::Create(setup.m_init);
                                    });
                                },
                                "g_pDriver == 0"},
        UtilsTest::ContractCase{"NoDeviceAtAll", [] { WithDriver(-3, -3, [](PjsAudioDev::IDriver&) {}); },
                                "init.m_devInputId != PJMEDIA_AUD_INVALID_DEV"},
        UtilsTest::ContractCase{"InitTwice",
                                [] {
                                    // Calling the factory's init again, after the library has
                                    // already initialised it, breaks the life-cycle order check.
                                    WithDriver(0, 0, [](PjsAudioDev::IDriver&) {
                                        pjmedia_aud_dev_factory* f = FactoryDriver::Current();
                                        f->op->init(f);
                                    });
                                },
                                "m_lcStage == nextStage"},
        UtilsTest::ContractCase{"InfoAfterDestroy",
                                [] {
                                    WithDriver(0, 0, [](PjsAudioDev::IDriver& d) {
                                        pjmedia_aud_dev_factory* f = FactoryDriver::Current();
                                        // Destroying the factory directly leaves the driver object
                                        // alive, and its Info then asserts on the destroyed stage.
                                        f->op->destroy(f);
                                        d.Info();
                                    });
                                },
                                "m_lcStage != lcDestroyed"},
        UtilsTest::ContractCase{"ForeignStream",
                                [] {
                                    WithDriver(0, 0, [](PjsAudioDev::IDriver&) {
                                        // A zeroed stream that no factory created. The cast
                                        // asserts on the driver's stream list, which is empty
                                        // because no stream was opened.
                                        pjmedia_aud_stream other{};
                                        PjsAudioDev::AudioStream::Cast(&other);
                                    });
                                },
                                "!m_streams.empty()"},
        UtilsTest::ContractCase{"WrongDeviceIndex",
                                [] {
                                    WithDriver(0, 0, [](PjsAudioDev::IDriver&) {
                                        // With (0, 0) the driver has one device, so local index 5
                                        // is out of range.
                                        FactoryDriver::Current()->GetDev(5);
                                    });
                                },
                                "localIdx < GetDevCount() && \"WrongDevIndex\""}),
    UtilsTest::ContractCaseName);

}  // namespace
