#include "QtSharedMemTransp/internal/Ring.h"

#include <cstring>

#include "ESS/Assert.h"

namespace QtSharedMemTransp::detail {

Ring::Ring(std::uint32_t* indices, std::uint32_t capacity) : m_indices(indices), m_capacity(capacity) {}

std::uint32_t Ring::Used() const
{
    const std::uint32_t w = LoadWord(WriteIndex());
    const std::uint32_t r = LoadWord(ReadIndex());
    return w >= r ? w - r : w + m_capacity - r;
}

std::uint32_t Ring::BytesForWrite() const
{
    return m_capacity - Used() - 1;
}

bool Ring::IndicesValid() const
{
    return LoadWord(WriteIndex()) < m_capacity && LoadWord(ReadIndex()) < m_capacity;
}

void Ring::Write(const std::uint8_t* p, std::uint32_t size)
{
    ESS_ASSERT(BytesForWrite() >= size);
    const std::uint32_t start = LoadWord(WriteIndex());
    const std::uint32_t first = std::min(size, m_capacity - start);
    std::memcpy(Data() + start, p, first);
    if (first < size) {
        const std::uint32_t currOffs = (start + first) % m_capacity;
        ESS_ASSERT(currOffs == 0);
        std::memcpy(Data(), p + first, size - first);
    }
    StoreWord(WriteIndex(), (start + size) % m_capacity);
}

Utils::ByteArray Ring::Read()
{
    const std::uint32_t count = Used();
    if (count == 0)
        return {};
    const std::uint32_t start = LoadWord(ReadIndex());
    const std::uint32_t first = std::min(count, m_capacity - start);
    Utils::ByteArray out(Data() + start, first, count);
    if (first < count) {
        const std::uint32_t currOffs = (start + first) % m_capacity;
        ESS_ASSERT(currOffs == 0);
        out.Append(Data(), count - first);
    }
    StoreWord(ReadIndex(), (start + count) % m_capacity);
    return out;
}

}  // namespace QtSharedMemTransp::detail
