// Threads, mutexes, locks, atomics, timestamps and random numbers on real OS threads.
#include "CoreTestEnv.h"

#include <atomic>
#include <set>
#include <thread>

using namespace CoreTest;

namespace {

// Adds a pool, with 1024 bytes initial size and increment, on top of PjlibFixture's init and
// caching pool; each test takes its threads, mutexes and atomics from it.
class CoreOsTest : public PjlibFixture {
protected:
    void SetUp() override
    {
        PjlibFixture::SetUp();
        m_pool = pj_pool_create(Factory(), "os", 1024, 1024, nullptr);
        ASSERT_NE(m_pool, nullptr);
    }
    void TearDown() override
    {
        // The pool is released while the caching pool it came from still exists;
        // PjlibFixture::TearDown destroys that factory afterwards.
        pj_pool_release(m_pool);
        PjlibFixture::TearDown();
    }
    pj_pool_t *m_pool = nullptr;
};

// Written by ProbeProc on the created thread and read here after the join; runs is atomic because
// the suspended-thread test reads it while the thread already exists.
struct ThreadProbe {
    std::atomic<int> runs{0};
    std::string name;
    bool registered = false;
};

int ProbeProc(void *arg)
{
    ThreadProbe *probe = static_cast<ThreadProbe*>(arg);
    // Name and registration are taken from inside the new thread, so they show what the library
    // set up for it.
    probe->name = pj_thread_get_name(pj_thread_this());
    probe->registered = pj_thread_is_registered();
    probe->runs.fetch_add(1);
    return 7;
}

TEST_F(CoreOsTest, CreatedThreadRunsRegisteredAndJoins)
{
    ThreadProbe probe;
    pj_thread_t *thread = nullptr;
    // Flags 0 start the thread at once; stack size 0 is passed through as given.
    ASSERT_EQ(pj_thread_create(m_pool, "worker", &ProbeProc, &probe, 0, 0, &thread), PJ_SUCCESS);
    ASSERT_EQ(pj_thread_join(thread), PJ_SUCCESS);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.name, "worker");
    EXPECT_TRUE(probe.registered);
    // A second join on a thread that has already finished is expected to succeed as well.
    EXPECT_EQ(pj_thread_join(thread), PJ_SUCCESS) << "second join";
    EXPECT_EQ(pj_thread_destroy(thread), PJ_SUCCESS);
}

TEST_F(CoreOsTest, SuspendedThreadWaitsForResume)
{
    ThreadProbe probe;
    pj_thread_t *thread = nullptr;
    // With PJ_THREAD_SUSPENDED the proc must not run until resume. The name template "thr%p" is
    // expected to expand to the thread object's address, which is checked below.
    ASSERT_EQ(pj_thread_create(m_pool, "thr%p", &ProbeProc, &probe, 0, PJ_THREAD_SUSPENDED, &thread), PJ_SUCCESS);
    // 20 ms gives an unsuspended thread time to run, so a run count still at 0 shows the thread is
    // held.
    pj_thread_sleep(20);
    EXPECT_EQ(probe.runs.load(), 0);
    ASSERT_EQ(pj_thread_resume(thread), PJ_SUCCESS);
    ASSERT_EQ(pj_thread_join(thread), PJ_SUCCESS);
    EXPECT_EQ(probe.runs.load(), 1);
    char expected[64];
    snprintf(expected, sizeof(expected), "thr%p", static_cast<void*>(thread));
    EXPECT_EQ(probe.name, expected);
    pj_thread_destroy(thread);
}

TEST_F(CoreOsTest, ThreadCreateChecksArguments)
{
    pj_thread_t *thread = nullptr;
    // A null pool or a null proc is each refused with PJ_EINVAL.
    EXPECT_EQ(pj_thread_create(nullptr, "x", &ProbeProc, nullptr, 0, 0, &thread), PJ_EINVAL);
    EXPECT_EQ(pj_thread_create(m_pool, "x", nullptr, nullptr, 0, 0, &thread), PJ_EINVAL);
}

