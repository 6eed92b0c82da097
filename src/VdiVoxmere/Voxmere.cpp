// The media library's socket types must come before the system's socket headers.
#include "VdiVoxmere/PjMedia.h"
#include "VdiVoxmere/Voxmere.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDataStream>
#include <QFile>

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppPaths.h"
#include "CrashReporterTestUtils/CrashByConfigTimer.h"
#include "ESS/Assert.h"
#include "KelbryAppSetup/AppSetup.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Helpers.h"
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "Platform/Base/StackTrace.h"
#include "Platform/WinImpl/ProcessWaitable.h"
#include "Platform/WinImpl/TerminationSignals.h"
#include "PlatformMedia/AudioDeviceVolumeDummy.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/FileSystem.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextEncodings.h"
#include "UtilsHL/iCoreWaitLoop.h"
#include "VdiVoxmere/AudioControl.h"
#include "VdiVoxmere/ClientInfoRecord.h"
#include "VdiVoxmere/Console.h"
#include "VdiVoxmere/DeviceLists.h"
#include "VoxmereControl/IVxcClient.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgSimple.h"
#include "iCore/ThreadContext.h"

namespace VdiVoxmere {

namespace {

using namespace VoxmereControl;
using PlatformMedia::AudioDeviceType;

constexpr int kDefaultDelayExitMs = 5000;
constexpr int kVolumeReportDelayMs = 100;

class Voxmere final : public iCore::MsgObject, public IVxcClientEvents {
public:
    Voxmere(const TransportArg& arg, std::int64_t ppid, bool selfDestroy, const EngineServices& services)
        : MsgObject(OwnedByThread),
          m_log(NyLogV2::LogRoot::RootLog(), "Voxmere"),
          m_selfDestroy(selfDestroy),
          m_threadContext(new Utils::ThreadContext(getMsgThread().CreateContext())),
          m_transportArg(arg),
          m_services(services)
    {
        UtilsHL::iCoreWaitLoopSetup setup;
        setup.m_logFn = [](const std::string& text) { PrintLine(text); };
        setup.m_breakThread = true;
        m_waitLoop = std::make_unique<UtilsHL::iCoreWaitLoop>(setup);
        WatchEnds(ppid);

        m_client = CreateClient(m_log, *this, m_transportArg, m_services.m_configuredServer);

        if (m_services.m_volume) {
            m_volume = m_services.m_volume();
        } else {
            m_volume = std::make_unique<PlatformMedia::AudioDeviceVolumeDummy>();
            m_log.Add(NyLogV2::TagWarning, "AudioDeviceVolume can`t be used.");
        }
        if (m_services.m_watcher) {
            m_watcher = m_services.m_watcher(m_log, getMsgThread(), [this] { OnSndDevChanged(); });
        } else {
            m_log.Add(NyLogV2::TagWarning, "AudioDeviceWatcher can`t be used. Device switching on fly are not supported.");
        }
        m_audioControl = std::make_unique<AudioControl>(
            m_log, [this] { return GetMicLevel(); }, [this](int level) { SetMicLevel(level); });
        // The configuration's crash test, a test aid for the crash handler.
        m_crashTimer = std::make_unique<CrashReporterTestUtils::CrashByConfigTimer>(
            getMsgThread(), AppUtils::AppConfigInstanceInitialized() ? AppUtils::AppConfigInstance().m_doCrashJSON.Value()
                                                                     : std::wstring());
    }

    ~Voxmere() override
    {
        // Ended by its parent or a signal, not by its own request: the controller hears it leave.
        if (!m_exitRequested && m_client->GetState().m_state == TranspState::Connected)
            m_client->Disconnect();
        // The media world goes first: its driver may still call the level control and the client.
        m_pjMedia.reset();
        m_crashTimer.reset();
        m_waitLoop.reset();
        m_audioControl.reset();
        m_spkVolumeObserver.reset();
        m_volume.reset();
        m_watcher.reset();
        m_threadContext.reset();
        m_client.reset();
    }

    // IVxcClientEvents

