/*
 * Stands in for one library audio stream. The constructor checks the parameters, builds the voice
 * stages from the driver's makers as the profile asks, and opens the real stream through the real
 * factory. It gives that factory CaptureEntry and PlaybackEntry as callbacks and this object as
 * their user data. The library reaches GetParam, the capability calls, Start, Stop and Destroy
 * through the static table from Operations, whose entries pass through AudioStreamOps to the
 * private members after Cast checks the pointer against the driver's list. Start clears the
 * work-thread record under m_workThreadMutex and Stop reads it to wait, while Destroy ends with
 * the driver deleting this object.
 */
#include "PjsAudioDev/AudioStream.h"

#include <chrono>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyLogV2/StandardTags.h"
#include "Platform/WinImpl/ThreadWait.h"
#include "PjsAudioDev/AudioParamText.h"
#include "PjsAudioDev/DebugCallsPath.h"
#include "PjsAudioDev/FactoryDriver.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextEncodings.h"

namespace PjsAudioDev {

namespace {

constexpr int kDeltaThreshold = 3;
// These are the only clock rates the constructor accepts; any other rate throws code 170004.
constexpr unsigned kClockRates[] = {16000, 32000, 48000};

class TagCapCtrl final : public NyLogV2::UserTag {};

// The tag is built once, on first use, and GetCap and SetCap log under it instead of the info tag.
const TagCapCtrl& CapCtrl()
{
    static const TagCapCtrl tag;
    return tag;
}

int FlowLoggingPeriodMs()
{
    // Returns 0 when the application config is not set up, when the key is missing, or when its
    // text is not an int; the result goes to StreamsDiffLog.
    if (!AppUtils::AppConfigInstanceInitialized())
        return 0;
    const std::optional<std::string> raw = AppUtils::AppConfigInstance().GetRaw("AudioStreamFlowLoggingPeriodMs");
    if (!raw)
        return 0;
    try {
        return LexicalCastImpl<int>(*raw);
    } catch (const std::exception&) {
        return 0;
    }
}

// The number the log tree gave the stream's node: the digits after the last "-"; -1 without.
int StreamNumber(const std::string& logPath)
{
    // For example, "ProxyDrv/Stream-12" gives 12, while "Stream-" and "Stream-1a" give -1.
    const std::size_t dash = logPath.rfind('-');
    if (dash == std::string::npos || dash + 1 == logPath.size())
        return -1;
    const std::string rest = logPath.substr(dash + 1);
    // Allowing at most nine digits keeps std::stoi within int, so "1234567890" gives -1.
    if (rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(rest);
}

[[noreturn]] void Raise(int code, const std::string& text)
{
    // kelbry_factory_create_stream catches this type and returns its code as the library's status.
    ESS::DoThrow(AudioStream::Err(L"Err", ESS_HERE, AudioStream::ErrData{code, text}));
}

pj_status_t OpGetParam(pjmedia_aud_stream* s, pjmedia_aud_param* p);
pj_status_t OpGetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap cap, void* value);
pj_status_t OpSetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap cap, const void* value);
pj_status_t OpStart(pjmedia_aud_stream* s);
pj_status_t OpStop(pjmedia_aud_stream* s);
pj_status_t OpDestroy(pjmedia_aud_stream* s);

pj_status_t CaptureEntry(void* user, pjmedia_frame* frame)
{
    // The user data is this stream as pjmedia_aud_stream*, so every frame passes Cast's checks
    // before the chain runs.
    return AudioStream::Cast(user).OnCapture(frame);
}

pj_status_t PlaybackEntry(void* user, pjmedia_frame* frame)
{
    return AudioStream::Cast(user).OnPlayback(frame);
}

}  // namespace

