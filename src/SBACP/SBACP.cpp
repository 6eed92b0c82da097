/*
 * Wraps one heap-allocated C_SBACPCore behind a fixed API. Frame calls go straight to the core.
 * The getters read core fields directly and turn block, frame and bin counts into samples and Hz,
 * and gains or levels into dB through SBACP_AmpDb or SBACP_PowDb. No method checks m_core, so the
 * rest relies on the constructor having succeeded.
 */
#include "SBACP/SBACP.h"

#include "SBACP/Messages.h"
#include "SBACP/SBACPCore.h"

#include <new>

// The nothrow new yields null instead of throwing, which routes the failure to FatalError.
C_SBACP::C_SBACP() : m_core(new (std::nothrow) C_SBACPCore)
{
    if (!m_core)
        FatalError("SBACP: out of memory");
}

C_SBACP::~C_SBACP()
{
    delete m_core;
}

void C_SBACP::ProcessRx(float* in, float* out)
{
    m_core->ProcessRx(in, out);
}

void C_SBACP::ProcessTx(float** mics, float* out)
{
    m_core->ProcessTx(mics, out);
}

void C_SBACP::UpdateProbes()
{
    m_core->UpdateProbes();
}

void C_SBACP::Restart()
{
    m_core->Restart();
}

void C_SBACP::SetProbeMode(int mode)
{
    m_core->SetProbeMode(mode);
}

int C_SBACP::GetProbeMode() const
{
    return m_core->m_probeMode;
}

void C_SBACP::SetProbePeriod_ms(int ms)
{
    // Integer division gives 10 ms frames: 1005 ms becomes 100. Values under 10 give 0, which
    // prints on every frame that writes probes.
    m_core->m_probePeriod = ms / 10;
}

int C_SBACP::GetAudioDelayMin() const
{
    return m_core->m_spkDelayLine.m_minDelay;
}

int C_SBACP::GetAudioDelayMax() const
{
    // With adaptive delay off, only the fixed minimum counts. Otherwise each block adds 160
    // samples, so a minimum of 320 with 3 blocks gives 800.
    if (!GetEnable(ADAPT_DELAY_ENABLE))
        return GetAudioDelayMin();
    return GetAudioDelayMin() + m_core->m_adaptDelay.m_maxDelayBlocks * 160;
}

int C_SBACP::GetAudioDelay() const
{
    if (!GetEnable(ADAPT_DELAY_ENABLE))
        return GetAudioDelayMin();
    return GetAudioDelayMin() + m_core->m_adaptDelay.m_delayBlock * 160;
}

bool C_SBACP::GetDelayChange() const
{
    return m_core->m_adaptDelay.m_delayChange;
}

bool C_SBACP::GetDelayUpdate() const
{
    return m_core->m_adaptDelay.m_delayUpdate;
}

int C_SBACP::GetMicDelayLineDepth() const
{
    return m_core->m_micDelayLine[0].m_depth;
}

int C_SBACP::GetSpkDelayLineDepth() const
{
    return m_core->m_spkDelayLine.m_depth;
}

float C_SBACP::GetMicGain_dB() const
{
    return SBACP_AmpDb(m_core->m_micAnalysis[0].GetGain());
}

float C_SBACP::GetMicLevel_dB() const
{
    // Dividing by 32768 places a full-scale peak at 0 dB.
    return SBACP_AmpDb(m_core->m_micPeak.m_peak / 32768.0f);
}

float C_SBACP::GetSpkLevel_dB() const
{
    return SBACP_AmpDb(m_core->m_spkPeak.m_peak / 32768.0f);
}

float C_SBACP::GetVolume_dB() const
{
    return m_core->m_rxPath.GetVolumeDb();
}

float C_SBACP::GetTxAGC_Ref_dB() const
{
    return SBACP_AmpDb(m_core->m_echoCanceller.m_txAgc.m_reference);
}

float C_SBACP::GetTxNoiseMax_dB() const
{
    return SBACP_AmpDb(m_core->m_echoCanceller.m_txAgc.m_noiseLimit / 23170.475f);
}

float C_SBACP::GetTxAGC_SpeechLevel_dB() const
{
    return SBACP_PowDb(m_core->m_echoCanceller.m_txAgc.m_speechPower * (1.0f / 536870912.0f));
}

float C_SBACP::GetFullBandERL_dB() const
{
    return SBACP_PowDb(m_core->m_echoCanceller.m_fullBandERL);
}

float C_SBACP::GetFullBandERLE_dB() const
{
    return SBACP_PowDb(m_core->m_echoCanceller.m_fullBandERLE);
}

int C_SBACP::GetNumberOfMics() const
{
    return m_core->m_echoCanceller.m_numMics;
}

bool C_SBACP::GetEnable(int index) const
{
    // An index outside the flag table reads as disabled rather than reading past the array.
    if (index < 0 || index >= C_EchoCanceller::kFlags)
        return false;
    return m_core->m_echoCanceller.m_enable[index];
}

bool C_SBACP::GetFreeze() const
{
    return m_core->m_echoCanceller.m_freeze;
}

int C_SBACP::GetForgetDecRatio() const
{
    return m_core->m_echoCanceller.m_forgetDecRatio;
}

int C_SBACP::GetBandLimitMode() const
{
    return m_core->m_bandLimitMode;
}

bool C_SBACP::GetSignalDetect() const
{
    return m_core->m_echoCanceller.m_signalDetect;
}

bool C_SBACP::GetSpeakerDetect() const
{
    return m_core->m_echoCanceller.m_speakerDetect;
}

bool C_SBACP::GetSpeechDetect() const
{
    return m_core->m_echoCanceller.m_speechDetect;
}

int C_SBACP::GetTestMode() const
{
    return m_core->m_testMode;
}

int C_SBACP::GetPingFreq1() const
{
    // Bins are reported in 100 Hz steps, the same spacing SetTestMode uses for the dual tone.
    return m_core->m_pingDelay.m_freqBin1 * 100;
}

int C_SBACP::GetPingFreq2() const
{
    return m_core->m_pingDelay.m_freqBin2 * 100;
}

int C_SBACP::GetPingDelayMin() const
{
    // Ping delays are held in frames and returned in samples.
    return m_core->m_pingDelay.m_delayMin * 160;
}

int C_SBACP::GetPingDelayMax() const
{
    return m_core->m_pingDelay.m_delayMax * 160;
}

int C_SBACP::GetPingDelay() const
{
    return m_core->m_pingDelay.m_delay * 160;
}

bool C_SBACP::GetPingDetect() const
{
    return m_core->m_pingDelay.m_detect;
}

bool C_SBACP::GetPingTimeout() const
{
    return m_core->m_pingDelay.m_timeout;
}

float C_SBACP::GetClockSkewDelta() const
{
    return m_core->m_clockSkew.m_delta;
}

bool C_SBACP::GetClockSkewUpdate() const
{
    return m_core->m_clockSkew.m_update;
}
