#pragma once

#include <memory>

#include <boost/function.hpp>

#include "ESS/Exception.h"
#include "NyLogV2/Log.h"
#include "PlatformMedia/AudioDeviceEvent.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"
#include "Utils/Notification.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace PlatformMediaImpl {
class AudioDeviceManagerImplBase;
}

namespace PlatformMedia {

// Turns each burst of device-change events into one call of the callback on the watcher's
// message thread, 100 ms after the burst's last event. Made and destroyed on that thread.
class AudioDeviceWatcher final : public iCore::MsgObject, public IAudioDeviceWatcher {
public:
    class Err : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    static constexpr std::uint32_t kSettleMs = 100;

    // The device layer's AudioDeviceError, or Err when the layer is unsupported, leave as they are.
    AudioDeviceWatcher(NyLogV2::Log& parentLog, iCore::MsgThread& thread, const boost::function<void()>& callBack);
    // For tests: a given manager.
    AudioDeviceWatcher(NyLogV2::Log& parentLog, iCore::MsgThread& thread, const boost::function<void()>& callBack,
                       std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> manager);
    ~AudioDeviceWatcher() override;

    // Whether the process has a device layer (VX_AUDIO_BACKEND is not "none").
    static bool IsSupported();

    // IAudioDeviceWatcher; never raises.
    AudioDeviceList GetDevices(AudioDeviceType type) const override;

private:
    void OnEvent(const AudioDeviceEvent& event);
    void OnTimer(iCore::MsgTimerT<int>* timer);

    iCore::MsgTimerT<int> m_timer;
    boost::function<void()> m_callBackFunc;
    NyLogV2::Log m_log;
    std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> m_manager;
    Utils::NotificationHandle m_subscription;
};

}  // namespace PlatformMedia
