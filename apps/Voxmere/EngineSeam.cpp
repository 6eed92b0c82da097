#include "EngineEntry.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "PjOpus/IOpusCodec.h"
#include "PjsAudioDev/IDriver.h"
#include "PjsAudioDev/agc/VoiceStagesFactory.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "PlatformMedia/AudioDeviceVolume.h"
#include "PlatformMedia/AudioDeviceVolumeDummy.h"
#include "PlatformMedia/AudioDeviceWatcher.h"

namespace VdiVoxmere {

namespace {

class ProgramServices final : public IEngineServicesFactory {
public:
    EngineServices CreateServices() override
    {
        EngineServices services;
        // The system's devices, where the process has a device layer (VX_AUDIO_BACKEND, chosen
        // here once, before the media library's driver first lists its devices).
        if (PlatformMedia::AudioDeviceVolume::IsSupported()) {
            services.m_volume = []() -> std::unique_ptr<PlatformMedia::IAudioDeviceVolumeCtrl> {
                try {
                    return std::make_unique<PlatformMedia::AudioDeviceVolume>();
                } catch (const PlatformMediaImpl::AudioDeviceError& e) {
                    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagWarning, "AudioDeviceVolume failed: {}", e.what());
                    return std::make_unique<PlatformMedia::AudioDeviceVolumeDummy>();
                }
            };
        }
        if (PlatformMedia::AudioDeviceWatcher::IsSupported()) {
            services.m_watcher = [](NyLogV2::Log& log, iCore::MsgThread& thread, const boost::function<void()>& onChange)
                -> std::unique_ptr<PlatformMedia::IAudioDeviceWatcher> {
                try {
                    return std::make_unique<PlatformMedia::AudioDeviceWatcher>(log, thread, onChange);
                } catch (const PlatformMediaImpl::AudioDeviceError& e) {
                    // The engine then runs without following the devices.
                    log.Add(NyLogV2::TagWarning, "AudioDeviceWatcher failed: {}", e.what());
                    return nullptr;
                }
            };
        }
        // The engine's own audio driver over the chosen devices: each stream's chain runs in it,
        // with the program's voice stages (canceller, level stage, noise suppressor).
        services.m_media.m_driver = [](const PjsAudioDev::DriverInit& init) {
            PjsAudioDev::DriverInit withStages = init;
            withStages.m_voiceStages = PjsAudioDev::MakeVoiceStages();
            return PjsAudioDev::IDriver::Create(withStages);
        };
        // Made before each codec registration of the media world; the engine passes no options.
        services.m_media.m_opus = [](NyLogV2::Log& log, iCore::MsgThread& thread) -> std::unique_ptr<Utils::IBasicInterface> {
            return PjOpus::IOpusCodec::Create({log, &thread, {}});
        };
        return services;
    }
};

}  // namespace

std::unique_ptr<IEngineServicesFactory> CreateProgramServices()
{
    return std::make_unique<ProgramServices>();
}

}  // namespace VdiVoxmere
