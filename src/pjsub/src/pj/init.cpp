/*
 * Counts nested library start-ups under one mutex. Only the first pj_init sets up thread state and
 * the random seed. Only the pj_shutdown that brings the count back to zero runs the pj_atexit
 * callbacks, newest first, and then clears error handlers and thread state.
 */
#include <pj/types.h>
#include <pj/errno.h>
#include <pj/os.h>

#include "internal/pjlib_state.h"

#include <mutex>
#include <vector>

namespace {

std::mutex g_initMutex;
int g_initCount = 0;
std::vector<void (*)(void)> g_atexit;

} // namespace

extern "C" pj_status_t pj_init(void)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initCount++ > 0)
        return PJ_SUCCESS;

    pj_status_t status = pjsub_thread_init();
    if (status != PJ_SUCCESS) {
        // Resetting the count lets a later pj_init try the setup again.
        g_initCount = 0;
        return status;
    }
    pj_timestamp ts;
    pj_get_timestamp(&ts);
    pjsub_rand_seed_default();
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_atexit(void (*func)(void))
{
    if (!func)
        return PJ_EINVAL;
    std::lock_guard<std::mutex> lock(g_initMutex);
    g_atexit.push_back(func);
    return PJ_SUCCESS;
}

extern "C" void pj_shutdown(void)
{
    std::vector<void (*)(void)> callbacks;
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        if (g_initCount == 0 || --g_initCount > 0)
            return;
        // The callbacks run after the lock is released, so a callback that calls pj_atexit does
        // not deadlock on the non-recursive mutex.
        callbacks.swap(g_atexit);
    }
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        (*it)();
    pjsub_errno_clear_handlers();
    pjsub_thread_shutdown();
}

extern "C" void pj_time_val_normalize(pj_time_val *t)
{
    // Example: sec 1, msec 2500 becomes sec 3, msec 500. Then sec 2, msec -300 becomes sec 1, msec
    // 700, so both fields end with the same sign.
    if (t->msec >= 1000 || t->msec <= -1000) {
        t->sec += t->msec / 1000;
        t->msec %= 1000;
    }
    if (t->sec > 0 && t->msec < 0) {
        t->sec -= 1;
        t->msec += 1000;
    } else if (t->sec < 0 && t->msec > 0) {
        t->sec += 1;
        t->msec -= 1000;
    }
}
