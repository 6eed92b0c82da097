#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "PlatformMedia/AgcLevelCtrl.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "iCore/MsgObject.h"

namespace VdiVoxmere {

// The microphone level control the audio driver steers: every call from the driver's threads is
// brought onto the engine thread, where the getter and setter touch the system volume.
class AudioControl final : public Pjsua::IAudioLevelCtrl, public iCore::MsgObject {
public:
    AudioControl(NyLogV2::Log& parentLog, const boost::function<int()>& getter,
                 const boost::function<void(int)>& setter);

    std::int32_t MaxGainPercent() const override { return 75; }
    void Reserved1(std::int32_t) override {}
    void Reserved2(std::int32_t) override {}
    // On the engine thread only ("getMsgThread().InCurrentThreadContext()").
    std::int32_t GetMicLevel() override;
    void SetMicLevel(std::int32_t level) override;
    void Reserved3(std::int32_t) override {}
    void CorrectMicGain(std::int32_t delta, std::int32_t minLevel) override;

    std::int32_t LastSetLevel() const { return m_agc.LastSetLevel(); }

private:
    PlatformMedia::AgcLevelCtrl m_agc;
    boost::function<int()> m_getter;
    boost::function<void(int)> m_setter;
    NyLogV2::Log m_log;
};

}  // namespace VdiVoxmere
