/*
 * Implements the caching pool factory. Each pool is created straight from the factory policy,
 * tracked on a mutex-guarded list, and destroyed as soon as it is released, so no pool is ever
 * cached for reuse. The factory callbacks reach the shared state through cp->impl, which init
 * allocates and destroy deletes; while impl is null, pool creation fails and release and dump do
 * nothing. The block hooks keep used_size and peak_used_size current, and destroy frees any pool
 * still on the list.
 */
#include <pj/pool.h>
#include <pj/assert.h>
#include <pj/list.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/pool_internal.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

const char *kSender = "cachpool";

struct CachingPoolImpl {
    std::mutex mutex;
    // Sentinel of a circular list of live pools. Only its prev/next links are used, so an empty
    // list points back at itself.
    pj_pool_t  used;    // list head (prev/next only)
};

CachingPoolImpl *Impl(pj_pool_factory *factory)
{
    return static_cast<CachingPoolImpl*>(reinterpret_cast<pj_caching_pool*>(factory)->impl);
}

pj_bool_t OnBlockAlloc(pj_pool_factory *factory, pj_size_t size)
{
    // Counters are updated under the caching pool's mutex by the create/release paths; block
    // growth of a live pool happens on the pool's own thread, so it takes the mutex here.
    pj_caching_pool *cp = reinterpret_cast<pj_caching_pool*>(factory);
    std::lock_guard<std::mutex> lock(Impl(factory)->mutex);
    cp->used_size += size;
    if (cp->used_size > cp->peak_used_size)
        cp->peak_used_size = cp->used_size;
    return PJ_TRUE;
}

void OnBlockFree(pj_pool_factory *factory, pj_size_t size)
{
    pj_caching_pool *cp = reinterpret_cast<pj_caching_pool*>(factory);
    std::lock_guard<std::mutex> lock(Impl(factory)->mutex);
    cp->used_size -= size;
}

// The pool is built before the mutex is taken because the mutex is not recursive, and OnBlockAlloc
// locks it if block allocation reports through the factory hook.
pj_pool_t *CreatePool(pj_pool_factory *factory, const char *name, pj_size_t initial_size,
                      pj_size_t increment_size, pj_pool_callback *callback)
{
    pj_caching_pool *cp = reinterpret_cast<pj_caching_pool*>(factory);
    if (!cp->impl)
        return nullptr;
    pj_pool_t *pool = pjsub_pool_create_int(factory, name, initial_size, increment_size, callback);
    if (!pool)
        return nullptr;
    std::lock_guard<std::mutex> lock(Impl(factory)->mutex);
    pj_list_push_back(&Impl(factory)->used, pool);
    ++cp->used_count;
    return pool;
}

void ReleasePool(pj_pool_factory *factory, pj_pool_t *pool)
{
    pj_caching_pool *cp = reinterpret_cast<pj_caching_pool*>(factory);
    if (!cp->impl)
        return;
    {
        // The pool is unlinked under the lock but destroyed after the lock is dropped, for the
        // same reason as in CreatePool.
        std::lock_guard<std::mutex> lock(Impl(factory)->mutex);
        pj_list_erase(pool);
        --cp->used_count;
    }
    // max_capacity is honoured by freeing at once: released pools are never kept for reuse.
    pjsub_pool_destroy_int(pool);
}

void DumpStatus(pj_pool_factory *factory, pj_bool_t detail)
{
    pj_caching_pool *cp = reinterpret_cast<pj_caching_pool*>(factory);
    if (!cp->impl)
        return;
    // Names and capacities are copied under the lock, and the per-pool lines are logged only after
    // it is released.
    std::vector<std::pair<std::string, pj_size_t>> pools;
    {
        std::lock_guard<std::mutex> lock(Impl(factory)->mutex);
        PJ_LOG(3, (kSender, "Dumping caching pool: %lu pools in use, %lu bytes used, peak %lu",
                   (unsigned long)cp->used_count, (unsigned long)cp->used_size,
                   (unsigned long)cp->peak_used_size));
        if (detail) {
            pj_pool_t *head = &Impl(factory)->used;
            for (pj_pool_t *p = head->next; p != head; p = p->next)
                pools.emplace_back(p->obj_name, p->capacity);
        }
    }
    for (const auto& p : pools)
        PJ_LOG(3, (kSender, "  %s: %lu bytes", p.first.c_str(), (unsigned long)p.second));
}

} // namespace

extern "C" void pj_caching_pool_init(pj_caching_pool *cp, const pj_pool_factory_policy *policy,
                                     pj_size_t max_capacity)
{
    PJ_ASSERT_ON_FAIL(cp, return);
    pj_bzero(cp, sizeof(*cp));
    cp->max_capacity = max_capacity;
    // The policy is copied by value, and NULL selects the library default; max_capacity is only
    // stored here.
    cp->factory.policy = policy ? *policy : pj_pool_factory_default_policy;
    cp->factory.create_pool = &CreatePool;
    cp->factory.release_pool = &ReleasePool;
    cp->factory.dump_status = &DumpStatus;
    cp->factory.on_block_alloc = &OnBlockAlloc;
    cp->factory.on_block_free = &OnBlockFree;
    CachingPoolImpl *impl = new (std::nothrow) CachingPoolImpl;
    if (impl)
        pj_list_init(&impl->used);
    // Without impl every create_pool returns NULL (the callers' PJ_ENOMEM path).
    cp->impl = impl;
}

extern "C" void pj_caching_pool_destroy(pj_caching_pool *cp)
{
    PJ_ASSERT_ON_FAIL(cp, return);
    CachingPoolImpl *impl = static_cast<CachingPoolImpl*>(cp->impl);
    if (!impl)
        return;
    // Pools still live are moved off the list under the lock, then destroyed after it with a
    // level-4 log line each.
    std::vector<pj_pool_t*> leaked;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        while (!pj_list_empty(&impl->used)) {
            pj_pool_t *pool = impl->used.next;
            pj_list_erase(pool);
            leaked.push_back(pool);
        }
        cp->used_count = 0;
    }
    for (pj_pool_t *pool : leaked) {
        PJ_LOG(4, (kSender, "Pool %s (capacity %lu) was not released; freed at caching pool destroy",
                   pool->obj_name, (unsigned long)pool->capacity));
        pjsub_pool_destroy_int(pool);
    }
    // Clearing impl before deleting it makes any later create_pool return NULL and release_pool or
    // dump_status return without acting.
    cp->impl = nullptr;
    delete impl;
}
