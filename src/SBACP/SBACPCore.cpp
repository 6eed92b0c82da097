/*
 * Holds and drives the whole state of one canceller. The constructor builds each component and
 * allocates the signal generator before calling Restart, which resets that generator and turns
 * test mode and injection off. ProcessRx turns a played frame into speaker output and feeds the
 * speaker peak meter and delay line that act as echo reference. UpdateProbes then writes enabled
 * probe groups through m_probes: every group each frame for non-console formats, or one group
 * chosen by m_probeMode and printed every m_probePeriod frames for the console.
 */
#include "SBACP/SBACPCore.h"

#include "SBACP/Messages.h"

#include <math.h>
#include <string.h>

C_SBACPCore::C_SBACPCore()
{
    m_ditherSeed = 12345;
    m_rxPath.Construct();
    m_adaptDelay.Construct();
    m_spkDelayLine.Construct();
    m_pingDelay.Construct();
    m_clockSkew.Construct();
    m_echoCanceller.Construct();
    for (int i = 0; i < kMaxMics; ++i) {
        m_micDelayLine[i].Restart();
        m_micAnalysis[i].Construct();
    }
    m_spkAnalysis.Construct();
    m_synthesis.Construct();
    m_micPeak.Construct();
    m_spkPeak.Construct();
    // Restart below calls m_generator->Reset, so the generator must exist first.
    m_generator = new C_SignalGenerator;
    m_generator->Create(16000, kFrame);
    m_fft.Create(kBins, 80);
    memset(m_micSpectrum, 0, sizeof(m_micSpectrum));
    memset(m_spkSpectrum, 0, sizeof(m_spkSpectrum));
    m_probeMode = 0;
    m_probePeriod = 100;
    m_probeFrames = 0;
    m_testMode = 0;
    m_injectPoint = kInjectOff;
    Restart();
    m_commands.RegisterCommands();
    // Restart does not touch m_bandLimitMode, so this value survives later restarts.
    m_bandLimitMode = 0;
    m_echoCanceller.m_bandLimitBins = 160;
}

C_SBACPCore::~C_SBACPCore()
{
    delete m_generator;
}

void C_SBACPCore::Restart()
{
    m_rxPath.Restart();
    m_adaptDelay.Restart();
    m_spkDelayLine.Restart();
    for (int i = 0; i < kMaxMics; ++i)
        m_micDelayLine[i].Restart();
    m_pingDelay.Restart();
    m_clockSkew.Restart();
    m_echoCanceller.Restart();
    m_spkAnalysis.Reset();
    for (int i = 0; i < kMaxMics; ++i)
        m_micAnalysis[i].Reset();
    m_synthesis.Reset();
    m_micPeak.Reset();
    m_spkPeak.Reset();
    m_testMode = 0;
    m_generator->Reset();
    m_injectPoint = kInjectOff;
    m_probeFrames = 0;
}

void C_SBACPCore::SetTestMode(int32_t mode)
{
    // Signals start only when leaving mode 0 for 5 or 6. Going from 5 back to 0 stops the
    // generator and injection. Any other change only stores the mode.
    if (m_testMode == 0 && mode == 5) {
        // The dual tone uses the ping detector's two bins at 100 Hz each, and mode 6's tone uses
        // the clock-skew bin in 50 Hz steps.
        m_generator->SetDualTone(-10, -10, (float)(m_pingDelay.m_freqBin1 * 100), (float)(m_pingDelay.m_freqBin2 * 100),
                                 20, 980);
        m_injectPoint = kInjectSpk;
    } else if (m_testMode == 0 && mode == 6) {
        m_generator->SetTone(0, (float)(m_clockSkew.m_bin * 50), 100, 0);
        m_injectPoint = kInjectSpk;
    } else if (m_testMode == 5 && mode == 0) {
        m_generator->Reset();
        m_injectPoint = kInjectOff;
    }
    m_testMode = mode;
}

void C_SBACPCore::SetNumberOfMics(int32_t n)
{
    // Clamped to 0..kMaxMics, after which the steered index is applied again so it stays inside
    // the new count.
    m_echoCanceller.m_numMics = n < 0 ? 0 : (n > kMaxMics ? kMaxMics : n);
    SetSteeredMic(m_echoCanceller.m_steeredMic);
}

void C_SBACPCore::SetSteeredMic(int32_t index)
{
    int32_t last = m_echoCanceller.m_numMics - 1;
    // With no mics last is -1, so every index gives -1. With one mic, both 5 and -2 give 0.
    m_echoCanceller.m_steeredMic = index > last ? last : (index < 0 ? (last < 0 ? -1 : 0) : index);
}

