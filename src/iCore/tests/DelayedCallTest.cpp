#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "iCore/MsgBase.h"
#include "iCore/MsgObject.h"
#include "iCore/internal/MsgMemory.h"
#include "iCore/tests/ThreadFixture.h"

// What a test's own threads leave on the heap, whatever other threads do meanwhile: every block of
// operator new in this test program carries a header that says whether a counting thread made it,
// and such blocks count until they are deleted, on whatever thread.
namespace {

struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) BlockHeader {
    std::size_t bytes;
    bool counted;
};

thread_local bool t_counting = false;
std::atomic<std::int64_t> g_countedBytes{0};

void* TryAllocate(std::size_t n) noexcept
{
    auto* const header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
    if (header == nullptr)
        return nullptr;
    header->bytes = n;
    header->counted = t_counting;
    if (header->counted)
        g_countedBytes += static_cast<std::int64_t>(n);
    return header + 1;
}

void* Allocate(std::size_t n)
{
    if (void* p = TryAllocate(n))
        return p;
    throw std::bad_alloc();
}

void Release(void* p) noexcept
{
    if (p == nullptr)
        return;
    BlockHeader* const header = static_cast<BlockHeader*>(p) - 1;
    if (header->counted)
        g_countedBytes -= static_cast<std::int64_t>(header->bytes);
    std::free(header);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return TryAllocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return TryAllocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using iCoreTest::Probe;

// What reached the objects of a case while or after they were destroyed.
struct Reached {
    std::atomic<int> calls{0};
    std::atomic<int> callsWhileDying{0};
    std::atomic<int> callsAfterDeath{0};
    std::atomic<int> postsWhileDying{0};
};

// A message object with state of its own, which it gives up in its destructor, and with its own
// posting: neither may be reached once its destruction has begun.
class Derived : public Probe {
public:
    Derived(iCore::MsgThread& thread, Reached& reached) : Probe(thread), m_reached(reached) {}

    ~Derived() override
    {
        m_dying = true;
        // Stays a moment, so that the timers of this and the next objects come due meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(150);
        while (std::chrono::steady_clock::now() < end) {
        }
        m_history.clear();
        m_history.shrink_to_fit();
    }

    void PostMsg(iCore::MsgBase* pMsg) override
    {
        if (m_dying.load())
            ++m_reached.postsWhileDying;
        MsgObject::PostMsg(pMsg);
    }

    // The delayed call; gone is set once the object is deleted.
    void Call(const std::shared_ptr<std::atomic<bool>>& gone)
    {
        CheckContext();
        ++m_reached.calls;
        if (m_dying.load())
            ++m_reached.callsWhileDying;
        if (gone->load())
            ++m_reached.callsAfterDeath;
        m_history.push_back(m_reached.calls.load());
    }

private:
    Reached& m_reached;
    std::atomic<bool> m_dying{false};
    std::vector<int> m_history;
};

struct DyingCase {
    const char* name;
    bool periodic;
    int delayMs;
    int callsPerObject;  // delays delayMs, delayMs + 1, ...
    int objects;
    int rounds;
};

std::ostream& operator<<(std::ostream& os, const DyingCase& c)
{
    return os << c.name;
}

class DelayedCallDyingTest : public iCoreTest::ThreadFixture, public ::testing::WithParamInterface<DyingCase> {};

// Objects are destroyed, many times over, around the time their delayed calls come due: nothing
// reaches an object once its destruction has begun (the thread sanitizer and the address sanitizer
// watch the rest), and the calls of an object that stays still arrive.
TEST_P(DelayedCallDyingTest, NothingReachesAnObjectOnceItsDestructionHasBegun)
{
    const DyingCase& c = GetParam();
    Reached reached;
    const int lastDelayMs = c.delayMs + c.callsPerObject - 1;
    for (int round = 0; round < c.rounds; ++round) {
        std::vector<std::unique_ptr<Derived>> objects;
        std::vector<std::shared_ptr<std::atomic<bool>>> gone;
        m_thread.RunSync([&] {
            for (int k = 0; k < c.objects; ++k) {
                objects.push_back(std::make_unique<Derived>(m_thread.Thread(), reached));
                gone.push_back(std::make_shared<std::atomic<bool>>(false));
                Derived* const p = objects.back().get();
                const auto flag = gone.back();
                for (int n = 0; n < c.callsPerObject; ++n)
                    p->RunDelayed([p, flag] { p->Call(flag); }, c.delayMs + n, c.periodic);
            }
        });
        // From before the first due time to after the last.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % (4 * lastDelayMs + 2))));
        m_thread.RunSync([&] {
            for (std::size_t k = 0; k < objects.size(); ++k) {
                objects[k].reset();
                *gone[k] = true;
            }
        });
    }

    // A later call of an object that stays comes after every call due before it would have.
    std::atomic<bool> stays{false};
    std::unique_ptr<Probe> witness;
    m_thread.RunSync([&] {
        witness = std::make_unique<Probe>(m_thread.Thread());
        witness->RunDelayed([&] { stays = true; }, 3 * lastDelayMs + 5, /*periodic=*/false);
    });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return stays.load(); }, 20000));
    m_thread.RunSync([&] { witness.reset(); });

    EXPECT_EQ(reached.callsWhileDying.load(), 0);
    EXPECT_EQ(reached.callsAfterDeath.load(), 0);
    EXPECT_EQ(reached.postsWhileDying.load(), 0);
    std::printf("%s: %d delayed calls ran in %d rounds of %d objects\n", c.name, reached.calls.load(), c.rounds,
                c.objects);
}

