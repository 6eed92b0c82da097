#include "VdiVoxmere/ProxyDriver.h"

#include <vector>

#include <pjmedia-audiodev/audiodev.h>
#include <pjsua-lib/pjsua.h>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "KelbryAppSetup/AppSetup.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Helpers.h"
#include "VdiVoxmere/AudioBridge.h"
#include "iCore/MsgThread.h"

namespace VdiVoxmere {

namespace {

constexpr unsigned kMaxDevices = 64;

// Until the engine's own driver exists: the library's devices themselves, opened at the profile's
// rate.
class DirectDriver final : public PjsAudioDev::IDriver {
public:
    DirectDriver(const PjsAudioDev::DriverInit& init, unsigned clockRate)
        : m_info{init.m_devInputId, init.m_devOutputId, clockRate}
    {
    }
    PjsAudioDev::DriverInformation Info() const override { return m_info; }

private:
    PjsAudioDev::DriverInformation m_info;
};

bool Matches(const pjmedia_aud_dev_info& dev, const std::wstring& name)
{
    const std::wstring bare = PjShared::Helpers::WideFromCString(dev.name);
    return name == PjShared::Helpers::WideFromCString(dev.driver) + L"/" + bare || name == bare;
}

}  // namespace

PjsAudioDev::ProfileConfig ProxyDriver::ConfiguredProfile()
{
    PjsAudioDev::ProfileConfig c;
    if (!AppUtils::AppConfigInstanceInitialized())
        return c;
    const AppUtils::AppConfig& config = AppUtils::AppConfigInstance();
    c.m_preferredSampleRate = config.m_preferredSampleRate.Value();
    c.m_aecAudioDelayMaxMs = config.m_aecAudioDelayMaxMs.Value();
    c.m_agcMinLevelPerc = config.m_agcMinLevelPerc.Value();
    c.m_aecSaveToWave = config.m_aecSaveToWave.Value();
    c.m_noiseCancellation = config.m_noiseCancellation.Value();
    c.m_aecType = config.m_aecType.Value();
    return c;
}

ProxyDriver::ProxyDriver(NyLogV2::Log& log, Pjsua::IAudioLevelCtrl& levelCtrl, const std::wstring& micName,
                         const std::wstring& spkName, const MediaFactories& factories)
    : m_profile(PjsAudioDev::MakeProfile(ConfiguredProfile(), [this] { OnMicIssue(); })),
      m_threadContext(iCore::CurrentMsgThread().CreateContext()),
      m_audioLevelCtrl(&levelCtrl),
      m_log(log, "ProxyDrvShell")
{
    m_hasMic = MicCount() > 0;
    m_proxyDrv = CreateDriver(micName, spkName, factories);
    ESS_ASSERT(m_proxyDrv);
}

// By member order: the driver's reference to the level control empties first, then the driver goes.
ProxyDriver::~ProxyDriver() = default;

std::unique_ptr<PjsAudioDev::IDriver> ProxyDriver::CreateDriver(const std::wstring& micName,
                                                                const std::wstring& spkName,
                                                                const MediaFactories& factories)
{
    std::vector<pjmedia_aud_dev_info> list(kMaxDevices);
    unsigned count = kMaxDevices;
    PjShared::Helpers::PjsExecApi(m_log, [&] { return pjsua_enum_aud_devs(list.data(), &count); },
                                  L"pjsua_enum_aud_devs", true);
    list.resize(count);

    const auto find = [&](const std::wstring& name, bool input, std::int32_t fallback) {
        if (!name.empty()) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if ((input ? list[i].input_count : list[i].output_count) > 0 && Matches(list[i], name))
                    return static_cast<std::int32_t>(i);
            }
        }
        m_log.Add(NyLogV2::TagError, L"Device '{}' not found. Use PJMEDIA default.", name);
        return fallback;
    };
    PjsAudioDev::DriverInit init(m_profile);
    init.m_log = &m_log;
    init.m_levelCtrl = m_weakRefHost.Create(m_audioLevelCtrl);
    init.m_threadContext = &m_threadContext;
    // The program's set-up is made together with the configuration; engine tests run without.
    if (AppUtils::AppConfigInstanceInitialized())
        init.m_appPaths = KelbryAppSetup::AppSetupInstance().Paths();
    init.m_devOutputId = find(spkName, false, PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV);
    init.m_devInputId = m_hasMic ? find(micName, true, PJMEDIA_AUD_DEFAULT_CAPTURE_DEV) : PJMEDIA_AUD_INVALID_DEV;
    init.m_unregisterOnDestroy = true;
    if (factories.m_driver)
        return factories.m_driver(init);
    return std::make_unique<DirectDriver>(init, m_profile.Lock()->m_preferredSampleRate);
}

}  // namespace VdiVoxmere
