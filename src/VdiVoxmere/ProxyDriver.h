#pragma once

#include <memory>
#include <string>

#include "NyLogV2/Log.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"
#include "Utils/WeakRef.h"
#include "iCore/ThreadContext.h"
#include "VdiVoxmere/MediaTypes.h"

namespace VdiVoxmere {

// The engine's owner of its audio driver: builds the driver profile, finds the media library's
// indexes of the chosen microphone and speaker, and makes the driver on them. Engine thread (a
// message thread).
class ProxyDriver final : public IProxyDriver {
public:
    // micName and spkName are library device names ("driver/name" or the bare name), either empty.
    // The configuration's profile values must have passed PjsAudioDev::CheckConfig.
    ProxyDriver(NyLogV2::Log& log, Pjsua::IAudioLevelCtrl& levelCtrl, const std::wstring& micName,
                const std::wstring& spkName, const MediaFactories& factories);
    ~ProxyDriver() override;

    PjsAudioDev::DriverInformation Info() const override { return m_proxyDrv->Info(); }
    bool IsMicPresent() const override { return m_hasMic; }
    PjsAudioDev::DrvProfile::Ptr Profile() override { return m_profile.Lock(); }

    // The configuration's profile (defaults without a configuration).
    static PjsAudioDev::ProfileConfig ConfiguredProfile();

private:
    std::unique_ptr<PjsAudioDev::IDriver> CreateDriver(const std::wstring& micName, const std::wstring& spkName,
                                                       const MediaFactories& factories);
    void OnMicIssue() {}

    bool m_hasMic = false;
    PjsAudioDev::DrvProfile m_profile;
    // The engine thread's, handed to the driver; it outlives the driver.
    Utils::ThreadContext m_threadContext;
    Pjsua::IAudioLevelCtrl* m_audioLevelCtrl;
    NyLogV2::Log m_log;
    std::unique_ptr<PjsAudioDev::IDriver> m_proxyDrv;
    Utils::WeakRefHost m_weakRefHost;
};

}  // namespace VdiVoxmere
