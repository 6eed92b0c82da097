// Silence detector used by the codecs' VAD: initial state, hangover, fixed and disabled modes.
#include "CodecTestEnv.h"

#include <pjmedia/silencedet.h>

using namespace CoreTest;

namespace {

class SilenceDetTest : public PjlibFixture {
protected:
    void SetUp() override
    {
        PjlibFixture::SetUp();
        m_pool = pj_pool_create(Factory(), "sd", 1024, 1024, nullptr);
        // 8000 Hz with 160 samples per frame, so each fed frame covers 20 ms.
        ASSERT_EQ(pjmedia_silence_det_create(m_pool, 8000, 160, &m_sd), PJ_SUCCESS);   // 20 ms frames
    }
    void TearDown() override
    {
        pj_pool_release(m_pool);
        PjlibFixture::TearDown();
    }
    // Returns the detector's verdict for one frame, true meaning silence; the level output is not
    // requested.
    pj_bool_t Feed(const std::vector<pj_int16_t>& frame)
    {
        return pjmedia_silence_det_detect(m_sd, frame.data(), frame.size(), nullptr);
    }

    pj_pool_t *m_pool = nullptr;
    pjmedia_silence_det *m_sd = nullptr;
    std::vector<pj_int16_t> m_silence = std::vector<pj_int16_t>(160, 0);
    std::vector<pj_int16_t> m_tone = Sine(160, 440, 8000, 8000);
};

TEST_F(SilenceDetTest, StartsSilentAndTalksAtOnce)
{
    // The detector starts in silence and switches to talk on the first loud frame, with no delay.
    EXPECT_TRUE(Feed(m_silence));
    EXPECT_FALSE(Feed(m_tone));
}

TEST_F(SilenceDetTest, SilenceReturnsAfterFourHundredMilliseconds)
{
    // After talk, silent frames 1 to 19 still report talk as hangover. Frame 20, at 20 * 20 ms =
    // 400 ms, is the first reported as silence.
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(Feed(m_tone));
    for (int i = 1; i < 20; ++i)
        EXPECT_FALSE(Feed(m_silence)) << "hangover frame " << i;
    EXPECT_TRUE(Feed(m_silence)) << "20th silent frame = 400 ms";
}

TEST_F(SilenceDetTest, QuietSoundBelowTheInitialThresholdIsSilence)
{
    std::vector<pj_int16_t> hum = Sine(160, 100, 8000, 500);   // mean level ~318 < 1000
    EXPECT_TRUE(Feed(hum));
    pj_int32_t level = 0;
    pjmedia_silence_det_detect(m_sd, hum.data(), hum.size(), &level);
    // A second call on the same frame, this time reading the measured level out.
    EXPECT_NEAR(level, 318, 10);
}

TEST_F(SilenceDetTest, FixedAndDisabledModes)
{
    // With a fixed threshold of 100, level 99 counts as silence and 100 does not: only levels
    // below the threshold are silence.
    ASSERT_EQ(pjmedia_silence_det_set_fixed(m_sd, 100), PJ_SUCCESS);
    EXPECT_TRUE(pjmedia_silence_det_apply(m_sd, 99));
    EXPECT_FALSE(pjmedia_silence_det_apply(m_sd, 100));
    ASSERT_EQ(pjmedia_silence_det_disable(m_sd), PJ_SUCCESS);
    // In disabled mode even a silent frame is reported as talk.
    EXPECT_FALSE(Feed(m_silence));
    ASSERT_EQ(pjmedia_silence_det_set_adaptive(m_sd, -1), PJ_SUCCESS);
    EXPECT_TRUE(pjmedia_silence_det_apply(m_sd, 0)) << "adaptive again, state kept";
    EXPECT_EQ(pjmedia_silence_det_set_name(m_sd, "vad%p"), PJ_SUCCESS);
    // A null pool is refused with PJ_EINVAL.
    EXPECT_EQ(pjmedia_silence_det_create(nullptr, 8000, 160, &m_sd), PJ_EINVAL);
}

} // namespace