// The calls of an object of the same kind that is not destroyed arrive, once or again and again.
TEST_P(DelayedCallDyingTest, TheCallsOfAnObjectThatStaysArrive)
{
    const DyingCase& c = GetParam();
    Reached reached;
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Derived> object;
    m_thread.RunSync([&] {
        object = std::make_unique<Derived>(m_thread.Thread(), reached);
        Derived* const p = object.get();
        for (int n = 0; n < c.callsPerObject; ++n)
            p->RunDelayed([p, gone] { p->Call(gone); }, c.delayMs + n, c.periodic);
    });
    const int expected = c.periodic ? 3 * c.callsPerObject : c.callsPerObject;
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reached.calls.load() >= expected; }, 20000));
    m_thread.RunSync([&] { object.reset(); });
    if (!c.periodic) {
        EXPECT_EQ(reached.calls.load(), c.callsPerObject);
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayedCallDyingTest,
                         ::testing::Values(DyingCase{"OneShot1ms", false, 1, 1, 8, 120},
                                           DyingCase{"OneShotSeveral", false, 1, 4, 6, 120},
                                           DyingCase{"Periodic1ms", true, 1, 1, 8, 120},
                                           DyingCase{"PeriodicSeveral", true, 2, 3, 6, 120}),
                         [](const ::testing::TestParamInfo<DyingCase>& info) { return std::string(info.param.name); });

// A burst of delayed calls keeps nothing once the calls have run: the runner's and the timer
// thread's bookkeeping give their memory back. Counted: what the test thread and the object's
// thread make (the calls and their timers are made there), with the message memory's pools, which
// keep as many blocks as were in flight at once, left aside.
class DelayedCallBurstTest : public iCoreTest::ThreadFixture {
protected:
    void TearDown() override { iCore::detail::SetMsgMemoryKeepsBlocksForTest(true); }

    void Count(bool on)
    {
        iCore::detail::SetMsgMemoryKeepsBlocksForTest(!on);
        t_counting = on;
        m_thread.RunSync([on] { t_counting = on; });
    }
};

TEST_F(DelayedCallBurstTest, LeavesNoMemoryBehindOnceTheCallsHaveRun)
{
    constexpr int kCalls = 20000;
    std::atomic<int> ran{0};
    const auto burst = [&](Probe& object) {
        const int before = ran.load();
        m_thread.RunSync([&] {
            for (int n = 0; n < kCalls; ++n)
                object.RunDelayed([&ran] { ++ran; }, 1 + n % 50, /*periodic=*/false);
        });
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return ran.load() == before + kCalls; }, 60000));
        m_thread.Drain();
    };
    // What a first burst leaves, which later ones reuse: a container that only grows, the thread's
    // own records.
    std::unique_ptr<Probe> first;
    m_thread.RunSync([&] { first = std::make_unique<Probe>(m_thread.Thread()); });
    burst(*first);
    m_thread.RunSync([&] { first.reset(); });

    std::unique_ptr<Probe> object;
    m_thread.RunSync([&] { object = std::make_unique<Probe>(m_thread.Thread()); });
    g_countedBytes = 0;
    Count(true);
    burst(*object);
    Count(false);
    const std::int64_t left = g_countedBytes.load();
    std::printf("bytes left by %d delayed calls once they ran: %lld\n", kCalls, static_cast<long long>(left));
    // Less than a byte a call: the smallest block a call could keep is 16.
    EXPECT_LT(left, kCalls);
    m_thread.RunSync([&] { object.reset(); });
}

}  // namespace