void C_SBACPCore::ProcessRx(float* in, float* out)
{
    const C_EchoCanceller& ec = m_echoCanceller;
    // Injection at the RX point comes before the mute, so RX mute also silences the injected
    // signal.
    if (m_injectPoint == kInjectRx)
        m_generator->Generate(in);
    if (ec.m_enable[C_EchoCanceller::kRxMute])
        memset(in, 0, sizeof(float) * kFrame);

    // Uniform dither of about +-1.27 from the 16-bit recurrence.
    uint16_t s = m_ditherSeed;
    // The uint16_t arithmetic wraps mod 65536, and the int16_t view centres each value on zero.
    for (int n = 0; n < kFrame; ++n) {
        s = (uint16_t)(s * 31321u + 15467u);
        in[n] += (float)(int16_t)s * 3.8769795e-5f;
    }
    m_ditherSeed = s;

    // Test modes 2 and 3, or a disabled limiter, pass the dithered input on with no volume, loss
    // or limiting.
    if (m_testMode != 2 && m_testMode != 3 && ec.m_enable[C_EchoCanceller::kRxLimiter]) {
        float lossDb = 0;
        if (ec.m_enable[C_EchoCanceller::kRxLoss]) {
            const float agcDb = SBACP_AmpDb(ec.m_txAgc.m_agcGain);
            // Example: margin -6 dB, volume 0 dB, ERL plus ERLE of -30 dB and no positive AGC give
            // +24. SetLossGain clamps that to 0 dB, gain 1. With ERL plus ERLE at 0 and AGC at +6
            // dB, the result is -12 dB, a gain of about 0.25.
            lossDb = m_rxPath.GetLossMargin() - m_rxPath.GetVolumeDb() -
                     (SBACP_PowDb(ec.m_fullBandERL) + SBACP_PowDb(ec.m_fullBandERLE)) - fmaxf(agcDb, 0.0f);
        }
        m_rxPath.SetLossGain(lossDb);
        // Forcing lets the loss act during far-end activity only in talk states 1 and 3, and only
        // while the AEC flag is off.
        const bool force = (ec.m_talkState == 1 || ec.m_talkState == 3) && !ec.m_enable[C_EchoCanceller::kAec];
        m_rxPath.Process(in, out, force);
    } else if (out != in) {
        memcpy(out, in, sizeof(float) * kFrame);
    }

    if (m_injectPoint == kInjectSpk)
        m_generator->Generate(out);
    // An injected signal or a bypassed limiter can pass full scale; what is played and kept as
    // reference stays a 16-bit signal.
    for (int n = 0; n < kFrame; ++n)
        out[n] = out[n] < -32768.0f ? -32768.0f : (out[n] > 32767.0f ? 32767.0f : out[n]);
    // In test mode 5, each frame adds one entry to the ping send ring, marking whether its
    // magnitude sum passed the threshold.
    if (m_testMode == 5) {
        float sum = 0;
        for (int n = 0; n < kFrame; ++n)
            sum += fabsf(out[n]);
        m_pingDelay.m_sendPos = (m_pingDelay.m_sendPos + 1) % C_PingDelay::kHistory;
        m_pingDelay.m_sendHistory[m_pingDelay.m_sendPos] = sum > 5242.8804f;
    }
    // The peak meter and delay line see the frame before the silencing below, so the echo
    // reference keeps the signal even while playback is muted.
    m_spkPeak.Update(out);
    m_spkDelayLine.Write(out);

    const bool silence = (m_testMode == 12 && !m_rxPath.GetActivity()) ||
                         (m_testMode == 13 && !ec.m_speakerDetect) || (m_testMode == 14 && !ec.m_dualTone.m_detect);
    if (silence)
        memset(out, 0, sizeof(float) * kFrame);
}

void C_SBACPCore::SetProbeMode(int32_t mode)
{
    // A repeated mode does not notify the probe set.
    if (mode == m_probeMode)
        return;
    m_probeMode = mode;
    m_probes.ModeChanged();
}

