#include "ControlSession.h"

#include <memory>
#include <optional>
#include <string>

#include "AppUtils/AppConfig.h"
#include "EngineEntry.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/IVxcClient.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VoxmereApp {

namespace {

using namespace VoxmereControl;

constexpr int kDefaultDelayExitMs = 5000;

// The engine object as far as this build has it: it owns the control client on the engine
// thread, which deletes it when it ends.
class ControlSession final : public iCore::MsgObject, public IVxcClientEvents {
public:
    ControlSession(const TransportArg& arg, bool selfDestroy)
        : MsgObject(OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "Voxmere"), m_selfDestroy(selfDestroy)
    {
        m_client = CreateClient(m_log, *this, arg);
    }

    ~ControlSession() override { m_client.reset(); }

    void OnStateChanged() override
    {
        const std::wstring state = m_client->GetState().ToString();
        m_log.Add(NyLogV2::TagInfo, L"OnStateChanged, state: {}", state);
        PrintLine("OnStateChanged, state: " + Utils::UnicodeToUtf8(state));
        if (m_client->GetState().m_state != TranspState::Connected)
            RequestExit();
    }

    void OnStartStream(const StreamStartData& m) override { NotExecuted("OnStartStream", m); }
    void OnStopStream(const StreamStopData& m) override { NotExecuted("OnStopStream", m); }
    void OnGlobalStateChanged(const GlobalState& m) override { NotExecuted("OnGlobalStateChanged", m); }
    void OnSendDtmf(const DtmfData& m) override { NotExecuted("OnSendDtmf", m); }
    void OnCreateDtmfPlayer(const DtmfPlayer& m) override { NotExecuted("OnCreateDtmfPlayer", m); }
    void OnSetDtmfDetector(const DtmfDetector& m) override { NotExecuted("OnSetDtmfDetector", m); }
    void OnSetAudioDevice(const SetAudioDeviceRequest& m) override { NotExecuted("OnSetAudioDevice", m); }
    void SetSpkDigitalLevel(const VoxmereControl::SetSpkDigitalLevel& m) override
    {
        NotExecuted("SetSpkDigitalLevel", m);
    }
    void SetMicDigitalLevel(const VoxmereControl::SetMicDigitalLevel& m) override
    {
        NotExecuted("SetMicDigitalLevel", m);
    }
    void OnSetDevVolume(const DevVolume& m) override { NotExecuted("OnSetDevVolume", m); }
    void EnableMicTracking(const MicLevelTrackingEnable& m) override { NotExecuted("EnableMicTracking", m); }
    void SetAgcEnable(const AgcCtrl& m) override { NotExecuted("SetAgcEnable", m); }
    void OnPlayFile(const TestAudioDev& m) override { NotExecuted("OnPlayFile", m); }
    void OnSpkMp3(const SpkMp3Binary& m) override { NotExecuted("OnSpkMp3", m); }

private:
    void NotExecuted(const char* operation, const VxProtocol::Message& msg)
    {
        m_log.Add(NyLogV2::TagInfo, L"Command {} not executed: {}", Utils::Utf8ToUnicode(operation), msg.ToString());
    }

    void RequestExit()
    {
        m_log.Add(NyLogV2::TagInfo, "RequestExit selfDestroy={}", m_selfDestroy);
        PostLambda([this] {
            m_log.Add(NyLogV2::TagInfo, "Exit requested - stop transport");
            m_client->Disconnect();
        });
        const int delayMs = DelayExitMs();
        if (delayMs < 1)
            PostLambda([this] { DelayedExit(); });
        else
            RunDelayed([this] { DelayedExit(); }, delayMs, /*periodic=*/false);
    }

    // The raw key "VX_DelayExit"; a text that is not an int throws.
    static int DelayExitMs()
    {
        std::optional<std::string> raw;
        if (AppUtils::AppConfigInstanceInitialized())
            raw = AppUtils::AppConfigInstance().GetRaw("VX_DelayExit");
        return raw ? LexicalCastImpl<int>(*raw) : kDefaultDelayExitMs;
    }

    void DelayedExit()
    {
        if (m_selfDestroy) {
            m_log.Add(NyLogV2::TagInfo, "Break thread ()");
        } else {
            m_log.Add(NyLogV2::TagInfo, "Delayed exit");
            PrintLine("Break by 'RequestExit' event");
        }
        getMsgThread().Stop();
    }

    NyLogV2::Log m_log;
    const bool m_selfDestroy;
    std::unique_ptr<IVxcClient> m_client;
};

}  // namespace

void RunControlSession(const TransportArg& arg, bool selfDestroy)
{
    iCore::ThreadRunnerFuncProfile profile;
    profile.selfEnding = 1;
    profile.name = "Voxmere";
    // The runner waits until the thread has ended by itself.
    iCore::ThreadRunnerFunc runner(profile, [arg, selfDestroy](iCore::MsgThread&) {
        new ControlSession(arg, selfDestroy);
    });
}

}  // namespace VoxmereApp