// The library calls the operations through its table only; they reach the private members here.
struct AudioStreamOps {
    // As a friend of AudioStream, these forwarders are what let the plain table functions reach
    // its private operations.
    static pj_status_t GetParam(pjmedia_aud_stream* s, pjmedia_aud_param* p) { return AudioStream::Cast(s).GetParam(p); }
    static pj_status_t GetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap c, void* v) { return AudioStream::Cast(s).GetCap(c, v); }
    static pj_status_t SetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap c, const void* v) { return AudioStream::Cast(s).SetCap(c, v); }
    static pj_status_t Start(pjmedia_aud_stream* s) { return AudioStream::Cast(s).Start(); }
    static pj_status_t Stop(pjmedia_aud_stream* s) { return AudioStream::Cast(s).Stop(); }
    static pj_status_t Destroy(pjmedia_aud_stream* s) { return AudioStream::Cast(s).Destroy(); }
};

namespace {

pj_status_t OpGetParam(pjmedia_aud_stream* s, pjmedia_aud_param* p) { return AudioStreamOps::GetParam(s, p); }
pj_status_t OpGetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap cap, void* value) { return AudioStreamOps::GetCap(s, cap, value); }
pj_status_t OpSetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap cap, const void* value) { return AudioStreamOps::SetCap(s, cap, value); }
pj_status_t OpStart(pjmedia_aud_stream* s) { return AudioStreamOps::Start(s); }
pj_status_t OpStop(pjmedia_aud_stream* s) { return AudioStreamOps::Stop(s); }
pj_status_t OpDestroy(pjmedia_aud_stream* s) { return AudioStreamOps::Destroy(s); }

}  // namespace

pjmedia_aud_stream_op& AudioStream::Operations()
{
    // The table is built once and shared, because kelbry_factory_create_stream points each new
    // stream's op at it; its field order follows pjmedia_aud_stream_op.
    static pjmedia_aud_stream_op ops = {&OpGetParam, &OpGetCap, &OpSetCap, &OpStart, &OpStop, &OpDestroy};
    return ops;
}

AudioStream& AudioStream::Cast(void* s)
{
    ESS_ASSERT(s != 0);
    // void* goes first to the base type it was passed as and then down to AudioStream, so any
    // base-to-derived offset is applied.
    auto* p = static_cast<AudioStream*>(static_cast<pjmedia_aud_stream*>(s));
    FactoryDriver* g_pDriver = FactoryDriver::Current();
    ESS_ASSERT(g_pDriver != 0);
    // StreamExist also asserts that the driver's stream list is not empty.
    ESS_ASSERT(g_pDriver->StreamExist(p));
    return *p;
}

