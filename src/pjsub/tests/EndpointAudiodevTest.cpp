// The audio device subsystem the endpoint brings up: driver registration after the built-in
// ones, global/local index mapping, default device lookup, stream creation and unregistration.
#include "CoreTestEnv.h"

#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia-audiodev/vxsnd_dev.h>

#include <string>
#include <vector>

using namespace CoreTest;

namespace {

// inputs and outputs are channel counts. A zero marks a missing direction, and FDefault derives
// dir, rec_id and play_id from exactly that.
struct MockDevice {
    const char *name;
    unsigned inputs;
    unsigned outputs;
};

// base must stay the first member, because Drv turns the factory pointer the subsystem hands back
// into a MockDriver. initResult is what FInit returns, which lets a test make registration fail.
struct MockDriver {
    pjmedia_aud_dev_factory base;
    const char *driverName;
    std::vector<MockDevice> devices;
    std::vector<std::string> *calls;
    pj_status_t initResult = PJ_SUCCESS;
};

// base must stay the first member for the cast in StreamGetParam. param keeps a copy of what
// FCreateStream received.
struct MockStream {
    pjmedia_aud_stream base;
    pjmedia_aud_param param;
};

// Every mock callback appends a "driver:op" string here. The tests compare the whole vector, so
// the order and the absence of extra calls are both checked.
std::vector<std::string> g_calls;
// FCreateStream always hands out the same g_stream, so each stream created overwrites the previous
// one's param.
MockDriver g_driverA, g_driverB;
MockStream g_stream;

MockDriver *Drv(pjmedia_aud_dev_factory *f)
{
    return reinterpret_cast<MockDriver*>(f);
}

pj_status_t StreamGetParam(pjmedia_aud_stream *s, pjmedia_aud_param *p)
{
    *p = reinterpret_cast<MockStream*>(s)->param;
    return PJ_SUCCESS;
}
pj_status_t StreamGetCap(pjmedia_aud_stream *, pjmedia_aud_dev_cap, void *) { return PJMEDIA_EAUD_INVCAP; }
pj_status_t StreamSetCap(pjmedia_aud_stream *, pjmedia_aud_dev_cap, const void *) { return PJMEDIA_EAUD_INVCAP; }
pj_status_t StreamStart(pjmedia_aud_stream *) { g_calls.push_back("start"); return PJ_SUCCESS; }
pj_status_t StreamStop(pjmedia_aud_stream *) { g_calls.push_back("stop"); return PJ_SUCCESS; }
pj_status_t StreamDestroy(pjmedia_aud_stream *) { g_calls.push_back("destroy-stream"); return PJ_SUCCESS; }

// Positional initialisation, so the entries must follow the field order of pjmedia_aud_stream_op.
pjmedia_aud_stream_op g_streamOp = {&StreamGetParam, &StreamGetCap, &StreamSetCap,
                                    &StreamStart, &StreamStop, &StreamDestroy};

// A non-success initResult is passed straight back. FailingDriversAreRefused expects this to be
// followed by a destroy call.
pj_status_t FInit(pjmedia_aud_dev_factory *f)
{
    g_calls.push_back(std::string(Drv(f)->driverName) + ":init");
    return Drv(f)->initResult;
}
pj_status_t FDestroy(pjmedia_aud_dev_factory *f)
{
    g_calls.push_back(std::string(Drv(f)->driverName) + ":destroy");
    return PJ_SUCCESS;
}
unsigned FCount(pjmedia_aud_dev_factory *f)
{
    g_calls.push_back(std::string(Drv(f)->driverName) + ":count");
    return static_cast<unsigned>(Drv(f)->devices.size());
}
// index is local to this driver and counts from 0. Anything at or past the device count yields
// PJMEDIA_EAUD_INVDEV. snprintf truncates names that are too long for the record's fields.
pj_status_t FInfo(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_dev_info *info)
{
    g_calls.push_back(std::string(Drv(f)->driverName) + ":info" + std::to_string(index));
    if (index >= Drv(f)->devices.size())
        return PJMEDIA_EAUD_INVDEV;
    pj_bzero(info, sizeof(*info));
    snprintf(info->name, sizeof(info->name), "%s", Drv(f)->devices[index].name);
    snprintf(info->driver, sizeof(info->driver), "%s", Drv(f)->driverName);
    info->input_count = Drv(f)->devices[index].inputs;
    info->output_count = Drv(f)->devices[index].outputs;
    info->default_samples_per_sec = 16000;
    return PJ_SUCCESS;
}
// Example: "A duplex" (1 in, 2 out) at local 2 gives CAPTURE_PLAYBACK with both ids 2. "B speaker"
// (0 in, 1 out) at local 1 gives PLAYBACK, rec_id invalid and play_id 1. The ids set here are
// local.
pj_status_t FDefault(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_param *p)
{
    pj_bzero(p, sizeof(*p));
    const MockDevice& d = Drv(f)->devices[index];
    p->dir = d.inputs && d.outputs ? PJMEDIA_DIR_CAPTURE_PLAYBACK
                                   : (d.inputs ? PJMEDIA_DIR_CAPTURE : PJMEDIA_DIR_PLAYBACK);
    p->rec_id = d.inputs ? static_cast<int>(index) : PJMEDIA_AUD_INVALID_DEV;
    p->play_id = d.outputs ? static_cast<int>(index) : PJMEDIA_AUD_INVALID_DEV;
    p->clock_rate = 16000;
    p->channel_count = 1;
    p->samples_per_frame = 320;
    p->bits_per_sample = 16;
    return PJ_SUCCESS;
}
// Records the ids exactly as the driver receives them. Global rec 3 and play 4 on B arrive as
// "rec=0 play=1".
pj_status_t FCreateStream(pjmedia_aud_dev_factory *f, const pjmedia_aud_param *p, pjmedia_aud_rec_cb,
                          pjmedia_aud_play_cb, void *, pjmedia_aud_stream **strm)
{
    g_calls.push_back(std::string(Drv(f)->driverName) + ":create rec=" + std::to_string(p->rec_id) +
                      " play=" + std::to_string(p->play_id));
    g_stream.base.op = &g_streamOp;
    g_stream.param = *p;
    *strm = &g_stream.base;
    return PJ_SUCCESS;
}

// Only six operations are supplied; the seventh slot is left null.
pjmedia_aud_dev_factory_op g_factoryOp = {&FInit, &FDestroy, &FCount, &FInfo, &FDefault, &FCreateStream, nullptr};

// Hands out the same static g_driverA on every call. op is set here because SetUp replaces the
// whole struct with a fresh MockDriver.
pjmedia_aud_dev_factory *CreateA(pj_pool_factory *)
{
    g_calls.push_back("A:create");
    g_driverA.base.op = &g_factoryOp;
    return &g_driverA.base;
}

pjmedia_aud_dev_factory *CreateB(pj_pool_factory *)
{
    g_calls.push_back("B:create");
    g_driverB.base.op = &g_factoryOp;
    return &g_driverB.base;
}

// A creator returning null makes registration fail with PJ_EUNKNOWN, as FailingDriversAreRefused
// checks.
pjmedia_aud_dev_factory *CreateNothing(pj_pool_factory *)
{
    return nullptr;
}

class AudiodevTest : public EndpointFixture {
protected:
    void SetUp() override
    {
        // The globals are reset before the endpoint exists, because EndpointFixture::SetUp brings
        // up the audio subsystem.
        g_calls.clear();
        g_driverA = MockDriver();
        g_driverA.driverName = "A";
        g_driverA.devices = {{"A out", 0, 2}, {"A in", 1, 0}, {"A duplex", 1, 2}};
        g_driverB = MockDriver();
        g_driverB.driverName = "B";
        g_driverB.devices = {{"B mic", 1, 0}, {"B speaker", 0, 1}};
        // The built-in driver brings no devices here, so the mock drivers' indexes start at 0.
        pjsub_vxsnd_config cfg;
        pjsub_vxsnd_config_default(&cfg);
        cfg.mode = PJSUB_VXSND_NONE;
        pjsub_vxsnd_configure(&cfg);
        // Runs after the NONE configuration, so the built-in driver enumerates zero devices while
        // the subsystem comes up.
        EndpointFixture::SetUp();
    }
    void TearDown() override
    {
        EndpointFixture::TearDown();
        // Undoes the NONE configuration only after the endpoint is gone. AudiodevBuiltinTest
        // relies on configure(nullptr) plus a refresh bringing back the two virtual devices.
        pjsub_vxsnd_configure(nullptr);
    }
    std::string Name(pjmedia_aud_dev_index id)
    {
        pjmedia_aud_dev_info info;
        pj_status_t status = pjmedia_aud_dev_get_info(id, &info);
        // Errors come back as strerror text, so an invalid index compares as "Invalid audio device
        // (PJMEDIA_EAUD_INVDEV)".
        return status == PJ_SUCCESS ? std::string(info.name) : Strerror(status);
    }
};

TEST_F(AudiodevTest, RegisteredDriverDevicesFollowTheExistingOnes)
{
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    // Stops asking for device records once all three defaults are known.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:create", "A:init", "A:count", "A:info0", "A:info1", "A:info2"}));
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateB), PJ_SUCCESS);
    // A holds global indexes 0-2 and B holds 3-4, so index 5 is past the end.
    EXPECT_EQ(pjmedia_aud_dev_count(), 5u);
    EXPECT_EQ(Name(0), "A out");
    EXPECT_EQ(Name(2), "A duplex");
    EXPECT_EQ(Name(3), "B mic");
    EXPECT_EQ(Name(4), "B speaker");
    EXPECT_EQ(Name(5), "Invalid audio device (PJMEDIA_EAUD_INVDEV)");

    // -9 is a sentinel, so the check below proves the lookup actually wrote id.
    pjmedia_aud_dev_index id = -9;
    EXPECT_EQ(pjmedia_aud_dev_lookup("B", "B speaker", &id), PJ_SUCCESS);
    EXPECT_EQ(id, 4);
    // The driver name and the device name must both match. A device from another driver, or an
    // unknown driver, gives PJ_ENOTFOUND.
    EXPECT_EQ(pjmedia_aud_dev_lookup("B", "A out", &id), PJ_ENOTFOUND);
    EXPECT_EQ(pjmedia_aud_dev_lookup("C", "B mic", &id), PJ_ENOTFOUND);
}

