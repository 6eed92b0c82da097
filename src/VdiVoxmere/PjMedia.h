#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pj/pool.h>

#include "NyLogV2/Log.h"
#include "PjShared/EndptPool.h"
#include "PjShared/PjPlayer.h"
#include "VdiVoxmere/MediaTypes.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/IVxcClient.h"
#include "iCore/MsgObject.h"

namespace VdiVoxmere {

class AudioBridge;
class MicLevelTracker;

// The engine's one instance of the media library: library start and stop, its log output,
// pools, the endpoint and the codecs, and what hangs off them (driver, bridge, named streams,
// mute state). At most one lives at a time; made, used and destroyed on the engine thread.
class PjMedia : public iCore::MsgObject {
public:
    struct StreamEntry {
        std::unique_ptr<IStream> m_stream;
        std::optional<VoxmereControl::StreamStartData> m_startData;
    };

    // A second live PjMedia ("!g_pMedia") and a library that does not start are failed
    // assertions; a "VoxmereDefaultMicLevel" that is no float raises BadLexicalCast (the library
    // is shut down again first). The client and level control must outlive the object.
    PjMedia(NyLogV2::Log& parentLog, VoxmereControl::IVxcClient* pClient, Pjsua::IAudioLevelCtrl* pLevelCtrl,
            const MediaFactories& factories);
    ~PjMedia() override;

    // The live one; none is a failed assertion "g_pMedia".
    static PjMedia& Instance();

    // The library's log output: trimmed, on "PJSIP" under Info; of the lines that begin
    // "Master/sound Underflow" only the first of this PjMedia's life. Any thread.
    static void PjLogWriter(int level, const char* data, int len);

    pjmedia_endpt* Endpoint() const { return m_endpt.m_pEndpt; }
    NyLogV2::Log& GetLog() { return m_log; }
    float MicLevel() const { return m_micLevel; }
    const VoxmereControl::GlobalState& State() const { return m_state; }
    bool HasDriver() const { return m_proxyDrv != nullptr; }
    bool HasMicTracker() const { return m_micTracker != nullptr; }
    // The start data of the streams that have them, in list order.
    std::vector<VoxmereControl::StreamStartData> SavedStartData() const;

    // Once per PjMedia ("!m_proxyDrv"): makes the driver for the two library names; only a
    // microphone is refused, and so is a machine without a playback device (no driver then).
    void SetSndDevice(const std::wstring& pjMic, const std::wstring& pjSpk);
    // Without a driver only "Can't run stream {}. No driver!". The first stream makes the audio
    // bridge (its failure leaves here); a known name raises "stream already exists"; a factory
    // that raises is logged "Stream '{}' create error: {}" and adds nothing. A stream with start
    // data that could not start is remembered by name.
    void AddStream(const std::string& name, const StreamFactory& factory,
                   std::optional<VoxmereControl::StreamStartData> startData = std::nullopt);
    // A missing name raises "stream doesn't exist" unless ignoreMissing or it names a start that
    // failed (a Warning, and the name is forgotten).
    void RemoveStream(const std::string& name, bool ignoreMissing);
    void StartStream(const VoxmereControl::StreamStartData& data);
    void SendDtmf(const VoxmereControl::DtmfData& data);
    void CreateDtmfPlayer(const VoxmereControl::DtmfPlayer& data);
    void SetDtmfDetector(const VoxmereControl::DtmfDetector& data);
    void PlayTestSpk(const std::wstring& path);
    void SetAgcEnable(bool enable);
    void EnableMicTracking(bool enable);
    // The silence player "Silence" that keeps the sound port running.
    void SetSilencePlayer(bool on);
    // The conference level of the sound card's slot by the factor level / 100, through the call
    // wrapper (a failure is only logged): transmit is the speaker, receive the microphone. Kept
    // for a later bridge; the microphone's never undoes a mute.
    void SetDigitalLevel(bool transmit, std::int32_t level);
    // Stores the state, gives the bridge its microphone level and follows the tracking flag.
    void ApplyState(const VoxmereControl::GlobalState& state);

