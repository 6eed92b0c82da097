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

// Collects every text the message sink receives, with no separators added; SetUp clears it so each
// test sees only its own warnings and console statistics.
std::string g_messages;

void Capture(const char* text)
{
    g_messages += text;
}

class Probes : public testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place with a unique name, and the trailing slash lets m_dir
    // serve directly as a probe path prefix. The global MessageSink is saved before being pointed
    // at Capture, and TearDown puts it back, so later tests get the previous sink.
    void SetUp() override
    {
        char pattern[] = "/tmp/sbacp-probes-XXXXXX";
        // If no folder can be made, the test stops here, before m_dir is used.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = std::string(pattern) + "/";
        g_messages.clear();
        m_sink = MessageSink;
        MessageSink = Capture;
    }
    void TearDown() override
    {
        MessageSink = m_sink;
        // Removes the folder with every probe file in it. The single quotes hold because mkdtemp
        // names built from this pattern contain no quote.
        std::string cmd = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Returns the whole file as raw bytes; a file that cannot be opened gives an empty string,
    // which tests use to tell written files from missing ones.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Gives -1 when stat fails, so an absent file is told apart from an empty one.
    long Size(const std::string& name) const
    {
        struct stat st;
        return stat((m_dir + name).c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
    // Frames through a core that probes in `format`, flushed by destroying the core.
    void RunCore(int format, int frames)
    {
        // The core lives only inside this call, so its probe files are complete when RunCore
        // returns. Each frame feeds 160 samples of 1000.0 to RX and updates the probes; no TX
        // runs, so the speaker delay line gains one frame per step and the microphone values stay
        // at rest.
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

// Used in the death-test child: Capture would keep the message in the child's memory, while stderr
// is what EXPECT_EXIT matches against its pattern.
void ToStderr(const char* text)
{
    fputs(text, stderr);
}

using ProbesDeathTest = Probes;

// A probe file that cannot be made ends the process through the fatal-error message.
TEST_F(ProbesDeathTest, FileThatCannotBeOpenedEndsTheProcess)
{
    // This subfolder is never created, so opening any probe file under it fails; the pattern
    // expects exit code 255 and a letters-only probe name with the .txt extension.
    const std::string missing = m_dir + "missing/";
    EXPECT_EXIT(
        {
            MessageSink = ToStderr;
            auto core = std::make_unique<C_SBACPCore>();
            core->m_probes.SetPathPrefix(missing.c_str());
            core->m_probes.SelectFormat(C_ProbeSet::kText);
            core->UpdateProbes();
        },
        testing::ExitedWithCode(255), "FATAL ERROR: Can't open Output file " + missing + "[A-Za-z]+\\.txt\n");
}

TEST_F(Probes, NoFormatWritesAndPrintsNothing)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_probes.SetPathPrefix(m_dir.c_str());
    // Mode 1 is set and 300 frames pass, three times the default period of 100, yet with no format
    // chosen nothing may be printed or written.
    core->SetProbeMode(1);
    for (int f = 0; f < 300; ++f)
        core->UpdateProbes();
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(Size("MicPeakLevel.txt"), -1);
    EXPECT_EQ(Size("ProbePacked.txt"), -1);
}

TEST_F(Probes, TextFilesHoldOneLinePerFrame)
{
    // Three frames give three lines per file: SpkDelayLineDepth climbs 1, 2, 3 because RX fills
    // the speaker line and no TX drains it, while the idle microphone shows a peak of 0.000000 and
    // no clipping.
    RunCore(C_ProbeSet::kText, 3);
    std::string text = Read("MicPeakLevel.txt");
    EXPECT_EQ(text, "0.000000\n0.000000\n0.000000\n");
    EXPECT_EQ(Read("SpkDelayLineDepth.txt"), "1\n2\n3\n");
    EXPECT_EQ(Read("MicClipDetect.txt"), "0\n0\n0\n");
}

TEST_F(Probes, BinaryFilesGrowByTheirItemSize)
{
    // A chr item takes 1 byte and int and flt items 4, so five frames give 5 and 20 bytes.
    RunCore(C_ProbeSet::kBinary, 5);
    EXPECT_EQ(Size("MicClipDetect.chr"), 5);
    EXPECT_EQ(Size("SpkDelayLineDepth.int"), 20);
    EXPECT_EQ(Size("SpkPeakLevel.flt"), 20);
    std::string depth = Read("SpkDelayLineDepth.int");
    ASSERT_EQ(depth.size(), 20u);
    // The fifth int item starts at byte 16 (4 items of 4 bytes before it), and its low byte comes
    // first.
    EXPECT_EQ(depth[16], 5); // little-endian 5 in the fifth item
}

// One expected entry of the packed index: ext is chr, int or flt, and count is the number of items
// the probe writes per frame.
struct PackedProbe {
    const char* name; // as the index names it
    const char* ext;
    int count;
};

// With the default flags and no test mode, in write order: the TX noise group, the levels and
// depths, then the adaptive-delay, echo-filter, rescue, talk-state, speech, TX AGC, dual-tone and
// RX groups.
const PackedProbe kDefaultProbes[] = {
    {"SpkPartEnergy", "flt", 6}, {"MicPartEnergy", "flt", 6}, {"OutPartEnergy", "flt", 6},
    {"SpkPartEnergyThr_4000Hz", "flt", 1}, {"SpkNumParts", "int", 1}, {"SpkNoisePSD", "flt", 160},
    {"OutNoisePSD", "flt", 160},
    {"MicPeakLevel", "flt", 1}, {"MicClipDetect", "chr", 1}, {"SpkPeakLevel", "flt", 1},
    {"MicDelayLineDepth", "int", 1}, {"SpkDelayLineDepth", "int", 1},
    {"AD_MicPartEnergy", "flt", 5}, {"AD_SpkPartEnergy", "flt", 5}, {"AD_BackPartEnergy", "flt", 5},
    {"AD_ForePartEnergy", "flt", 5}, {"AD_BackPartERL", "flt", 5}, {"AD_BackPartERLE", "flt", 5},
    {"AD_ForePartERLE", "flt", 5}, {"AD_BackERLE", "flt", 1}, {"AD_ForeERLE", "flt", 1},
    {"AD_BackForeRatio", "flt", 1}, {"AD_ForeBackRatio", "flt", 1}, {"AD_DoubleTalk", "chr", 1},
    {"AD_BackTapsReset", "chr", 1}, {"AD_ForeTapsReset", "chr", 1}, {"AD_TapsUpdate", "chr", 1},
    {"AD_BestSectionRatio", "flt", 1}, {"AD_BestSection", "int", 1}, {"AD_TapsPhaseRatio", "flt", 1},
    {"AD_TapsDelay", "int", 1}, {"AD_Delay", "int", 1}, {"AD_DelayUpdate", "chr", 1},
    {"DivergePartRatio", "flt", 6}, {"DivergeRatio", "flt", 1}, {"DivergeFlag", "chr", 1},
    {"LowERL_Flag", "chr", 1}, {"SpkEnergy", "flt", 160}, {"ResidualEcho", "flt", 160}, {"StepSize", "flt", 6},
    {"SpkHighBand", "int", 1},
    {"EchoPeakPartEnergy", "flt", 6}, {"BackPartEnergy", "flt", 6}, {"ForePartEnergy", "flt", 6},
    {"MicShadowPartEnergy", "flt", 6}, {"RescuePartEnergy", "flt", 6}, {"BackPartERL", "flt", 6},
    {"RescuePartRatio", "flt", 6}, {"RescuePartFlag", "chr", 6}, {"RescueNumParts", "int", 1},
    {"RescueHighBand", "int", 1}, {"BackERLE", "flt", 1}, {"ForeERLE", "flt", 1}, {"BackForeRatio", "flt", 1},
    {"ForeBackRatio", "flt", 1}, {"RescueRatio", "flt", 1}, {"BackDoubleTalk", "chr", 1},
    {"ForeTapsUpdate", "chr", 1}, {"BackTapsReset", "chr", 1}, {"ForeTapsReset", "chr", 1},
    {"RescueFlag", "chr", 1},
    {"Coherence", "flt", 1}, {"SingleTalkDetect", "chr", 1}, {"SignalDetectRatio", "flt", 1},
    {"SAD_Thr", "flt", 1}, {"SpkNoiseRatio", "flt", 1}, {"ResEchoNoiseRatio", "flt", 1},
    {"OutEchoNoiseRatio", "flt", 1}, {"SpeakerDetect", "chr", 1}, {"ResEchoDetect", "chr", 1},
    {"DoubleTalkDetect", "chr", 1}, {"SignalDetect", "chr", 1}, {"NoisePower", "flt", 1}, {"TalkState", "int", 1},
    {"PitchPeriod", "flt", 1}, {"SpeechDetect", "chr", 1},
    {"PeakPower", "flt", 1}, {"SpeechPower", "flt", 1}, {"LimiterGain", "flt", 1}, {"NoiseGain", "flt", 1},
    {"AGC_Gain", "flt", 1},
    {"DualToneMagn", "flt", 76}, {"DualTonePeak1", "flt", 1}, {"DualTonePeak2", "flt", 1},
    {"DualToneFloor", "flt", 1}, {"DualToneFreq1", "int", 1}, {"DualToneFreq2", "int", 1}, {"DualTone", "chr", 1},
    {"RxRMS_Level", "flt", 1}, {"RxRMS_Noise", "flt", 1}, {"RxPeakLevel", "flt", 1}, {"RxLimiterSAD", "chr", 1},
    {"RxLoss", "flt", 1}, {"RxLossRunMin", "flt", 1}, {"RxLimiterGain", "flt", 1},
};

// Each probe adds a "name.ext count" line to the expected index, and count times its item size to
// the bytes per frame; SpkPartEnergy, for example, gives "SpkPartEnergy.flt 6" and 24 bytes. Four
// frames make the data file 4 times that size.
TEST_F(Probes, PackedIndexNamesEachSlotAndDataFollowsWriteOrder)
{
    RunCore(C_ProbeSet::kPacked, 4);
    std::string expected;
    long perFrame = 0;
    for (const PackedProbe& probe : kDefaultProbes) {
        expected += std::string(probe.name) + "." + probe.ext + " " + std::to_string(probe.count) + "\n";
        perFrame += probe.count * (std::string(probe.ext) == "chr" ? 1 : 4);
    }
    EXPECT_EQ(Read("ProbePacked.txt"), expected);
    EXPECT_EQ(Size("ProbePacked.bin"), 4 * perFrame);
}

TEST_F(Probes, TestModesAddThePingAndClockSkewGroups)
{
    for (int mode : {5, 6}) {
        auto core = std::make_unique<C_SBACPCore>();
        // Each mode writes under its own "5-" or "6-" file prefix in the shared folder, so the two
        // runs cannot meet in one file.
        const std::string dir = m_dir + std::to_string(mode) + "-";
        core->m_probes.SetPathPrefix(dir.c_str());
        core->m_probes.SelectFormat(C_ProbeSet::kText);
        core->SetTestMode(mode);
        std::vector<float> in(160, 0.0f), out(160);
        for (int f = 0; f < 3; ++f) {
            core->ProcessRx(in.data(), out.data());
            core->UpdateProbes();
        }
        // Destroying the core completes its files before they are read.
        core.reset();
        const char* last = mode == 5 ? "PingAudioDelay" : "ClockSkewDelta";
        EXPECT_FALSE(Read(std::to_string(mode) + "-" + last + ".txt").empty()) << last;
        const char* other = mode == 5 ? "ClockSkewDelta" : "PingAudioDelay";
        EXPECT_EQ(Size(std::to_string(mode) + "-" + other + ".txt"), -1) << other;
    }
}

// A probe mode, a test mode, and the first word of each console line that the pair must print.
struct ConsoleCase {
    int mode;
    int testMode;
    std::vector<std::string> names; // of the printed lines, in order
};

// Lets gtest name a failing case by its modes instead of dumping the struct's bytes.
void PrintTo(const ConsoleCase& c, std::ostream* os)
{
    *os << "mode " << c.mode << ", test mode " << c.testMode;
}

class ConsoleModes : public Probes, public testing::WithParamInterface<ConsoleCase> {};

// Every probe mode prints its group's scalars (vectors left out) once per period.
TEST_P(ConsoleModes, PrintTheirGroupsScalars)
{
    const ConsoleCase& c = GetParam();
    auto core = std::make_unique<C_SBACPCore>();
    core->m_probes.SelectFormat(C_ProbeSet::kConsole);
    core->SetProbeMode(c.mode);
    core->SetTestMode(c.testMode);
    // A period of 10 frames makes the 10 steps below end in exactly one print.
    core->m_probePeriod = 10;
    std::vector<float> in(160, 1000.0f), out(160);
    std::vector<float> mic(160, 0.0f);
    float* mics[] = {mic.data()};
    for (int f = 0; f < 10; ++f) {
        core->ProcessRx(in.data(), out.data());
        core->UpdateProbes();
        core->ProcessTx(mics, out.data());
    }
    std::istringstream lines(g_messages);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line.substr(0, line.find_first_of(" ")));
    std::vector<std::string> expected = c.names;
    // A period's printout ends with an empty line; a case that expects no names expects no output
    // at all, not even that line.
    if (!expected.empty())
        expected.push_back("");
    EXPECT_EQ(got, expected) << g_messages;
}

// Six band names per stem, e.g. Bands("ERL") gives ERL_100-250_Hz through ERL_4000-8000_Hz.
std::vector<std::string> Bands(const std::string& stem)
{
    std::vector<std::string> out;
    for (const char* band : {"100-250", "250-500", "500-1000", "1000-2000", "2000-4000", "4000-8000"})
        out.push_back(stem + "_" + band + "_Hz");
    return out;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Modes 5 and 10 print nothing on their own; mode 10 prints the ping group only under test mode 5,
// and mode 11 the clock-skew group under test mode 6.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConsoleModes,
    testing::Values(
        ConsoleCase{2, 0, Join({{"FullBandERL"}, Bands("ERL"), {"FullBandERLE"}, Bands("ERLE")})},
        ConsoleCase{3, 0, Join({{"DivergeRatio", "DivergeFlag", "LowERL_Flag"}, Bands("StepSize"), {"SpkHighBand"}})},
        ConsoleCase{4, 0, {"RescueNumParts", "RescueHighBand", "BackERLE", "ForeERLE", "BackForeRatio",
                           "ForeBackRatio", "RescueRatio", "BackDoubleTalk", "ForeTapsUpdate", "BackTapsReset",
                           "ForeTapsReset", "RescueFlag"}},
        ConsoleCase{5, 0, {}},
        ConsoleCase{6, 0, {"Coherence", "SingleTalkDetect", "SignalDetectRatio", "SAD_Thr", "SpkNoiseRatio",
                           "ResEchoNoiseRatio", "OutEchoNoiseRatio", "SpeakerDetect", "ResEchoDetect",
                           "DoubleTalkDetect", "SignalDetect", "NoisePower"}},
        ConsoleCase{7, 0, {"PitchPeriod", "SpeechDetect", "PeakPower", "SpeechPower", "LimiterGain", "NoiseGain",
                           "AGC_Gain"}},
        ConsoleCase{8, 0, {"DualTonePeak1", "DualTonePeak2", "DualToneFloor", "DualToneFreq1", "DualToneFreq2",
                           "DualTone"}},
        ConsoleCase{9, 0, {"RxRMS_Level", "RxRMS_Noise", "RxPeakLevel", "RxLimiterSAD", "RxLoss", "RxLossRunMin",
                           "RxLimiterGain"}},
        ConsoleCase{10, 0, {}},
        ConsoleCase{10, 5, {"PingPower", "PingPSD1", "PingPSD2", "PingPeakPSD1", "PingPeakPSD2", "PingDetectFlag",
                            "PingTimeoutFlag", "PingAudioDelay"}},
        ConsoleCase{11, 6, {"ClockSkewPeakDetect", "ClockSkewUpdate", "ClockSkewDelta"}},
        ConsoleCase{12, 0, {"AD_BackERLE", "AD_ForeERLE", "AD_BackForeRatio", "AD_ForeBackRatio", "AD_DoubleTalk",
                            "AD_BackTapsReset", "AD_ForeTapsReset", "AD_TapsUpdate", "AD_BestSectionRatio",
                            "AD_BestSection", "AD_TapsPhaseRatio", "AD_TapsDelay", "AD_Delay", "AD_DelayUpdate"}}));

TEST_F(Probes, ConsoleModeOnePrintsFourLinesEveryPeriod)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_probes.SelectFormat(C_ProbeSet::kConsole);
    core->SetProbeMode(1);
    std::vector<float> in(160, 0.0f), out(160);
    // The default period is 100 frames, so 99 frames print nothing and the 100th prints the block.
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
    // Each bracket holds the minimum, mean and maximum over the period: the speaker line grows
    // from 1 to 100, so the mean is 50.5.
    EXPECT_EQ(got[3], "SpkDelayLineDepth = [1.0 50.5 100.0]");
    EXPECT_EQ(got[4], "");
    g_messages.clear();
    // Probe updates alone, with no RX, still count toward the period: 100 of them print one more
    // block of four lines and a blank line.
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
        // The flag is set on the 50 even frames of 100, shown as 0, 50 and 100; the ".dB2" suffix
        // prints as " [dB]" and turns 100.0 into 20.0.
        set.Flag("Detect", f % 2 == 0);
        set.Float("Level.dB2", 100.0f);
    }
    set.PrintAndClear(set.WrittenSlots());
    EXPECT_EQ(g_messages, "Detect = [0.0 50.0 100.0]\nLevel [dB] = [20.0 20.0 20.0]\n\n");
    // PrintAndClear also resets each slot's sample count for the next period.
    EXPECT_EQ(set.Slot(0)->SampleCount(), 0);
}