TEST_F(AudiodevTest, DefaultsPreferTheFirstDriversDuplexDevice)
{
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateB), PJ_SUCCESS);
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "A duplex");
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "A duplex");

    pjmedia_aud_dev_factory *f = nullptr;
    unsigned local = 99;
    // Global 4 minus A's three devices gives B's local index 1.
    ASSERT_EQ(pjmedia_aud_dev_lookup_factory(4, &f, &local), PJ_SUCCESS);
    EXPECT_EQ(f, &g_driverB.base);
    EXPECT_EQ(local, 1u);
    EXPECT_EQ(pjmedia_aud_dev_lookup_factory(PJMEDIA_AUD_INVALID_DEV, &f, &local), PJMEDIA_EAUD_INVDEV);
}

TEST_F(AudiodevTest, DriverWithoutDuplexGivesSeparateDefaults)
{
    // B has no device with both directions, so capture and playback defaults land on two different
    // devices.
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateB), PJ_SUCCESS);
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "B mic");
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "B speaker");
}

TEST_F(AudiodevTest, DefaultParamAndStreamsUseGlobalIndexes)
{
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateB), PJ_SUCCESS);
    pjmedia_aud_param p;
    // FDefault sets play_id 1 (local), but the caller sees 4 (global). rec_id stays invalid
    // because "B speaker" has no inputs, and 320 comes straight from the mock.
    ASSERT_EQ(pjmedia_aud_dev_default_param(4, &p), PJ_SUCCESS);
    EXPECT_EQ(p.play_id, 4);
    EXPECT_EQ(p.rec_id, PJMEDIA_AUD_INVALID_DEV);
    EXPECT_EQ(p.samples_per_frame, 320u);

    // Global 3 and global 4 both belong to B, so a single B stream gets locals 0 and 1.
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = 3;
    g_calls.clear();
    pjmedia_aud_stream *strm = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, nullptr, nullptr, &strm), PJ_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B:create rec=0 play=1"}));
    EXPECT_EQ(strm->sys.drv_idx, g_driverB.base.sys.drv_idx);
    pjmedia_aud_param got;
    // FCreateStream stored the locals 0 and 1, yet get_param is expected to report the global ids
    // 3 and 4.
    ASSERT_EQ(pjmedia_aud_stream_get_param(strm, &got), PJ_SUCCESS);
    EXPECT_EQ(got.rec_id, 3);
    EXPECT_EQ(got.play_id, 4);
    EXPECT_EQ(pjmedia_aud_stream_start(strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_get_cap(strm, PJMEDIA_AUD_DEV_CAP_EC, nullptr), PJMEDIA_EAUD_INVCAP);
    EXPECT_EQ(pjmedia_aud_stream_stop(strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(strm), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_start(nullptr), PJ_EINVAL);

    // Capture from one driver and playback from another cannot share a stream.
    p.rec_id = 1;
    p.play_id = 4;
    // Global 1 is A's and global 4 is B's, so no single driver can open this stream.
    EXPECT_EQ(pjmedia_aud_stream_create(&p, nullptr, nullptr, nullptr, &strm), PJMEDIA_EAUD_INVDEV);
    p.dir = PJMEDIA_DIR_NONE;
    EXPECT_EQ(pjmedia_aud_stream_create(&p, nullptr, nullptr, nullptr, &strm), PJ_EINVAL);

    // Negative ids mean the defaults.
    p.dir = PJMEDIA_DIR_PLAYBACK;
    // rec_id is still 1 from the previous case, which is A's local 1. The default playback device
    // is "A duplex" at local 2, so the stream goes to A with rec=1 play=2.
    p.play_id = -1;
    g_calls.clear();
    ASSERT_EQ(pjmedia_aud_stream_create(&p, nullptr, nullptr, nullptr, &strm), PJ_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:create rec=1 play=2"}));
}

TEST_F(AudiodevTest, UnregisteredDriverLeavesInvalidEntries)
{
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateB), PJ_SUCCESS);
    g_calls.clear();
    // Only A's destroy runs. The device count stays 5 and A's three slots turn invalid, while B
    // keeps global 3. The capture default moves to "B mic", and a second unregister gives
    // PJMEDIA_EAUD_ERR.
    ASSERT_EQ(pjmedia_aud_unregister_factory(&CreateA), PJ_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:destroy"}));
    EXPECT_EQ(pjmedia_aud_dev_count(), 5u);
    EXPECT_EQ(Name(0), "Invalid audio device (PJMEDIA_EAUD_INVDEV)");
    EXPECT_EQ(Name(3), "B mic") << "other drivers keep their indexes";
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "B mic");
    EXPECT_EQ(pjmedia_aud_unregister_factory(&CreateA), PJMEDIA_EAUD_ERR);
}

