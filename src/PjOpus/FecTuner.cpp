#include "PjOpus/FecTuner.h"

#include <algorithm>
#include <mutex>

#include "Utils/TimerTicks.h"

namespace PjOpus {

namespace {

std::mutex g_tickLock;
FecTuner::TickSource g_tickSource;

std::uint32_t Now()
{
    std::lock_guard<std::mutex> lock(g_tickLock);
    return g_tickSource ? g_tickSource() : Utils::TimerTicks().GetTicks();
}

}  // namespace

void FecTuner::SetTickSource(TickSource source)
{
    std::lock_guard<std::mutex> lock(g_tickLock);
    g_tickSource = std::move(source);
}

FecTuner::FecTuner(const NyLogV2::Log& parent, const OpusCodecConfig& config)
    : m_log(parent, "FecTuning"), m_config(config), m_current(config.m_fecLoss)
{
}

boost::optional<int> FecTuner::Update(int loss)
{
    if (!m_config.m_fecEnabled)
        return boost::none;
    Push(loss);
    const int v = Value();
    if (v != m_current.load() && v >= 0) {
        if (m_config.m_tracing)
            m_log.Add(NyLogV2::TagInfo, "Loss {}% -> {}%; queue {{{}}}", m_current.load(), v, WindowText());
        m_current = v;
        return v;
    }
    if (m_config.m_tracing)
        m_log.Add(NyLogV2::TagInfo, "Added RTCP loss {}% to queue", loss);
    return boost::none;
}

void FecTuner::Push(int loss)
{
    const std::uint32_t now = Now();
    while (!m_window.empty() && now - m_window.front().m_tick > static_cast<std::uint32_t>(m_config.m_fecTuneIntervalMs))
        m_window.pop_front();
    m_window.push_back({now, loss});
}

int FecTuner::Value() const
{
    if (m_window.empty())
        return m_current.load();
    int v = std::max_element(m_window.begin(), m_window.end(), [](const Entry& a, const Entry& b) {
                return a.m_loss < b.m_loss;
            })->m_loss;
    if (v < m_config.m_fecTuneMinLoss)
        v = m_config.m_fecTuneMinLoss;
    if (v > m_config.m_fecTuneMaxLoss)
        v = m_config.m_fecTuneMaxLoss;
    return v;
}

std::string FecTuner::WindowText() const
{
    std::string text;
    for (const Entry& e : m_window) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(e.m_loss) + "%";
    }
    return text;
}

}  // namespace PjOpus
