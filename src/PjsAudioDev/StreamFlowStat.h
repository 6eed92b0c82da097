#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "NyLogV2/Log.h"
#include "Utils/TimerTicks.h"

namespace PjsAudioDev {

// The frame counts of one direction of a stream, beside the other direction's. The device
// thread counts; the owner thread starts, stops and reads the texts.
class StreamFlowStatImpl {
public:
    StreamFlowStatImpl(unsigned samplesPerFrame, int deltaThreshold);

    // Asserts "!m_started.Get()".
    void Start();
    // Asserts "m_started.Get()"; gives Report().
    std::wstring Stop();
    // "PeriodMs ...; FrameCount ..." and, with frames, the rate and the difference figures.
    std::wstring Report() const;

    bool IsStarted() const { return m_started.load() != 0; }
    int FrameCount() const { return m_frameCount.load(); }
    // Frames of the other direction since this direction's last frame.
    int Gap() const { return m_gap.load(); }
    // Milliseconds of the tick counter since the last Start (since construction before the first).
    std::uint32_t ElapsedMs() const { return m_timer.Elapsed(); }

    // One frame of own; other is the other direction. Gives own's frame count, 0 while own is
    // stopped.
    static int CountFrame(StreamFlowStatImpl& own, StreamFlowStatImpl& other);

private:
    const unsigned m_samplesPerFrame;
    Utils::TimerTicks m_timer;
    const int m_deltaThreshold;
    std::atomic<int> m_started{0};
    std::atomic<int> m_frameCount{0};
    std::atomic<int> m_gap{0};
    std::atomic<int> m_overCount{0};
    std::atomic<int> m_maxDelta{0};
    std::atomic<int> m_maxDeltaFrame{0};
};

// "Playback statistic: ...\nCapture statistic: ...".
std::wstring FlowStatsText(const StreamFlowStatImpl& playback, const StreamFlowStatImpl& capture);

// The periodic playback-minus-capture log of a stream ("AudioStreamFlowLoggingPeriodMs"; 0: none).
class StreamsDiffLog {
public:
    StreamsDiffLog(const StreamFlowStatImpl& playback, const StreamFlowStatImpl& capture, const NyLogV2::Log& parent,
                   int periodMs);
    // Logs the extremes.
    ~StreamsDiffLog();
    StreamsDiffLog(const StreamsDiffLog&) = delete;
    StreamsDiffLog& operator=(const StreamsDiffLog&) = delete;

    // Once per frame of either direction, on the device thread.
    void Tick();
    NyLogV2::Log& Log() { return m_log; }

private:
    const StreamFlowStatImpl& m_playback;
    const StreamFlowStatImpl& m_capture;
    NyLogV2::Log m_log;
    std::int64_t m_nextTime = 0;
    const std::int64_t m_period;
    const bool m_enabled;
    int m_max = 0;
    int m_min = 0;
};

}  // namespace PjsAudioDev
