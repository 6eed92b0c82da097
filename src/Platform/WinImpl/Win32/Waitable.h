#pragma once

#include <memory>

#include "Platform/WinImpl/IWaitable.h"
#include "Platform/WinImpl/Win32/Event.h"
#include "Platform/WinImpl/Win32/HandleHolder.h"

namespace Win32 {

// Waits for a watched kernel object (readable when it has ended, as a process descriptor is) or
// for Break, whichever comes first. One thread waits while others may Break. Not copyable.
class Waitable final : public Platform::IBreakingWaitable {
public:
    // Raises "Can't create event" when the break event cannot be made.
    explicit Waitable(std::unique_ptr<HandleHolder> object);
    ~Waitable() override = default;

    // -1 waits without limit and always answers true; any other negative value is taken as an
    // unsigned number of milliseconds (-2 is about 49.7 days). False only on time-out: a failed
    // wait counts as ended.
    bool Wait(const std::int32_t& timeoutMs) override;
    void Break() override;
    bool CanBreak() const override { return true; }

private:
    // Declared first so that the break event is closed first.
    std::unique_ptr<HandleHolder> m_object;
    Event m_break;
};

}  // namespace Win32