TEST_F(CoreOsTest, SimpleMutexExcludesOtherThreads)
{
    pj_mutex_t *mutex = nullptr;
    ASSERT_EQ(pj_mutex_create_simple(m_pool, "m", &mutex), PJ_SUCCESS);
    ASSERT_EQ(pj_mutex_lock(mutex), PJ_SUCCESS);
    EXPECT_TRUE(pj_mutex_is_locked(mutex));
    pj_status_t other = PJ_SUCCESS;
    // While this thread holds the mutex, a trylock from another thread must return PJ_EBUSY
    // instead of blocking.
    std::thread([&] { other = pj_mutex_trylock(mutex); }).join();
    EXPECT_EQ(other, PJ_EBUSY);
    ASSERT_EQ(pj_mutex_unlock(mutex), PJ_SUCCESS);
    std::thread([&] {
        other = pj_mutex_trylock(mutex);
        // It unlocks only if it got the lock, which leaves the mutex free for the counting part.
        if (other == PJ_SUCCESS)
            pj_mutex_unlock(mutex);
    }).join();
    EXPECT_EQ(other, PJ_SUCCESS);

    // Counting with contention.
    int counter = 0;
    std::vector<std::thread> threads;
    // Four threads each add 2000, giving 8000. A lost update from missing exclusion would show up
    // as a lower count.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                pj_mutex_lock(mutex);
                ++counter;
                pj_mutex_unlock(mutex);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(pj_mutex_destroy(mutex), PJ_SUCCESS);
}

TEST_F(CoreOsTest, DestroyedMutexRefusesUse)
{
    pj_mutex_t *mutex = nullptr;
    // A null name is accepted.
    ASSERT_EQ(pj_mutex_create_simple(m_pool, nullptr, &mutex), PJ_SUCCESS);
    ASSERT_EQ(pj_mutex_destroy(mutex), PJ_SUCCESS);
    // After destroy, every operation, a second destroy included, returns PJ_EINVALIDOP. A null
    // pointer gets PJ_EINVAL instead.
    EXPECT_EQ(pj_mutex_lock(mutex), PJ_EINVALIDOP);
    EXPECT_EQ(pj_mutex_unlock(mutex), PJ_EINVALIDOP);
    EXPECT_EQ(pj_mutex_trylock(mutex), PJ_EINVALIDOP);
    EXPECT_EQ(pj_mutex_destroy(mutex), PJ_EINVALIDOP);
    EXPECT_EQ(pj_mutex_lock(nullptr), PJ_EINVAL);
}

