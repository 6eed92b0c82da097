/*
 * Implements pool-allocated mutexes on pthreads, a process-wide recursive critical section, and
 * atomic counters on compiler atomic builtins. Each mutex keeps an alive flag, so every call after
 * destroy fails with PJ_EINVALIDOP. It also tracks the owning thread and lock depth, which lets
 * pj_mutex_is_locked tell whether the caller holds it. Lock, trylock and unlock change owner and
 * depth only while the pthread mutex is held.
 */
#include <pj/os.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/lock.h>
#include <pj/pool.h>

#include "internal/objname.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

struct pj_mutex_t {
    pthread_mutex_t mutex;
    char            obj_name[PJ_MAX_OBJ_NAME];
    // Set once the pthread mutex is initialised and cleared by destroy; every other call checks
    // it.
    int             alive;
    pj_thread_t    *owner;      /* debug aid for pj_mutex_is_locked */
    // Lock depth, which goes above 1 only when the holder locks a recursive mutex again.
    int             nesting;
};

extern "C" pj_status_t pj_mutex_create(pj_pool_t *pool, const char *name, int type, pj_mutex_t **p_mutex)
{
    PJ_ASSERT_RETURN(pool && p_mutex, PJ_EINVAL);
    pj_mutex_t *mutex = static_cast<pj_mutex_t*>(pj_pool_zalloc(pool, sizeof(pj_mutex_t)));
    if (!mutex)
        return PJ_ENOMEM;

    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Any type other than PJ_MUTEX_RECURSE gets a normal, non-recursive mutex.
    pthread_mutexattr_settype(&attr, type == PJ_MUTEX_RECURSE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    int rc = pthread_mutex_init(&mutex->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // On failure the record is not returned and stays allocated in the pool.
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);

    // A null name gives the template filled with this record's address.
    pjsub_format_obj_name(mutex->obj_name, sizeof(mutex->obj_name), name, "mtx%p", mutex);
    mutex->alive = 1;
    *p_mutex = mutex;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_mutex_create_simple(pj_pool_t *pool, const char *name, pj_mutex_t **mutex)
{
    return pj_mutex_create(pool, name, PJ_MUTEX_SIMPLE, mutex);
}

extern "C" pj_status_t pj_mutex_create_recursive(pj_pool_t *pool, const char *name, pj_mutex_t **mutex)
{
    return pj_mutex_create(pool, name, PJ_MUTEX_RECURSE, mutex);
}

extern "C" pj_status_t pj_mutex_lock(pj_mutex_t *mutex)
{
    PJ_ASSERT_RETURN(mutex, PJ_EINVAL);
    if (!mutex->alive)
        return PJ_EINVALIDOP;
    int rc = pthread_mutex_lock(&mutex->mutex);
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);
    mutex->owner = pj_thread_this();
    ++mutex->nesting;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_mutex_trylock(pj_mutex_t *mutex)
{
    PJ_ASSERT_RETURN(mutex, PJ_EINVAL);
    if (!mutex->alive)
        return PJ_EINVALIDOP;
    int rc = pthread_mutex_trylock(&mutex->mutex);
    // A held mutex is reported as PJ_EBUSY rather than as an OS error code.
    if (rc == EBUSY)
        return PJ_EBUSY;
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);
    mutex->owner = pj_thread_this();
    ++mutex->nesting;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_mutex_unlock(pj_mutex_t *mutex)
{
    PJ_ASSERT_RETURN(mutex, PJ_EINVAL);
    if (!mutex->alive)
        return PJ_EINVALIDOP;
    // Depth drops and owner is cleared before unlocking, while this thread still holds the mutex.
    // Example: a recursive mutex locked twice keeps its owner after the first unlock and clears it
    // on the second.
    if (mutex->nesting > 0 && --mutex->nesting == 0)
        mutex->owner = nullptr;
    int rc = pthread_mutex_unlock(&mutex->mutex);
    return rc == 0 ? PJ_SUCCESS : PJ_STATUS_FROM_OS(rc);
}

extern "C" pj_status_t pj_mutex_destroy(pj_mutex_t *mutex)
{
    PJ_ASSERT_RETURN(mutex, PJ_EINVAL);
    if (!mutex->alive)
        return PJ_EINVALIDOP;
    int rc = pthread_mutex_destroy(&mutex->mutex);
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);
    mutex->alive = 0;
    return PJ_SUCCESS;
}

extern "C" pj_bool_t pj_mutex_is_locked(pj_mutex_t *mutex)
{
    // True only for the holding thread; if another thread holds the mutex, the result is false.
    return mutex && mutex->alive && mutex->owner == pj_thread_this();
}

namespace {
// Recursive, so the same thread may nest enter calls as long as each has a matching leave.
pthread_mutex_t g_criticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
} // namespace

extern "C" void pj_enter_critical_section(void)
{
    pthread_mutex_lock(&g_criticalSection);
}

extern "C" void pj_leave_critical_section(void)
{
    pthread_mutex_unlock(&g_criticalSection);
}

struct pj_atomic_t {
    pj_atomic_value_t value;
};

extern "C" pj_status_t pj_atomic_create(pj_pool_t *pool, pj_atomic_value_t initial, pj_atomic_t **p_atomic)
{
    PJ_ASSERT_RETURN(pool && p_atomic, PJ_EINVAL);
    pj_atomic_t *atomic = static_cast<pj_atomic_t*>(pj_pool_zalloc(pool, sizeof(pj_atomic_t)));
    if (!atomic)
        return PJ_ENOMEM;
    __atomic_store_n(&atomic->value, initial, __ATOMIC_SEQ_CST);
    *p_atomic = atomic;
    return PJ_SUCCESS;
}

// Nothing to release, because the counter's memory belongs to the pool.
extern "C" pj_status_t pj_atomic_destroy(pj_atomic_t *atomic)
{
    PJ_ASSERT_RETURN(atomic, PJ_EINVAL);
    return PJ_SUCCESS;
}

extern "C" void pj_atomic_set(pj_atomic_t *atomic, pj_atomic_value_t value)
{
    __atomic_store_n(&atomic->value, value, __ATOMIC_SEQ_CST);
}

extern "C" pj_atomic_value_t pj_atomic_get(pj_atomic_t *atomic)
{
    return __atomic_load_n(&atomic->value, __ATOMIC_SEQ_CST);
}

extern "C" void pj_atomic_inc(pj_atomic_t *atomic)
{
    __atomic_add_fetch(&atomic->value, 1, __ATOMIC_SEQ_CST);
}

// The _and_get forms return the value after the change; from 4, pj_atomic_inc_and_get returns 5.
extern "C" pj_atomic_value_t pj_atomic_inc_and_get(pj_atomic_t *atomic)
{
    return __atomic_add_fetch(&atomic->value, 1, __ATOMIC_SEQ_CST);
}

extern "C" void pj_atomic_dec(pj_atomic_t *atomic)
{
    __atomic_sub_fetch(&atomic->value, 1, __ATOMIC_SEQ_CST);
}

extern "C" pj_atomic_value_t pj_atomic_dec_and_get(pj_atomic_t *atomic)
{
    return __atomic_sub_fetch(&atomic->value, 1, __ATOMIC_SEQ_CST);
}

extern "C" void pj_atomic_add(pj_atomic_t *atomic, pj_atomic_value_t value)
{
    __atomic_add_fetch(&atomic->value, value, __ATOMIC_SEQ_CST);
}

extern "C" pj_atomic_value_t pj_atomic_add_and_get(pj_atomic_t *atomic, pj_atomic_value_t value)
{
    return __atomic_add_fetch(&atomic->value, value, __ATOMIC_SEQ_CST);
}
