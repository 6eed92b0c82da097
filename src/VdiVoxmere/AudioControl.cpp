#include "VdiVoxmere/AudioControl.h"

#include <algorithm>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"

namespace VdiVoxmere {

using PlatformMedia::AudioDeviceType;

int ReadMicLevel(PlatformMedia::IAudioDeviceVolumeCtrl& volume, const std::wstring& micName, NyLogV2::Log& log)
{
    const int level = static_cast<int>(volume.GetVolume(AudioDeviceType::Microphone, micName) * 100.0f);
    if (level < 0)
        log.Add(NyLogV2::TagError, (L"Unable to get device (" + micName + L") volume.").c_str());
    return level;
}

void WriteMicLevel(PlatformMedia::IAudioDeviceVolumeCtrl& volume, const std::wstring& micName, int level,
                   NyLogV2::Log& log)
{
    const int clamped = std::clamp(level, 0, 100);
    const bool ok = volume.SetVolume(AudioDeviceType::Microphone, micName, static_cast<float>(clamped) / 100.0f);
    log.Add(ok ? NyLogV2::TagInfo : NyLogV2::TagError, L"Set mic level {}% Mic:'{}' Result: {}", clamped, micName,
            std::wstring(ok ? L"Success" : L"Failed"));
}

AudioControl::AudioControl(NyLogV2::Log& parentLog, const boost::function<int()>& getter,
                           const boost::function<void(int)>& setter)
    : MsgObject(OwnedByCreator), m_agc(&m_log, getter, setter), m_getter(getter), m_setter(setter),
      m_log(parentLog, "AudioControl")
{
}

std::int32_t AudioControl::GetMicLevel()
{
    CheckContext();
    return m_getter();
}

void AudioControl::SetMicLevel(std::int32_t level)
{
    PostLambda([this, level] {
        CheckContext();
        m_setter(level);
    });
}

void AudioControl::CorrectMicGain(std::int32_t delta, std::int32_t minLevel)
{
    PostLambda([this, delta, minLevel] {
        CheckContext();
        m_agc.Correct(delta, minLevel);
    });
}

}  // namespace VdiVoxmere
