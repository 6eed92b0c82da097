/*
 * Implements the console command handlers: each one parses its text arguments with saturating
 * readers, writes one group of settings on the core, and then prints the value read back from the
 * core. The handlers sit in an anonymous namespace, so they are reached only through the function
 * pointers that RegisterCommands stores in C_CommandTable. The constructor fills the first two
 * slots with "help" and "#", which have no handler. The generator commands all go through
 * InjectPoint, which selects or resets the injection point before the signal is set. The table
 * keeps pointers to name and help strings, not copies.
 */
#include "SBACP/Commands.h"

#include "SBACP/Messages.h"
#include "SBACP/SBACPCore.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Indexed by flag position: Enable prints name i beside flags[i], so this order must follow
// C_EchoCanceller's flag indices.
const char* const kEnableNames[C_EchoCanceller::kFlags] = {
    "EchoCanceller", "RescueDetector", "Postfilter", "NoiseReduction", "Equalizer",
    "SpeechDetector", "TxAGC",         "HalfDuplex", "RxLimiter",      "RxLoss",
    "DualToneDetector", "AdaptDelay",  "TxMute",     "RxMute",         "UserTest"};

// Example: Clamp(50, 1, 40) gives 40 and Clamp(-3, 0, 4) gives 0.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Numbers as the runtime reads them, but a text that is no finite number ("nan", "inf") reads
// as 0 and integers saturate, so no setting can become NaN or wrap.
float ReadReal(const char* text)
{
    // Text with no leading number reads as 0. Values beyond ±3e38, which is just under the float
    // maximum, are pinned there so the cast cannot produce infinity.
    const double v = atof(text);
    if (!isfinite(v))
        return 0.0f;
    return v > 3.0e38 ? 3.0e38f : (v < -3.0e38 ? -3.0e38f : (float)v);
}

int32_t ReadInt(const char* text)
{
    // Base 10; parsing stops at the first non-digit. Example: on a 64-bit long, "5000000000"
    // saturates to 2147483647 instead of wrapping.
    const long v = strtol(text, nullptr, 10);
    return v > 2147483647L ? 2147483647 : (v < -2147483647L - 1 ? -2147483647 - 1 : (int32_t)v);
}

// Prints fixed identification text and ignores both the arguments and the core.
void Ver(int32_t, const char* const*, C_SBACPCore&)
{
    PrintMessage("\nProduct: %s\nPlatform: %s\n", "SBACP_16kHz_10ms", "Win32-Float");
    PrintMessage("Version: %s             Date:    %s\n", "01.24Z", "12/13/13");
    PrintMessage("Version: %s             Date:    %s\n", "01.16F", "10/04/13");
    PrintMessage("\n");
}

void Restart(int32_t, const char* const*, C_SBACPCore& core)
{
    core.Restart();
}

// Three forms. Two arguments set one flag, and an index out of range is silently ignored. One
// argument is either a "0x" hex mask or an index to print. No arguments lists every flag with its
// name.
void Enable(int32_t n, const char* const* a, C_SBACPCore& core)
{
    bool* flags = core.m_echoCanceller.m_enable;
    if (n >= 2) {
        const int32_t i = ReadInt(a[0]);
        if (i >= 0 && i < C_EchoCanceller::kFlags)
            flags[i] = ReadInt(a[1]) != 0;
    } else if (n == 1) {
        if (strncmp(a[0], "0x", 2) == 0) {
            // Bit i drives flag i, and every flag is written. Example: "0x5" sets flags 0 and 2
            // and clears all the rest.
            const unsigned long mask = strtoul(a[0] + 2, nullptr, 16);
            for (int32_t i = 0; i < C_EchoCanceller::kFlags; ++i)
                flags[i] = ((mask >> i) & 1) != 0;
        } else {
            const int32_t i = ReadInt(a[0]);
            // An index out of range prints 0 instead of reading outside the array.
            PrintMessage("Enable[%2d] = %d \n", i, (i >= 0 && i < C_EchoCanceller::kFlags) ? (int)flags[i] : 0);
        }
    } else {
        PrintMessage("\n");
        for (int32_t i = 0; i < C_EchoCanceller::kFlags; ++i)
            PrintMessage("Enable[%2d] : %-20s = %d \n", i, kEnableNames[i], (int)flags[i]);
        PrintMessage("\n");
    }
}

