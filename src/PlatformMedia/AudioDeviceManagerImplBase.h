#pragma once

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "ESS/Exception.h"
#include "NyLogV2/Log.h"
#include "PlatformMedia/AudioDevice.h"
#include "PlatformMedia/AudioDeviceEvent.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"
#include "Utils/IVirtualDestroy.h"
#include "Utils/Notification.h"
#include "iCore/ThreadContext.h"

namespace PlatformMediaImpl {

using PlatformMedia::AudioDevice;
using PlatformMedia::AudioDeviceEvent;
using PlatformMedia::AudioDeviceList;
using PlatformMedia::AudioDeviceType;

class AudioDeviceError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// The system's audio devices: lists, name lookup, volumes, volume observers, ducking and change
// events. Every call reads the system afresh; any thread may call. The base answers as a layer
// without devices.
class AudioDeviceManagerImplBase {
public:
    using VolumeCallback = PlatformMedia::IAudioDeviceVolumeCtrl::VolumeCallback;
    using EventFn = boost::function<void(const AudioDeviceEvent&)>;

    explicit AudioDeviceManagerImplBase(bool changeNotification) : m_changeNotification(changeNotification) {}
    virtual ~AudioDeviceManagerImplBase() = default;
    AudioDeviceManagerImplBase(const AudioDeviceManagerImplBase&) = delete;
    AudioDeviceManagerImplBase& operator=(const AudioDeviceManagerImplBase&) = delete;

    // Speakers before microphones; a direction without a default device is empty. Never raises.
    virtual AudioDeviceList GetDevices(AudioDeviceType type);
    // Microphones only (a broken precondition otherwise).
    virtual float GetSystemBoostById(AudioDeviceType type, const std::wstring& id);
    // 0.0 while muted. AudioDeviceError on failure.
    virtual float GetVolumeById(AudioDeviceType type, const std::wstring& id);
    // 0.0 mutes, any other level unmutes. AudioDeviceError on failure.
    virtual bool SetVolumeById(AudioDeviceType type, const std::wstring& id, float level);
    // Reports of changes made by others reach callback through context, which must outlive the
    // handle. Empty when unavailable; AudioDeviceError when the device is gone.
    virtual std::shared_ptr<void> SubscribeVolumeById(const Utils::ThreadContext& context, AudioDeviceType type,
                                                      const std::wstring& id, const VolumeCallback& callback);
    // Other sounds are ducked while the result lives; empty when that cannot be done.
    virtual std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                          const std::wstring& name);

    bool DeviceChangedSupported() const { return m_changeNotification; }
    Utils::NotificationHandle Subscribe(const EventFn& fn);

    // The first device of the type whose name begins with the first 31 characters of name.
    // AudioDeviceError when none does.
    std::wstring GetDeviceId(AudioDeviceType type, const std::wstring& name);
    // Name forms: failures give -1.0, false or an empty handle.
    float GetVolume(AudioDeviceType type, const std::wstring& name);
    bool SetVolume(AudioDeviceType type, const std::wstring& name, float level);
    float GetSystemBoost(AudioDeviceType type, const std::wstring& name);
    std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                          const std::wstring& name, const VolumeCallback& callback);

    // The length of the media library's device names, the longest prefix a lookup compares.
    static constexpr std::size_t kLookupChars = 31;

protected:
    // Delivers on the calling thread to every subscriber.
    void NotifyChange(const AudioDeviceEvent& event) { m_events.Notify(event); }

private:
    const bool m_changeNotification;
    Utils::Notification<const AudioDeviceEvent&, Utils::details::NotificationStrategyThreadSafe> m_events;
};

// The process's device layer, chosen once per process (AudioBackend.h). With changeNotification
// the manager raises change events. AudioDeviceError when the chosen layer cannot be reached.
std::unique_ptr<AudioDeviceManagerImplBase> CreateAudioDeviceManager(bool changeNotification);

}  // namespace PlatformMediaImpl
