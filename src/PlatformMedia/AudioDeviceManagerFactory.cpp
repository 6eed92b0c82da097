#include "PlatformMedia/AudioBackend.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "PlatformMedia/PulseDeviceManager.h"
#include "PlatformMedia/VirtualDeviceManager.h"

namespace PlatformMediaImpl {

std::unique_ptr<AudioDeviceManagerImplBase> CreateAudioDeviceManager(bool changeNotification)
{
    switch (ChosenAudioBackend()) {
    case AudioBackend::Pulse:
        return std::make_unique<PulseDeviceManager>(changeNotification);
    case AudioBackend::Virtual:
        return std::make_unique<VirtualDeviceManager>(changeNotification);
    case AudioBackend::None:
        break;
    }
    return std::make_unique<AudioDeviceManagerImplBase>(changeNotification);
}

}  // namespace PlatformMediaImpl