void NumberOfMics(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.SetNumberOfMics(ReadInt(a[0]));
    // Reads back m_numMics, so the output shows whatever SetNumberOfMics actually kept.
    PrintMessage("NumberOfMics = %d\n", core.m_echoCanceller.m_numMics);
}

void Volume(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_rxPath.SetVolume(ReadReal(a[0]));
    PrintMessage("Volume = %3.1f dB\n", core.m_rxPath.GetVolumeDb());
}

void HighPass(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1) {
        const int32_t mode = ReadInt(a[0]);
        // Any mode outside 1..4, including text that is not a number, becomes mode 0.
        core.m_rxPath.SetHighPassMode(mode >= 1 && mode <= 4 ? mode : 0);
    }
    PrintMessage("High pass cutoff frequency = %3.0f Hz\n", core.m_rxPath.GetHighPassCutoff());
}

void MicGain(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1) {
        float g = ReadReal(a[0]);
        // The gain is clamped to ±20 dB. The readback converts the linear gain back to dB, so a
        // gain of 10 prints as 20.0 dB.
        g = g < -20 ? -20 : (g > 20 ? 20 : g);
        core.m_micAnalysis[0].SetGainDb(g);
    }
    PrintMessage("MicGain = %3.1f dB\n", 20.0f * log10f(core.m_micAnalysis[0].GetGain()));
}

void Freeze(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_adaptDelay.m_freeze = core.m_echoCanceller.m_freeze = ReadInt(a[0]) != 0;
    PrintMessage("Freeze = %d\n", (int)core.m_echoCanceller.m_freeze);
}

void BandLimit(int32_t n, const char* const* a, C_SBACPCore& core)
{
    // Any unrecognised text, "Full" included, falls through to mode 0 with 160 bins. "14k" is mode
    // 3 and also keeps 160 bins.
    if (n >= 1) {
        int32_t mode = 0, bins = 160;
        if (strcmp(a[0], "pots") == 0) {
            mode = 1;
            bins = 70;
        } else if (strcmp(a[0], "4k") == 0) {
            mode = 4;
            bins = 80;
        } else if (strcmp(a[0], "7k") == 0) {
            mode = 2;
            bins = 140;
        } else if (strcmp(a[0], "14k") == 0) {
            mode = 3;
        }
        core.m_bandLimitMode = mode;
        core.m_echoCanceller.m_bandLimitBins = bins;
    }
    static const char* const kText[5] = {"Full Bandwidth\n", "Bandwidth = POTS\n", "Bandwidth = 7 kHz\n",
                                         "Bandwidth = 14 kHz\n", "Bandwidth = 4 kHz\n"};
    // Mode numbers follow the text table, not bandwidth order ("4k" is mode 4). Clamp keeps the
    // index inside the table.
    PrintMessage("%s", kText[Clamp(core.m_bandLimitMode, 0, 4)]);
}

void Delay(int32_t n, const char* const* a, C_SBACPCore& core)
{
    // The adaptive flag decides whether a second argument is accepted and which of the two
    // printouts appears.
    const bool adaptive = core.m_echoCanceller.m_enable[C_EchoCanceller::kAdaptDelay];
    if (n >= 1)
        core.SetMinDelay(ReadInt(a[0]));
    // Read back after SetMinDelay, so any clamping done there is already applied.
    const int32_t minimum = core.m_spkDelayLine.m_minDelay;
    if (n >= 2 && adaptive) {
        // The maximum is converted to whole 160-sample blocks above the minimum, truncating.
        // Example: min 320 and max 2000 give 1680/160 = 10 blocks, and the printed maximum is 320
        // + 10*160 = 1920. The int64 keeps the subtraction from overflowing.
        const int64_t blocks = ((int64_t)ReadInt(a[1]) - minimum) / 160;
        core.m_adaptDelay.SetRange(blocks < 0 ? 0 : (blocks > 32 ? 32 : (int32_t)blocks));
    }
    if (adaptive) {
        const int32_t maximum = minimum + core.m_adaptDelay.m_maxDelayBlocks * 160;
        // Milliseconds at 16 kHz: 1920 samples * 1000 / 16000 = 120 ms, using integer division.
        PrintMessage("Audio Delay Min = %d samples = %d ms\n", minimum, minimum * 1000 / 16000);
        PrintMessage("Audio Delay Max = %d samples = %d ms\n", maximum, maximum * 1000 / 16000);
    } else {
        // Without adaptive delay any second argument is ignored, and only the minimum is printed,
        // to one decimal in ms.
        PrintMessage("Audio Delay = %d samples = %3.1f ms\n", minimum, (double)minimum / 16.0);
    }
}