    void OnStateChanged() override
    {
        CheckContext();
        const TranspStateChange state = m_client->GetState();
        m_log.Add(NyLogV2::TagInfo, L"OnStateChanged, state: {}", state.ToString());
        PrintLine(L"OnStateChanged, state: " + state.ToString());
        if (state.m_state == TranspState::Connected) {
            PostLambda([this] {
                CheckContext();
                SendClientInfo();
                HotSwitchDev(L"", L"", /*sendList=*/true);
            });
        } else {
            RequestExit();
        }
    }

    void OnStartStream(const StreamStartData& m) override
    {
        CheckContext();
        Guarded("StartStream", "stream is started '" + m.m_name + "'", [&](PjMedia& media) { media.StartStream(m); });
    }

    void OnStopStream(const StreamStopData& m) override
    {
        CheckContext();
        Guarded("StopStream", "stream is stopped '" + m.m_name + "'",
                [&](PjMedia& media) { media.RemoveStream(m.m_name, false); });
    }

    void OnSendDtmf(const DtmfData& m) override
    {
        CheckContext();
        Guarded("SendDtmf", "send dtmf to stream " + m.m_streamName, [&](PjMedia& media) { media.SendDtmf(m); });
    }

    void OnCreateDtmfPlayer(const DtmfPlayer& m) override
    {
        CheckContext();
        Guarded("CreateDtmfPlayer",
                "create dtmf player '" + m.m_name + "': '" + m.m_dtmf + "' offs " + (m.m_withOffset ? "true" : "false"),
                [&](PjMedia& media) { media.CreateDtmfPlayer(m); });
    }

    void OnSetDtmfDetector(const DtmfDetector& m) override
    {
        CheckContext();
        Guarded("SetDtmfDetector", "set dtmf detector '" + m.m_name + "': " + (m.m_start ? "true" : "false"),
                [&](PjMedia& media) { media.SetDtmfDetector(m); });
    }

    void OnGlobalStateChanged(const GlobalState& m) override
    {
        CheckContext();
        if (!MediaReady("OnGlobalStateChanged"))
            return;
        PrintLine(std::string("global state is changed, muted: ") + (m.m_muted ? "true" : "false") +
                  ", MicTracking " + (m.m_micTrackiinkEnabled ? "true" : "false"));
        m_pjMedia->ApplyState(m);
    }

    void OnSetAudioDevice(const SetAudioDeviceRequest& m) override
    {
        CheckContext();
        m_log.Add(NyLogV2::TagInfo, "OnSetAudioDevice");
        if (m.m_microphone.m_uiName == m_micUiName && m.m_speaker.m_uiName == m_spkUiName) {
            m_log.Add(NyLogV2::TagWarning, "OnSetAudioDevice skipped. Device name is same.");
            return;
        }
        HotSwitchDev(m.m_microphone.m_uiName, m.m_speaker.m_uiName, /*sendList=*/false);
    }

    void SetSpkDigitalLevel(const VoxmereControl::SetSpkDigitalLevel& m) override
    {
        CheckContext();
        if (MediaReady("SetSpkDigitalLevel"))
            m_pjMedia->SetDigitalLevel(/*transmit=*/true, m.m_level);
    }

    void SetMicDigitalLevel(const VoxmereControl::SetMicDigitalLevel& m) override
    {
        CheckContext();
        if (MediaReady("SetMicDigitalLevel"))
            m_pjMedia->SetDigitalLevel(/*transmit=*/false, m.m_level);
    }

    void OnSetDevVolume(const DevVolume& m) override
    {
        CheckContext();
        m_log.Add(NyLogV2::TagInfo, L"OnSetDevVolume Type: {} Name: {} ", m.m_deviceType, m.m_deviceName);
        if (m_volume->SetVolume(static_cast<AudioDeviceType>(m.m_deviceType), m.m_deviceName, m.m_deviceVolume))
            RunDelayed([this] { UpdateSrvVolCtrl(); }, kVolumeReportDelayMs, /*periodic=*/false);
        else
            m_log.Add(NyLogV2::TagWarning, "SetVolume failed");
    }

    void EnableMicTracking(const MicLevelTrackingEnable& m) override
    {
        CheckContext();
        if (!m_pjMedia) {
            m_log.Add(NyLogV2::TagWarning, "Can`t EnableMicTracking({}). No pjMedia.", m.m_enable);
            return;
        }
        m_pjMedia->EnableMicTracking(m.m_enable);
    }

