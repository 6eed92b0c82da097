#include "Utils/RawMemPool.h"

#include <boost/pool/pool.hpp>

#include <fmt/format.h>

namespace Utils {

RawMemPool::Allocator::Allocator(unsigned firstChunk) : m_firstChunk(firstChunk) {}

RawMemPool::Allocator::~Allocator() = default;

unsigned char* RawMemPool::Allocator::Alloc(unsigned size)
{
    if (!m_pool) {
        m_pool = std::make_unique<Pool>(size, m_firstChunk);
    } else {
        ESS_ASSERT(m_pool->get_requested_size() == size);
    }
    ++m_currAlloc;
    if (m_currAlloc > m_peakAlloc)
        m_peakAlloc = m_currAlloc;
    return static_cast<unsigned char*>(m_pool->malloc());
}

void RawMemPool::Allocator::Free(unsigned char* p)
{
    ESS_ASSERT(m_pool);
    if (!p)
        return;
    ESS_ASSERT(m_currAlloc > 0);
    --m_currAlloc;
    m_pool->free(p);
}

void RawMemPool::Allocator::CheckLeaks() const
{
    if (m_currAlloc != 0)
        ESS_HALT("leaks: " + std::to_string(m_currAlloc));
}

std::string RawMemPool::Allocator::StatusText() const
{
    const std::string size = m_pool ? std::to_string(m_pool->get_requested_size()) : std::string("N/A");
    return fmt::format("curr {}; max {}; size {}", m_currAlloc, m_peakAlloc, size);
}

RawMemPool::Block::Block(std::shared_ptr<unsigned char[]> mem) : m_mem(std::move(mem))
{
    ESS_ASSERT(m_mem.get());
}

RawMemPool::RawMemPool(unsigned blockSize, unsigned firstChunk, bool checkLeaks)
    : m_blockSize(blockSize), m_checkLeaks(checkLeaks), m_alloc(std::make_shared<Allocator>(firstChunk))
{
}

RawMemPool::~RawMemPool()
{
    if (m_checkLeaks)
        m_alloc->CheckLeaks();
}

RawMemPool::Block RawMemPool::AllocBlock()
{
    // The caller fills the block: its bytes are neither cleared here nor walked when it returns.
    StlRawAlloc<unsigned char> alloc(m_alloc);
    return Block(std::allocate_shared_for_overwrite<unsigned char[]>(alloc, m_blockSize));
}

std::string RawMemPool::StatusText() const
{
    return m_alloc->StatusText();
}

}  // namespace Utils