void PingDelay(int32_t n, const char* const* a, C_SBACPCore& core)
{
    C_PingDelay& ping = core.m_pingDelay;
    if (n >= 2) {
        ping.SetTones(ReadReal(a[0]), ReadReal(a[1]));
        // Setting the tones also switches the core to test mode 5.
        core.SetTestMode(5);
        // Tone bins are printed as 100 Hz steps, so bin 5 shows as 500 Hz.
        PrintMessage("Ping Audio Delay Frequencies = %d, %d [Hz]\n", ping.m_freqBin1 * 100, ping.m_freqBin2 * 100);
    }
    if (n >= 4) {
        // Milliseconds become 10 ms frames clamped to 0..160. Example: 50 and 200 ms give 5 and
        // 20. The minimum takes the smaller value, so m_delayMin <= m_delayMax.
        const int32_t lo = Clamp(ReadInt(a[2]) / 10, 0, 160), hi = Clamp(ReadInt(a[3]) / 10, 0, 160);
        ping.m_delayMin = lo < hi ? lo : hi;
        ping.m_delayMax = hi;
        PrintMessage("Ping Audio Delay Range = [%d .. %d] [ms]\n", ping.m_delayMin * 10, ping.m_delayMax * 10);
        PrintMessage("Ping Audio Delay = %d [ms]\n", ping.m_delay * 10);
    }
}

void Test(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.SetTestMode(ReadInt(a[0]));
    PrintMessage("TestMode = %d\n", core.m_testMode);
}

void SteerMic(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.SetSteeredMic(ReadInt(a[0]));
    PrintMessage("SteeredMic = %d\n", core.m_echoCanceller.m_steeredMic);
}

void Probe(int32_t n, const char* const* a, C_SBACPCore& core)
{
    C_ProbeSet& probes = core.m_probes;
    // With one or three arguments only the tones change; the range needs all four.
    if (n >= 1) {
        static const char* const kNames[4] = {"txt", "bin", "pkb", "con"};
        static const char* const kTexts[4] = {"Probe Format = ASCII\n", "Probe Format = BINARY\n",
                                              "Probe Format = PACKED BINARY\n", "Probe Format = CONSOLE\n"};
        for (int32_t f = 0; f < 4; ++f) {
            // A format name selects format f+1 and returns at once, without printing the probe
            // mode.
            if (strcmp(a[0], kNames[f]) == 0) {
                probes.SelectFormat(f + 1);
                PrintMessage("%s", kTexts[f]);
                return;
            }
        }
        if (strcmp(a[0], "pwd") == 0) {
            if (n >= 2)
                probes.SetPathPrefix(a[1]);
            // The prefix is printed only when it is non-empty.
            if (probes.GetPathPrefix()[0] != '\0')
                PrintMessage("Probe working directory pathname (or file name prefix) :%s\n", probes.GetPathPrefix());
            return;
        }
        // A numeric probe mode forces format 4, the same one "con" selects.
        if (probes.GetFormat() != 4)
            probes.SelectFormat(4);
        core.SetProbeMode(ReadInt(a[0]));
    }
    PrintMessage("ProbeMode = %d\n", core.m_probeMode);
}

