/*
 * Unit tests of the speaker and microphone delay lines and of the core's restart. The speaker line
 * is a ring of 30720 samples. Restart zeroes the ring and places its write index minDelay samples
 * ahead of the read index, so each frame written is read back minDelay samples later. SetMinDelay
 * clamps to 0..25600. The microphone line keeps at most 32 frames and drops the oldest when full.
 * Core restart keeps user settings but resets test state.
 */
#include "SBACP/DelayLines.h"
#include "SBACP/SBACPCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<float> Frame(float value)
{
    return std::vector<float>(160, value);
}

TEST(SpkDelayLine, ConstructionAndRestartLeaveItEmptyAtTheMinimumDelay)
{
    auto line = std::make_unique<C_SpkDelayLine>();
    line->Construct();
    EXPECT_EQ(line->m_depth, 0);
    EXPECT_EQ(line->m_readIndex, 0);
    EXPECT_EQ(line->m_writeIndex, 0);
    // Construct alone leaves the write index at 0. Only Restart moves it to the minimum delay and
    // clears the ring, however many frames were written before.
    line->SetMinDelay(1000);
    for (int i = 0; i < 7; ++i)
        line->Write(Frame(5).data());
    std::vector<float> out(160);
    line->Read(out.data());
    line->Restart();
    EXPECT_EQ(line->m_depth, 0);
    EXPECT_EQ(line->m_readIndex, 0);
    EXPECT_EQ(line->m_writeIndex, 1000);
    for (float v : line->m_ring)
        ASSERT_EQ(v, 0.0f);
}

TEST(SpkDelayLine, MinimumDelayIsClamped)
{
    auto line = std::make_unique<C_SpkDelayLine>();
    line->Construct();
    line->SetMinDelay(40000);
    EXPECT_EQ(line->m_minDelay, 25600);
    line->SetMinDelay(-5);
    EXPECT_EQ(line->m_minDelay, 0);
}

// With the largest minimum delay the reader sees 160 frames of zeros before the first frame.
TEST(SpkDelayLine, MaximumMinimumDelayReadsZerosFor160Frames)
{
    auto line = std::make_unique<C_SpkDelayLine>();
    line->Construct();
    line->SetMinDelay(25600);
    line->Restart();
    EXPECT_EQ(line->m_writeIndex, 25600);
    std::vector<float> out(160);
    // 25600 samples are 160 frames, so frame f (holding f + 1) is read back at step f + 160: step
    // 160 returns 1, and step 199 returns 40.
    for (int f = 0; f < 200; ++f) {
        line->Write(Frame(float(f + 1)).data());
        line->Read(out.data());
        float want = f < 160 ? 0.0f : float(f - 159);
        ASSERT_EQ(out[0], want) << f;
        ASSERT_EQ(out[159], want) << f;
    }
}

// A minimum delay of 100 splits one write in each pass around the ring: 60 samples at its end,
// 100 at its start.
TEST(SpkDelayLine, OddMinimumDelaySplitsAtTheRingEnd)
{
    auto line = std::make_unique<C_SpkDelayLine>();
    line->Construct();
    line->SetMinDelay(100);
    line->Restart();
    std::vector<float> out(160);
    // Starting at 100, 191 writes of 160 samples move the write index to 100 + 30560 = 30660. The
    // next write therefore fills 30660..30719 and wraps to 0..99.
    for (int f = 0; f < 191; ++f) {
        line->Write(Frame(1).data());
        line->Read(out.data());
    }
    std::vector<float> split(160);
    for (int i = 0; i < 160; ++i)
        split[i] = float(1000 + i);
    line->Write(split.data());
    EXPECT_EQ(line->m_ring[30660], 1000.0f);
    EXPECT_EQ(line->m_ring[30719], 1059.0f);
    EXPECT_EQ(line->m_ring[0], 1060.0f);
    EXPECT_EQ(line->m_ring[99], 1159.0f);
    EXPECT_EQ(line->m_writeIndex, 100);
}

TEST(MicDelayLine, FullLineDropsItsOldestFrame)
{
    auto line = std::make_unique<C_MicDelayLine>();
    line->Restart();
    // 40 writes into a 32-frame line drop frames 0 to 7, and the reads then return 8 to 39 in
    // order.
    for (int f = 0; f < 40; ++f)
        line->Write(Frame(float(f)).data());
    EXPECT_EQ(line->m_depth, 32);
    std::vector<float> out(160);
    for (int f = 8; f < 40; ++f) {
        line->Read(out.data());
        ASSERT_EQ(out[0], float(f));
    }
    EXPECT_EQ(line->m_depth, 0);
}

TEST(SBACPCore, RestartKeepsSettingsAndClearsTestState)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_echoCanceller.m_enable[C_EchoCanceller::kAec] = false;
    core->m_rxPath.SetVolume(6);
    core->SetMinDelay(320);
    core->m_testMode = 4;
    core->m_injectPoint = C_SBACPCore::kInjectSpk;
    core->m_generator->SetTone(0, 1000, 100, 0);
    std::vector<float> in = Frame(100), out(160);
    core->ProcessRx(in.data(), out.data());
    // Restart keeps the enable flag, the volume and the minimum delay. It rewinds the speaker line
    // to an empty ring with the write index at 320. It sets test mode, inject point and generator
    // kind back to 0.
    core->Restart();
    EXPECT_FALSE(core->m_echoCanceller.m_enable[C_EchoCanceller::kAec]);
    EXPECT_NEAR(core->m_rxPath.GetVolumeDb(), 6, 1e-4);
    EXPECT_EQ(core->m_spkDelayLine.m_minDelay, 320);
    EXPECT_EQ(core->m_spkDelayLine.m_writeIndex, 320);
    EXPECT_EQ(core->m_spkDelayLine.m_depth, 0);
    EXPECT_EQ(core->m_testMode, 0);
    EXPECT_EQ(core->m_injectPoint, 0);
    EXPECT_EQ(core->m_generator->GetKind(), 0);
}

} // namespace
