// A driver profile as the engine makes it, and a log, for the level stage's tests.
#pragma once

#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/Api/VoiceStages.h"

namespace AgcTest {

class ProfileFixture {
public:
    // aecDelayMs 0 switches echo cancellation off, agcMinLevel 0 gain control.
    explicit ProfileFixture(int aecDelayMs = 320, int agcMinLevel = 5)
        : m_profile(aecDelayMs, agcMinLevel, false, true, true, 16000u, boost::function<void()>())
    {
        m_profile.Lock()->SetNoCalls([this] { return m_noCalls; });
    }

    PjsAudioDev::VoiceStages::ProfileAccessor Accessor()
    {
        return [this] { return m_profile.Lock(); };
    }

    PjsAudioDev::DrvProfile m_profile;
    bool m_noCalls = false;
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "MicLevelTest"};
};

}  // namespace AgcTest
