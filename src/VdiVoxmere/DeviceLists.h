#pragma once

#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "VoxmereControl/AudioDevice.h"
#include "VoxmereControl/ControlResponses.h"

namespace VdiVoxmere {

// The paired devices of one direction as the controller receives them.
VoxmereControl::AudioDeviceList MakeAudioDeviceList(const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& list);
VoxmereControl::AudioDeviceListUpdate MakeAudioDeviceListUpdate(
    const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& micList,
    const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList& spkList);

}  // namespace VdiVoxmere
