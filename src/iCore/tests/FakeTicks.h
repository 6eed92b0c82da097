#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "iCore/tests/ThreadFixture.h"

#include "Utils/TimerTicks.h"
#include "iCore/internal/TimerThreadTestSeam.h"

namespace iCoreTest {

// The timer thread's clock for one test: the system's ticks moved by an offset that the test
// changes, or frozen at a value. Installed for the life of the object.
class FakeTicks final : public Utils::TimerBase, public std::enable_shared_from_this<FakeTicks> {
public:
    static std::shared_ptr<FakeTicks> Install()
    {
        auto ticks = std::make_shared<FakeTicks>();
        iCore::detail::SetTimerTicksForTest(ticks);
        return ticks;
    }

    static void Uninstall() { iCore::detail::SetTimerTicksForTest(nullptr); }

    std::uint32_t GetTicks() const override
    {
        ++m_reads;
        if (std::this_thread::get_id() != m_uncounted.load())
            ++m_counted;
        if (m_frozen.load())
            return m_frozenAt.load();
        return m_real.GetTicks() + m_offset.load();
    }

    // The clock reads now from here on, and keeps running.
    void StartAt(std::uint32_t now) { m_offset = now - m_real.GetTicks(); }
    void Freeze(std::uint32_t at)
    {
        m_frozenAt = at;
        m_frozen = true;
    }
    // Moves the clock and wakes the timer thread so it looks at once.
    void Advance(std::int32_t ms)
    {
        Move(ms);
        iCore::detail::SetTimerTicksForTest(shared_from_this());
    }

    // Advance, then wait until the timer thread has looked at the moved clock: the next move is
    // then measured against this reading (how the timer thread tells a jump from a step).
    void AdvanceSeen(std::int32_t ms)
    {
        Move(ms);
        const std::uint64_t before = m_reads.load();  // every later reading sees the moved clock
        iCore::detail::SetTimerTicksForTest(shared_from_this());
        EXPECT_TRUE(WaitFor([&] { return m_reads.load() > before; }));
    }

    // Readings from every thread but the given one (the timer thread's, when the given one is the
    // only other reader).
    void CountReadsOutside(std::thread::id uncounted) { m_uncounted = uncounted; }
    std::uint64_t CountedReads() const { return m_counted.load(); }

private:
    void Move(std::int32_t ms)
    {
        if (m_frozen.load())
            m_frozenAt += static_cast<std::uint32_t>(ms);
        else
            m_offset += static_cast<std::uint32_t>(ms);
    }

    Utils::TimerTicks m_real;
    std::atomic<std::uint32_t> m_offset{0};
    std::atomic<bool> m_frozen{false};
    std::atomic<std::uint32_t> m_frozenAt{0};
    mutable std::atomic<std::uint64_t> m_reads{0};
    std::atomic<std::thread::id> m_uncounted{};
    mutable std::atomic<std::uint64_t> m_counted{0};
};

}  // namespace iCoreTest
