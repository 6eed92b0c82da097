// The probe groups of the echo stages: what each module writes per frame, under the names the
// probe files and the console statistics carry. The console leaves vectors out.
#include "SBACP/SBACPCore.h"

#include <stdio.h>

namespace {

// "<stem>_<from>-<to>_Hz.dB2" for each of the echo filter's six parts, 50 Hz per bin.
void WriteParts(C_ProbeSet& p, const char* stem, const float* values)
{
    // Twice the name size leaves room for the stem plus the band suffix, and snprintf cuts a
    // longer name. A part over bins 4 to 20 would be written as ERL_200-1000_Hz.dB2.
    char name[C_ProbeSet::kNameSize * 2];
    for (int32_t i = 0; i < C_EchoFilter::kParts; ++i) {
        snprintf(name, sizeof(name), "%s_%d-%d_Hz.dB2", stem, (int)(C_EchoFilter::kPartStart[i] * 50),
                 (int)(C_EchoFilter::kPartEnd[i] * 50));
        p.Float(name, values[i]);
    }
}

// Passes the bool flags as bytes, since FlagVector takes uint8_t.
const uint8_t* Bytes(const bool* flags)
{
    return reinterpret_cast<const uint8_t*>(flags);
}

} // namespace

// Per-part energies and the speaker threshold from the echo filter, plus the full speaker and
// output noise spectra. This group has no console variant.
void C_SBACPCore::WriteGroupTxNoise()
{
    C_ProbeSet& p = m_probes;
    const C_EchoCanceller& ec = m_echoCanceller;
    const C_EchoFilter& f = ec.m_filter;
    p.FloatVector("SpkPartEnergy", f.m_refPower, C_EchoFilter::kParts);
    p.FloatVector("MicPartEnergy", f.m_micPower, C_EchoFilter::kParts);
    p.FloatVector("OutPartEnergy", f.m_outPower, C_EchoFilter::kParts);
    p.Float("SpkPartEnergyThr_4000Hz", f.m_lowerBandRef);
    p.Int("SpkNumParts", f.m_partsConsidered);
    p.FloatVector("SpkNoisePSD", ec.m_spkNoise.m_psd, C_NoiseEstimator::kBins);
    p.FloatVector("OutNoisePSD", ec.m_micNoise[0].m_psd, C_NoiseEstimator::kBins);
}

// Console output leaves out the per-part vectors and keeps the scalars.
void C_SBACPCore::WriteGroupAdaptDelay(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_AdaptDelay& ad = m_adaptDelay;
    // Per-section values are those of the best section.
    const C_AdaptDelay::Section& s = ad.m_section[ad.m_bestSection];
    if (!console) {
        p.FloatVector("AD_MicPartEnergy", ad.m_micEnergy, C_AdaptDelay::kParts);
        p.FloatVector("AD_SpkPartEnergy", s.spkEnergy, C_AdaptDelay::kParts);
        p.FloatVector("AD_BackPartEnergy", s.backEnergy, C_AdaptDelay::kParts);
        p.FloatVector("AD_ForePartEnergy", s.foreEnergy, C_AdaptDelay::kParts);
        p.FloatVector("AD_BackPartERL", s.backERL, C_AdaptDelay::kParts);
        p.FloatVector("AD_BackPartERLE", s.backRatio, C_AdaptDelay::kParts);
        p.FloatVector("AD_ForePartERLE", s.foreRatio, C_AdaptDelay::kParts);
    }
    p.Float("AD_BackERLE.dB2", s.backERLE);
    p.Float("AD_ForeERLE.dB2", s.foreERLE);
    p.Float("AD_BackForeRatio.dB2", s.backForeRatio);
    p.Float("AD_ForeBackRatio.dB2", s.foreBackRatio);
    p.Flag("AD_DoubleTalk", s.doubleTalk);
    p.Flag("AD_BackTapsReset", s.backReset);
    p.Flag("AD_ForeTapsReset", s.foreReset);
    p.Flag("AD_TapsUpdate", s.update);
    p.Float("AD_BestSectionRatio.dB2", s.bestRatio);
    // The section index and the delay values come from the adaptive-delay stage itself, not from a
    // section.
    p.Int("AD_BestSection", ad.m_bestSection);
    p.Float("AD_TapsPhaseRatio.dB2", ad.m_tapsPhaseRatio);
    p.Int("AD_TapsDelay", ad.m_tapsDelay);
    p.Int("AD_Delay", ad.m_delayBlock);
    p.Flag("AD_DelayUpdate", ad.m_delayUpdate);
}

