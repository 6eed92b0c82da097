#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "AppUtils/AppPaths.h"
#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/VoiceStages.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "Utils/IBasicInterface.h"
#include "Utils/WeakRef.h"
#include "iCore/ThreadContext.h"

namespace PjsAudioDev {

// The media library's global indexes of the devices the engine's sound port opens.
struct DriverInformation {
    std::int32_t m_inputGlobalIdx = -3;
    std::int32_t m_outputGlobalIdx = -2;
    // The rate the sound port opens at; 0 is the playback device's own default.
    std::uint32_t m_clockRate = 0;
};

// What the engine's audio driver is made with.
struct DriverInit {
    explicit DriverInit(const DrvProfile& profile) : m_profile(profile) {}

    NyLogV2::Log* m_log = nullptr;
    Utils::WeakRef<Pjsua::IAudioLevelCtrl*> m_levelCtrl;
    // The engine thread's context, handed on to the streams; it outlives the driver.
    const Utils::ThreadContext* m_threadContext = nullptr;
    // The application's folders: the streams' wave dumps go to "DebugCalls" under the report
    // folder. Without them there is no dump folder, and a stream that records logs that once.
    std::optional<AppUtils::AppPaths> m_appPaths;
    std::int32_t m_devInputId = -3;
    std::int32_t m_devOutputId = -2;
    DrvProfile m_profile;
    bool m_unregisterOnDestroy = true;
    // The makers of each stream's canceller, level stage and suppressor; an empty maker leaves
    // that stage out of the chain.
    VoiceStages m_voiceStages;
};

// The engine's handle of its audio driver.
class IDriver : public Utils::IBasicInterface {
public:
    virtual DriverInformation Info() const = 0;

    // The engine's own driver "Kelbry" over the devices init names, registered with the media
    // library until it is destroyed. Raises DrvErr when it cannot register or find its devices.
    static std::unique_ptr<IDriver> Create(const DriverInit& init);
};

}  // namespace PjsAudioDev
