#include "VdiVoxmere/DeviceLists.h"

namespace VdiVoxmere {

VoxmereControl::AudioDeviceList MakeAudioDeviceList(const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& list)
{
    VoxmereControl::AudioDeviceList res;
    res.m_devices.reserve(list.Entries().size());
    for (const auto& entry : list.Entries()) {
        VoxmereControl::AudioDevice& dev = res.m_devices.emplace_back();
        dev.m_pjName = entry.m_pjName;
        dev.m_uiName = entry.m_uiName;
    }
    res.m_input = list.IsInput();
    res.m_default = list.DefaultIndex();
    return res;
}

VoxmereControl::AudioDeviceListUpdate MakeAudioDeviceListUpdate(
    const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& micList,
    const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& spkList)
{
    VoxmereControl::AudioDeviceListUpdate update;
    update.m_speakers = MakeAudioDeviceList(spkList);
    update.m_microphones = MakeAudioDeviceList(micList);
    return update;
}

}  // namespace VdiVoxmere
