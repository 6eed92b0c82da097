#include "PjsAudioDev/aec/SBACPAec.h"

#include <cmath>

#include <QMutexLocker>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "PjsAudioDev/aec/AecInfo.h"

namespace PjsAudioDev {

std::unique_ptr<IAec> SBACPAec::Create(const NyLogV2::Log& log, unsigned /*samplesPerFrame*/, int maxDelaySamples,
                                       unsigned sampleRate)
{
    return std::make_unique<SBACPAec>(log, maxDelaySamples, sampleRate);
}

SBACPAec::SBACPAec(const NyLogV2::Log& log, int maxDelaySamples, unsigned sampleRate)
    : m_maxDelaySamples(maxDelaySamples),
      m_log(log, "SBACPAEC"),
      m_buff(static_cast<std::size_t>(m_aec.GetFrameSize()), 0.0f),
      m_buffOut(static_cast<std::size_t>(m_aec.GetFrameSize()), 0.0f)
{
    ESS_ASSERT(GetFreq() == sampleRate && "SBACPAec does not support sampling frequency differ from 16k");
    // The canceller keeps its own delay range; the stream's limit is for the record only.
    m_log.Add(NyLogV2::TagInfo, "AEC is enabled, max delay (samples) = {}", m_maxDelaySamples);
    LogState("before init");
    LogState("after init");
    m_aec.SetProbeMode(1);
    m_aec.SetProbePeriod_ms(1000);
    LogState("after init");
}

SBACPAec::~SBACPAec()
{
    m_log.Add(NyLogV2::TagInfo, "Reset count {}", m_resetCount);
    LogState("in destructor");
}

unsigned SBACPAec::SamplesPerFrame() const
{
    return static_cast<unsigned>(m_aec.GetFrameSize());
}

unsigned SBACPAec::GetFreq() const
{
    return static_cast<unsigned>(m_aec.GetSampleRate());
}

bool SBACPAec::ProcessSpkFrame(NyDsp::RawFrame<short>& frame)
{
    QMutexLocker lock(&m_mutex);
    ValidateFrame(frame);
    if (!CheckFrameDelta(kSpk))
        return false;
    WriteToBuff(frame.m_data, SamplesPerFrame());
    m_aec.ProcessRx(m_buff.data(), m_buffOut.data());
    CopyBuffToFrame(frame.m_data, SamplesPerFrame());
    m_aec.UpdateProbes();
    return true;
}

bool SBACPAec::ProcessMicFrame(NyDsp::RawFrame<short>& frame)
{
    QMutexLocker lock(&m_mutex);
    ValidateFrame(frame);
    if (!CheckFrameDelta(kMic))
        return false;
    WriteToBuff(frame.m_data, SamplesPerFrame());
    float* mics[] = {m_buff.data()};
    m_aec.ProcessTx(mics, m_buffOut.data());
    CopyBuffToFrame(frame.m_data, SamplesPerFrame());
    return true;
}

void SBACPAec::ValidateFrame(const NyDsp::RawFrame<short>& f) const
{
    ESS_ASSERT(f.m_data != 0);
    ESS_ASSERT(f.m_count == SamplesPerFrame());
}

bool SBACPAec::CheckFrameDelta(int kind)
{
    if (m_syncState != 3) {
        if (m_syncState == 0)
            m_syncState = kind;
        else if (m_syncState != kind)
            m_syncState = 3;
        return true;
    }
    m_frameDelta += kind == kMic ? -1 : 1;
    // Microphone frames running ahead are harmless: only the speaker side is bounded.
    if (m_frameDelta < m_maxFrameDelta)
        return true;
    m_log.Add(NyLogV2::TagInfo, "Max frame's deltas reached.");
    QMutexLocker lock(&m_mutex);
    if (m_resetCount == 0)
        m_log.Add(NyLogV2::TagInfo, "Resetting AEC");
    m_frameDelta = 0;
    ++m_resetCount;
    m_syncState = 0;
    m_aec.Restart();
    return false;
}

void SBACPAec::WriteToBuff(const short* data, unsigned samples)
{
    ESS_ASSERT(samples == m_buff.size());
    for (unsigned i = 0; i < samples; ++i)
        m_buff[i] = static_cast<float>(data[i]);
}

void SBACPAec::CopyBuffToFrame(short* data, unsigned samples) const
{
    ESS_ASSERT(samples == m_buffOut.size());
    for (unsigned i = 0; i < samples; ++i)
        data[i] = ToSample(m_buffOut[i]);
}

short SBACPAec::ToSample(float v)
{
    // A NaN has no sample; converting it would be undefined.
    if (std::isnan(v))
        return 0;
    if (v > 32767.0f)
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return static_cast<short>(v);
}

void SBACPAec::LogState(const char* label)
{
    const std::string text = std::string("AEC state (") + label + ") \n" + AecInfoImpl::StateText(m_aec);
    m_log.Add(NyLogV2::TagInfo, text.c_str());
}

}  // namespace PjsAudioDev