TEST_F(Probes, FormatIsChosenOnceAndBadFormatsDisable)
{
    C_ProbeSet set;
    // The first valid format is kept, and later calls do not replace it.
    set.SelectFormat(C_ProbeSet::kText);
    set.SelectFormat(C_ProbeSet::kBinary);
    EXPECT_EQ(set.GetFormat(), C_ProbeSet::kText);
    C_ProbeSet bad;
    // An unknown format leaves probes off and sends one warning.
    bad.SelectFormat(9);
    EXPECT_EQ(bad.GetFormat(), C_ProbeSet::kNone);
    EXPECT_EQ(g_messages, "WARNING: Invalid Probe Format: probe disabled\n");
}

TEST_F(Probes, ExcessWritesAndLongNamesAreCut)
{
    C_ProbeSet set;
    std::string longPrefix(400, 'p');
    set.SetPathPrefix(longPrefix.c_str());
    // The prefix is cut to 255 characters.
    EXPECT_EQ(std::string(set.GetPathPrefix()).size(), 255u);
    set.SetPathPrefix(m_dir.c_str());
    set.SelectFormat(C_ProbeSet::kConsole);
    set.BeginFrame();
    for (int i = 0; i < 300; ++i)
        set.Float("AVeryLongProbeNameThatKeepsGoingAndGoing.dB1", float(i));
    // Only 128 slots exist, so the writes beyond them are dropped.
    EXPECT_EQ(set.WrittenSlots(), 128);
    set.PrintAndClear(set.WrittenSlots());
    // 31 characters, then cut at the last dot (none left inside them): the name stays 31 long.
    EXPECT_NE(g_messages.find("AVeryLongProbeNameThatKeepsGoin = "), std::string::npos) << g_messages.substr(0, 80);

    {
        // The inner scope destroys this set so its files are complete before they are read below.
        C_ProbeSet files;
        files.SetPathPrefix(m_dir.c_str());
        files.SelectFormat(C_ProbeSet::kText);
        files.BeginFrame();
        files.Float("Short.dB1", 1.0f);
        files.Float(std::string(100, 'n').c_str(), 2.0f);
    }
    EXPECT_EQ(Read("Short.txt"), "1.000000\n");
    // A 100-character name is cut to 31 characters for the file name as well.
    EXPECT_EQ(Read(std::string(31, 'n') + ".txt"), "2.000000\n");
}

} // namespace
