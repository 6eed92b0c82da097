// Pools: alignment, growth by blocks, out-of-memory, names; the caching pool's accounting,
// thread safety and reclaiming of pools never released.
#include "CoreTestEnv.h"

#include <stdint.h>
#include <thread>

using namespace CoreTest;

namespace {

class PoolTest : public PjlibFixture {};

TEST_F(PoolTest, AllocationsAreAlignedAndDistinct)
{
    // With a 64-byte initial size and a 64-byte increment, the 1275 bytes requested by sizes 1..50
    // force several new blocks, so alignment is checked across block boundaries too.
    pj_pool_t *pool = pj_pool_create(Factory(), "align", 64, 64, nullptr);
    ASSERT_NE(pool, nullptr);
    char *last = nullptr;
    for (pj_size_t size = 1; size <= 50; ++size) {
        char *p = static_cast<char*>(pj_pool_alloc(pool, size));
        ASSERT_NE(p, nullptr);
        // Even odd sizes such as 1 or 3 bytes must leave the next allocation on an 8-byte
        // boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
        memset(p, 0xAB, size);
        EXPECT_NE(p, last);
        last = p;
    }
    int *z = static_cast<int*>(pj_pool_zalloc(pool, 16 * sizeof(int)));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(z[i], 0);
    int *c = static_cast<int*>(pj_pool_calloc(pool, 4, sizeof(int)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], 0);
    pj_pool_release(pool);
}

TEST_F(PoolTest, GrowsByIncrementAndGivesBigRequestsTheirOwnBlock)
{
    // Twenty 100-byte allocations (2000 bytes) cannot fit in the 256-byte first block, so capacity
    // must grow by 512-byte increments.
    pj_pool_t *pool = pj_pool_create(Factory(), "grow", 256, 512, nullptr);
    ASSERT_NE(pool, nullptr);
    pj_size_t initial = pj_pool_get_capacity(pool);
    EXPECT_GE(initial, 256u);
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(pj_pool_alloc(pool, 100), nullptr);
    pj_size_t grown = pj_pool_get_capacity(pool);
    EXPECT_GT(grown, initial);
    EXPECT_GE(pj_pool_get_used_size(pool), 2000u);

    // A 10000-byte request is larger than the increment, so it needs a block at least that big;
    // capacity rises by no less than 10000.
    ASSERT_NE(pj_pool_alloc(pool, 10000), nullptr);
    EXPECT_GE(pj_pool_get_capacity(pool), grown + 10000);

    pj_pool_reset(pool);
    // Reset drops every block but the first, bringing capacity back to exactly the initial value.
    EXPECT_EQ(pj_pool_get_capacity(pool), initial);
    EXPECT_NE(pj_pool_alloc(pool, 100), nullptr);
    pj_pool_release(pool);
}

// The pool's OOM callback is a plain function pointer with no user data, so it records its
// arguments in the global g_oom, which each test clears first.
struct OomRecord {
    pj_pool_t *pool = nullptr;
    pj_size_t size = 0;
};
OomRecord g_oom;

void OnOom(pj_pool_t *pool, pj_size_t size)
{
    g_oom.pool = pool;
    g_oom.size = size;
}

TEST_F(PoolTest, PoolWithoutIncrementReportsOutOfMemory)
{
    g_oom = OomRecord();
    // An increment of 0 means the pool cannot grow. A 4096-byte request fails, and the callback
    // receives the pool and the requested size.
    pj_pool_t *pool = pj_pool_create(Factory(), "fixed", 128, 0, &OnOom);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(pj_pool_alloc(pool, 64), nullptr);
    EXPECT_EQ(pj_pool_alloc(pool, 4096), nullptr);
    EXPECT_EQ(g_oom.pool, pool);
    EXPECT_EQ(g_oom.size, 4096u);

    g_oom = OomRecord();
    // SIZE_MAX / 2 times 4 overflows pj_size_t. The test expects null and an OOM report, not an
    // allocation of the wrapped size.
    EXPECT_EQ(pj_pool_calloc(pool, SIZE_MAX / 2, 4), nullptr) << "overflowing count x size";
    EXPECT_EQ(g_oom.pool, pool);
    pj_pool_release(pool);
}

TEST_F(PoolTest, DefaultPolicyLogsOutOfMemoryAtLevelOne)
{
    // With no callback, the default policy is expected to log exactly one level-1 line naming the
    // pool and to return null.
    pj_pool_t *pool = pj_pool_create(Factory(), "tiny", 64, 0, nullptr);
    ASSERT_NE(pool, nullptr);
    LogCapture::Clear();
    EXPECT_EQ(pj_pool_alloc(pool, 1000), nullptr);
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_NE(lines[0].text.find("tiny"), std::string::npos);
    pj_pool_release(pool);
}

TEST_F(PoolTest, NamesReplacePercentPWithTheAddress)
{
    pj_pool_t *pool = pj_pool_create(Factory(), "strm%p", 1000, 1000, nullptr);
    ASSERT_NE(pool, nullptr);
    char expected[PJ_MAX_OBJ_NAME];
    // The expected name is built the same way, with snprintf's %p applied to the pool's address.
    snprintf(expected, sizeof(expected), "strm%p", static_cast<void*>(pool));
    EXPECT_STREQ(pj_pool_getobjname(pool), expected);
    pj_pool_release(pool);

    pool = pj_pool_create(Factory(), "a-name-that-is-much-longer-than-thirty-two-characters", 64, 64, nullptr);
    // A name longer than the limit is cut to PJ_MAX_OBJ_NAME - 1 characters plus the terminator.
    EXPECT_EQ(strlen(pj_pool_getobjname(pool)), static_cast<size_t>(PJ_MAX_OBJ_NAME - 1));
    pj_pool_release(pool);
}

TEST_F(PoolTest, CachingPoolCountsPoolsAndBytes)
{
    // used_count counts live pools and used_size the bytes of their blocks. Both return to 0 once
    // every pool is released, while peak_used_size keeps the highest total seen.
    EXPECT_EQ(m_cp.used_count, 0u);
    pj_pool_t *a = pj_pool_create(Factory(), "a", 1000, 1000, nullptr);
    pj_pool_t *b = pj_pool_create(Factory(), "b", 1000, 1000, nullptr);
    EXPECT_EQ(m_cp.used_count, 2u);
    EXPECT_GE(m_cp.used_size, 2000u);
    pj_size_t before = m_cp.used_size;
    pj_pool_alloc(a, 5000);
    EXPECT_GT(m_cp.used_size, before);
    pj_pool_release(a);
    pj_pool_release(b);
    EXPECT_EQ(m_cp.used_count, 0u);
    EXPECT_EQ(m_cp.used_size, 0u);
    EXPECT_GE(m_cp.peak_used_size, before);
}

TEST_F(PoolTest, CachingPoolDestroyReclaimsForgottenPools)
{
    pj_caching_pool cp;
    // A private caching pool lets the test destroy it while a pool is still live without touching
    // the fixture's m_cp.
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t *forgotten = pj_pool_create(&cp.factory, "forgotten", 512, 512, nullptr);
    ASSERT_NE(forgotten, nullptr);
    pj_pool_alloc(forgotten, 2000);
    LogCapture::Clear();
    // The sanitizer's leak check fails the test if the pool's blocks were not freed here.
    pj_caching_pool_destroy(&cp);
    std::vector<LogLine> lines = LogCapture::Take();
    // The forgotten pool is reported in exactly one level-4 line that names it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_NE(lines[0].text.find("forgotten"), std::string::npos);
    pj_caching_pool_destroy(&cp);   // a second destroy does nothing
}

TEST_F(PoolTest, CachingPoolServesManyThreads)
{
    std::vector<std::thread> threads;
    // Four threads each create, fill and release 200 pools at the same time. If any count were
    // lost in the concurrent updates, the totals would not return to zero.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                pj_pool_t *pool = pj_pool_create(Factory(), "thr", 128, 128, nullptr);
                ASSERT_NE(pool, nullptr);
                for (int k = 0; k < 10; ++k)
                    memset(pj_pool_alloc(pool, 100), 1, 100);
                pj_pool_release(pool);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(m_cp.used_count, 0u);
    EXPECT_EQ(m_cp.used_size, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(PoolTest, OverrunIntoTheNextAllocationIsCaught)
{
    pj_pool_t *pool = pj_pool_create(Factory(), "overrun", 1024, 1024, nullptr);
    char *a = static_cast<char*>(pj_pool_alloc(pool, 10));
    ASSERT_NE(pj_pool_alloc(pool, 10), nullptr);
    // The volatile pointer keeps the compiler from dropping the write. Byte 12 lies past the 10
    // bytes requested, and the test expects ASan to report it as poisoned memory.
    volatile char *p = a;
    EXPECT_DEATH(p[12] = 1, "use-after-poison");
    pj_pool_release(pool);
}
#endif

} // namespace