// The injection point of the generator commands; the generator is reset for "off".
int32_t InjectPoint(int32_t n, const char* const* a, C_SBACPCore& core)
{
    // With no argument the point stays 0, so the generator is reset.
    int32_t point = 0;
    if (n >= 1) {
        static const char* const kPoints[5] = {"off", "tx", "rx", "mic", "spk"};
        point = -1;
        // The loop has no break, but the names are distinct, so at most one matches. Index order
        // gives off 0, tx 1, rx 2, mic 3, spk 4.
        for (int32_t i = 0; i < 5; ++i)
            if (strcmp(a[0], kPoints[i]) == 0)
                point = i;
        // An unknown name warns and falls back to "off", which also resets the generator.
        if (point < 0) {
            PrintWarning("Invalid argument");
            point = 0;
        }
    }
    if (point == 0)
        core.m_generator->Reset();
    core.m_injectPoint = point;
    return point;
}

// Argument 0 is always the injection point, so numeric parameters start at index 1.
float Arg(int32_t n, const char* const* a, int32_t i, float fallback)
{
    return n > i ? ReadReal(a[i]) : fallback;
}

void White(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    // The defaults are -10 dB for level, then 100 and 0 for the on and off times named in the help
    // text.
    core.m_generator->SetWhite(Arg(n, a, 1, -10), Arg(n, a, 2, 100), Arg(n, a, 3, 0));
}

void Pink(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    core.m_generator->SetPink(Arg(n, a, 1, -10), Arg(n, a, 2, 100), Arg(n, a, 3, 0));
}

void Tone(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    // The defaults are 0 dB, 1000 Hz, and 100/0 ms on/off.
    core.m_generator->SetTone(Arg(n, a, 1, 0), Arg(n, a, 2, 1000), Arg(n, a, 3, 100), Arg(n, a, 4, 0));
}

void DualTone(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    core.m_generator->SetDualTone(Arg(n, a, 1, -6.0206f), Arg(n, a, 2, -6.0206f), Arg(n, a, 3, 500),
                                  Arg(n, a, 4, 2000), Arg(n, a, 5, 100), Arg(n, a, 6, 0));
}

void Sweep(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    // Position 5 is a word compared exactly with "log" and is never read as a number. Any other
    // text there gives a linear sweep.
    const bool logarithmic = n > 5 && strcmp(a[5], "log") == 0;
    core.m_generator->SetSweep(Arg(n, a, 1, 0), Arg(n, a, 2, 0), Arg(n, a, 3, 8000), Arg(n, a, 4, 10), logarithmic,
                               Arg(n, a, 6, 100), Arg(n, a, 7, 0));
}

void Pulse(int32_t n, const char* const* a, C_SBACPCore& core)
{
    InjectPoint(n, a, core);
    // The defaults are level 0 and 500 for the time named T_ms in the help text.
    core.m_generator->SetImpulses(Arg(n, a, 1, 0), Arg(n, a, 2, 500));
}

void TxAgc(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_echoCanceller.m_txAgc.SetReference(ReadReal(a[0]));
    PrintMessage("TX AGC Reference Level = %2.1f dB\n", core.m_echoCanceller.m_txAgc.ReferenceDb());
}

void TxAgcNoise(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_echoCanceller.m_txAgc.SetNoiseLimit(ReadReal(a[0]));
    PrintMessage("TX AGC Noise Upper Limit = %2.1f dB\n", core.m_echoCanceller.m_txAgc.NoiseLimitDb());
}

void EqGain(int32_t n, const char* const* a, C_SBACPCore& core)
{
    C_Equalizer& eq = core.m_echoCanceller.m_equalizer;
    float* table = core.m_commands.m_eqGains;
    // The current gains are copied first, so editing one band hands SetCurve the whole curve with
    // the other bands unchanged.
    memcpy(table, eq.m_gainDb, sizeof(eq.m_gainDb));
    if (n == 0) {
        PrintMessage("\nGraphic Equalizer Gain Table: \n\n");
        for (int32_t i = 0; i < C_Equalizer::kBands; ++i)
            PrintMessage("Frequency[%d]= %5.0f Hz, EQ Gain = %2.2f dB \n", i, (double)(C_Equalizer::kEdge[i] * 50),
                         (double)table[i]);
        PrintMessage("\n");
        return;
    }
    const int32_t band = ReadInt(a[0]);
    // The band is checked before any write. A valid band with no gain argument changes and prints
    // nothing.
    if (band < 0 || band >= C_Equalizer::kBands) {
        PrintMessage("Band index must be in the 0 .. %d range", C_Equalizer::kBands - 1);
        return;
    }
    if (n >= 2) {
        table[band] = ReadReal(a[1]);
        eq.SetCurve(table);
    }
}