TEST_F(AudiodevTest, FailingDriversAreRefused)
{
    // The failed registrations below leave no devices behind. A failed init is followed by that
    // driver's destroy.
    EXPECT_EQ(pjmedia_aud_register_factory(&CreateNothing), PJ_EUNKNOWN);
    g_driverA.initResult = PJMEDIA_EAUD_SYSERR;
    g_calls.clear();
    EXPECT_EQ(pjmedia_aud_register_factory(&CreateA), PJMEDIA_EAUD_SYSERR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:create", "A:init", "A:destroy"}));
    EXPECT_EQ(pjmedia_aud_dev_count(), 0u);
}

TEST_F(AudiodevTest, DriversAreDestroyedWithTheEndpoint)
{
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    g_calls.clear();
    // Destroying the endpoint destroys the drivers still registered. After that, both register and
    // unregister report PJMEDIA_EAUD_INIT.
    ASSERT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    m_endpt = nullptr;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:destroy"}));
    EXPECT_EQ(pjmedia_aud_register_factory(&CreateB), PJMEDIA_EAUD_INIT);
    EXPECT_EQ(pjmedia_aud_unregister_factory(&CreateB), PJMEDIA_EAUD_INIT);
}

TEST_F(AudiodevTest, SubsystemInitIsCounted)
{
    // The extra init is balanced by one shutdown. The endpoint's own hold keeps the subsystem up,
    // so A's three devices are still counted.
    ASSERT_EQ(pjmedia_aud_subsys_init(Factory()), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_subsys_shutdown(), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_dev_count(), 3u) << "the endpoint still holds the subsystem";
    EXPECT_EQ(pjmedia_aud_subsys_init(nullptr), PJ_EINVAL);
}

// With the built-in driver's virtual devices in front, as the engine sees the list.
class AudiodevBuiltinTest : public AudiodevTest {
protected:
    void SetUp() override
    {
        // The base SetUp left the built-in driver empty. Clearing that setting and refreshing puts
        // its two virtual devices at indexes 0 and 1.
        AudiodevTest::SetUp();
        pjsub_vxsnd_configure(nullptr);
        ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    }
};

TEST_F(AudiodevBuiltinTest, RegisteredDriverFollowsTheBuiltinDevices)
{
    ASSERT_EQ(pjmedia_aud_dev_count(), 2u);
    ASSERT_EQ(pjmedia_aud_register_factory(&CreateA), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_dev_count(), 5u);
    EXPECT_EQ(Name(0), "Virtual Speakers");
    EXPECT_EQ(Name(1), "Virtual Microphone");
    EXPECT_EQ(Name(2), "A out");
    EXPECT_EQ(Name(4), "A duplex");
    // The first driver has no duplex device: its own capture and playback defaults win.
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV), "Virtual Microphone");
    EXPECT_EQ(Name(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV), "Virtual Speakers");
    pjmedia_aud_dev_factory *f = nullptr;
    unsigned local = 99;
    // A now starts at global 2, so global 3 is A's local 1. Global 4, "A duplex", gets rec and
    // play ids of 4.
    ASSERT_EQ(pjmedia_aud_dev_lookup_factory(3, &f, &local), PJ_SUCCESS);
    EXPECT_EQ(f, &g_driverA.base);
    EXPECT_EQ(local, 1u);
    pjmedia_aud_param p;
    ASSERT_EQ(pjmedia_aud_dev_default_param(4, &p), PJ_SUCCESS);
    EXPECT_EQ(p.rec_id, 4);
    EXPECT_EQ(p.play_id, 4);

    ASSERT_EQ(pjmedia_aud_unregister_factory(&CreateA), PJ_SUCCESS);
    // The count stays at 5, A's slot 2 becomes invalid, and the built-in slots keep their names.
    EXPECT_EQ(pjmedia_aud_dev_count(), 5u);
    EXPECT_EQ(Name(2), "Invalid audio device (PJMEDIA_EAUD_INVDEV)");
    EXPECT_EQ(Name(1), "Virtual Microphone");
}

TEST(AudiodevRecordTest, DeviceRecordLayoutIsFixed)
{
    // Pins the size of the device-info record, the size of pjmedia_format, and the offset of the
    // driver field.
    EXPECT_EQ(sizeof(pjmedia_aud_dev_info), 408u);
    EXPECT_EQ(sizeof(pjmedia_format), 36u);
    EXPECT_EQ(offsetof(pjmedia_aud_dev_info, driver), 76u);
}

} // namespace
