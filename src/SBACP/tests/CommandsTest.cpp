// The console command table, driven directly: every command's printed text, clamps and warnings.
#include "SBACP/Messages.h"
#include "SBACP/SBACPCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything the message sink receives while a Sink exists is appended here. RunLine clears it
// just before the handler runs, so its result holds only that command's output.
std::string g_text;

void Capture(const char* text)
{
    g_text += text;
}

// Scoped redirection: construction clears the text and points MessageSink at Capture, and
// destruction restores the previous sink.
class Sink {
public:
    Sink() : m_old(MessageSink)
    {
        g_text.clear();
        MessageSink = Capture;
    }
    ~Sink() { MessageSink = m_old; }

private:
    SBACP_MessageSinkFn m_old;
};

// Runs one command line ("name a0 a1 ...") through the table as a front end would.
std::string RunLine(C_SBACPCore& core, const std::string& line)
{
    // Words are split on whitespace; the first is the command name and the rest become the
    // handler's arguments.
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // FindCommand returns -1 for an unknown name. The lookup is case-sensitive: "Ver" is not found
    // while "ver" is.
    const int index = core.m_commands.FindCommand(words[0].c_str());
    EXPECT_GE(index, 0) << line;
    std::vector<const char*> args;
    for (size_t i = 1; i < words.size(); ++i)
        args.push_back(words[i].c_str());
    g_text.clear();
    // The argument pointers point into words, which outlives the call, and argc counts the
    // arguments without the name.
    core.m_commands.Entry(index).handler(int32_t(args.size()), args.data(), core);
    return g_text;
}

// One table row. setup runs first through RunLine with its text discarded. The output of line must
// equal printed exactly. check, when set, then inspects the resulting core.
struct CommandCase {
    const char* setup; // run first, output ignored; may be empty
    const char* line;
    const char* printed;
    std::function<void(const C_SBACPCore&)> check;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, PrintsAndStores)
{
    const auto& c = GetParam();
    Sink sink;
    // Each case starts from a freshly constructed core, so settings changed by earlier cases never
    // carry over.
    auto core = std::make_unique<C_SBACPCore>();
    // An empty setup is skipped, because RunLine reads words[0] as the command name.
    if (c.setup[0] != '\0')
        RunLine(*core, c.setup);
    EXPECT_EQ(RunLine(*core, c.line), c.printed) << c.line;
    if (c.check)
        c.check(*core);
}

const C_EchoCanceller& Ec(const C_SBACPCore& core)
{
    return core.m_echoCanceller;
}

// The next frames of the core's test-signal generator.
std::vector<float> Generated(const C_SBACPCore& core, int frames)
{
    // Each Generate call writes one 160-sample frame and advances the generator, so repeated calls
    // continue the same signal. The core is const, but the generator is reached through a pointer
    // member.
    std::vector<float> out(size_t(frames) * 160);
    for (int f = 0; f < frames; ++f)
        core.m_generator->Generate(&out[size_t(f) * 160]);
    return out;
}

// The amplitude of the sine at freq in x (whole periods of it).
double ToneAmplitude(const std::vector<float>& x, double freq)
{
    // Correlates x with a sine and a cosine at freq, sampled at 16 kHz. Over whole periods, a tone
    // of amplitude A gives hypot(s, c) = A·N/2, so 2·hypot/N returns A whatever its phase. For
    // example, 320 samples hold 10 periods of 500 Hz and 40 of 2000 Hz.
    double s = 0, c = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        s += x[i] * std::sin(2 * M_PI * freq * double(i) / 16000);
        c += x[i] * std::cos(2 * M_PI * freq * double(i) / 16000);
    }
    return 2 * std::hypot(s, c) / double(x.size());
}

// The frequency of a sweep over the frame at index frame, from its zero crossings.
double FrequencyAt(const std::vector<float>& x, int frame)
{
    // Counts sign changes over the frame's 159 adjacent pairs. A sine crosses zero twice per
    // period, so 13 crossings give 13·16000/2/159 ≈ 654 Hz.
    int crossings = 0;
    for (size_t i = size_t(frame) * 160 + 1; i < size_t(frame + 1) * 160; ++i)
        crossings += (x[i - 1] < 0) != (x[i] < 0) ? 1 : 0;
    return crossings * 16000.0 / 2 / 159;
}