AudioStream::AudioStream(FactoryDriver& driver, const NyLogV2::Log& log, pjmedia_aud_dev_factory& origFactory,
                         const pjmedia_aud_param& param, pjmedia_aud_rec_cb recCb, pjmedia_aud_play_cb playCb,
                         void* userData)
    : pjmedia_aud_stream{}, m_driver(driver), m_log(log, "Stream", NyLogV2::CtorMode::Generator)
{
    // The callback is cleared again at the end of the constructor when there are no calls or no
    // capture.
    m_fnMicIssue = Profile()->m_fnMicIssue;
    m_recCb = recCb;
    m_playCb = playCb;
    m_userData = userData;
    // Index 0 is playback and index 1 is capture, and both must exist before the diff log is
    // handed references to them.
    m_flowStats[0] = std::make_unique<StreamFlowStatImpl>(param.samples_per_frame, kDeltaThreshold);
    m_flowStats[1] = std::make_unique<StreamFlowStatImpl>(param.samples_per_frame, kDeltaThreshold);
    m_diffLog = std::make_unique<StreamsDiffLog>(PlaybackStat(), CaptureStat(), log, FlowLoggingPeriodMs());
    const VoiceStages& stages = m_driver.Stages();
    if (stages.m_createMicLevel) {
        // Each maker is optional and leaves its stage null when absent; because these lambdas
        // capture this, the level stage must not outlive the stream.
        m_micLevel = stages.m_createMicLevel(
            m_log, param.clock_rate, [this] { return Profile(); },
            [this](int delta, int minLevel) { CorrectMicGain(delta, minLevel); });
    }
    const bool muted = Profile()->m_instaMuted;
    m_instaMute = std::make_unique<InstaMute>(*this, muted);
    m_log.Add(NyLogV2::TagInfo, muted ? "Muted" : "Unmuted");

    // These checks run after the level and mute stages are made, so a throw here destroys the
    // members already built.
    if (param.bits_per_sample != 16)
        Raise(170003, "bits_per_sample != 16");
    bool rateOk = false;
    // For example, 44100 matches none of the three rates and throws 170004.
    for (unsigned rate : kClockRates)
        rateOk = rateOk || rate == param.clock_rate;
    if (!rateOk)
        Raise(170004, fmt::format("Sample {} is not supported.", param.clock_rate));

    ChooseAec(param);
    if (stages.m_createNoiseCancellation)
        m_nc = stages.m_createNoiseCancellation(param.samples_per_frame, param.clock_rate);
    m_log.Add(NyLogV2::TagInfo, "Creating stream with param {}", AudioParamText(param));
    // dir is a bit mask, so the assertion holds when either the capture bit or the playback bit is
    // set.
    ESS_ASSERT(param.dir & PJMEDIA_DIR_CAPTURE_PLAYBACK);

    m_param = param;
    // m_param carries the real driver's device indices for opening the real stream, and a dummy
    // input makes the stream playback only.
    const Device& input = m_driver.GetDev(m_driver.GetDeviceLocalIdx(true));
    if (input.IsDummy())
        m_param.dir = PJMEDIA_DIR_PLAYBACK;
    else
        m_param.rec_id = static_cast<pjmedia_aud_dev_index>(input.OrigLocalIdx());
    m_param.play_id = static_cast<pjmedia_aud_dev_index>(m_driver.GetDev(m_driver.GetDeviceLocalIdx(false)).OrigLocalIdx());
    ESS_ASSERT(m_playCb != 0);
    ESS_ASSERT(m_recCb != 0);
    // This is about 3.5 seconds of frames: at 48000 Hz with 480-sample frames, 48000 / 480 = 100
    // frames a second, and times 3.5 gives 350.
    m_micIssueLimit = static_cast<int>(static_cast<double>(param.clock_rate / param.samples_per_frame) * 3.5);

    bool hasCapture = (m_param.dir & PJMEDIA_DIR_CAPTURE) != 0;
    // hasCapture is passed by reference because the fallback to playback alone clears it.
    OpenOrigStream(origFactory, hasCapture);

    DrvProfile::Ptr profile = Profile();
    // The suppressor starts only with calls and capture, and a failure to start is logged rather
    // than raised; otherwise the mic-issue callback is dropped.
    if (!profile->NoCalls() && hasCapture) {
        if (profile->m_noiseCancellation && m_nc && !m_nc->Start())
            m_log.Add(NyLogV2::TagWarning, L"Unable to start noise cancellation");
    } else {
        m_fnMicIssue.clear();
    }
    // This must follow ChooseAec, since the recording mode depends on whether a canceller was
    // made.
    if (profile->m_saveToWave)
        StartRecorder(profile, param.clock_rate);
}

void AudioStream::StartRecorder(const DrvProfile::Ptr& profile, unsigned clockRate)
{
    // For example, calls with no canceller made give CallNoAec, and NoCalls takes precedence over
    // both call modes.
    const RecMode mode = profile->NoCalls() ? RecMode::NoCall : m_aec ? RecMode::CallAec : RecMode::CallNoAec;
    // Without the application's folders there is no dump folder; the host reports that once.
    const std::wstring folder = m_driver.AppPaths() ? DebugCallsPath(*m_driver.AppPaths()) : std::wstring();
    m_recorder = m_driver.RecHost().CreateObject<RecorderHost>(m_log, folder, mode, StreamNumber(m_log.GetPath()),
                                                               clockRate);
}