    void SetAgcEnable(const AgcCtrl& m) override
    {
        CheckContext();
        if (!m_pjMedia) {
            m_log.Add(NyLogV2::TagWarning, "Can`t OnAgcEnable({}). No pjMedia.", m.m_enable);
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "OnAgcEnable {}", m.m_enable);
        m_pjMedia->SetAgcEnable(m.m_enable);
    }

    void OnPlayFile(const TestAudioDev&) override
    {
        CheckContext();
        if (!m_pjMedia) {
            m_log.Add(NyLogV2::TagWarning, "Can`t OnPlayFile. No pjMedia.");
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "OnPlayFile.");
        const std::filesystem::path path = TestSoundPath();
        if (path.empty() || !Utils::PathExists(path)) {
            m_log.Add(NyLogV2::TagWarning, L"Can`t play. File {} not found", path.wstring());
            return;
        }
        m_pjMedia->PlayTestSpk(path.wstring());
    }

    void OnSpkMp3(const SpkMp3Binary& m) override
    {
        CheckContext();
        const int size = m.m_data.IsNull() ? 0 : static_cast<int>(m.m_data.Size());
        m_log.Add(NyLogV2::TagInfo, "OnSpkMp3 Size:{}", size);
        const std::filesystem::path path = TestSoundPath();
        QFile file(QString::fromStdWString(path.wstring()));
        const bool opened = !path.empty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        int written = 0;
        if (opened && size > 0) {
            QDataStream stream(&file);
            written = stream.writeRawData(reinterpret_cast<const char*>(m.m_data.Data()), size);
        }
        file.close();
        m_log.Add(NyLogV2::TagInfo, L"OnSpkMp3 SaveFile as '{}' open:{} write success:{}", path.wstring(), opened,
                  opened && written == size);
    }

private:
    // The parent's end and a caught termination signal end the engine at once.
    void WatchEnds(std::int64_t ppid)
    {
        std::vector<UtilsHL::WaitItem> items;
        Platform::OpenWaitableResult parent;
        if (ppid > 0 && ppid <= static_cast<std::int64_t>(UINT32_MAX))
            parent = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(ppid));
        else
            parent.m_errorText = L"not a process id";
        if (parent.m_object)
            items.push_back({UtilsHL::WaitEventType::Parent, std::move(parent.m_object)});
        else
            m_log.Add(NyLogV2::TagWarning, L"Parent process {} is not watched: {}", ppid, parent.m_errorText);
        if (std::unique_ptr<Platform::IBreakingWaitable> signal = Platform::OpenTerminationSignalWaitable())
            items.push_back({UtilsHL::WaitEventType::Signal, std::move(signal)});
        if (!items.empty())
            m_waitLoop->Wait(items);
    }

    // A command that needs the media world, which the first connection makes: one that comes
    // sooner is logged and dropped.
    bool MediaReady(const char* command)
    {
        if (m_pjMedia)
            return true;
        m_log.Add(NyLogV2::TagError, "{} dropped: no media before the connection is handled", command);
        return false;
    }

    template <class TFn>
    void Guarded(const char* name, const std::string& announcement, TFn fn)
    {
        if (!MediaReady(name))
            return;
        PrintLine(announcement);
        TryExec([&] { fn(*m_pjMedia); }, name);
    }

    void TryExec(const boost::function<void()>& f, const std::string& name)
    {
        ESS_ASSERT(f);
        try {
            f();
        } catch (const std::exception& e) {
            std::string trace;
            Platform::GetStackTrace(trace);
            m_log.Add(NyLogV2::TagError, L"Exception while executing '{}': {}\nat: {}", Utils::Utf8ToUnicode(name),
                      Utils::ExceptionInfo(e).GetDescription(), Utils::Utf8ToUnicode(trace));
            RequestExit();
        }
    }

    void RequestExit()
    {
        m_log.Add(NyLogV2::TagInfo, "RequestExit selfDestroy={}", m_selfDestroy);
        m_exitRequested = true;
        PostLambda([this] {
            CheckContext();
            m_log.Add(NyLogV2::TagInfo, "Exit requested - stop transport");
            m_client->Disconnect();
        });
        const int delayMs = DelayExitMs();
        if (delayMs < 1)
            Post(std::make_unique<iCore::MsgSimple<Voxmere>>(this, &Voxmere::DelayedExit));
        else
            RunDelayed([this] { DelayedExit(); }, delayMs, /*periodic=*/false);
    }

