// The chain of the stream's two device callbacks.
#include <algorithm>
#include <optional>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "PjsAudioDev/AudioStream.h"
#include "PjsAudioDev/FactoryDriver.h"

namespace PjsAudioDev {

namespace {

constexpr int kMuteReadFrames = 10;

}  // namespace

bool AudioStream::Refuse()
{
    if (m_started.load())
        return false;
    m_callbackRefused = 1;
    return true;
}

void AudioStream::NoteWorkThread()
{
    if (m_workThreadKnown.load())
        return;
    std::lock_guard<std::mutex> lock(m_workThreadMutex);
    m_workThreadId = Platform::GetCurrentThreadId();
    m_workThreadKnown = 1;
}

pj_status_t AudioStream::OnCapture(pjmedia_frame* frame)
{
    if (Refuse())
        return PJMEDIA_EAUD_INVCAP;
    NoteWorkThread();
    Utils::SingleUsage::CheckObj usage(m_captureUsage);
    NyDsp::RawFrame<short> raw = ProcessFrameProlog(frame, true);
    m_diffLog->Tick();
    RecorderHost* recorder = m_recorder ? &m_recorder->Object() : nullptr;
    std::optional<RecFrame> micInput;
    if (recorder && recorder->Mode() != RecMode::NoCall)
        micInput.emplace(raw);
    m_instaMute->ProcessFrame(raw);
    if (m_micLevel)
        m_micLevel->ProcessFrame(CaptureStat().FrameCount(), raw);
    bool ok = true;
    if (m_synced && PlaybackStat().IsStarted() && m_aec) {
        AecResetWatch watch(*this);
        ok = m_aec->ProcessMicFrame(raw);
    }
    if (ok && m_nc)
        m_nc->ProcessFrame(raw);
    if (recorder && ok) {
        if (micInput)
            recorder->Write(RecOp::MicInp, micInput->AsRawFrame());
        recorder->Write(RecOp::MicOut, raw);
    }
    return m_recCb(m_userData, frame);
}

pj_status_t AudioStream::OnPlayback(pjmedia_frame* frame)
{
    if (Refuse())
        return PJMEDIA_EAUD_INVCAP;
    NoteWorkThread();
    Utils::SingleUsage::CheckObj usage(m_playbackUsage);
    if (!m_fnMicIssue.empty() && m_micIssueLimit > 0 && !m_driver.GetDev(m_driver.GetDeviceLocalIdx(true)).IsDummy() &&
        CaptureStat().Gap() > m_micIssueLimit) {
        m_log.Add(NyLogV2::TagWarning, (L"Mic stream issue; " + FlowStatsText(PlaybackStat(), CaptureStat())).c_str());
        m_fnMicIssue();
        m_fnMicIssue.clear();
    }
    NyDsp::RawFrame<short> raw = ProcessFrameProlog(frame, false);
    m_diffLog->Tick();
    const pj_status_t result = m_playCb(m_userData, frame);
    if (PlaybackStat().IsStarted() && CaptureStat().FrameCount() >= 1) {
        if (!m_synced) {
            m_diffLog->Log().Add(NyLogV2::TagInfo,
                                 L"Audio streams synchronyzed after {} ticks, frame diff, played-captured: = {}-{}; .",
                                 PlaybackStat().ElapsedMs(), PlaybackStat().FrameCount(), CaptureStat().FrameCount());
            m_synced = true;
        }
        RecorderHost* recorder = m_recorder ? &m_recorder->Object() : nullptr;
        std::optional<RecFrame> spkInput;
        if (recorder) {
            if (recorder->Mode() == RecMode::CallAec)
                spkInput.emplace(raw);
            else
                recorder->Write(RecOp::SpkInp, raw);
        }
        if (m_aec) {
            bool ok = false;
            {
                AecResetWatch watch(*this);
                ok = m_aec->ProcessSpkFrame(raw);
            }
            if (recorder && ok) {
                if (spkInput)
                    recorder->Write(RecOp::SpkInp, spkInput->AsRawFrame());
                recorder->Write(RecOp::SpkOut, raw);
            }
        }
    }
    return result;
}

NyDsp::RawFrame<short> AudioStream::ProcessFrameProlog(pjmedia_frame* frame, bool capture)
{
    ESS_ASSERT(frame != 0);
    const int n = capture ? StreamFlowStatImpl::CountFrame(CaptureStat(), PlaybackStat())
                          : StreamFlowStatImpl::CountFrame(PlaybackStat(), CaptureStat());
    if (n == 1)
        m_log.Add(NyLogV2::TagInfo, capture ? "first frame capture" : "first frame playback");
    const bool active = m_micLevel && m_micLevel->IsActive();
    if (active != m_micLevelActive && active) {
        const Utils::WeakRef<Pjsua::IAudioLevelCtrl*> ctrl = m_driver.LevelCtrl();
        if (ctrl.Valid() && ctrl.Value() != nullptr) {
            ctrl.Value()->SetMicLevel(50);
            m_micLevelActive = true;
        } else {
            m_log.Add(NyLogV2::TagError, "Lost IAudioLevelCtrl");
        }
    } else {
        m_micLevelActive = active;
    }
    return ToRawFrame(frame);
}

NyDsp::RawFrame<short> AudioStream::ToRawFrame(pjmedia_frame* frame)
{
    ESS_ASSERT(frame != 0);
    return NyDsp::RawFrame<short>(static_cast<short*>(frame->buf), frame->size / 2);
}

void AudioStream::InstaMute::ProcessFrame(NyDsp::RawFrame<short> frame)
{
    ESS_ASSERT(frame.IsValid());
    if (m_muted)
        std::fill(frame.m_data, frame.m_data + frame.m_count, short{0});
    if (++m_counter < kMuteReadFrames)
        return;
    m_counter = 0;
    const bool muted = m_owner.Profile()->m_instaMuted;
    if (muted != m_muted)
        m_owner.m_log.Add(NyLogV2::TagInfo, muted ? "Muted" : "Unmuted");
    m_muted = muted;
}

void AudioStream::CorrectMicGain(int delta, int minLevel)
{
    const Utils::WeakRef<Pjsua::IAudioLevelCtrl*> ctrl = m_driver.LevelCtrl();
    if (ctrl.Valid() && ctrl.Value() != nullptr)
        ctrl.Value()->CorrectMicGain(delta, minLevel);
    else
        m_log.Add(NyLogV2::TagError, "Lost IAudioLevelCtrl");
}

AudioStream::AecResetWatch::AecResetWatch(AudioStream& stream)
    : m_stream(stream), m_resetCount(stream.m_aec ? stream.m_aec->ResetCount() : 0)
{
}

// A restarted canceller begins a new part of the recording; waits until its files are open.
AudioStream::AecResetWatch::~AecResetWatch()
{
    if (m_stream.m_aec && m_stream.m_aec->ResetCount() != m_resetCount && m_stream.m_recorder)
        m_stream.m_recorder->Object().Restart();
}

}  // namespace PjsAudioDev