void AudioStream::ChooseAec(const pjmedia_aud_param& param)
{
    const VoiceStages& stages = m_driver.Stages();
    // The profile is locked only inside the block below, not while the makers run.
    bool useWebRtc = false;
    unsigned maxDelay = 0;
    {
        DrvProfile::Ptr profile = Profile();
        useWebRtc = profile->m_useWebRtcAec;
        maxDelay = profile->AecDelayMaxSamples();
    }
    // WebRTC is used when the profile asks for it, at any accepted rate; otherwise SBACP is used
    // only at 16000 Hz. For example, 32000 Hz without WebRTC logs the rate and then "AEC is
    // disabled".
    if (useWebRtc) {
        if (stages.m_createWebRtcAec)
            m_aec = stages.m_createWebRtcAec(m_log, param.samples_per_frame, param.clock_rate);
    } else if (param.clock_rate == 16000) {
        if (stages.m_createSbacpAec)
            m_aec = stages.m_createSbacpAec(m_log, param.samples_per_frame, static_cast<int>(maxDelay), 16000);
    } else {
        m_log.Add(NyLogV2::TagInfo, "SBACPAec does not support {} sample rate.", param.clock_rate);
    }
    if (!m_aec)
        m_log.Add(NyLogV2::TagInfo, "AEC is disabled");
}

void AudioStream::OpenOrigStream(pjmedia_aud_dev_factory& origFactory, bool& hasCapture)
{
    pjmedia_aud_dev_factory_op* op = origFactory.op;
    ESS_ASSERT(op != 0);
    pj_status_t status = op->create_stream(&origFactory, &m_param, &CaptureEntry, &PlaybackEntry,
                                           static_cast<pjmedia_aud_stream*>(this), &m_pOrigStream);
    if (status != PJ_SUCCESS) {
        m_log.Add(NyLogV2::TagWarning,
                  L"Unable to open capturing audio stream. Error code is {}, human readable error description is "
                  L"\"{}\". Will trying to use playback stream only.",
                  status, Utils::Utf8ToUnicode(ErrorDescNarrow(status)));
        // Any first failure triggers one retry with playback alone; only the copy changes
        // direction, so m_param keeps the requested one.
        pjmedia_aud_param playback = m_param;
        playback.dir = PJMEDIA_DIR_PLAYBACK;
        hasCapture = false;
        status = op->create_stream(&origFactory, &playback, &CaptureEntry, &PlaybackEntry,
                                   static_cast<pjmedia_aud_stream*>(this), &m_pOrigStream);
        if (status != PJ_SUCCESS)
            Raise(170001, ErrorDescNarrow(status));
    }
    // A success status that leaves no stream is treated as a failure too.
    if (!m_pOrigStream)
        Raise(170002, "op->create_stream unknown error");
}

AudioStream::~AudioStream()
{
    m_log.Add(NyLogV2::TagInfo, "~AudioStream()");
    // The real stream goes before the guards are taken: its device thread may still be in a
    // callback until then.
    if (m_started.load() && m_pOrigStream && !m_origDestroyed) {
        m_log.Add(NyLogV2::TagError, "Try delete active stream! Force Destroy()");
        m_origDestroyed = true;
        OrigOp().destroy(m_pOrigStream);
    }
    {
        Utils::SingleUsage::CheckObj capture(m_captureUsage);
        Utils::SingleUsage::CheckObj playback(m_playbackUsage);
        // Written out and closed on the recorder thread before this returns.
        std::unique_ptr<iCore::IMsgProxyObj<RecorderHost>> recorder = std::move(m_recorder);
        recorder.reset();
        m_log.Add(NyLogV2::TagInfo, "WaveWriters saved");
    }
    // The level stage, whose lambdas capture this, goes first; the diff log holds references to
    // both statistics, so it is reset before them.
    m_micLevel.reset();
    m_diffLog.reset();
    m_flowStats[1].reset();
    m_flowStats[0].reset();
}

pjmedia_aud_stream_op& AudioStream::OrigOp() const
{
    ESS_ASSERT(m_pOrigStream != 0);
    return *m_pOrigStream->op;
}

DrvProfile::Ptr AudioStream::Profile() const
{
    // The profile stays locked while the returned pointer lives, so callers keep it in short
    // scopes.
    return m_driver.ProfileHandle().Lock();
}