TEST_F(CoreOsTest, RecursiveMutexAndLocksNest)
{
    pj_mutex_t *mutex = nullptr;
    ASSERT_EQ(pj_mutex_create_recursive(m_pool, "r", &mutex), PJ_SUCCESS);
    EXPECT_EQ(pj_mutex_lock(mutex), PJ_SUCCESS);
    EXPECT_EQ(pj_mutex_lock(mutex), PJ_SUCCESS);
    // After two locks and one unlock the recursive mutex is still held; only the second unlock
    // frees it.
    EXPECT_EQ(pj_mutex_unlock(mutex), PJ_SUCCESS);
    EXPECT_TRUE(pj_mutex_is_locked(mutex));
    EXPECT_EQ(pj_mutex_unlock(mutex), PJ_SUCCESS);
    EXPECT_FALSE(pj_mutex_is_locked(mutex));
    pj_mutex_destroy(mutex);

    pj_lock_t *lock = nullptr;
    ASSERT_EQ(pj_lock_create_recursive_mutex(m_pool, "l", &lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_acquire(lock), PJ_SUCCESS);
    // On a recursive lock, tryacquire by the thread that already owns it succeeds, so two releases
    // are needed.
    EXPECT_EQ(pj_lock_tryacquire(lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_release(lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_release(lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_destroy(lock), PJ_SUCCESS);

    pj_lock_t *null_lock = nullptr;
    // The null-mutex lock does no locking; acquire and release just return success.
    ASSERT_EQ(pj_lock_create_null_mutex(m_pool, "n", &null_lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_acquire(null_lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_release(null_lock), PJ_SUCCESS);
    EXPECT_EQ(pj_lock_destroy(null_lock), PJ_SUCCESS);

    // The same thread enters twice and must not deadlock; the leaves pair up with the enters.
    pj_enter_critical_section();
    pj_enter_critical_section();
    pj_leave_critical_section();
    pj_leave_critical_section();
}

TEST_F(CoreOsTest, AtomicCountsAcrossThreads)
{
    pj_atomic_t *atomic = nullptr;
    // The counter starts at 5, and four threads add 1000 each: 5 + 4000 = 4005.
    ASSERT_EQ(pj_atomic_create(m_pool, 5, &atomic), PJ_SUCCESS);
    EXPECT_EQ(pj_atomic_get(atomic), 5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([atomic] {
            for (int i = 0; i < 1000; ++i)
                pj_atomic_inc(atomic);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pj_atomic_get(atomic), 4005);
    EXPECT_EQ(pj_atomic_dec_and_get(atomic), 4004);
    // Adding a negative works as a subtraction: 4004 + (-4) = 4000.
    EXPECT_EQ(pj_atomic_add_and_get(atomic, -4), 4000);
    pj_atomic_set(atomic, 1);
    EXPECT_EQ(pj_atomic_inc_and_get(atomic), 2);
    EXPECT_EQ(pj_atomic_destroy(atomic), PJ_SUCCESS);
}

TEST_F(CoreOsTest, TimestampsAreMonotonicNanoseconds)
{
    pj_timestamp freq;
    ASSERT_EQ(pj_get_timestamp_freq(&freq), PJ_SUCCESS);
    // A frequency of 1000000000 ticks per second means timestamps count nanoseconds.
    EXPECT_EQ(freq.u64, 1000000000ULL);

    pj_timestamp start, stop;
    pj_get_timestamp(&start);
    pj_thread_sleep(20);
    pj_get_timestamp(&stop);
    EXPECT_GE(pj_elapsed_msec(&start, &stop), 20u);
    EXPECT_GE(pj_elapsed_usec(&start, &stop), 20000u);
    // With stop given before start, the elapsed time is clamped to 0 instead of wrapping to a huge
    // unsigned value.
    EXPECT_EQ(pj_elapsed_msec(&stop, &start), 0u) << "reversed order does not wrap";
    pj_time_val tv = pj_elapsed_time(&start, &stop);
    EXPECT_GE(PJ_TIME_VAL_MSEC(tv), 20);

    pj_timestamp a, b;
    // hi = 1 and lo = 5 give 2^32 + 5 in the 64-bit view.
    pj_set_timestamp32(&a, 1, 5);
    EXPECT_EQ(a.u64, (1ULL << 32) | 5);
    EXPECT_EQ(a.u32.hi, 1u);
    EXPECT_EQ(a.u32.lo, 5u);
    b = a;
    pj_add_timestamp32(&b, 10);
    // b is a + 10, so comparing a to b gives -1 and the 32-bit difference b - a is 10.
    EXPECT_EQ(pj_cmp_timestamp(&a, &b), -1);
    EXPECT_EQ(pj_timestamp_diff32(&a, &b), 10);
}

TEST_F(CoreOsTest, WallClockDecodes)
{
    pj_time_val now;
    ASSERT_EQ(pj_gettimeofday(&now), PJ_SUCCESS);
    // A lower bound on the seconds value, so a zero or unset clock fails.
    EXPECT_GT(now.sec, 1600000000L);
    EXPECT_GE(now.msec, 0);
    EXPECT_LT(now.msec, 1000);
    pj_parsed_time pt;
    ASSERT_EQ(pj_time_decode(&now, &pt), PJ_SUCCESS);
    EXPECT_GE(pt.year, 2020);
    EXPECT_LT(pt.mon, 12);

    pj_time_val t = {1, 2500};
    // 1 s + 2500 ms normalises to 3 s + 500 ms. Below, 2 s - 300 ms borrows a second and gives 1 s
    // + 700 ms.
    pj_time_val_normalize(&t);
    EXPECT_EQ(t.sec, 3);
    EXPECT_EQ(t.msec, 500);
    t = {2, -300};
    pj_time_val_normalize(&t);
    EXPECT_EQ(t.sec, 1);
    EXPECT_EQ(t.msec, 700);
}

TEST_F(CoreOsTest, RandomNumbersStayInRangeAndVary)
{
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
        int r = pj_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RAND_MAX);
        seen.insert(r);
    }
    // More than 990 distinct values in 1000 draws shows the generator is not stuck or repeating in
    // a short cycle.
    EXPECT_GT(seen.size(), 990u);
    EXPECT_GE(RAND_MAX, 0x7FFF);

    // Seeding again with the same value must give the same first number.
    pj_srand(42);
    int first = pj_rand();
    pj_srand(42);
    EXPECT_EQ(pj_rand(), first);
}

} // namespace