    // The raw key "VX_DelayExit"; a text that is no int raises BadLexicalCast.
    static int DelayExitMs()
    {
        std::optional<std::string> raw;
        if (AppUtils::AppConfigInstanceInitialized())
            raw = AppUtils::AppConfigInstance().GetRaw("VX_DelayExit");
        return raw ? LexicalCastImpl<int>(*raw) : kDefaultDelayExitMs;
    }

    void DelayedExit()
    {
        CheckContext();
        if (m_selfDestroy) {
            m_log.Add(NyLogV2::TagInfo, "Break thread ()");
            getMsgThread().Stop();
        } else {
            m_log.Add(NyLogV2::TagInfo, "Delayed exit");
            m_waitLoop->Break(UtilsHL::WaitEventType::RequestExit);
        }
    }

    void SendClientInfo()
    {
        ClientInfo info;
        info.m_jsonInfo = ClientInfoRecord::Collect().ToJson();
        const std::filesystem::path path = TestSoundPath();
        info.m_ringtonExists = !path.empty() && Utils::CheckRegularFile(path);
        m_client->SendClientInfo(info);
    }

    // The stored test sound: "download/ringtons/TestSpk.mp3" under the report folder (the folder
    // made when missing); empty when there is no such folder.
    std::filesystem::path TestSoundPath()
    {
        std::filesystem::path folder;
        if (AppUtils::AppConfigInstanceInitialized())  // made together with the set-up
            folder = KelbryAppSetup::AppSetupInstance().Paths().GetReportPath() / "download" / "ringtons";
        if (folder.empty() || !Utils::CreateDirectories(folder)) {
            m_log.Add(NyLogV2::TagError, "Can`t create path {}", Utils::UnicodeToUtf8(folder.wstring()));
            return {};
        }
        return folder / "TestSpk.mp3";
    }

    void HotSwitchDev(const std::wstring& sysMic, const std::wstring& sysSpk, bool sendList)
    {
        m_log.Add(NyLogV2::TagInfo, L"HotSwitchDev to sys mic:'{}', spk:'{}'", sysMic, sysSpk);
        std::vector<StreamStartData> streams;
        std::optional<GlobalState> state;
        bool tracking = false;
        PjMedia::Carried carried;
        if (m_pjMedia) {
            streams = m_pjMedia->SavedStartData();
            state = m_pjMedia->State();
            tracking = m_pjMedia->HasMicTracker();
            carried = m_pjMedia->Carry();
        }
        m_pjMedia.reset();
        m_pjMedia = std::make_unique<PjMedia>(m_log, m_client.get(), m_audioControl.get(), m_services.m_media);
        m_pjMedia->TakeOver(carried);

        using PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList;
        const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevLists lists =
            PjsAudioDev::MatchPjAndSysAudioDevs::MakeAudioDevLists(m_log, m_watcher.get());
        const AudioDevList& micList = lists.m_mic;
        const AudioDevList& spkList = lists.m_spk;
        if (sendList) {
            m_client->SendAudioDeviceListUpdate(MakeAudioDeviceListUpdate(micList, spkList));
            m_log.Add(NyLogV2::TagInfo, L"Send list to srv: {}; {}", micList.ToString(), spkList.ToString());
        }
        const std::wstring pjMic = PjsAudioDev::MatchPjAndSysAudioDevs::ResolvePjName(micList, sysMic);
        const std::wstring pjSpk = PjsAudioDev::MatchPjAndSysAudioDevs::ResolvePjName(spkList, sysSpk);
        m_log.Add(NyLogV2::TagInfo, L"Switching to resolved pj mic={} spk={}", pjMic, pjSpk);
        m_spkUiName = pjSpk.empty() ? std::wstring() : spkList.ResolveToUiName(pjSpk);
        m_micUiName = pjMic.empty() ? std::wstring() : micList.ResolveToUiName(pjMic);
        m_pjMedia->SetSndDevice(pjMic, pjSpk);

        m_log.Add(NyLogV2::TagInfo, "Restarts {} streams and restore global state...", streams.size());
        // A bridge that cannot be made ends the engine through the guard, as from a command.
        for (const StreamStartData& data : streams)
            TryExec([&] { m_pjMedia->StartStream(data); }, "StartStream");
        if (tracking)
            m_pjMedia->EnableMicTracking(true);
        if (state) {
            m_pjMedia->ApplyState(*state);
            m_log.Add(NyLogV2::TagInfo, "Restore state muted={}", state->m_muted);
        }
        m_log.Add(NyLogV2::TagInfo, "HotSwitchDev complete.");
        UpdateSrvVolCtrl();
    }