// Each case is named by its index in this list.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"", "ver",
                    "\nProduct: SBACP_16kHz_10ms\nPlatform: Win32-Float\n"
                    "Version: 01.24Z             Date:    12/13/13\n"
                    "Version: 01.16F             Date:    10/04/13\n\n",
                    nullptr},
        CommandCase{"test 3", "restart", "", [](const C_SBACPCore& k) { EXPECT_EQ(k.m_testMode, 0); }},
        CommandCase{"", "enable 0x7fff", "",
                    [](const C_SBACPCore& k) {
                        // 0x7fff sets bits 0 to 14, one for each of the 15 flags that "enable"
                        // lists without arguments.
                        for (bool f : Ec(k).m_enable)
                            EXPECT_TRUE(f);
                    }},
        CommandCase{"", "enable 0x1", "",
                    [](const C_SBACPCore& k) {
                        // 0x1 sets bit 0 only, so flag 0 stays on and every other flag is cleared.
                        EXPECT_TRUE(Ec(k).m_enable[0]);
                        for (int i = 1; i < 15; ++i)
                            EXPECT_FALSE(Ec(k).m_enable[i]);
                    }},
        CommandCase{"enable 7 1", "enable 7", "Enable[ 7] = 1 \n", nullptr},
        CommandCase{"", "enable 15", "Enable[15] = 0 \n", nullptr},
        CommandCase{"", "enable",
                    "\nEnable[ 0] : EchoCanceller        = 1 \nEnable[ 1] : RescueDetector       = 1 \n"
                    "Enable[ 2] : Postfilter           = 1 \nEnable[ 3] : NoiseReduction       = 1 \n"
                    "Enable[ 4] : Equalizer            = 1 \nEnable[ 5] : SpeechDetector       = 1 \n"
                    "Enable[ 6] : TxAGC                = 1 \nEnable[ 7] : HalfDuplex           = 0 \n"
                    "Enable[ 8] : RxLimiter            = 1 \nEnable[ 9] : RxLoss               = 0 \n"
                    "Enable[10] : DualToneDetector     = 1 \nEnable[11] : AdaptDelay           = 1 \n"
                    "Enable[12] : TxMute               = 0 \nEnable[13] : RxMute               = 0 \n"
                    "Enable[14] : UserTest             = 0 \n\n",
                    nullptr},
        CommandCase{"", "nmic 5", "NumberOfMics = 1\n", nullptr},
        CommandCase{"", "steermic 3", "SteeredMic = 0\n", nullptr},
        CommandCase{"nmic 0", "steermic 3", "SteeredMic = -1\n", nullptr},
        CommandCase{"", "volume 30", "Volume = 20.0 dB\n", nullptr},
        CommandCase{"volume 6", "volume nan", "Volume = 0.0 dB\n", nullptr},
        CommandCase{"", "rxloss -inf", "RX loss howling margin = 0.0 dB\n", nullptr},
        CommandCase{"", "highpass 3", "High pass cutoff frequency = 200 Hz\n", nullptr},
        CommandCase{"", "highpass 7", "High pass cutoff frequency =   0 Hz\n", nullptr},
        CommandCase{"", "micgain -30", "MicGain = -20.0 dB\n", nullptr},
        CommandCase{"", "freeze 1", "Freeze = 1\n",
                    [](const C_SBACPCore& k) { EXPECT_TRUE(k.m_adaptDelay.m_freeze); }},
        CommandCase{"", "bandlimit pots", "Bandwidth = POTS\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(Ec(k).m_bandLimitBins, 70); }},
        CommandCase{"", "bandlimit 4k", "Bandwidth = 4 kHz\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(Ec(k).m_bandLimitBins, 80); }},
        CommandCase{"", "bandlimit 7k", "Bandwidth = 7 kHz\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(Ec(k).m_bandLimitBins, 140); }},
        CommandCase{"", "bandlimit 14k", "Bandwidth = 14 kHz\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(Ec(k).m_bandLimitBins, 160); }},
        CommandCase{"bandlimit pots", "bandlimit Full", "Full Bandwidth\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_bandLimitMode, 0); }},
        CommandCase{"", "delay 16000 40000",
                    "Audio Delay Min = 16000 samples = 1000 ms\nAudio Delay Max = 21120 samples = 1320 ms\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_adaptDelay.m_sections, 8); }},
        CommandCase{"", "delay 0 700", "Audio Delay Min = 0 samples = 0 ms\nAudio Delay Max = 640 samples = 40 ms\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_adaptDelay.m_sections, 1); }},
        CommandCase{"", "delay 0 800", "Audio Delay Min = 0 samples = 0 ms\nAudio Delay Max = 800 samples = 50 ms\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_adaptDelay.m_sections, 2); }},
        CommandCase{"enable 11 0", "delay 800", "Audio Delay = 800 samples = 50.0 ms\n", nullptr},
        CommandCase{"", "pingdelay 1000 9000 20 2000",
                    "Ping Audio Delay Frequencies = 1000, 4000 [Hz]\nPing Audio Delay Range = [20 .. 1600] [ms]\n"
                    "Ping Audio Delay = 0 [ms]\n",
                    [](const C_SBACPCore& k) {
                        // Besides printing, pingdelay switches to test mode 5 with injection at
                        // the speaker. In this case 9000 Hz is printed as 4000 and the 2000 ms
                        // maximum as 1600. In the next case a minimum above the maximum is printed
                        // equal to it.
                        EXPECT_EQ(k.m_testMode, 5);
                        EXPECT_EQ(k.m_injectPoint, C_SBACPCore::kInjectSpk);
                    }},
        CommandCase{"", "pingdelay 800 3000 500 100",
                    "Ping Audio Delay Frequencies = 800, 3000 [Hz]\nPing Audio Delay Range = [100 .. 100] [ms]\n"
                    "Ping Audio Delay = 0 [ms]\n",
                    nullptr},
        CommandCase{"", "test 6", "TestMode = 6\n", nullptr},
        CommandCase{"", "probe pwd", "", nullptr},
        CommandCase{"", "probe pwd /tmp/x-", "Probe working directory pathname (or file name prefix) :/tmp/x-\n",
                    nullptr},
        CommandCase{"", "probe 2", "ProbeMode = 2\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_probes.GetFormat(), 4); }},
        CommandCase{"", "tone spk -20 1500", "", [](const C_SBACPCore& k) { EXPECT_EQ(k.m_injectPoint, 4); }},
        CommandCase{"tone mic", "white loud", "WARNING: Invalid argument\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_injectPoint, 0); }},
        // Levels -6 and -12 dB at 500 and 2000 Hz, on for 20 ms and off for 80 ms, at the RX input.
        CommandCase{"", "dualtone rx -6 -12 500 2000 20 80", "",
                    [](const C_SBACPCore& k) {
                        // The expected text is empty, so the check inspects the generator instead.
                        EXPECT_EQ(k.m_injectPoint, C_SBACPCore::kInjectRx);
                        EXPECT_EQ(k.m_generator->GetKind(), C_SignalGenerator::kDualTone);
                        // The first 2 frames are the 20 ms on-time, and 320 samples hold whole
                        // periods of both tones. Their amplitudes should be 32768·10^(-6/20) ≈
                        // 16423 and 32768·10^(-12/20) ≈ 8231.
                        const std::vector<float> on = Generated(k, 2);
                        EXPECT_NEAR(ToneAmplitude(on, 500), 32768 * std::pow(10, -6 / 20.0), 10);
                        EXPECT_NEAR(ToneAmplitude(on, 2000), 32768 * std::pow(10, -12 / 20.0), 10);
                        // The next 8 frames are the 80 ms off-time and must hold no positive
                        // sample. The two frames after that start the next on-time, so the 500 Hz
                        // tone is back above 16000.
                        const std::vector<float> off = Generated(k, 8);
                        EXPECT_EQ(*std::max_element(off.begin(), off.end()), 0.0f);
                        EXPECT_GT(ToneAmplitude(Generated(k, 2), 500), 16000);
                    }},
        // A logarithmic sweep from 100 to 4000 Hz in 2 s passes 632 Hz after 1 s (a linear one 2050 Hz).
        CommandCase{"", "sweep spk -20 100 4000 2 log 30 0", "",
                    [](const C_SBACPCore& k) {
                        EXPECT_EQ(k.m_injectPoint, C_SBACPCore::kInjectSpk);
                        EXPECT_EQ(k.m_generator->GetKind(), C_SignalGenerator::kSweep);
                        // 101 frames reach sample 16160, so frame 100 starts at 1 s. -20 dB of
                        // 32768 gives the 3277 peak. A log sweep sits at 100·(4000/100)^(1/2) ≈
                        // 632 Hz after half of its 2 s.
                        const std::vector<float> x = Generated(k, 101);
                        EXPECT_NEAR(*std::max_element(x.begin(), x.end()), 3277, 5);
                        EXPECT_NEAR(FrequencyAt(x, 100), 632, 60);
                    }},
        // One impulse of -20 dB every 250 ms, alternating in sign, at the microphone.
        CommandCase{"", "pulse mic -20 250", "",
                    [](const C_SBACPCore& k) {
                        EXPECT_EQ(k.m_injectPoint, C_SBACPCore::kInjectMic);
                        // 50 frames cover 500 ms. The only nonzero samples must be +3276.8 (-20 dB
                        // of 32768) at sample 3840 and -3276.8 at sample 7840, which are 4000
                        // samples or 250 ms apart.
                        const std::vector<float> x = Generated(k, 50);
                        for (size_t i = 0; i < x.size(); ++i) {
                            const float expected = i == 24 * 160 ? 3276.8f : (i == 49 * 160 ? -3276.8f : 0.0f);
                            ASSERT_NEAR(x[i], expected, 0.1) << i;
                        }
                    }},
        CommandCase{"", "txagc 0", "TX AGC Reference Level = -10.0 dB\n", nullptr},
        CommandCase{"", "txagc -50", "TX AGC Reference Level = -30.0 dB\n", nullptr},
        CommandCase{"", "txagcnoise -100", "TX AGC Noise Upper Limit = -80.0 dB\n", nullptr},
        CommandCase{"", "eqgain 19 3", "Band index must be in the 0 .. 18 range", nullptr},
        CommandCase{"", "eqgain 9 20", "",
                    [](const C_SBACPCore& k) { EXPECT_FLOAT_EQ(Ec(k).m_equalizer.m_gainDb[9], 12.0f); }},
        CommandCase{"", "rxloss -50", "RX loss howling margin = -40.0 dB\n", nullptr},
        CommandCase{"", "rxsad 200", "RX SAD hold time = 100 ms\n", nullptr},
        CommandCase{"", "clockskew 4500", "Clock skew frequency =  4500 Hz\n",
                    [](const C_SBACPCore& k) { EXPECT_EQ(k.m_clockSkew.m_bin, 90); }},
        CommandCase{"", "clockskew 9000 20 80",
                    "Clock skew frequency =  7850 Hz\nClock skew averaging time = 10.0 s\n"
                    "Clock skew peak ratio threshold = 60.0 dB\n",
                    nullptr},
        CommandCase{"", "clockskew",
                    "Clock skew frequency =  4000 Hz\nClock skew averaging time = 4.0 s\n"
                    "Clock skew peak ratio threshold = 20.0 dB\n",
                    nullptr},
        CommandCase{"", "erleforget 0", "ERLE forgetting ramp decimation ratio = 1 \n", nullptr},
        CommandCase{"", "erleforget 99", "ERLE forgetting ramp decimation ratio = 40 \n", nullptr}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CommandTable, HoldsTwentyNineEntriesAndWarns)
{
    Sink sink;
    C_SBACPCore core;
    C_CommandTable& table = core.m_commands;
    // The table starts with 29 entries and holds at most 40.
    EXPECT_EQ(table.Count(), 29);
    EXPECT_EQ(table.FindCommand("Ver"), -1);
    EXPECT_EQ(table.FindCommand("#"), 1);
    // Entry 0 has no handler, and "#" sits at index 1.
    EXPECT_EQ(table.Entry(0).handler, nullptr);
    g_text.clear();
    // Adding an existing name only prints a warning, and the count stays 29.
    table.AddCommand("ver", 0, "again", nullptr);
    EXPECT_EQ(g_text, "WARNING: Command 'ver' redefinition\n");
    EXPECT_EQ(table.Count(), 29);
    static const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    // 29 entries plus 12 names would make 41, but the count stops at 40, so the last name is
    // refused. The warning for "extra" is then checked below.
    for (const char* name : kNames)
        table.AddCommand(name, 0, "", nullptr);
    EXPECT_EQ(table.Count(), 40);
    g_text.clear();
    table.AddCommand("extra", 0, "", nullptr);
    EXPECT_EQ(g_text, "WARNING: Max number of command exceeded\n");
    EXPECT_EQ(table.Count(), 40);
}

} // namespace
