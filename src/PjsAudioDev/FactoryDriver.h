#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <pjmedia-audiodev/audiodev_imp.h>

#include "ESS/Exception.h"
#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/VoiceStages.h"
#include "PjsAudioDev/AudioStream.h"
#include "PjsAudioDev/IDriver.h"
#include "PjsAudioDev/ProxyDevice.h"
#include "iCore/ThreadRunnerHost.h"

// The creation function the driver registers with the library.
extern "C" pjmedia_aud_dev_factory* pjmedia_kelbry_audio_factory(pj_pool_factory* pf);

namespace PjsAudioDev {

// Why the driver could not be made.
class DrvErr : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// The engine's audio driver "Kelbry": publishes the chosen real devices under names of its own
// after every driver registered before it, and opens each stream on them as an AudioStream over
// the real driver. One per process; engine thread, except StreamExist (any thread).
class FactoryDriver final : public IDriver, public pjmedia_aud_dev_factory {
public:
    enum LiveCycle { lcConstructed = 0, lcCreated = 1, lcInited = 2, lcDestroyed = 3 };

    // Registers with the library; DrvErr (or ESS::NoReturnException without an output device)
    // leaves it unregistered.
    explicit FactoryDriver(const DriverInit& init);
    ~FactoryDriver() override;
    FactoryDriver(const FactoryDriver&) = delete;
    FactoryDriver& operator=(const FactoryDriver&) = delete;

    DriverInformation Info() const override;

    static FactoryDriver& Cast(pjmedia_aud_dev_factory* f);
    // The one driver of the process, or null.
    static FactoryDriver* Current();
    // The factory handed to the library; the one driver must exist ("g_pDriver != 0").
    static pjmedia_aud_dev_factory* CreateFactory(pj_pool_factory* pf);

    unsigned GetDevCount() const { return static_cast<unsigned>(m_devices.size()); }
    const Device& GetDev(unsigned localIdx) const;
    const pjmedia_aud_dev_info& GetDevInfo(unsigned localIdx) const;
    // The first device of the direction; ESS::NoReturnException "No return!" when none has it.
    unsigned GetDeviceLocalIdx(bool input) const;
    pj_status_t FillDefaultParam(pjmedia_aud_param& param, unsigned localIdx) const;
    pjmedia_aud_stream* InitStream(const pjmedia_aud_param& param, pjmedia_aud_rec_cb recCb,
                                   pjmedia_aud_play_cb playCb, void* userData);
    void Delete(AudioStream* stream);
    // Whether the stream is open; safe against InitStream and Delete on the engine thread.
    bool StreamExist(const AudioStream* stream) const;
    void RefreshDriverInformation();

    const DrvProfile& ProfileHandle() const { return m_profile; }
    const Utils::WeakRef<Pjsua::IAudioLevelCtrl*>& LevelCtrl() const { return m_levelCtrl; }
    const VoiceStages& Stages() const { return m_voiceStages; }
    // The thread of the streams' recorders.
    iCore::ThreadRunnerHost& RecHost() { return m_recHost; }
    const Utils::ThreadContext* ThreadContext() const { return m_threadContext; }
    const std::optional<AppUtils::AppPaths>& AppPaths() const { return m_appPaths; }

    // Factory operations.
    void OnCreate();
    void OnInit();
    void OnDestroy();
    void OnRefresh();

private:
    void NextLiveCicleStage(LiveCycle nextStage);
    unsigned FindOwnGlobalIndex(bool input) const;
    // The global indexes of the own devices in the library's list now; DrvErr when one is missing.
    DriverInformation FindInformation() const;
    void LogDefaultDevicesInfo(pjmedia_aud_dev_index idx);
    void LogDeviceList();

    // First made, last gone: every stream's recorder is destroyed before it stops.
    iCore::ThreadRunnerHost m_recHost;
    LiveCycle m_lcStage = lcConstructed;
    // Logged on by the const queries of the library too.
    mutable NyLogV2::Log m_log;
    const Utils::ThreadContext* m_threadContext;
    Utils::WeakRef<Pjsua::IAudioLevelCtrl*> m_levelCtrl;
    std::vector<std::unique_ptr<Device>> m_devices;
    // Found again at the next Info after the library's refresh.
    mutable std::optional<DriverInformation> m_info;
    mutable bool m_infoStale = false;
    mutable std::mutex m_streamsMutex;
    // Owned; deleted by Delete or by the factory's destroy.
    std::vector<AudioStream*> m_streams;
    DrvProfile m_profile;
    std::optional<AppUtils::AppPaths> m_appPaths;
    VoiceStages m_voiceStages;
    bool m_unregisterOnDestroy;
};

}  // namespace PjsAudioDev
