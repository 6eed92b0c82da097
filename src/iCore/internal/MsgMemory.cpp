#include "iCore/internal/MsgMemory.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace iCore::detail {

namespace {

constexpr std::size_t kGranule = 32;
constexpr std::size_t kClasses = 8;
constexpr std::size_t kMaxPooled = kGranule * kClasses;
// Blocks move between a thread and the shared pool this many at a time.
constexpr std::size_t kBatch = 64;
// Per size; what the pool would hold beyond that goes back to the heap.
constexpr std::size_t kMaxShared = 16 * kBatch;

std::size_t ClassOf(std::size_t size)
{
    return (size - 1) / kGranule;
}

std::size_t ClassSize(std::size_t cls)
{
    return (cls + 1) * kGranule;
}

// Kept blocks are listed outside themselves and, under AddressSanitizer, poisoned while kept: a
// message used after its deletion is still reported, and the leak checker still finds them.
void Keep(void* block, std::size_t cls)
{
    ASAN_POISON_MEMORY_REGION(block, ClassSize(cls));
}

void* Reuse(void* block, std::size_t cls)
{
    ASAN_UNPOISON_MEMORY_REGION(block, ClassSize(cls));
    return block;
}

void Release(void* const* blocks, std::size_t count, std::size_t cls)
{
    for (std::size_t k = 0; k < count; ++k)
        ::operator delete(Reuse(blocks[k], cls));
}

class SharedPool {
public:
    SharedPool()
    {
        for (auto& blocks : m_blocks)
            blocks.reserve(kMaxShared);
    }

    // Moves up to kBatch blocks to out; returns how many.
    std::size_t Take(std::size_t cls, void** out)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<void*>& blocks = m_blocks[cls];
        const std::size_t n = std::min(kBatch, blocks.size());
        std::copy(blocks.end() - static_cast<std::ptrdiff_t>(n), blocks.end(), out);
        blocks.resize(blocks.size() - n);
        return n;
    }

    void Give(std::size_t cls, void* const* in, std::size_t count) noexcept
    {
        std::size_t kept = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<void*>& blocks = m_blocks[cls];
            kept = std::min(count, kMaxShared - blocks.size());
            blocks.insert(blocks.end(), in, in + kept);  // reserved: never allocates
        }
        Release(in + kept, count - kept, cls);
    }

private:
    std::mutex m_mutex;
    std::vector<void*> m_blocks[kClasses];
};

// Never destroyed: messages are deleted while static objects die.
SharedPool& Shared()
{
    static SharedPool* const s_pool = new SharedPool;
    return *s_pool;
}

thread_local bool t_cacheGone = false;
std::atomic<bool> g_keepBlocks{true};

// The blocks this thread may hand out without a lock.
struct ThreadCache {
    void* m_blocks[kClasses][2 * kBatch];
    std::size_t m_count[kClasses] = {};

    ~ThreadCache()
    {
        t_cacheGone = true;
        for (std::size_t cls = 0; cls < kClasses; ++cls) {
            Shared().Give(cls, m_blocks[cls], m_count[cls]);
            m_count[cls] = 0;
        }
    }
};

thread_local ThreadCache t_cache;

}  // namespace

void* AllocateMsgMemory(std::size_t size)
{
    if (size == 0 || size > kMaxPooled)
        return ::operator new(size);
    const std::size_t cls = ClassOf(size);
    // Always the whole class size, so that any thread may keep the block later.
    if (t_cacheGone || !g_keepBlocks.load(std::memory_order_relaxed))
        return ::operator new(ClassSize(cls));
    ThreadCache& cache = t_cache;
    std::size_t& count = cache.m_count[cls];
    if (count == 0) {
        count = Shared().Take(cls, cache.m_blocks[cls]);
        if (count == 0)
            return ::operator new(ClassSize(cls));
    }
    return Reuse(cache.m_blocks[cls][--count], cls);
}

void FreeMsgMemory(void* p, std::size_t size) noexcept
{
    if (p == nullptr)
        return;
    if (size == 0 || size > kMaxPooled || t_cacheGone || !g_keepBlocks.load(std::memory_order_relaxed)) {
        ::operator delete(p);
        return;
    }
    const std::size_t cls = ClassOf(size);
    ThreadCache& cache = t_cache;
    std::size_t& count = cache.m_count[cls];
    if (count == 2 * kBatch) {
        // The older half goes to the pool.
        Shared().Give(cls, cache.m_blocks[cls], kBatch);
        std::copy(cache.m_blocks[cls] + kBatch, cache.m_blocks[cls] + 2 * kBatch, cache.m_blocks[cls]);
        count = kBatch;
    }
    Keep(p, cls);
    cache.m_blocks[cls][count++] = p;
}

void SetMsgMemoryKeepsBlocksForTest(bool keep)
{
    g_keepBlocks.store(keep, std::memory_order_relaxed);
}

}  // namespace iCore::detail
