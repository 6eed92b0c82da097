#include "PlatformMedia/AudioDeviceWatcher.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "PlatformMedia/AudioBackend.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"

namespace PlatformMedia {

AudioDeviceWatcher::AudioDeviceWatcher(NyLogV2::Log& parentLog, iCore::MsgThread& thread,
                                       const boost::function<void()>& callBack)
    : AudioDeviceWatcher(parentLog, thread, callBack, PlatformMediaImpl::CreateAudioDeviceManager(true))
{
}

AudioDeviceWatcher::AudioDeviceWatcher(NyLogV2::Log& parentLog, iCore::MsgThread& thread,
                                       const boost::function<void()>& callBack,
                                       std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> manager)
    : MsgObject(thread, OwnedByCreator), m_callBackFunc(callBack), m_log(parentLog, "ADWatcher"),
      m_manager(std::move(manager))
{
    m_timer.InitOwner(this);
    m_timer.BindEvent(this, &AudioDeviceWatcher::OnTimer);
    if (!IsSupported())
        ESS_THROW(Err, "Not supported on current platform");
    ESS_ASSERT(m_callBackFunc && "m_callBackFunc != 0");
    m_subscription = m_manager->Subscribe([this](const AudioDeviceEvent& e) { OnEvent(e); });
}

AudioDeviceWatcher::~AudioDeviceWatcher()
{
    CheckContext();
    // No event reaches the watcher after this; one being delivered is waited for.
    m_subscription.Release();
    m_manager.reset();
}

bool AudioDeviceWatcher::IsSupported()
{
    return PlatformMediaImpl::ChosenAudioBackend() != PlatformMediaImpl::AudioBackend::None;
}

AudioDeviceList AudioDeviceWatcher::GetDevices(AudioDeviceType type) const
{
    return m_manager->GetDevices(type);
}

void AudioDeviceWatcher::OnEvent(const AudioDeviceEvent& event)
{
    // The device layer's thread: only log, and (re)arm the timer on the watcher's thread.
    m_log.Add(NyLogV2::TagInfo, L"rx: {}", event.ToString());
    PostLambda([this] { m_timer.Start(kSettleMs, false); });
}

void AudioDeviceWatcher::OnTimer(iCore::MsgTimerT<int>*)
{
    CheckContext();
    m_log.Add(NyLogV2::TagInfo, "tx: Something changed.");
    m_callBackFunc();
}

}  // namespace PlatformMedia
