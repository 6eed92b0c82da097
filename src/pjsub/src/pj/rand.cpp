/*
 * Supplies pseudo-random numbers from a splitmix64 generator whose single 64-bit state is guarded
 * by one mutex. pj_srand overwrites that state, and pjsub_rand_seed_default mixes the clock and
 * the process id into it.
 */
#include <pj/rand.h>
#include <pj/os.h>

#include "internal/pjlib_state.h"

#include <mutex>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

std::mutex g_randMutex;
pj_uint64_t g_state = 0x853c49e6748fea9bULL;

// splitmix64: small, fast, and good enough for SSRCs and sequence numbers.
pj_uint64_t Next()
{
    pj_uint64_t z = (g_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

extern "C" int pj_rand(void)
{
    std::lock_guard<std::mutex> lock(g_randMutex);
    // The output is ANDed with RAND_MAX as a mask, so the result is never negative and never above
    // RAND_MAX.
    return (int)(Next() & RAND_MAX);
}

extern "C" void pj_srand(unsigned int seed)
{
    std::lock_guard<std::mutex> lock(g_randMutex);
    g_state = seed;
}

extern "C" void pjsub_rand_seed_default(void)
{
    pj_timestamp ts;
    pj_get_timestamp(&ts);
    pj_uint64_t seed = ts.u64 ^ ((pj_uint64_t)time(nullptr) << 20) ^ ((pj_uint64_t)getpid() << 40);
    std::lock_guard<std::mutex> lock(g_randMutex);
    // The seed is XORed in rather than assigned, so a seed set earlier by pj_srand still affects
    // the state; the call to Next then advances the state once.
    g_state ^= seed;
    Next();
}