void RxLoss(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_rxPath.SetLossMargin(ReadReal(a[0]));
    PrintMessage("RX loss howling margin = %2.1f dB\n", core.m_rxPath.GetLossMargin());
}

void RxSad(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_rxPath.SetHoldTimeMs(ReadInt(a[0]));
    PrintMessage("RX SAD hold time = %3.0f ms\n", (double)core.m_rxPath.GetHoldTimeMs());
}

void ClockSkew(int32_t n, const char* const* a, C_SBACPCore& core)
{
    C_ClockSkew& skew = core.m_clockSkew;
    if (n >= 1)
        skew.SetFrequency(ReadReal(a[0]));
    if (n >= 2) {
        // Seconds become 10 ms frames: 2.5 s gives 250 frames, clamped to 100..1000 (1 to 10 s).
        const double frames = ReadReal(a[1]) * 1000.0 / 10;
        skew.m_averaging = frames < 100 ? 100 : (frames > 1000 ? 1000 : (int32_t)frames);
    }
    if (n >= 3) {
        float t = ReadReal(a[2]);
        t = t < 20 ? 20 : (t > 60 ? 60 : t);
        // The threshold is clamped to 20..60 dB and stored as a linear amplitude ratio. Example:
        // 40 dB gives 0.01, and the readback converts it back with -20 log10.
        skew.m_threshold = powf(10.0f, -t / 20.0f);
    }
    if (n == 0 || n >= 1)
        PrintMessage("Clock skew frequency = %5.0f Hz\n", (double)(skew.m_bin * 16000 / 320));
    // The averaging time is printed only with no arguments or with at least two. With one argument
    // only the frequency line appears.
    if (n == 0 || n >= 2)
        PrintMessage("Clock skew averaging time = %2.1f s\n", skew.m_averaging * 10 * 0.001);
    if (n == 0 || n >= 3)
        PrintMessage("Clock skew peak ratio threshold = %2.1f dB\n", -20.0 * log10((double)skew.m_threshold));
}

void ErleForget(int32_t n, const char* const* a, C_SBACPCore& core)
{
    if (n >= 1)
        core.m_echoCanceller.m_forgetDecRatio = Clamp(ReadInt(a[0]), 1, 40);
    PrintMessage("ERLE forgetting ramp decimation ratio = %d \n", core.m_echoCanceller.m_forgetDecRatio);
}

} // namespace

C_CommandTable::C_CommandTable(int32_t capacity)
    : m_entries(new CommandEntry[capacity]), m_count(0), m_capacity(capacity)
{
    // Every slot is blanked to an empty name and a null handler, so Entry on an unused slot never
    // returns garbage.
    for (int32_t i = 0; i < capacity; ++i)
        m_entries[i] = CommandEntry{"", 0, "", nullptr};
    memset(m_eqGains, 0, sizeof(m_eqGains));
    // "help" and "#" carry null handlers, so a caller must check handler before calling. With the
    // 27 registered commands the table holds 29 entries, under the default capacity of 40.
    AddCommand("help", 1, "\tGive help on all available commands", nullptr);
    AddCommand("#", 0, "\tto be used to comment command scripts", nullptr);
}

C_CommandTable::~C_CommandTable()
{
    delete[] m_entries;
}

int32_t C_CommandTable::FindCommand(const char* name) const
{
    // Linear search with an exact, case-sensitive compare; returns -1 when the name is absent.
    for (int32_t i = 0; i < m_count; ++i)
        if (strcmp(m_entries[i].name, name) == 0)
            return i;
    return -1;
}