    // What a new media world takes over from the one it replaces. The names of the streams it does
    // not make again (players, listeners) count as failed starts there, so their stop is quiet.
    struct Carried {
        std::set<std::string> m_failedStarts;
        std::optional<std::int32_t> m_spkLevel;
        std::optional<std::int32_t> m_micLevel;
    };
    Carried Carry() const;
    void TakeOver(const Carried& carried);

    // For tests.
    bool HasBridge() const { return m_bridge != nullptr; }
    AudioBridge* Bridge() const { return m_bridge.get(); }
    IProxyDriver* Driver() const { return m_proxyDrv.get(); }
    std::vector<std::string> StreamNames() const;
    IStream* FindStreamObject(const std::string& name) const;

    // The stream factories.
    std::unique_ptr<IStream> CreateRtpStream(const VoxmereControl::StreamStartData& data,
                                             const StreamBasicParams& params);
    std::unique_ptr<IStream> CreateFilePlayerStream(const std::wstring& path, const PjShared::PjPlayer::Callback& cb,
                                                    const StreamBasicParams& params);
    std::unique_ptr<IStream> CreateSilencePlayerStream(const StreamBasicParams& params);
    std::unique_ptr<IStream> CreateDtmfPlayerStream(const VoxmereControl::DtmfPlayer& data,
                                                    const StreamBasicParams& params);
    std::unique_ptr<IStream> CreateDtmfDetectorStream(const std::string& name, const StreamBasicParams& params);

private:
    struct BaseInit {
        explicit BaseInit(PjMedia* pMedia);
        ~BaseInit();
        BaseInit(const BaseInit&) = delete;
        BaseInit& operator=(const BaseInit&) = delete;
    };
    struct PjCachingPool {
        PjCachingPool();
        ~PjCachingPool();
        PjCachingPool(const PjCachingPool&) = delete;
        PjCachingPool& operator=(const PjCachingPool&) = delete;
        pj_caching_pool m_cp{};
    };
    struct PjMediaEndpt {
        explicit PjMediaEndpt(PjCachingPool& pool);
        ~PjMediaEndpt();
        PjMediaEndpt(const PjMediaEndpt&) = delete;
        PjMediaEndpt& operator=(const PjMediaEndpt&) = delete;
        pjmedia_endpt* m_pEndpt = nullptr;
        std::unique_ptr<PjShared::EndptPool> m_pool;
    };
    struct PjCodecs {
        explicit PjCodecs(pjmedia_endpt* pEndpt);
    };

    int FindStream(const std::string& name) const;
    void ApplyMicLevel();
    void ApplySpkLevel();
    void ApplyMicDigitalLevel();
    // Posted: removes the entry of that player only, quietly.
    void PostRemovePlayer(const std::string& name, const PjShared::PjPlayer* player);
    void OnTestSpkPlayed(PjShared::PjPlayer& player, PjShared::PjPlayer::Event event);
    void OnDtmfPlayed(const std::string& name, bool withOffset, PjShared::PjPlayer& player,
                      PjShared::PjPlayer::Event event);
    static float DefaultMicLevel();

    NyLogV2::Log m_log;
    NyLogV2::Log m_pjsipLog;
    VoxmereControl::IVxcClient* m_pClient;
    Pjsua::IAudioLevelCtrl* m_pLevelCtrl;
    MediaFactories m_factories;
    std::unique_ptr<Utils::IBasicInterface> m_opus;
    BaseInit m_baseInit;
    PjCachingPool m_cachingPool;
    PjMediaEndpt m_endpt;
    PjCodecs m_codecs;
    std::unique_ptr<IProxyDriver> m_proxyDrv;
    std::unique_ptr<AudioBridge> m_bridge;
    std::vector<StreamEntry> m_streams;
    std::set<std::string> m_failedStarts;
    std::optional<std::int32_t> m_spkDigital;
    std::optional<std::int32_t> m_micDigital;
    std::unique_ptr<MicLevelTracker> m_micTracker;
    std::atomic<std::int32_t> m_underflows{0};
    VoxmereControl::GlobalState m_state;
    float m_micLevel;
};

}  // namespace VdiVoxmere
