#include "VdiVoxmere/PjMedia.h"

#include <algorithm>
#include <exception>

#include <pj/log.h>
#include <pjlib-util.h>
#include <pjlib.h>
#include <pjmedia-audiodev/audiodev.h>
#include <pjmedia-codec/audio_codecs.h>
#include <pjmedia.h>
#include <pjsua-lib/pjsua.h>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Helpers.h"
#include "PjShared/PjstrPool.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "VdiVoxmere/AudioBridge.h"
#include "VdiVoxmere/Console.h"
#include "VdiVoxmere/MicLevelTracker.h"
#include "VdiVoxmere/ProxyDriver.h"
#include "VdiVoxmere/SpecStream.h"

namespace VdiVoxmere {

namespace {

std::atomic<PjMedia*> g_pMedia{nullptr};

constexpr const char* kUnderflowPrefix = "Master/sound Underflow";
constexpr int kBridgeCheckDelayMs = 3000;
constexpr int kTestSpkPlayMs = 5000;
constexpr const char* kTestSpkPlayer = "TestSpkPlayer";
constexpr const char* kSilencePlayer = "Silence";

void AssertStatus(pj_status_t status)
{
    if (status != PJ_SUCCESS)
        ESS_HALT(PjShared::Helpers::ResolveErrorDesc(status));
}

// The library's default speaker, which the driver opens when no speaker is named: none on a
// machine without a playback device (headset unplugged, sound server without sinks).
bool HasDefaultPlayback()
{
    pjmedia_aud_dev_info info{};
    return pjmedia_aud_dev_get_info(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &info) == PJ_SUCCESS;
}

}  // namespace

PjMedia::BaseInit::BaseInit(PjMedia* pMedia)
{
    ESS_ASSERT(!g_pMedia);
    g_pMedia = pMedia;
    pj_log_set_log_func(&PjMedia::PjLogWriter);
    AssertStatus(pj_init());
    pj_log_set_level(5);
    pj_log_set_decor(PJ_LOG_HAS_SENDER);
    AssertStatus(pjlib_util_init());
}

PjMedia::BaseInit::~BaseInit()
{
    pj_shutdown();
    ESS_ASSERT(g_pMedia);
    g_pMedia = nullptr;
    pj_log_set_log_func(nullptr);
}

PjMedia::PjCachingPool::PjCachingPool()
{
    pj_caching_pool_init(&m_cp, &pj_pool_factory_default_policy, 0);
}

PjMedia::PjCachingPool::~PjCachingPool()
{
    pj_caching_pool_destroy(&m_cp);
}

PjMedia::PjMediaEndpt::PjMediaEndpt(PjCachingPool& pool)
{
    const pj_status_t status = pjmedia_endpt_create(&pool.m_cp.factory, nullptr, 1, &m_pEndpt);
    ESS_ASSERT(status == PJ_SUCCESS);
    ESS_ASSERT(m_pEndpt);
    m_pool = std::make_unique<PjShared::EndptPool>(m_pEndpt, "defaultPool");
}

PjMedia::PjMediaEndpt::~PjMediaEndpt()
{
    m_pool.reset();
    const pj_status_t status = pjmedia_endpt_destroy(m_pEndpt);
    ESS_ASSERT(status == PJ_SUCCESS);
}

PjMedia::PjCodecs::PjCodecs(pjmedia_endpt* pEndpt)
{
    const pj_status_t status = pjmedia_codec_register_audio_codecs(pEndpt, nullptr);
    ESS_ASSERT(status == PJ_SUCCESS);
}

PjMedia::PjMedia(NyLogV2::Log& parentLog, VoxmereControl::IVxcClient* pClient, Pjsua::IAudioLevelCtrl* pLevelCtrl,
                 const MediaFactories& factories)
    : MsgObject(OwnedByCreator),
      m_log(parentLog, "PjMedia"),
      m_pjsipLog(parentLog, "PJSIP"),
      m_pClient(pClient),
      m_pLevelCtrl(pLevelCtrl),
      m_factories(factories),
      m_opus(factories.m_opus ? factories.m_opus(m_log, iCore::CurrentMsgThread()) : nullptr),
      m_baseInit(this),
      m_endpt(m_cachingPool),
      m_codecs(m_endpt.m_pEndpt),
      m_micLevel(DefaultMicLevel())
{
}

// The streams leave the conference before the bridge goes, the bridge before the driver.
PjMedia::~PjMedia()
{
    m_micTracker.reset();
    while (!m_streams.empty())
        m_streams.erase(m_streams.begin());
    if (m_bridge)
        pjsua_shim_set_conf(nullptr);
    m_bridge.reset();
    m_proxyDrv.reset();
}

PjMedia& PjMedia::Instance()
{
    PjMedia* pMedia = g_pMedia;
    ESS_ASSERT(pMedia);
    return *pMedia;
}

void PjMedia::PjLogWriter(int, const char* data, int len)
{
    PjMedia& media = Instance();
    const std::string text = Utils::Trim(std::string(data, len > 0 ? static_cast<std::size_t>(len) : 0));
    if (Utils::StartsWith(text, kUnderflowPrefix) &&
        media.m_underflows.fetch_add(1) > 0)
        return;
    media.m_pjsipLog.Add(NyLogV2::TagInfo, text.c_str());
}

float PjMedia::DefaultMicLevel()
{
    if (!AppUtils::AppConfigInstanceInitialized())
        return 1.0f;
    const std::optional<std::string> raw = AppUtils::AppConfigInstance().GetRaw("VoxmereDefaultMicLevel");
    return raw ? LexicalCastImpl<float>(*raw) : 1.0f;
}

std::vector<VoxmereControl::StreamStartData> PjMedia::SavedStartData() const
{
    std::vector<VoxmereControl::StreamStartData> res;
    for (const StreamEntry& entry : m_streams) {
        if (entry.m_startData)
            res.push_back(*entry.m_startData);
    }
    return res;
}

void PjMedia::SetSndDevice(const std::wstring& pjMic, const std::wstring& pjSpk)
{
    ESS_ASSERT(!m_proxyDrv);
    m_log.Add(NyLogV2::TagInfo, L"SetSndDevice: mic-{} spk-{}", pjMic, pjSpk);
    if (!pjMic.empty() && pjSpk.empty()) {
        m_log.Add(NyLogV2::TagError, "Only mic mode not supported!");
        return;
    }
    // No device is a normal state of a desktop: the engine runs on without driver (streams are
    // refused) until the watcher reports devices and the next switch takes them.
    if (pjSpk.empty() && !HasDefaultPlayback()) {
        m_log.Add(NyLogV2::TagWarning, "No sound device to open; no driver until the devices change");
        return;
    }
    ESS_ASSERT(m_pLevelCtrl);
    try {
        m_proxyDrv = std::make_unique<ProxyDriver>(m_log, *m_pLevelCtrl, pjMic, pjSpk, m_factories);
    } catch (const std::exception& e) {
        ESS_HALT(Utils::Utf8ToUnicode(e.what()));
    }
    if (!m_proxyDrv->IsMicPresent())
        PrintLine("mic is disabled!");
}

int PjMedia::FindStream(const std::string& name) const
{
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].m_stream->Name() == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> PjMedia::StreamNames() const
{
    std::vector<std::string> names;
    for (const StreamEntry& entry : m_streams)
        names.push_back(entry.m_stream->Name());
    return names;
}

IStream* PjMedia::FindStreamObject(const std::string& name) const
{
    const int i = FindStream(name);
    return i < 0 ? nullptr : m_streams[static_cast<std::size_t>(i)].m_stream.get();
}

void PjMedia::AddStream(const std::string& name, const StreamFactory& factory,
                        std::optional<VoxmereControl::StreamStartData> startData)
{
    if (!m_proxyDrv) {
        m_log.Add(NyLogV2::TagError, "Can't run stream {}. No driver!", name);
        if (startData)
            m_failedStarts.insert(name);
        return;
    }
    if (!m_bridge) {
        m_bridge = std::make_unique<AudioBridge>(m_endpt.m_pEndpt, m_proxyDrv->Info());
        pjsua_shim_set_conf(m_bridge->Conf());
        // Only the levels: the tracking flag of the state is followed where it is set.
        ApplyMicLevel();
        ApplySpkLevel();
    }
    if (FindStream(name) >= 0)
        ESS_THROW_MSG("stream already exists");
    StreamBasicParams params;
    params.m_pLog = &m_log;
    params.m_pEndpt = m_endpt.m_pEndpt;
    params.m_bridge = m_bridge->GetRef();
    params.m_name = name;
    std::unique_ptr<IStream> stream;
    try {
        if (!factory)
            throw std::bad_function_call();
        stream = factory(params);
    } catch (const std::exception& e) {
        m_log.Add(NyLogV2::TagError, "Stream '{}' create error: {}", name, std::string(e.what()));
        if (startData)
            m_failedStarts.insert(name);
        return;
    }
    m_failedStarts.erase(name);
    m_streams.push_back({std::move(stream), std::move(startData)});
    m_log.Add(NyLogV2::TagInfo, "AddStream '{}'", name);
}

void PjMedia::RemoveStream(const std::string& name, bool ignoreMissing)
{
    m_log.Add(NyLogV2::TagInfo, "RemoveStream '{}'", name);
    const int i = FindStream(name);
    if (i < 0) {
        if (ignoreMissing)
            return;
        // The controller stops what it asked to start; a start that failed is no fault of its own.
        if (m_failedStarts.erase(name) > 0) {
            m_log.Add(NyLogV2::TagWarning, "Stream '{}' did not start; nothing to stop", name);
            return;
        }
        ESS_THROW_MSG("stream doesn't exist");
    }
    StreamEntry entry = std::move(m_streams[static_cast<std::size_t>(i)]);
    m_streams.erase(m_streams.begin() + i);
    entry.m_startData.reset();
    entry.m_stream.reset();
    RunDelayed(
        [this] {
            if (m_streams.empty() && m_bridge) {
                m_log.Add(NyLogV2::TagInfo, "going to kill bridge");
                pjsua_shim_set_conf(nullptr);
                m_bridge.reset();
            }
        },
        kBridgeCheckDelayMs, /*periodic=*/false);
}

void PjMedia::PostRemovePlayer(const std::string& name, const PjShared::PjPlayer* player)
{
    PostLambda([this, name, player] {
        const int i = FindStream(name);
        if (i < 0)
            return;
        auto* special = dynamic_cast<SpecStream*>(m_streams[static_cast<std::size_t>(i)].m_stream.get());
        if (special == nullptr || &special->Owner() != player)
            return;
        RemoveStream(name, true);
    });
}

void PjMedia::StartStream(const VoxmereControl::StreamStartData& data)
{
    AddStream(
        data.m_name, [this, data](const StreamBasicParams& params) { return CreateRtpStream(data, params); }, data);
}

void PjMedia::SendDtmf(const VoxmereControl::DtmfData& data)
{
    if (data.m_digits.empty())
        ESS_THROW_MSG("digits is empty");
    const int i = FindStream(data.m_streamName);
    if (i < 0) {
        if (m_failedStarts.count(data.m_streamName) > 0) {
            m_log.Add(NyLogV2::TagWarning, "Stream '{}' did not start; DTMF dropped", data.m_streamName);
            return;
        }
        ESS_THROW_MSG("stream doesn't exist");
    }
    pjmedia_stream* pStream = m_streams[static_cast<std::size_t>(i)].m_stream->GetStream();
    PjShared::PjstrPool pool;
    const pj_str_t digits = pool.Make(data.m_digits);
    const pj_status_t status = pjmedia_stream_dial_dtmf(pStream, &digits);
    if (status != PJ_SUCCESS)
        m_log.Add(NyLogV2::TagWarning, (L"failed to send DTMF: " + PjShared::Helpers::ResolveErrorDesc(status)).c_str());
}

void PjMedia::CreateDtmfPlayer(const VoxmereControl::DtmfPlayer& data)
{
    AddStream(data.m_name,
              [this, data](const StreamBasicParams& params) { return CreateDtmfPlayerStream(data, params); });
}

void PjMedia::OnDtmfPlayed(const std::string& name, bool withOffset, PjShared::PjPlayer& player,
                           PjShared::PjPlayer::Event event)
{
    CheckContext();
    if (event != PjShared::PjPlayer::Finished)
        return;
    PostRemovePlayer(name, &player);
    VoxmereControl::ClientEvent done;
    done.m_sender = name;
    done.m_type = VoxmereControl::ClientEventType(withOffset ? VoxmereControl::ClientEventType::DtmfOffsPlayCompleted
                                                             : VoxmereControl::ClientEventType::DtmfPlayCompleted);
    if (m_pClient != nullptr)
        m_pClient->SendEvent(done);
}

void PjMedia::SetDtmfDetector(const VoxmereControl::DtmfDetector& data)
{
    if (data.m_start) {
        const std::string name = data.m_name;
        AddStream(name, [this, name](const StreamBasicParams& params) { return CreateDtmfDetectorStream(name, params); });
        // Refused (no driver) or failed: the controller's stop of it is no fault of its own.
        if (FindStream(name) < 0)
            m_failedStarts.insert(name);
    } else {
        RemoveStream(data.m_name, false);
    }
}

void PjMedia::PlayTestSpk(const std::wstring& path)
{
    if (!m_proxyDrv) {
        m_log.Add(NyLogV2::TagWarning, "Can`t ctrl TestSpkDev. Driver not ready!");
        return;
    }
    RemoveStream(kTestSpkPlayer, true);
    AddStream(kTestSpkPlayer, [this, path](const StreamBasicParams& params) {
        return CreateFilePlayerStream(
            path, [this](PjShared::PjPlayer& p, PjShared::PjPlayer::Event e) { OnTestSpkPlayed(p, e); }, params);
    });
    RunDelayed([this] { RemoveStream(kTestSpkPlayer, true); }, kTestSpkPlayMs, /*periodic=*/false);
}

void PjMedia::OnTestSpkPlayed(PjShared::PjPlayer& player, PjShared::PjPlayer::Event event)
{
    CheckContext();
    if (event == PjShared::PjPlayer::Finished)
        PostRemovePlayer(kTestSpkPlayer, &player);
}

void PjMedia::SetAgcEnable(bool enable)
{
    if (!m_proxyDrv) {
        m_log.Add(NyLogV2::TagWarning, "Can`t ctrl SetAgcEnable. Driver not ready!");
        return;
    }
    m_log.Add(NyLogV2::TagInfo, "SetAgcEnable {}", enable);
    m_proxyDrv->Profile()->m_agcEnabled = enable;
}

void PjMedia::EnableMicTracking(bool enable)
{
    m_log.Add(NyLogV2::TagInfo, "Try EnableMicTracking {}", enable);
    if (!enable) {
        m_micTracker.reset();
        return;
    }
    if (!m_proxyDrv) {
        m_log.Add(NyLogV2::TagWarning, "Can`t ctrl MicTracking. Driver not ready!");
        return;
    }
    if (m_micTracker) {
        m_log.Add(NyLogV2::TagWarning, "Can`t enable MicTracking. Already enabled.");
        return;
    }
    m_micTracker = std::make_unique<MicLevelTracker>(
        *m_proxyDrv,
        [this](int level) {
            if (m_pClient != nullptr)
                m_pClient->SendMicTracking(level);
        },
        [this](bool on) { SetSilencePlayer(on); });
}

void PjMedia::SetSilencePlayer(bool on)
{
    CheckContext();
    if (on) {
        m_log.Add(NyLogV2::TagInfo, "Start SilencePlayer");
        AddStream(kSilencePlayer, [this](const StreamBasicParams& params) { return CreateSilencePlayerStream(params); });
    } else {
        m_log.Add(NyLogV2::TagInfo, "Stop SilencePlayer");
        RemoveStream(kSilencePlayer, true);
    }
}

void PjMedia::SetDigitalLevel(bool transmit, std::int32_t level)
{
    if (transmit) {
        m_spkDigital = level;
        ApplySpkLevel();
        return;
    }
    m_micDigital = level;
    if (!m_state.m_muted)
        ApplyMicDigitalLevel();
}

PjMedia::Carried PjMedia::Carry() const
{
    Carried carried{m_failedStarts, m_spkDigital, m_micDigital};
    for (const StreamEntry& entry : m_streams) {
        if (!entry.m_startData)
            carried.m_failedStarts.insert(entry.m_stream->Name());
    }
    return carried;
}

void PjMedia::TakeOver(const Carried& carried)
{
    m_failedStarts.insert(carried.m_failedStarts.begin(), carried.m_failedStarts.end());
    m_spkDigital = carried.m_spkLevel;
    m_micDigital = carried.m_micLevel;
}

void PjMedia::ApplyState(const VoxmereControl::GlobalState& state)
{
    m_state.m_muted = state.m_muted;
    m_state.m_micTrackiinkEnabled = state.m_micTrackiinkEnabled;
    ApplyMicLevel();
    EnableMicTracking(m_state.m_micTrackiinkEnabled);
}

namespace {

// A percent level as a factor; levels past 1000 % count as 1000 %.
float LevelFactor(std::int32_t level)
{
    return static_cast<float>(std::clamp(level, 0, 1000)) / 100.0f;
}

}  // namespace

// The microphone's level of the sound card's slot: muted, or the default level scaled by the
// controller's digital level.
void PjMedia::ApplyMicLevel()
{
    if (!m_bridge) {
        m_log.Add(NyLogV2::TagWarning, "Skipped ApplyState mute/unmute");
        return;
    }
    if (m_micDigital && !m_state.m_muted)
        ApplyMicDigitalLevel();
    else
        m_bridge->SetMicLevel(m_state.m_muted ? 0.0f : m_micLevel);
}

void PjMedia::ApplyMicDigitalLevel()
{
    const float level = m_micLevel * LevelFactor(*m_micDigital);
    const std::wstring name = L"pjsua_conf_adjust_rx_level Level:" + std::to_wstring(*m_micDigital);
    PjShared::Helpers::PjsExecApi(m_log, [&] { return pjsua_conf_adjust_rx_level(0, level); }, name, false);
}

void PjMedia::ApplySpkLevel()
{
    if (!m_spkDigital)
        return;
    const std::wstring name = L"pjsua_conf_adjust_tx_level Level:" + std::to_wstring(*m_spkDigital);
    const float factor = LevelFactor(*m_spkDigital);
    PjShared::Helpers::PjsExecApi(m_log, [&] { return pjsua_conf_adjust_tx_level(0, factor); }, name, false);
}

}  // namespace VdiVoxmere
