#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "PlatformMedia/AgcLevelCtrl.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "iCore/MsgObject.h"

namespace VdiVoxmere {

// The microphone's system volume in percent, truncated toward zero; a failed read gives a
// negative level and the Error line "Unable to get device (...) volume.".
int ReadMicLevel(PlatformMedia::IAudioDeviceVolumeCtrl& volume, const std::wstring& micName, NyLogV2::Log& log);
// Sets the microphone's system volume to level clamped to 0..100 percent and logs the clamped
// level with the result.
void WriteMicLevel(PlatformMedia::IAudioDeviceVolumeCtrl& volume, const std::wstring& micName, int level,
                   NyLogV2::Log& log);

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
