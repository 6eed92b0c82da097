#pragma once

#include "ESS/Assert.h"
#include "Utils/IRawAlloc.h"

#include <cstddef>
#include <memory>
#include <string>

namespace boost {
struct default_user_allocator_malloc_free;
template <typename UserAllocator>
class pool;
}  // namespace boost

namespace Utils {

// A standard allocator over a shared IRawAlloc.
template <class T>
class StlRawAlloc {
public:
    using value_type = T;

    explicit StlRawAlloc(std::shared_ptr<IRawAlloc> alloc) : m_alloc(std::move(alloc)) {}
    template <class U>
    StlRawAlloc(const StlRawAlloc<U>& other) : m_alloc(other.m_alloc)
    {
    }

    T* allocate(std::size_t n)
    {
        ESS_ASSERT(n > 0);
        ESS_ASSERT(m_alloc != 0);
        return reinterpret_cast<T*>(m_alloc->Alloc(static_cast<unsigned>(n * sizeof(T))));
    }
    void deallocate(T* p, std::size_t)
    {
        ESS_ASSERT(m_alloc != 0);
        m_alloc->Free(reinterpret_cast<unsigned char*>(p));
    }

    template <class U>
    bool operator==(const StlRawAlloc<U>& other) const
    {
        return m_alloc == other.m_alloc;
    }

    std::shared_ptr<IRawAlloc> m_alloc;
};

// Equal-sized blocks handed out as shared byte arrays; each block, with its shared count, is one
// element of a boost pool, so a steady state allocates nothing from the heap. Elements go back to
// the system only when the last block and the pool are gone. One thread at a time.
class RawMemPool {
public:
    class Allocator : public IRawAlloc {
    public:
        explicit Allocator(unsigned firstChunk);
        ~Allocator() override;

        unsigned char* Alloc(unsigned size) override;
        void Free(unsigned char* p) override;

        // "leaks: <n>" while blocks are out.
        void CheckLeaks() const;
        // "curr %s; max %s; size %s"
        std::string StatusText() const;

    private:
        using Pool = boost::pool<boost::default_user_allocator_malloc_free>;
        unsigned m_firstChunk;
        std::unique_ptr<Pool> m_pool;
        unsigned m_currAlloc = 0;
        unsigned m_peakAlloc = 0;
    };

    // One block; asserts "mem.get()".
    class Block {
    public:
        explicit Block(std::shared_ptr<unsigned char[]> mem);
        unsigned char* Data() const { return m_mem.get(); }

    private:
        std::shared_ptr<unsigned char[]> m_mem;
    };

    RawMemPool(unsigned blockSize, unsigned firstChunk, bool checkLeaks);
    ~RawMemPool();
    RawMemPool(const RawMemPool&) = delete;
    RawMemPool& operator=(const RawMemPool&) = delete;

    // A block of BlockSize() bytes, their contents undefined until the caller writes them.
    Block AllocBlock();
    unsigned BlockSize() const { return m_blockSize; }
    std::string StatusText() const;

private:
    unsigned m_blockSize;
    bool m_checkLeaks;
    std::shared_ptr<Allocator> m_alloc;
};

}  // namespace Utils
