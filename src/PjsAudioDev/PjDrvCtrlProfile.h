#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/Base/MutexRecursive.h"
#include "Utils/Mutexed.h"
#include "Utils/Notification.h"

namespace PjsAudioDev {

// The settings and run-time switches that the engine thread, the audio driver and its streams
// share: echo cancellation, gain control, noise suppression, wave dumps, the device rate, the
// microphone-level notification. Reached only under its lock (DrvProfile).
class PjDrvCtrlProfileImpl {
public:
    // A delay of 0 or less switches echo cancellation off (the limit stays 320 ms); a level of 0 or
    // less switches gain control off (the minimum stays 5 %). A level above 100 ("agcMinLevelPerc
    // <= 100") and a rate other than 16000, 32000, 48000 ("IsValidClockRate(m_preferredSampleRate)")
    // are failed assertions: CheckConfig refuses them before.
    PjDrvCtrlProfileImpl(int aecAudioDelayMaxMs, int agcMinLevelPerc, bool saveToWave, bool noiseCancellation,
                         bool useWebRtcAec, unsigned preferredSampleRate, const boost::function<void()>& fnMicIssue);

    static bool IsValidClockRate(unsigned rate) { return rate == 16000 || rate == 32000 || rate == 48000; }

    // Once, with a non-empty query ("fn && !m_noCalls").
    void SetNoCalls(const boost::function<bool()>& fn);
    // Asserts that the query is set.
    bool NoCalls() const;
    // The echo delay limit in samples, 0 while echo cancellation is off or no call runs.
    unsigned AecDelayMaxSamples() const;
    // The gain control's minimum level in percent; 0 means gain control does not act.
    int AgcMinLevel() const;

    bool m_aecEnabled = false;
    bool m_useWebRtcAec = false;
    int m_aecDelayMaxMs = 320;
    std::uint32_t m_preferredSampleRate = 0;
    bool m_agcEnabled = false;
    int m_agcMinLevelPerc = 5;
    bool m_noiseCancellation = false;
    bool m_saveToWave = false;
    boost::function<void()> m_fnMicIssue;
    boost::function<bool()> m_noCalls;
    bool m_micLevelTracking = false;
    // Fired with the microphone level while tracking is on, under the profile's lock.
    boost::shared_ptr<Utils::Notification<int>> m_micLevelNotification;
    bool m_instaMuted = false;
    int m_stopWaitMs = 0;
};

using DrvProfile = Utils::Mutexed<PjDrvCtrlProfileImpl, Platform::MutexRecursive>;

// The echo canceller a configuration names: "SBACP" or "WebRTC", compared exactly.
enum class AecConfigOption { SBACP = 0, WebRTC = 1 };

// The configuration values the profile is made of.
struct ProfileConfig {
    unsigned m_preferredSampleRate = 48000;
    int m_aecAudioDelayMaxMs = 320;
    int m_agcMinLevelPerc = 5;
    bool m_aecSaveToWave = false;
    bool m_noiseCancellation = true;
    std::string m_aecType = "WebRTC";
};

// Why a configuration cannot make a profile (a text naming the key and the value), or nothing.
std::optional<std::string> CheckConfig(const ProfileConfig& config);

// The profile of a checked configuration: "SBACP" is honoured only at 16000 Hz; every stream counts
// as being in a call; a stream waits up to 30000 ms for its device thread.
PjDrvCtrlProfileImpl MakeProfile(const ProfileConfig& config, const boost::function<void()>& fnMicIssue);

}  // namespace PjsAudioDev