pj_status_t AudioStream::GetParam(pjmedia_aud_param* param)
{
    ESS_ASSERT(param != 0);
    m_log.Add(NyLogV2::TagInfo, "GetParam");
    *param = m_param;
    // The library gets this driver's local indices, while m_param holds the real driver's.
    param->rec_id = static_cast<pjmedia_aud_dev_index>(m_driver.GetDeviceLocalIdx(true));
    param->play_id = static_cast<pjmedia_aud_dev_index>(m_driver.GetDeviceLocalIdx(false));
    return PJ_SUCCESS;
}

// The real stream's answer: a capability it refused must not read as granted.
pj_status_t AudioStream::GetCap(pjmedia_aud_dev_cap cap, void* value)
{
    m_log.Add(CapCtrl(), "GetCapability {}", static_cast<int>(cap));
    return OrigOp().get_cap(m_pOrigStream, cap, value);
}

pj_status_t AudioStream::SetCap(pjmedia_aud_dev_cap cap, const void* value)
{
    m_log.Add(CapCtrl(), "SetCapability {}", static_cast<int>(cap));
    return OrigOp().set_cap(m_pOrigStream, cap, value);
}

pj_status_t AudioStream::Start()
{
    m_log.Add(NyLogV2::TagInfo, "Start");
    // m_started stays 1 until Stop, and while it is set the destructor forces the real stream
    // down.
    m_started = 1;
    PlaybackStat().Start();
    CaptureStat().Start();
    {
        std::lock_guard<std::mutex> lock(m_workThreadMutex);
        // Clears the work-thread record and the refusal flag left from an earlier run before the
        // real stream starts.
        m_workThreadKnown = 0;
        m_workThreadId.reset();
        m_callbackRefused = 0;
    }
    return OrigOp().start(m_pOrigStream);
}

pj_status_t AudioStream::Stop()
{
    m_log.Add(NyLogV2::TagInfo, "Stop");
    m_started = 0;
    // The wait comes before the real stop, and a profile wait of 0 or less skips it.
    const int waitMs = Profile()->m_stopWaitMs;
    WaitWorkThread(waitMs);
    const pj_status_t status = OrigOp().stop(m_pOrigStream);
    if (m_nc)
        m_nc->Stop();
    PlaybackStat().Stop();
    CaptureStat().Stop();
    m_log.Add(NyLogV2::TagInfo, FlowStatsText(PlaybackStat(), CaptureStat()).c_str());
    return status;
}

pj_status_t AudioStream::Destroy()
{
    m_log.Add(NyLogV2::TagInfo, "Destroy()");
    // The flag keeps the real stream from being destroyed both here and in the destructor.
    if (!m_origDestroyed) {
        m_origDestroyed = true;
        OrigOp().destroy(m_pOrigStream);
    }
    // This deletes this object, so no member may be touched after the call.
    m_driver.Delete(this);
    return PJ_SUCCESS;
}

void AudioStream::WaitWorkThread(int timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    // The id is copied under the lock and waited on outside it, so the lock is never held during
    // the wait.
    std::optional<Platform::ThreadId> id;
    {
        std::lock_guard<std::mutex> lock(m_workThreadMutex);
        id = m_workThreadId;
    }
    if (!id) {
        m_log.Add(NyLogV2::TagWarning, "Work thread is empty, don't wait for it");
        return;
    }
    m_log.Add(NyLogV2::TagInfo, "Going to wait {}ms work thread finish", timeoutMs);
    const auto begin = std::chrono::steady_clock::now();
    const Platform::ThreadWaitResult result = Platform::WaitForThread(static_cast<std::uint32_t>(*id), timeoutMs);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    std::string text = fmt::format("Wait for thread {} is completed ({} ms): {}", *id, ms, Platform::ToString(result));
    // An Error result after a refused callback is logged as info, and any result other than Ok is
    // otherwise a warning.
    if (result == Platform::ThreadWaitResult::Error && m_callbackRefused.load()) {
        m_log.Add(NyLogV2::TagInfo, (text + " (special case)").c_str());
        return;
    }
    m_log.Add(result == Platform::ThreadWaitResult::Ok ? NyLogV2::TagInfo : NyLogV2::TagWarning, text.c_str());
}

}  // namespace PjsAudioDev