void C_CommandTable::AddCommand(const char* name, int32_t argCount, const char* help, SBACP_CommandFn handler)
{
    // A duplicate name is dropped with a warning, so the first definition wins.
    if (FindCommand(name) >= 0) {
        PrintWarning("Command '%s' redefinition", name);
        return;
    }
    if (m_count >= m_capacity) {
        PrintWarning("Max number of command exceeded");
        return;
    }
    // Only pointers are stored, so name and help strings must outlive the table; the literals used
    // here do.
    m_entries[m_count++] = CommandEntry{name, argCount, help, handler};
}

void C_CommandTable::RegisterCommands()
{
    AddCommand("ver", 0, "Read SBACP Configuration, Version and Date", Ver);
    AddCommand("restart", 0, "SBACP Restart", Restart);
    AddCommand("enable", 2, "[index flag] read/write the enable flags", Enable);
    AddCommand("nmic", 1, "[Num. mic] read/write the number of microphones", NumberOfMics);
    AddCommand("volume", 1, "[vol dB] read/write the speaker volume", Volume);
    AddCommand("highpass", 1, "[index] set the high pass mode, read back cutoff frequency [Hz]", HighPass);
    AddCommand("micgain", 1, "[gain_dB] read/write the mic gain", MicGain);
    AddCommand("freeze", 1, "[freeze flag] read/write the freeze flag", Freeze);
    AddCommand("bandlimit", 1, "[pots|4k|7k|14k|Full] set the band limit mode", BandLimit);
    AddCommand("delay", 2, "[min,max] read/write the reference alignment delay range [samples]", Delay);
    AddCommand("pingdelay", 4, "[f1][f2][min][max] read/write the ping delay frequencies [Hz] and range [ms]",
               PingDelay);
    AddCommand("test", 1, "[test ID] read/write the test number", Test);
    AddCommand("steermic", 1, "[Num. mic] read/write the steered mic index", SteerMic);
    AddCommand("probe", 2,
               "[index] | [bin|txt|con|pkb] | [pwd workdir] read/write the probe mode or the probe format or the "
               "working dir pathname",
               Probe);
    AddCommand("white", 4, "[off|tx|rx|mic|spk] [Level_dB] [T_ON_ms] [T_OFF_ms]", White);
    AddCommand("pink", 4, "[off|tx|rx|mic|spk] [Level_dB] [T_ON_ms] [T_OFF_ms]", Pink);
    AddCommand("tone", 5, "[off|tx|rx|mic|spk] [Level_dB] [Freq_Hz] [T_ON_ms] [T_OFF_ms]", Tone);
    AddCommand("dualtone", 7, "[off|tx|rx|mic|spk] [Lev1_dB][Lev2_dB] [F1_Hz][F2_Hz] [T_ON_ms] [T_OFF_ms]",
               DualTone);
    AddCommand("sweep", 8, "[off|tx|rx|mic|spk] [Level_dB] [F1_Hz][F2_Hz][T_s][log][T_ON_ms] [T_OFF_ms]", Sweep);
    AddCommand("pulse", 3, "[off|tx|rx|mic|spk] [Level_dB] [T_ms]", Pulse);
    AddCommand("txagc", 1, "[ref dB] read/write the TX AGC reference", TxAgc);
    AddCommand("txagcnoise", 1, "[ref dB] read/write the TX AGC noise upper limit", TxAgcNoise);
    AddCommand("eqgain", 2, "[band] [gain_dB] read/write the TX EQ gain for a given band", EqGain);
    AddCommand("rxloss", 1, "[marg dB] read/write the RX loss howling margin", RxLoss);
    AddCommand("rxsad", 1, "[time ms] read/write the RX SAD hold time [ms]", RxSad);
    AddCommand("clockskew", 3, "[freq][time][peak_thr] read/write the clock skew frequency [Hz] average time [s]",
               ClockSkew);
    AddCommand("erleforget", 1, "[dec ratio] read/write the ERLE forgetting ramp decimation ratio", ErleForget);
}
