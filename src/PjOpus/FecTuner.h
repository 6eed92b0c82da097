#pragma once

#include "NyLogV2/Log.h"
#include "PjOpus/OpusCodecConfig.h"

#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace PjOpus {

// The encoder's expected loss: the largest loss reported within a time window, clamped. Only the
// encoding thread updates it; the current value may be read from any thread.
class FecTuner {
public:
    // Milliseconds on a 32-bit wrapping clock.
    using TickSource = std::function<std::uint32_t()>;

    FecTuner(const NyLogV2::Log& parent, const OpusCodecConfig& config);

    // The new expected loss when the report changes it.
    boost::optional<int> Update(int loss);
    void Push(int loss);
    int Value() const;
    // "5%, 30%"
    std::string WindowText() const;
    int Current() const { return m_current.load(); }

    // The clock of every tuner (a steady clock by default); an empty source restores it.
    static void SetTickSource(TickSource source);

private:
    struct Entry {
        std::uint32_t m_tick;
        int m_loss;
    };

    NyLogV2::Log m_log;
    OpusCodecConfig m_config;
    std::atomic<int> m_current;
    std::deque<Entry> m_window;
};

}  // namespace PjOpus
