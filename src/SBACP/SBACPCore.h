// The whole state of one echo canceller: RX path, delay lines, filter banks, echo stages,
// test-signal generator and probes. Every buffer a frame writes belongs to the core, so several
// cancellers may run side by side. Single-threaded: the host serialises all calls.
#pragma once

#include "SBACP/Commands.h"
#include "SBACP/DelayLines.h"
#include "SBACP/EchoStages.h"
#include "SBACP/FFT.h"
#include "SBACP/Probes.h"
#include "SBACP/RxPath.h"
#include "SBACP/SignalGenerator.h"
#include "SBACP/Subband.h"

#include <stdint.h>

struct C_SBACPCore {
    enum { kFrame = 160, kBins = 160, kMaxMics = 1 };
    enum InjectPoint { kInjectOff = 0, kInjectTx = 1, kInjectRx = 2, kInjectMic = 3, kInjectSpk = 4 };

    uint16_t m_ditherSeed;
    C_RxPath m_rxPath;
    C_AdaptDelay m_adaptDelay;
    C_SpkDelayLine m_spkDelayLine;
    C_PingDelay m_pingDelay;
    C_ClockSkew m_clockSkew;
    C_EchoCanceller m_echoCanceller;
    C_MicDelayLine m_micDelayLine[kMaxMics];
    C_SubbandAnalysis m_micAnalysis[kMaxMics];
    C_SubbandAnalysis m_spkAnalysis;
    C_SubbandSynthesis m_synthesis;
    C_PeakMeter m_micPeak;
    C_PeakMeter m_spkPeak;
    C_SignalGenerator* m_generator;
    int32_t m_probeMode;
    int32_t m_probePeriod;
    int32_t m_probeFrames;
    int32_t m_testMode;
    int32_t m_injectPoint;
    int32_t m_bandLimitMode;

    // The filter banks' 320-point real transform and the working spectra of one frame.
    C_RealFFT m_fft;
    SBACP_Complex m_micSpectrum[kMaxMics][kBins];
    SBACP_Complex m_spkSpectrum[kBins];
    SBACP_Complex m_refSpectrum[kBins]; // the speaker spectrum aligned to the echo

    float m_micFrame[kMaxMics][kFrame];
    float m_spkFrame[kFrame];
    C_ProbeSet m_probes;
    C_CommandTable m_commands;

    C_SBACPCore();
    ~C_SBACPCore();
    C_SBACPCore(const C_SBACPCore&) = delete;
    C_SBACPCore& operator=(const C_SBACPCore&) = delete;

    void Restart();

    // One played frame: `in` is work space (mute, dither, injection); in may equal out.
    void ProcessRx(float* in, float* out);
    // One captured frame set (GetNumberOfMics frames); writes the output frame.
    void ProcessTx(float** mics, float* out);
    void UpdateProbes();
    void SetProbeMode(int32_t mode);

    // The test mode; modes 5 and 6 start their test signals when entered from mode 0.
    void SetTestMode(int32_t mode);

    void SetMinDelay(int32_t samples) { m_spkDelayLine.SetMinDelay(samples); }
    // 0 or 1 microphones; the steered index follows.
    void SetNumberOfMics(int32_t n);
    void SetSteeredMic(int32_t index);

private:
    void ProcessTxPath(float* out);
    void WriteGroupRx();
    void WriteGroupTxNoise();
    void WriteGroupAdaptDelay(bool console);
    void WriteGroupEchoFilter(bool console);
    void WriteGroupEchoFilterReduced();
    void WriteGroupErl();
    void WriteGroupRescue(bool console);
    void WriteGroupTalkState(bool console);
    void WriteGroupSpeech(bool console);
    void WriteGroupTxAgc();
    void WriteGroupDualTone(bool console);
    void WriteGroupPing(bool console);
    void WriteGroupClockSkew();
};
