#include "PlatformMedia/VirtualDeviceManager.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "PlatformMedia/AudioDeviceVolumeObserver.h"
#include "PlatformMedia/VirtualAudioSet.h"
#include "Utils/TextEncodings.h"

namespace PlatformMediaImpl {

namespace {

// Ducking on virtual devices: the set counts the objects alive, for tests to read.
class VirtualMuteOtherSounds final : public Utils::IVirtualDestroy {
public:
    explicit VirtualMuteOtherSounds(NyLogV2::Log& log) : m_log(log, "MuteOther")
    {
        m_log.Add(NyLogV2::TagInfo, "MuteOtherSoundsWin started");
        VirtualAudioSet::Instance().Duck(+1);
    }
    ~VirtualMuteOtherSounds() override
    {
        VirtualAudioSet::Instance().Duck(-1);
        m_log.Add(NyLogV2::TagInfo, "MuteOtherSoundsWin finished");
    }

private:
    NyLogV2::Log m_log;
};

}  // namespace

VirtualDeviceManager::VirtualDeviceManager(bool changeNotification) : AudioDeviceManagerImplBase(changeNotification)
{
    VirtualAudioSet::Listener listener;
    if (changeNotification)
        listener.onEvent = [this](const AudioDeviceEvent& e) { NotifyChange(e); };
    listener.onVolume = [observers = m_observers](const std::wstring& id, float level) { observers->Changed(id, level); };
    m_listening = VirtualAudioSet::Instance().Listen(listener);
}

VirtualDeviceManager::~VirtualDeviceManager()
{
    m_com.AssertThreadContext();
    m_listening.reset();
}

AudioDeviceList VirtualDeviceManager::GetDevices(AudioDeviceType type)
{
    return VirtualAudioSet::Instance().Devices(type);
}

float VirtualDeviceManager::GetSystemBoostById(AudioDeviceType type, const std::wstring& id)
{
    ESS_ASSERT(type == AudioDeviceType::Microphone && "deviceType == PlatformMedia::adtMicrophone");
    float level = 0;
    if (!VirtualAudioSet::Instance().Level(id, &level))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    return 0.0f;
}

float VirtualDeviceManager::GetVolumeById(AudioDeviceType, const std::wstring& id)
{
    float level = 0;
    if (!VirtualAudioSet::Instance().Level(id, &level))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    return level;
}

bool VirtualDeviceManager::SetVolumeById(AudioDeviceType, const std::wstring& id, float level)
{
    m_observers->RecordOwnSet(id, level);
    if (!VirtualAudioSet::Instance().SetVolume(id, level, level == 0.0f))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    return true;
}

std::shared_ptr<void> VirtualDeviceManager::SubscribeVolumeById(const Utils::ThreadContext& context,
                                                                AudioDeviceType type, const std::wstring& id,
                                                                const VolumeCallback& callback)
{
    return MakeVolumeObserver([&]() -> std::unique_ptr<AudioDeviceVolumeObserverImplBase> {
        float current = 0;
        if (!VirtualAudioSet::Instance().Level(id, &current))
            ESS_THROW(AudioDeviceError, "Original exception: AudioDeviceError");
        return m_observers->Add(context, type, id, current, callback);
    });
}

std::shared_ptr<Utils::IVirtualDestroy> VirtualDeviceManager::CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                                    const std::wstring& name)
{
    try {
        GetDeviceId(AudioDeviceType::Speakers, name);
        return std::make_shared<VirtualMuteOtherSounds>(log);
    } catch (const std::exception& e) {
        log.Add(NyLogV2::TagError, L"CreateMuteOtherSounds( '{}' failed, error: {}", name,
                Utils::Utf8ToUnicode(e.what()));
        return {};
    }
}

}  // namespace PlatformMediaImpl