// Step sizes go to the console one probe per part under banded names. Files get them as one
// vector, together with the per-bin speaker energy and residual echo.
void C_SBACPCore::WriteGroupEchoFilter(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_EchoFilter& f = m_echoCanceller.m_filter;
    if (!console)
        p.FloatVector("DivergePartRatio", f.m_divergePartRatio, C_EchoFilter::kParts);
    p.Float("DivergeRatio.dB2", f.m_divergeRatio);
    p.Flag("DivergeFlag", f.m_divergeFlag);
    p.Flag("LowERL_Flag", f.m_lowERLFlag);
    if (console) {
        WriteParts(p, "StepSize", f.m_stepSize);
    } else {
        p.FloatVector("SpkEnergy", f.m_spkEnergy, C_EchoFilter::kBins);
        p.FloatVector("ResidualEcho", f.m_residualEcho, C_EchoFilter::kBins);
        p.FloatVector("StepSize", f.m_stepSize, C_EchoFilter::kParts);
    }
    p.Int("SpkHighBand", f.m_spkHighBand);
}

// Part noise, ERL and ERLE as vectors, plus the full-band ERL and ERLE.
void C_SBACPCore::WriteGroupEchoFilterReduced()
{
    C_ProbeSet& p = m_probes;
    const C_EchoFilter& f = m_echoCanceller.m_filter;
    p.FloatVector("SpkPartNoise", f.m_spkPartNoise, C_EchoFilter::kParts);
    p.FloatVector("OutPartNoise", f.m_outPartNoise, C_EchoFilter::kParts);
    p.FloatVector("ERL", f.m_erl, C_EchoFilter::kParts);
    p.FloatVector("ERLE", f.m_erle, C_EchoFilter::kParts);
    p.Float("FullBandERL.dB2", f.m_fullBandERL);
    p.Float("FullBandERLE.dB2", f.m_fullBandERLE);
}

// The same ERL and ERLE as the reduced group, written part by part under banded names instead of
// as vectors.
void C_SBACPCore::WriteGroupErl()
{
    C_ProbeSet& p = m_probes;
    const C_EchoFilter& f = m_echoCanceller.m_filter;
    p.Float("FullBandERL.dB2", f.m_fullBandERL);
    WriteParts(p, "ERL", f.m_erl);
    p.Float("FullBandERLE.dB2", f.m_fullBandERLE);
    WriteParts(p, "ERLE", f.m_erle);
}

// File output adds the per-part rescue vectors, including the rescue part energy that the echo
// filter holds rather than the rescue detector.
void C_SBACPCore::WriteGroupRescue(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_RescueDetector& r = m_echoCanceller.m_rescue;
    if (!console) {
        const int32_t n = C_RescueDetector::kParts;
        p.FloatVector("EchoPeakPartEnergy", r.m_echoPeakPartEnergy, n);
        p.FloatVector("BackPartEnergy", r.m_backPartEnergy, n);
        p.FloatVector("ForePartEnergy", r.m_forePartEnergy, n);
        p.FloatVector("MicShadowPartEnergy", r.m_micShadowPartEnergy, n);
        p.FloatVector("RescuePartEnergy", m_echoCanceller.m_filter.m_rescuePartEnergy, n);
        p.FloatVector("BackPartERL", r.m_backPartERL, n);
        p.FloatVector("RescuePartRatio", r.m_rescuePartRatio, n);
        // The rescue part flags are bools, so they go through Bytes.
        p.FlagVector("RescuePartFlag", Bytes(r.m_rescuePartFlag), n);
    }
    p.Int("RescueNumParts", r.m_rescueNumParts);
    p.Int("RescueHighBand", r.m_rescueHighBand);
    p.Float("BackERLE.dB2", r.m_backERLE);
    p.Float("ForeERLE.dB2", r.m_foreERLE);
    p.Float("BackForeRatio.dB2", r.m_backForeRatio);
    p.Float("ForeBackRatio.dB2", r.m_foreBackRatio);
    p.Float("RescueRatio.dB2", r.m_rescueRatio);
    p.Flag("BackDoubleTalk", r.m_backDoubleTalk);
    p.Flag("ForeTapsUpdate", r.m_foreTapsUpdate);
    p.Flag("BackTapsReset", r.m_backTapsReset);
    p.Flag("ForeTapsReset", r.m_foreTapsReset);
    p.Flag("RescueFlag", r.m_rescueFlag);
}