    void OnSndDevChanged()
    {
        CheckContext();
        m_log.Add(NyLogV2::TagInfo, L"OnSndDevChanged");
        if (!m_pjMedia || m_client->GetState().m_state != TranspState::Connected) {
            m_log.Add(NyLogV2::TagInfo, L"NOP PjMedia not active");
            return;
        }
        HotSwitchDev(StillListed(AudioDeviceType::Microphone, m_micUiName),
                     StillListed(AudioDeviceType::Speakers, m_spkUiName), /*sendList=*/true);
    }

    std::wstring StillListed(AudioDeviceType type, const std::wstring& uiName) const
    {
        for (const PlatformMedia::AudioDevice& dev : m_watcher->GetDevices(type)) {
            if (dev.m_uiName == uiName)
                return uiName;
        }
        return {};
    }

    void UpdateSrvVolCtrl()
    {
        CheckContext();
        m_log.Add(NyLogV2::TagInfo, L"UpdateSrvVolCtrl for device '{}'", m_spkUiName);
        m_spkVolumeObserver.reset();
        m_spkVolumeObserver =
            m_volume->SubscribeVolume(*m_threadContext, AudioDeviceType::Speakers, m_spkUiName,
                                      [this](const PlatformMedia::AudioDeviceVolumeInfo& info) {
                                          CheckContext();
                                          DevVolume report;
                                          report.m_deviceType = static_cast<std::int32_t>(info.m_type);
                                          report.m_deviceName = m_spkUiName;
                                          report.m_deviceVolume = info.m_volume;
                                          m_client->SendPlatformDevLevelChaned(report);
                                      });
        if (!m_spkVolumeObserver)
            m_log.Add(NyLogV2::TagWarning, L"Can`t create volume observer for '{}'", m_spkUiName);
        DevVolume report;
        report.m_deviceType = static_cast<std::int32_t>(AudioDeviceType::Speakers);
        report.m_deviceName = m_spkUiName;
        report.m_deviceVolume = m_volume->GetVolume(AudioDeviceType::Speakers, m_spkUiName);
        m_client->SendPlatformDevLevelChaned(report);
    }

    int GetMicLevel()
    {
        CheckContext();
        return ReadMicLevel(*m_volume, m_micUiName, m_log);
    }

    void SetMicLevel(int level)
    {
        CheckContext();
        WriteMicLevel(*m_volume, m_micUiName, level, m_log);
    }

    NyLogV2::Log m_log;
    std::unique_ptr<PjMedia> m_pjMedia;
    std::unique_ptr<IVxcClient> m_client;
    const bool m_selfDestroy;
    bool m_exitRequested = false;
    std::unique_ptr<Utils::ThreadContext> m_threadContext;
    std::unique_ptr<PlatformMedia::IAudioDeviceWatcher> m_watcher;
    std::unique_ptr<PlatformMedia::IAudioDeviceVolumeCtrl> m_volume;
    std::shared_ptr<void> m_spkVolumeObserver;
    std::wstring m_spkUiName;
    std::wstring m_micUiName;
    std::unique_ptr<AudioControl> m_audioControl;
    TransportArg m_transportArg;
    EngineServices m_services;
    std::unique_ptr<UtilsHL::iCoreWaitLoop> m_waitLoop;
    std::unique_ptr<CrashReporterTestUtils::CrashByConfigTimer> m_crashTimer;
};

}  // namespace

Utils::IVirtualDestroy* CreateVoxmere(const TransportArg& arg, std::int64_t ppid, bool selfDestroy,
                                      const EngineServices& services)
{
    return new Voxmere(arg, ppid, selfDestroy, services);
}

}  // namespace VdiVoxmere
