#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace Utils {

// Elapsed time over a tick source of unsigned 32-bit milliseconds that wraps (about every 49.7
// days); differences stay right across one wrap.
class TimerBase : public IBasicInterface {
public:
    virtual std::uint32_t GetTicks() const = 0;
    // Pauses the calling thread; a timer without a sleep of its own does nothing.
    virtual void Sleep(std::uint32_t /*ms*/) {}

    void Start() { m_start = GetTicks(); }
    std::uint32_t Elapsed() const { return GetTicks() - m_start; }
    void Reset() { m_start = 0; }

private:
    std::uint32_t m_start = 0;
};

}  // namespace Utils
