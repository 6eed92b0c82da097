// The pjsua-lib calls the engine makes: device records as the audio subsystem gives them, and
// conference levels that fail without an application conference.
#include "AudioTestEnv.h"

#include <pjsua-lib/pjsua.h>

#include <limits>

using namespace AudioTest;

namespace {

class PjsuaShimTest : public EndpointFixture {};

// The shim's list has to be the subsystem's own records in index order, since each entry is
// compared against pjmedia_aud_dev_get_info for the same index.
TEST_F(PjsuaShimTest, EnumeratesTheSubsystemsDeviceRecords)
{
    pjmedia_aud_dev_info list[64];
    // count is both the capacity passed in and the number filled on return. The equality check
    // below therefore holds only while the subsystem reports at most 64 devices.
    unsigned count = 64;
    ASSERT_EQ(pjsua_enum_aud_devs(list, &count), PJ_SUCCESS);
    ASSERT_EQ(count, pjmedia_aud_dev_count());
    ASSERT_GT(count, 0u);
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_aud_dev_info info;
        ASSERT_EQ(pjmedia_aud_dev_get_info(static_cast<pjmedia_aud_dev_index>(i), &info), PJ_SUCCESS);
        // memcmp compares every byte of the struct, including any padding and unused buffer tails,
        // so the two records must match as raw memory and not just field by field.
        EXPECT_EQ(std::memcmp(&info, &list[i], sizeof(info)), 0) << "record " << i;
    }
    unsigned one = 1;
    // A capacity of 1 is not an error when more devices exist: the call succeeds and fills exactly
    // one record.
    ASSERT_EQ(pjsua_enum_aud_devs(list, &one), PJ_SUCCESS);
    EXPECT_EQ(one, 1u);
    // A null list is refused even though the count is nonzero.
    EXPECT_EQ(pjsua_enum_aud_devs(nullptr, &one), PJ_EINVAL);
}

TEST_F(PjsuaShimTest, EnumerationNeedsTheAudioSubsystem)
{
    // With the fixture's endpoint destroyed, enumeration is expected to still succeed but report
    // zero records rather than fail.
    ASSERT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    m_endpt = nullptr;
    pjmedia_aud_dev_info list[4];
    unsigned count = 4;
    ASSERT_EQ(pjsua_enum_aud_devs(list, &count), PJ_SUCCESS);
    EXPECT_EQ(count, 0u);
}

// label names the instantiated test and selects which adjustment field Adjustment reads; call is
// the pjsua level function under test.
struct LevelCall {
    const char *label;
    pj_status_t (*call)(pjsua_conf_port_id, float);
};

class PjsuaLevelTest : public BridgeFixture, public ::testing::WithParamInterface<LevelCall> {
protected:
    void TearDown() override
    {
        // The shim's conference is detached before the base teardown runs, so each test begins
        // with no application conference, which FailsWithoutAnApplicationConference relies on.
        pjsua_shim_set_conf(nullptr);
        BridgeFixture::TearDown();
    }
    int Adjustment(unsigned slot)
    {
        pjmedia_conf_port_info info;
        EXPECT_EQ(pjmedia_conf_get_port_info(m_conf, slot, &info), PJ_SUCCESS);
        // Any label other than "Tx" reads rx_adj_level.
        return std::string(GetParam().label) == "Tx" ? info.tx_adj_level : info.rx_adj_level;
    }
};

TEST_P(PjsuaLevelTest, FailsWithoutAnApplicationConference)
{
    EXPECT_EQ(GetParam().call(0, 0.5f), PJ_EINVAL);
    // Slot 0 of m_conf keeps its default adjustment of 0, so the refused call touched no
    // conference.
    EXPECT_EQ(Adjustment(0), 0) << "nothing changed anywhere";
}

TEST_P(PjsuaLevelTest, FactorBecomesAnAdjustmentOnTheSetConference)
{
    pjsua_shim_set_conf(m_conf);
    struct {
        float level;
        int adj;
    } cases[] = {{1.0f, 0}, {0.0f, -128}, {0.5f, -64}, {2.0f, 128}, {1.3f, 38}};
    for (const auto& c : cases) {
        ASSERT_EQ(GetParam().call(0, c.level), PJ_SUCCESS) << c.level;
        EXPECT_EQ(Adjustment(0), c.adj) << c.level;
    }
    EXPECT_EQ(GetParam().call(0, -0.1f), PJ_EINVAL) << "below silence";
    // Slot 5 has no port on the bridge, and -1 is a negative id; both are refused.
    EXPECT_EQ(GetParam().call(5, 1.0f), PJ_EINVAL) << "empty slot";
    EXPECT_EQ(GetParam().call(-1, 1.0f), PJ_EINVAL);
}

TEST_P(PjsuaLevelTest, HugeLevelsAreClampedAndNaNIsRefused)
{
    pjsua_shim_set_conf(m_conf);
    const float inf = std::numeric_limits<float>::infinity();
    for (float level : {1e30f, inf, 3e9f}) {
        ASSERT_EQ(GetParam().call(0, level), PJ_SUCCESS) << level;
        // 999 x 128 is the adjustment for a factor of 1000 under (level - 1) x 128. Every level at
        // or above that is clamped to it, including 3e9, which is beyond the range of an int.
        EXPECT_EQ(Adjustment(0), 999 * 128) << level;
    }
    EXPECT_EQ(GetParam().call(0, -1e30f), PJ_EINVAL);
    EXPECT_EQ(GetParam().call(0, -inf), PJ_EINVAL);
    EXPECT_EQ(GetParam().call(0, std::numeric_limits<float>::quiet_NaN()), PJ_EINVAL);
    // The adjustment set by the last clamped call is still in place after the three refusals.
    EXPECT_EQ(Adjustment(0), 999 * 128) << "refused levels change nothing";
}

// Each TEST_P runs once per direction, named by the label.
INSTANTIATE_TEST_SUITE_P(Directions, PjsuaLevelTest,
                         ::testing::Values(LevelCall{"Tx", &pjsua_conf_adjust_tx_level},
                                           LevelCall{"Rx", &pjsua_conf_adjust_rx_level}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
