/*
 * Holds the audio processing settings the driver's streams read: echo cancelling, level control,
 * noise suppression, wave dumps and the sample rate. CheckConfig validates a raw configuration and
 * MakeProfile turns it into a profile. The no-calls predicate must be set once, by SetNoCalls,
 * before AecDelayMaxSamples or AgcMinLevel is asked.
 */
#include "PjsAudioDev/PjDrvCtrlProfile.h"

#include <boost/make_shared.hpp>

#include "ESS/Assert.h"

namespace PjsAudioDev {

namespace {

constexpr int kStopWaitMs = 30000;

std::optional<AecConfigOption> ParseAecType(const std::string& text)
{
    if (text == "SBACP")
        return AecConfigOption::SBACP;
    if (text == "WebRTC")
        return AecConfigOption::WebRTC;
    return std::nullopt;
}

}  // namespace

PjDrvCtrlProfileImpl::PjDrvCtrlProfileImpl(int aecAudioDelayMaxMs, int agcMinLevelPerc, bool saveToWave,
                                           bool noiseCancellation, bool useWebRtcAec, unsigned preferredSampleRate,
                                           const boost::function<void()>& fnMicIssue)
    : m_useWebRtcAec(useWebRtcAec),
      m_preferredSampleRate(preferredSampleRate),
      m_noiseCancellation(noiseCancellation),
      m_saveToWave(saveToWave),
      m_fnMicIssue(fnMicIssue),
      m_micLevelNotification(boost::make_shared<Utils::Notification<int>>())
{
    // A delay of 0 or below leaves AEC off with its delay unset; a level of 0 or below likewise
    // leaves AGC off.
    if (aecAudioDelayMaxMs > 0) {
        m_aecEnabled = true;
        m_aecDelayMaxMs = aecAudioDelayMaxMs;
    }
    ESS_ASSERT(agcMinLevelPerc <= 100);
    if (agcMinLevelPerc > 0) {
        m_agcEnabled = true;
        m_agcMinLevelPerc = agcMinLevelPerc;
    }
    ESS_ASSERT(IsValidClockRate(m_preferredSampleRate));
}

void PjDrvCtrlProfileImpl::SetNoCalls(const boost::function<bool()>& fn)
{
    // Set exactly once with a non-empty function; a second call fails the assertion.
    ESS_ASSERT(fn && !m_noCalls);
    m_noCalls = fn;
}

bool PjDrvCtrlProfileImpl::NoCalls() const
{
    ESS_ASSERT(m_noCalls);
    return m_noCalls();
}

unsigned PjDrvCtrlProfileImpl::AecDelayMaxSamples() const
{
    // Zero while NoCalls is true. Otherwise whole samples per millisecond times the delay: 16000
    // Hz and 200 ms give 16000 / 1000 × 200 = 3200.
    if (!m_aecEnabled || NoCalls())
        return 0;
    return m_preferredSampleRate / 1000 * static_cast<unsigned>(m_aecDelayMaxMs);
}

int PjDrvCtrlProfileImpl::AgcMinLevel() const
{
    // AGC only counts while the AEC delay is nonzero, so it also turns off when AEC is off or
    // NoCalls is true.
    return m_agcEnabled && AecDelayMaxSamples() != 0 ? m_agcMinLevelPerc : 0;
}

// Returns the first problem found as text, or nullopt when the configuration passes; the AEC delay
// is not checked.
std::optional<std::string> CheckConfig(const ProfileConfig& config)
{
    if (config.m_agcMinLevelPerc > 100)
        return "AgcMinLevelPerc=" + std::to_string(config.m_agcMinLevelPerc) + " is above 100";
    if (!PjDrvCtrlProfileImpl::IsValidClockRate(config.m_preferredSampleRate))
        return "PreferredSampleRate=" + std::to_string(config.m_preferredSampleRate) +
               " is none of 16000, 32000, 48000";
    if (!ParseAecType(config.m_aecType))
        return "AecType=" + config.m_aecType + " is neither SBACP nor WebRTC";
    return std::nullopt;
}

PjDrvCtrlProfileImpl MakeProfile(const ProfileConfig& config, const boost::function<void()>& fnMicIssue)
{
    const std::optional<AecConfigOption> aec = ParseAecType(config.m_aecType);
    // A sample rate above 16000 forces the WebRTC canceller whatever AecType says: "SBACP" at
    // 32000 still gives true.
    const bool useWebRtcAec = aec == AecConfigOption::WebRTC || config.m_preferredSampleRate > 16000;
    PjDrvCtrlProfileImpl profile(config.m_aecAudioDelayMaxMs, config.m_agcMinLevelPerc, config.m_aecSaveToWave,
                                 config.m_noiseCancellation, useWebRtcAec, config.m_preferredSampleRate, fnMicIssue);
    // The predicate always answers false, so AecDelayMaxSamples here depends only on the
    // configured delay.
    profile.SetNoCalls([] { return false; });
    profile.m_stopWaitMs = kStopWaitMs;
    return profile;
}

}  // namespace PjsAudioDev
