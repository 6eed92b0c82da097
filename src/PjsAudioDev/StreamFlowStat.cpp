#include "PjsAudioDev/StreamFlowStat.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"

namespace PjsAudioDev {

namespace {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StreamFlowStatImpl::StreamFlowStatImpl(unsigned samplesPerFrame, int deltaThreshold)
    : m_samplesPerFrame(samplesPerFrame), m_deltaThreshold(deltaThreshold)
{
    m_timer.Start();
}

void StreamFlowStatImpl::Start()
{
    ESS_ASSERT(!m_started.load());
    m_started = 1;
    m_timer.Start();
}

std::wstring StreamFlowStatImpl::Stop()
{
    ESS_ASSERT(m_started.load());
    m_started = 0;
    return Report();
}

std::wstring StreamFlowStatImpl::Report() const
{
    const std::uint32_t ms = ElapsedMs();
    const int n = m_frameCount.load();
    std::wostringstream s;
    s << L"PeriodMs " << ms << L"; FrameCount " << n;
    if (ms == 0 || n == 0) {
        s << L"; no stream!! ";
        return s.str();
    }
    const float khz = static_cast<float>(m_samplesPerFrame) * static_cast<float>(n) / static_cast<float>(ms);
    const int over = m_overCount.load();
    s << L"; Avg kHz " << khz << L"; Delta over " << m_deltaThreshold << L" -- count " << over << L" ("
      << over * 100 / n << L"%)" << L"; max delta value " << m_maxDelta.load() << L" frames at #"
      << m_maxDeltaFrame.load() << L" frame";
    return s.str();
}

int StreamFlowStatImpl::CountFrame(StreamFlowStatImpl& own, StreamFlowStatImpl& other)
{
    if (other.m_started.load())
        ++other.m_gap;
    const int a = other.m_frameCount.load();
    if (!own.m_started.load())
        return 0;
    const int b = ++own.m_frameCount;
    own.m_gap = 0;
    const int diff = b - a;
    const int c = std::abs(diff);
    if (std::abs(own.m_maxDelta.load()) < c) {
        own.m_maxDelta = diff;
        own.m_maxDeltaFrame = b;
    }
    if (c >= own.m_deltaThreshold)
        ++own.m_overCount;
    return own.m_frameCount.load();
}

std::wstring FlowStatsText(const StreamFlowStatImpl& playback, const StreamFlowStatImpl& capture)
{
    return L"Playback statistic: " + playback.Report() + L"\n" + L"Capture statistic: " + capture.Report();
}

StreamsDiffLog::StreamsDiffLog(const StreamFlowStatImpl& playback, const StreamFlowStatImpl& capture,
                               const NyLogV2::Log& parent, int periodMs)
    : m_playback(playback),
      m_capture(capture),
      m_log(parent, "AudioStat", NyLogV2::CtorMode::Generator),
      m_period(static_cast<std::int64_t>(periodMs) * 1000000),
      m_enabled(periodMs != 0)
{
}

StreamsDiffLog::~StreamsDiffLog()
{
    m_log.Add(NyLogV2::TagInfo, L"Streams diff (playback-capture) min-max: = {}-{}.", m_min, m_max);
}

void StreamsDiffLog::Tick()
{
    if (!m_enabled)
        return;
    const std::int64_t now = NowNs();
    if (now < m_nextTime)
        return;
    if (m_nextTime == 0)
        m_nextTime = NowNs();
    m_nextTime += m_period;
    const int diff = m_playback.FrameCount() - m_capture.FrameCount();
    m_max = std::max(m_max, diff);
    m_min = std::min(m_min, diff);
    m_log.Add(NyLogV2::TagInfo, L"Streams diff (playback-capture) = {}.", diff);
}

}  // namespace PjsAudioDev
