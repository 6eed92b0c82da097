// Probe files in a temporary folder and console statistics.
#include "SBACP/Messages.h"
#include "SBACP/Probes.h"
#include "SBACP/SBACPCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string g_messages;

void Capture(const char* text)
{
    g_messages += text;
}

class Probes : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sbacp-probes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = std::string(pattern) + "/";
        g_messages.clear();
        m_sink = MessageSink;
        MessageSink = Capture;
    }
    void TearDown() override
    {
        MessageSink = m_sink;
        std::string cmd = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    long Size(const std::string& name) const
    {
        struct stat st;
        return stat((m_dir + name).c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
    // Frames through a core that probes in `format`, flushed by destroying the core.
    void RunCore(int format, int frames)
    {
        auto core = std::make_unique<C_SBACPCore>();
        core->m_probes.SetPathPrefix(m_dir.c_str());
        core->m_probes.SelectFormat(format);
        std::vector<float> in(160, 1000.0f), out(160);
        for (int f = 0; f < frames; ++f) {
            core->ProcessRx(in.data(), out.data());
            core->UpdateProbes();
        }
    }

    std::string m_dir;
    SBACP_MessageSinkFn m_sink = nullptr;
};

TEST_F(Probes, NoFormatWritesAndPrintsNothing)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_probes.SetPathPrefix(m_dir.c_str());
    core->SetProbeMode(1);
    for (int f = 0; f < 300; ++f)
        core->UpdateProbes();
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(Size("MicPeakLevel.txt"), -1);
    EXPECT_EQ(Size("ProbePacked.txt"), -1);
}

TEST_F(Probes, TextFilesHoldOneLinePerFrame)
{
    RunCore(C_ProbeSet::kText, 3);
    std::string text = Read("MicPeakLevel.txt");
    EXPECT_EQ(text, "0.000000\n0.000000\n0.000000\n");
    EXPECT_EQ(Read("SpkDelayLineDepth.txt"), "1\n2\n3\n");
    EXPECT_EQ(Read("MicClipDetect.txt"), "0\n0\n0\n");
}

TEST_F(Probes, BinaryFilesGrowByTheirItemSize)
{
    RunCore(C_ProbeSet::kBinary, 5);
    EXPECT_EQ(Size("MicClipDetect.chr"), 5);
    EXPECT_EQ(Size("SpkDelayLineDepth.int"), 20);
    EXPECT_EQ(Size("SpkPeakLevel.flt"), 20);
    std::string depth = Read("SpkDelayLineDepth.int");
    ASSERT_EQ(depth.size(), 20u);
    EXPECT_EQ(depth[16], 5); // little-endian 5 in the fifth item
}

TEST_F(Probes, PackedIndexNamesEachSlotAndDataFollowsWriteOrder)
{
    RunCore(C_ProbeSet::kPacked, 4);
    std::string index = Read("ProbePacked.txt");
    EXPECT_EQ(index, "MicPeakLevel.flt 1\nMicClipDetect.chr 1\nSpkPeakLevel.flt 1\nMicDelayLineDepth.int 1\n"
                     "SpkDelayLineDepth.int 1\nRxRMS_Level.flt 1\nRxRMS_Noise.flt 1\nRxPeakLevel.flt 1\n"
                     "RxLimiterSAD.chr 1\nRxLoss.flt 1\nRxLossRunMin.flt 1\nRxLimiterGain.flt 1\n");
    // Per frame: three floats, one flag, two int32 and the seven RX probes (one flag).
    const long perFrame = 4 + 1 + 4 + 4 + 4 + (6 * 4 + 1);
    EXPECT_EQ(Size("ProbePacked.bin"), 4 * perFrame);
}

TEST_F(Probes, ConsoleModeOnePrintsFourLinesEveryPeriod)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_probes.SelectFormat(C_ProbeSet::kConsole);
    core->SetProbeMode(1);
    std::vector<float> in(160, 0.0f), out(160);
    for (int f = 0; f < 99; ++f) {
        core->ProcessRx(in.data(), out.data());
        core->UpdateProbes();
    }
    EXPECT_TRUE(g_messages.empty());
    core->ProcessRx(in.data(), out.data());
    core->UpdateProbes();
    // The speaker carries the RX dither, the microphone nothing.
    std::istringstream lines(g_messages);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 5u) << g_messages;
    EXPECT_EQ(got[0], "MicPeakLevel [dB] = [-120.0 -120.0 -120.0]");
    EXPECT_EQ(got[1].rfind("SpkPeakLevel [dB] = [-", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "MicDelayLineDepth = [0.0 0.0 0.0]");
    EXPECT_EQ(got[3], "SpkDelayLineDepth = [1.0 50.5 100.0]");
    EXPECT_EQ(got[4], "");
    g_messages.clear();
    for (int f = 0; f < 100; ++f)
        core->UpdateProbes();
    EXPECT_EQ(std::count(g_messages.begin(), g_messages.end(), '\n'), 5);
}

TEST_F(Probes, ConsoleFlagSetHalfTheTimeShowsFifty)
{
    C_ProbeSet set;
    set.SelectFormat(C_ProbeSet::kConsole);
    for (int f = 0; f < 100; ++f) {
        set.BeginFrame();
        set.Flag("Detect", f % 2 == 0);
        set.Float("Level.dB2", 100.0f);
    }
    set.PrintAndClear(set.WrittenSlots());
    EXPECT_EQ(g_messages, "Detect = [0.0 50.0 100.0]\nLevel [dB] = [20.0 20.0 20.0]\n\n");
    EXPECT_EQ(set.Slot(0)->SampleCount(), 0);
}

TEST_F(Probes, FormatIsChosenOnceAndBadFormatsDisable)
{
    C_ProbeSet set;
    set.SelectFormat(C_ProbeSet::kText);
    set.SelectFormat(C_ProbeSet::kBinary);
    EXPECT_EQ(set.GetFormat(), C_ProbeSet::kText);
    C_ProbeSet bad;
    bad.SelectFormat(9);
    EXPECT_EQ(bad.GetFormat(), C_ProbeSet::kNone);
    EXPECT_EQ(g_messages, "WARNING: Invalid Probe Format: probe disabled\n");
}

TEST_F(Probes, ExcessWritesAndLongNamesAreCut)
{
    C_ProbeSet set;
    std::string longPrefix(400, 'p');
    set.SetPathPrefix(longPrefix.c_str());
    EXPECT_EQ(std::string(set.GetPathPrefix()).size(), 255u);
    set.SetPathPrefix(m_dir.c_str());
    set.SelectFormat(C_ProbeSet::kConsole);
    set.BeginFrame();
    for (int i = 0; i < 300; ++i)
        set.Float("AVeryLongProbeNameThatKeepsGoingAndGoing.dB1", float(i));
    EXPECT_EQ(set.WrittenSlots(), 128);
    set.PrintAndClear(set.WrittenSlots());
    // 31 characters, then cut at the last dot (none left inside them): the name stays 31 long.
    EXPECT_NE(g_messages.find("AVeryLongProbeNameThatKeepsGoin = "), std::string::npos) << g_messages.substr(0, 80);

    {
        C_ProbeSet files;
        files.SetPathPrefix(m_dir.c_str());
        files.SelectFormat(C_ProbeSet::kText);
        files.BeginFrame();
        files.Float("Short.dB1", 1.0f);
        files.Float(std::string(100, 'n').c_str(), 2.0f);
    }
    EXPECT_EQ(Read("Short.txt"), "1.000000\n");
    EXPECT_EQ(Read(std::string(31, 'n') + ".txt"), "2.000000\n");
}

} // namespace
