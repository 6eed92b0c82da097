/*
 * Implements a bump allocator. A pool is a chain of blocks obtained through its factory's policy,
 * and each block hands out aligned slices from its cur pointer upward, with nothing freed one by
 * one. The pool object itself sits in its first block right after the header. So destroy frees the
 * later blocks first and the first block last, and reset keeps only the first block. Factory hooks
 * can refuse or account for block allocation, and when memory runs out the pool's callback gets
 * the request size. Under AddressSanitizer, unused space is poisoned and each allocation is
 * followed by a poisoned gap.
 */
#include <pj/pool.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/objname.h"
#include "internal/pool_internal.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#  include <sanitizer/asan_interface.h>
#  define PJSUB_POOL_POISON(p, n)   ASAN_POISON_MEMORY_REGION(p, n)
#  define PJSUB_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// A gap after every allocation so that overruns into the next one are reported.
#  define PJSUB_POOL_REDZONE 16
#else
#  define PJSUB_POOL_POISON(p, n)   ((void)(p), (void)(n))
#  define PJSUB_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#  define PJSUB_POOL_REDZONE 0
#endif

// Header at the start of each block: buf is the first usable byte, cur the next free one, and end
// one past the block.
struct pj_pool_block {
    pj_pool_block *next;
    pj_size_t      size;    /* whole block, header included */
    unsigned char *buf;
    unsigned char *cur;
    unsigned char *end;
};

namespace {

constexpr pj_size_t kAlign = PJ_POOL_ALIGNMENT;

pj_size_t AlignUp(pj_size_t n)
{
    // Rounds up to a multiple of kAlign, which must be a power of two; with 8, 13 becomes 16 and
    // 16 stays 16.
    return (n + kAlign - 1) & ~(kAlign - 1);
}

constexpr pj_size_t kBlockHeader = (sizeof(pj_pool_block) + kAlign - 1) & ~(kAlign - 1);

void *DefaultBlockAlloc(pj_pool_factory *factory, pj_size_t size)
{
    PJ_UNUSED_ARG(factory);
    return malloc(size);
}

void DefaultBlockFree(pj_pool_factory *factory, void *mem, pj_size_t size)
{
    PJ_UNUSED_ARG(factory);
    PJ_UNUSED_ARG(size);
    free(mem);
}

void DefaultCallback(pj_pool_t *pool, pj_size_t size)
{
    PJ_LOG(1, (pool->obj_name, "Out of memory in pool %s, request size=%lu", pool->obj_name, (unsigned long)size));
}

// Sets up a block header at mem; the usable area starts after it.
pj_pool_block *InitBlock(void *mem, pj_size_t size, pj_size_t reserved)
{
    pj_pool_block *block = static_cast<pj_pool_block*>(mem);
    block->next = nullptr;
    block->size = size;
    // reserved skips over the pool object in the first block; later blocks pass 0.
    block->buf = static_cast<unsigned char*>(mem) + kBlockHeader + reserved;
    block->cur = block->buf;
    block->end = static_cast<unsigned char*>(mem) + size;
    PJSUB_POOL_POISON(block->buf, (pj_size_t)(block->end - block->buf));
    return block;
}

void *AllocFromBlock(pj_pool_block *block, pj_size_t size)
{
    // Example with 8-byte alignment and no sanitizer: a 13-byte request takes 16 bytes. Under
    // AddressSanitizer it takes 32, including the gap.
    pj_size_t needed = AlignUp(size) + PJSUB_POOL_REDZONE;
    if ((pj_size_t)(block->end - block->cur) < needed)
        return nullptr;
    unsigned char *p = block->cur;
    block->cur += needed;
    // Only the requested bytes become usable; padding and the gap stay poisoned, so touching them
    // is reported.
    PJSUB_POOL_UNPOISON(p, size);
    return p;
}

void SetName(pj_pool_t *pool, const char *name)
{
    pjsub_format_obj_name(pool->obj_name, sizeof(pool->obj_name), name, "pool%p", pool);
}

void FreeBlock(pj_pool_t *pool, pj_pool_block *block)
{
    pj_size_t size = block->size;
    PJSUB_POOL_UNPOISON(block, size);
    // Capacity counts whole blocks, headers included.
    pool->capacity -= size;
    if (pool->factory->on_block_free)
        pool->factory->on_block_free(pool->factory, size);
    pool->factory->policy.block_free(pool->factory, block, size);
}

// Every block after `first`; the pool object itself lives in the first block.
void FreeBlocksAfter(pj_pool_t *pool, pj_pool_block *first)
{
    pj_pool_block *block = first->next;
    while (block) {
        pj_pool_block *next = block->next;
        FreeBlock(pool, block);
        block = next;
    }
}

} // namespace