void C_SBACPCore::WriteGroupRx()
{
    C_ProbeSet& p = m_probes;
    // Levels are divided to the full-scale reference, and gains are passed as linear values.
    p.Float("RxRMS_Level.dB1", m_rxPath.GetLevel() / 23170.475f);
    p.Float("RxRMS_Noise.dB1", m_rxPath.GetNoise() / 23170.475f);
    p.Float("RxPeakLevel.dB1", m_rxPath.GetPeak() / 32768.0f);
    p.Flag("RxLimiterSAD", m_rxPath.GetActivity());
    p.Float("RxLoss.dB1", m_rxPath.GetLossGain());
    p.Float("RxLossRunMin.dB1", m_rxPath.GetLossRunMin());
    p.Float("RxLimiterGain.dB1", m_rxPath.GetLimiterGain());
}

void C_SBACPCore::UpdateProbes()
{
    C_ProbeSet& p = m_probes;
    const C_EchoCanceller& ec = m_echoCanceller;
    const bool* on = ec.m_enable;
    // BeginFrame runs on every call, including when format kNone returns right after.
    p.BeginFrame();
    const int32_t format = p.GetFormat();
    // Non-console formats write every enabled group on each frame and skip the period count.
    if (format != C_ProbeSet::kConsole) {
        if (format == C_ProbeSet::kNone)
            return;
        WriteGroupTxNoise();
        p.Float("MicPeakLevel.dB1", m_micPeak.m_peak / 32768.0f);
        p.Flag("MicClipDetect", ec.m_clipFlag);
        p.Float("SpkPeakLevel.dB1", m_spkPeak.m_peak / 32768.0f);
        p.Int("MicDelayLineDepth", m_micDelayLine[0].m_depth);
        p.Int("SpkDelayLineDepth", m_spkDelayLine.m_depth);
        if (on[C_EchoCanceller::kAdaptDelay])
            WriteGroupAdaptDelay(false);
        if (on[C_EchoCanceller::kAec])
            WriteGroupEchoFilter(false);
        else
            WriteGroupEchoFilterReduced();
        if (on[C_EchoCanceller::kRescue])
            WriteGroupRescue(false);
        if (on[C_EchoCanceller::kPostfilter])
            WriteGroupTalkState(false);
        if (on[C_EchoCanceller::kSpeechDet])
            WriteGroupSpeech(false);
        if (on[C_EchoCanceller::kTxAgc])
            WriteGroupTxAgc();
        if (on[C_EchoCanceller::kDualToneDet])
            WriteGroupDualTone(false);
        if (on[C_EchoCanceller::kRxLimiter])
            WriteGroupRx();
        if (m_testMode == 5)
            WriteGroupPing(false);
        if (m_testMode == 6)
            WriteGroupClockSkew();
        return;
    }

    // The console shows one group per probe mode. Modes without a case, 5 among them, return
    // without counting frames.
    switch (m_probeMode) {
    case 1:
        p.Float("MicPeakLevel.dB1", m_micPeak.m_peak / 32768.0f);
        p.Float("SpkPeakLevel.dB1", m_spkPeak.m_peak / 32768.0f);
        p.Int("MicDelayLineDepth", m_micDelayLine[0].m_depth);
        p.Int("SpkDelayLineDepth", m_spkDelayLine.m_depth);
        break;
    case 2: WriteGroupErl(); break;
    case 3:
        if (on[C_EchoCanceller::kAec])
            WriteGroupEchoFilter(true);
        break;
    case 4:
        if (on[C_EchoCanceller::kRescue])
            WriteGroupRescue(true);
        break;
    case 6:
        if (on[C_EchoCanceller::kPostfilter])
            WriteGroupTalkState(true);
        break;
    case 7:
        if (on[C_EchoCanceller::kSpeechDet])
            WriteGroupSpeech(true);
        if (on[C_EchoCanceller::kTxAgc])
            WriteGroupTxAgc();
        break;
    case 8:
        if (on[C_EchoCanceller::kDualToneDet])
            WriteGroupDualTone(true);
        break;
    case 9:
        if (on[C_EchoCanceller::kRxLimiter])
            WriteGroupRx();
        break;
    case 10:
        if (m_testMode == 5)
            WriteGroupPing(true);
        break;
    case 11:
        if (m_testMode == 6)
            WriteGroupClockSkew();
        break;
    case 12:
        if (on[C_EchoCanceller::kAdaptDelay])
            WriteGroupAdaptDelay(true);
        break;
    default: return;
    }
    // Because the && short-circuits, the count advances only on frames that wrote slots. With a
    // period of 100, every 100th such frame prints and clears.
    if (p.GetSlotCounter() > 0 && ++m_probeFrames >= m_probePeriod) {
        m_probeFrames = 0;
        p.PrintAndClear(p.WrittenSlots());
    }
}
