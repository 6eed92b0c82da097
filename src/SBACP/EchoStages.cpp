/*
 * Owns the TX-path echo stages and runs each per-frame step behind its m_enable flag. Before every
 * call, it rebuilds the filter's and the rescue detector's input structs from its own current
 * state and theirs. After a step, the results of the filter, rescue detector and post-filter are
 * copied into the canceller's flat fields for readers elsewhere. Construct sets the defaults and
 * ends with Restart.
 */
#include "SBACP/EchoStages.h"

#include <string.h>

void C_EchoCanceller::Construct()
{
    // Flags follow the kAec..kUserTest order: half duplex, RX loss, TX mute, RX mute and user test
    // start off, and all others start on.
    static const bool kDefaults[kFlags] = {true, true, true, true, true, true, true, false,
                                           true, false, true, true, false, false, false};
    memcpy(m_enable, kDefaults, sizeof(m_enable));
    m_bandLimitBins = 160;
    m_numMics = 1;
    m_forgetDecRatio = 20;
    m_txAgc.Construct();
    m_speechDetector.Construct();
    m_equalizer.Construct();
    m_dualTone.Construct();
    m_spkNoise.Construct(119.37297f, 1193.7297f, 119.37297f, 100);
    m_micNoise[0].Construct(119.37297f, 377523.62f, 0.0f, 200);
    m_filter.Construct(m_bandLimitBins);
    m_rescue.Construct(m_bandLimitBins);
    // The post-filter takes the equaliser curve, so the equaliser must be constructed before it.
    m_postFilter.Construct(m_equalizer.m_curve);
    Restart();
}

void C_EchoCanceller::Restart()
{
    // With no microphone, the steered index is -1; otherwise it is microphone 0.
    m_steeredMic = m_numMics > 0 ? 0 : -1;
    m_freeze = false;
    m_clipFlag = false;
    m_fullBandERL = 100.0f;
    m_fullBandERLE = 1.0f;
    m_talkState = 0;
    m_signalDetect = false;
    m_speakerDetect = false;
    m_speechDetect = false;
    m_rescueFlag = false;
    m_resEchoDetect = false;
    m_singleTalk = false;
    m_doubleTalk = false;
    m_txAgc.Reset();
    m_speechDetector.Reset();
    m_dualTone.Reset();
    m_spkNoise.Reset();
    m_micNoise[0].Reset();
    m_filter.Restart(m_bandLimitBins);
    m_rescue.Restart(m_bandLimitBins);
    m_postFilter.Restart();
}

C_EchoFilterInputs C_EchoCanceller::FilterInputs() const
{
    // The struct holds pointers into the noise estimators' PSD arrays. It is rebuilt per call, so
    // housekeeping sees the rescue flag that RescueDecide just set.
    C_EchoFilterInputs in;
    in.freeze = m_freeze;
    in.dualTone = m_dualTone.m_detect;
    in.aecEnabled = m_enable[kAec];
    in.rescue = m_rescueFlag;
    memcpy(in.rescuePart, m_rescue.m_rescuePartFlag, sizeof(in.rescuePart));
    in.foreTapsInvalid = m_rescue.m_foreTapsInvalid;
    in.bandLimitBins = m_bandLimitBins;
    in.forgetDecRatio = m_forgetDecRatio;
    in.spkNoisePsd = m_spkNoise.m_psd;
    in.outNoisePsd = m_micNoise[0].m_psd;
    return in;
}

C_RescueInputs C_EchoCanceller::RescueInputs() const
{
    C_RescueInputs in;
    in.freeze = m_freeze;
    in.dualTone = m_dualTone.m_detect;
    in.bandLimitBins = m_bandLimitBins;
    in.partsConsidered = m_filter.m_partsConsidered;
    in.filterRefPower = m_filter.m_refPower;
    in.filterPartError = m_filter.m_rescuePartEnergy;
    return in;
}

void C_EchoCanceller::RescueCompare(const SBACP_Complex* mic, const SBACP_Complex* ref)
{
    if (m_enable[kRescue])
        m_rescue.Compare(mic, ref, RescueInputs());
}

void C_EchoCanceller::RescueDecide()
{
    if (m_enable[kRescue])
        m_rescue.Decide(RescueInputs());
    else
        m_rescue.Clear();
    m_rescueFlag = m_rescue.m_rescueFlag;
}

void C_EchoCanceller::EchoFilterStep(SBACP_Complex* mic, const SBACP_Complex* ref)
{
    // With AEC and the post-filter both off, neither pass runs and the microphone spectrum is
    // untouched.
    if (m_enable[kAec])
        m_filter.Cancel(mic, ref, FilterInputs());
    else if (m_enable[kPostfilter])
        m_filter.StatisticsOnly(mic, ref, FilterInputs());
}

void C_EchoCanceller::EstimateToneAndNoise(const SBACP_Complex* mic, const SBACP_Complex* ref)
{
    if (m_enable[kDualToneDet])
        m_dualTone.Detect(ref);
    // Dual-tone detection runs even while frozen. The noise estimators are skipped then, and held
    // while a dual tone is detected.
    if (m_freeze)
        return;
    m_spkNoise.SetHold(m_dualTone.m_detect);
    m_spkNoise.Update(ref);
    m_micNoise[0].SetHold(m_dualTone.m_detect);
    m_micNoise[0].Update(mic);
}

void C_EchoCanceller::FilterHousekeeping(bool delayChanged)
{
    // A true return means the filter ended the rescue, so the detector and the flag are cleared
    // together.
    if (m_filter.Housekeeping(delayChanged, FilterInputs())) {
        m_rescue.Clear();
        m_rescueFlag = false;
    }
    m_fullBandERL = m_filter.m_fullBandERL;
    m_fullBandERLE = m_filter.m_fullBandERLE;
}

void C_EchoCanceller::PostFilterStep(SBACP_Complex* mic, const SBACP_Complex* ref, bool permit)
{
    // The post-filter gets the whole canceller so it can call DetectSpeech, ControlTxGain and
    // EqualiserCurve during its pass. Its hold counters above zero become the flags.
    m_postFilter.Process(*this, mic, ref, permit);
    const C_PostFilter& pf = m_postFilter;
    m_talkState = pf.m_talkState;
    m_signalDetect = pf.m_signalHold > 0;
    m_speakerDetect = pf.m_speakerHold > 0;
    m_resEchoDetect = pf.m_resEchoDetect;
    m_singleTalk = pf.m_singleTalkDetect;
    m_doubleTalk = pf.m_doubleTalkHold > 0;
}

void C_EchoCanceller::DetectSpeech(const float* clean, bool voiced)
{
    if (m_enable[kSpeechDet]) {
        m_speechDetector.Detect(clean, voiced);
        // While disabled, m_speechDetect keeps its last value.
        m_speechDetect = m_speechDetector.m_speechDetect;
    }
}

void C_EchoCanceller::ControlTxGain(float cleanPower, float noisePower, bool speech, bool echoOnly)
{
    if (m_enable[kTxAgc])
        m_txAgc.Update(cleanPower, noisePower, speech, echoOnly);
    else
        m_txAgc.Reset();
}