extern "C" {

pj_pool_factory_policy pj_pool_factory_default_policy = {
    &DefaultBlockAlloc,
    &DefaultBlockFree,
    &DefaultCallback,
    0,
};

const pj_pool_factory_policy *pj_pool_factory_get_default_policy(void)
{
    return &pj_pool_factory_default_policy;
}

pj_pool_t *pjsub_pool_create_int(pj_pool_factory *factory, const char *name, pj_size_t initial_size,
                                 pj_size_t increment_size, pj_pool_callback *callback)
{
    PJ_ASSERT_RETURN(factory && factory->policy.block_alloc && factory->policy.block_free, nullptr);
    const pj_size_t poolSize = AlignUp(sizeof(pj_pool_t));
    // One block holds the header, the pool object and the initial area.
    pj_size_t blockSize = kBlockHeader + poolSize + AlignUp(initial_size);
    // The hook may refuse the block, in which case no memory is taken.
    if (factory->on_block_alloc && !factory->on_block_alloc(factory, blockSize))
        return nullptr;
    void *mem = factory->policy.block_alloc(factory, blockSize);
    if (!mem) {
        // After a failed allocation the free hook is called with the same size, so the two hook
        // calls stay paired.
        if (factory->on_block_free)
            factory->on_block_free(factory, blockSize);
        return nullptr;
    }
    pj_pool_block *block = InitBlock(mem, blockSize, poolSize);
    pj_pool_t *pool = reinterpret_cast<pj_pool_t*>(static_cast<unsigned char*>(mem) + kBlockHeader);
    memset(pool, 0, sizeof(*pool));
    SetName(pool, name);
    pool->factory = factory;
    pool->capacity = blockSize;
    pool->increment_size = increment_size;
    pool->first_block = block;
    pool->last_block = block;
    // A pool without its own callback uses the factory policy's callback.
    pool->callback = callback ? callback : factory->policy.callback;
    return pool;
}

void pjsub_pool_destroy_int(pj_pool_t *pool)
{
    if (!pool)
        return;
    pj_pool_block *first = pool->first_block;
    FreeBlocksAfter(pool, first);
    // The pool object lives in the first block: read what is needed before freeing it.
    pj_pool_factory *factory = pool->factory;
    pj_size_t size = first->size;
    PJSUB_POOL_UNPOISON(first, size);
    if (factory->on_block_free)
        factory->on_block_free(factory, size);
    factory->policy.block_free(factory, first, size);
}

pj_pool_t *pj_pool_create(pj_pool_factory *factory, const char *name, pj_size_t initial_size,
                          pj_size_t increment_size, pj_pool_callback *callback)
{
    PJ_ASSERT_RETURN(factory, nullptr);
    if (factory->create_pool)
        return factory->create_pool(factory, name, initial_size, increment_size, callback);
    return pjsub_pool_create_int(factory, name, initial_size, increment_size, callback);
}

void pj_pool_release(pj_pool_t *pool)
{
    if (!pool)
        return;
    // A factory with its own release hook takes the pool back; otherwise all blocks are freed.
    if (pool->factory->release_pool)
        pool->factory->release_pool(pool->factory, pool);
    else
        pjsub_pool_destroy_int(pool);
}

void pj_pool_reset(pj_pool_t *pool)
{
    PJ_ASSERT_ON_FAIL(pool, return);
    pj_pool_block *first = pool->first_block;
    FreeBlocksAfter(pool, first);
    // Cleared because the later blocks were just freed.
    first->next = nullptr;
    first->cur = first->buf;
    PJSUB_POOL_POISON(first->buf, (pj_size_t)(first->end - first->buf));
    pool->last_block = first;
}

const char *pj_pool_getobjname(const pj_pool_t *pool)
{
    return pool ? pool->obj_name : "";
}

pj_size_t pj_pool_get_capacity(pj_pool_t *pool)
{
    return pool ? pool->capacity : 0;
}

pj_size_t pj_pool_get_used_size(pj_pool_t *pool)
{
    if (!pool)
        return 0;
    pj_size_t used = 0;
    for (pj_pool_block *b = pool->first_block; b; b = b->next)
        used += (pj_size_t)(b->cur - reinterpret_cast<unsigned char*>(b));
    return used;
}

void *pj_pool_alloc(pj_pool_t *pool, pj_size_t size)
{
    PJ_ASSERT_RETURN(pool, nullptr);
    // A zero-byte request still gets its own slice.
    if (size == 0)
        size = 1;
    // Earlier blocks may still have room for small requests.
    for (pj_pool_block *b = pool->first_block; b; b = b->next) {
        void *p = AllocFromBlock(b, size);
        if (p)
            return p;
    }

    // An increment of zero makes the pool fixed-size: once the existing blocks are full,
    // allocation fails.
    if (pool->increment_size == 0) {
        if (pool->callback)
            pool->callback(pool, size);
        return nullptr;
    }
    pj_size_t payload = AlignUp(size) + PJSUB_POOL_REDZONE;
    // Example with 8-byte alignment, no sanitizer and increment 4000: a 10000-byte request gets a
    // header plus 10000, and a 100-byte request gets a header plus 4000.
    pj_size_t blockSize = kBlockHeader + (payload > pool->increment_size ? payload : AlignUp(pool->increment_size));
    pj_pool_factory *factory = pool->factory;
    void *mem = nullptr;
    if (!factory->on_block_alloc || factory->on_block_alloc(factory, blockSize)) {
        mem = factory->policy.block_alloc(factory, blockSize);
        if (!mem && factory->on_block_free)
            factory->on_block_free(factory, blockSize);
    }
    if (!mem) {
        if (pool->callback)
            pool->callback(pool, size);
        return nullptr;
    }
    pj_pool_block *block = InitBlock(mem, blockSize, 0);
    pool->last_block->next = block;
    pool->last_block = block;
    pool->capacity += blockSize;
    return AllocFromBlock(block, size);
}

void *pj_pool_calloc(pj_pool_t *pool, pj_size_t count, pj_size_t elem)
{
    // Rejects counts whose product with elem would overflow; the callback is given the largest
    // size value.
    if (elem && count > (pj_size_t)-1 / elem) {
        if (pool && pool->callback)
            pool->callback(pool, (pj_size_t)-1);
        return nullptr;
    }
    return pj_pool_zalloc(pool, count * elem);
}

void *pj_pool_zalloc(pj_pool_t *pool, pj_size_t size)
{
    void *p = pj_pool_alloc(pool, size);
    // Blocks are reused after reset and not cleared on allocation, so the zeroing happens here.
    if (p)
        memset(p, 0, size);
    return p;
}

} // extern "C"
