/*
 * Puts pool-allocated pj_mutex objects behind one lock interface. A lock created as a null mutex
 * holds no mutex, so acquire, try-acquire, release and destroy on it do nothing and report
 * success. The other kinds forward each call to the matching pj_mutex function.
 */
#include <pj/lock.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/os.h>
#include <pj/pool.h>

struct pj_lock_t {
    pj_mutex_t *mutex;      /* NULL: null lock */
};

namespace {

pj_status_t CreateLock(pj_pool_t *pool, const char *name, int type, pj_lock_t **p_lock)
{
    PJ_ASSERT_RETURN(pool && p_lock, PJ_EINVAL);
    // The zeroed allocation leaves mutex NULL, and a NULL mutex is what makes a lock a null lock.
    pj_lock_t *lock = static_cast<pj_lock_t*>(pj_pool_zalloc(pool, sizeof(pj_lock_t)));
    if (!lock)
        return PJ_ENOMEM;
    // The null-lock creator passes -1, and any negative type skips mutex creation.
    if (type >= 0) {
        pj_status_t status = pj_mutex_create(pool, name, type, &lock->mutex);
        // On failure the record stays in the pool and p_lock is left unset.
        if (status != PJ_SUCCESS)
            return status;
    }
    *p_lock = lock;
    return PJ_SUCCESS;
}

} // namespace

extern "C" pj_status_t pj_lock_create_simple_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock)
{
    return CreateLock(pool, name, PJ_MUTEX_SIMPLE, lock);
}

extern "C" pj_status_t pj_lock_create_recursive_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock)
{
    return CreateLock(pool, name, PJ_MUTEX_RECURSE, lock);
}

extern "C" pj_status_t pj_lock_create_null_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock)
{
    return CreateLock(pool, name, -1, lock);
}

extern "C" pj_status_t pj_lock_acquire(pj_lock_t *lock)
{
    PJ_ASSERT_RETURN(lock, PJ_EINVAL);
    return lock->mutex ? pj_mutex_lock(lock->mutex) : PJ_SUCCESS;
}

extern "C" pj_status_t pj_lock_tryacquire(pj_lock_t *lock)
{
    PJ_ASSERT_RETURN(lock, PJ_EINVAL);
    return lock->mutex ? pj_mutex_trylock(lock->mutex) : PJ_SUCCESS;
}

extern "C" pj_status_t pj_lock_release(pj_lock_t *lock)
{
    PJ_ASSERT_RETURN(lock, PJ_EINVAL);
    return lock->mutex ? pj_mutex_unlock(lock->mutex) : PJ_SUCCESS;
}

extern "C" pj_status_t pj_lock_destroy(pj_lock_t *lock)
{
    PJ_ASSERT_RETURN(lock, PJ_EINVAL);
    return lock->mutex ? pj_mutex_destroy(lock->mutex) : PJ_SUCCESS;
}