// Values from the post-filter's last frame; the talk state number goes only to files.
void C_SBACPCore::WriteGroupTalkState(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_PostFilter& pf = m_echoCanceller.m_postFilter;
    p.Float("Coherence.dB2", pf.m_coherence);
    p.Flag("SingleTalkDetect", pf.m_singleTalkDetect);
    p.Float("SignalDetectRatio.dB2", pf.m_signalDetectRatio);
    p.Float("SAD_Thr.dB2", pf.m_sadThr);
    p.Float("SpkNoiseRatio.dB2", pf.m_spkNoiseRatio);
    p.Float("ResEchoNoiseRatio.dB2", pf.m_resEchoNoiseRatio);
    p.Float("OutEchoNoiseRatio.dB2", pf.m_outEchoNoiseRatio);
    p.Flag("SpeakerDetect", pf.m_speakerDetect);
    p.Flag("ResEchoDetect", pf.m_resEchoDetect);
    p.Flag("DoubleTalkDetect", pf.m_doubleTalkDetect);
    p.Flag("SignalDetect", pf.m_signalDetect);
    p.Float("NoisePower.dB2", pf.m_noisePower);
    if (!console)
        p.Int("TalkState", pf.m_talkState);
}

// SpeechDetect is a flag in files and 100 or 0 in the console.
void C_SBACPCore::WriteGroupSpeech(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_SpeechDetector& sd = m_echoCanceller.m_speechDetector;
    p.Float("PitchPeriod", sd.m_pitchPeriod);
    if (console)
        p.Int("SpeechDetect", sd.m_speechDetect ? 100 : 0);
    else
        p.Flag("SpeechDetect", sd.m_speechDetect);
}

// TX AGC levels and gains, the same in console and files: powers carry .dB2 names, gains .dB1.
void C_SBACPCore::WriteGroupTxAgc()
{
    C_ProbeSet& p = m_probes;
    const C_TxAGC& agc = m_echoCanceller.m_txAgc;
    p.Float("PeakPower.dB2", agc.m_peakPower);
    p.Float("SpeechPower.dB2", agc.m_speechPower);
    p.Float("LimiterGain.dB1", agc.m_limiterGain);
    p.Float("NoiseGain.dB1", agc.m_noiseGain);
    p.Float("AGC_Gain.dB1", agc.m_agcGain);
}

// Dual-tone detector state; only files get the magnitude vector of C_DualToneDetector::kBins
// values.
void C_SBACPCore::WriteGroupDualTone(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_DualToneDetector& dt = m_echoCanceller.m_dualTone;
    if (!console)
        p.FloatVector("DualToneMagn", dt.m_magn, C_DualToneDetector::kBins);
    p.Float("DualTonePeak1", dt.m_peak1);
    p.Float("DualTonePeak2", dt.m_peak2);
    p.Float("DualToneFloor", dt.m_floor);
    p.Int("DualToneFreq1", dt.m_freq1);
    p.Int("DualToneFreq2", dt.m_freq2);
    p.Flag("DualTone", dt.m_detect);
}

// PingAudioDelay is m_delay frames times 10 in the console and times kFrame in files.
void C_SBACPCore::WriteGroupPing(bool console)
{
    C_ProbeSet& p = m_probes;
    const C_PingDelay& pd = m_pingDelay;
    p.Float("PingPower.dB2", pd.m_power);
    p.Float("PingPSD1.dB2", pd.m_psd1);
    p.Float("PingPSD2.dB2", pd.m_psd2);
    p.Float("PingPeakPSD1.dB2", pd.m_peak1);
    p.Float("PingPeakPSD2.dB2", pd.m_peak2);
    p.Flag("PingDetectFlag", pd.m_detect);
    p.Flag("PingTimeoutFlag", pd.m_timeout);
    p.Int("PingAudioDelay", console ? pd.m_delay * 10 : pd.m_delay * kFrame);
}

// ClockSkewDelta keeps its value between updates, since m_delta changes only when an average
// completes.
void C_SBACPCore::WriteGroupClockSkew()
{
    C_ProbeSet& p = m_probes;
    const C_ClockSkew& cs = m_clockSkew;
    p.Flag("ClockSkewPeakDetect", cs.m_peakDetect);
    p.Flag("ClockSkewUpdate", cs.m_update);
    p.Float("ClockSkewDelta", cs.m_delta);
}
