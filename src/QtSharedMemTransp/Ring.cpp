#include "QtSharedMemTransp/internal/Ring.h"

#include <algorithm>
#include <cstring>

#include "ESS/Assert.h"

namespace QtSharedMemTransp::detail {

Ring::Ring(std::uint32_t* indices, std::uint32_t capacity) : m_indices(indices), m_capacity(capacity) {}

std::optional<Ring::Indices> Ring::Load() const
{
    const Indices at{LoadWord(WriteIndex()), LoadWord(ReadIndex())};
    if (at.m_write >= m_capacity || at.m_read >= m_capacity)
        return std::nullopt;
    return at;
}

std::uint32_t Ring::Used(const Indices& at) const
{
    return at.m_write >= at.m_read ? at.m_write - at.m_read : at.m_write + m_capacity - at.m_read;
}

std::uint32_t Ring::BytesForWrite(const Indices& at) const
{
    return m_capacity - Used(at) - 1;
}

Ring::Indices Ring::Write(const Indices& at, const std::uint8_t* p, std::uint32_t size)
{
    ESS_ASSERT(at.m_write < m_capacity && at.m_read < m_capacity);
    ESS_ASSERT_TEXT(size <= BytesForWrite(at), "BytesForWrite() >= size");
    const std::uint32_t first = std::min(size, m_capacity - at.m_write);
    std::memcpy(Data() + at.m_write, p, first);
    if (first < size) {
        // The rest goes on at the start of the data area.
        const std::uint32_t currOffs = (at.m_write + first) % m_capacity;
        ESS_ASSERT(currOffs == 0);
        std::memcpy(Data() + currOffs, p + first, size - first);
    }
    const Indices after{(at.m_write + size) % m_capacity, at.m_read};
    StoreWord(WriteIndex(), after.m_write);
    return after;
}

Utils::ByteArray Ring::Read(const Indices& at)
{
    ESS_ASSERT(at.m_write < m_capacity && at.m_read < m_capacity);
    const std::uint32_t count = Used(at);
    if (count == 0)
        return {};
    const std::uint32_t first = std::min(count, m_capacity - at.m_read);
    Utils::ByteArray out(Data() + at.m_read, first, count);
    if (first < count) {
        const std::uint32_t currOffs = (at.m_read + first) % m_capacity;
        ESS_ASSERT(currOffs == 0);
        out.Append(Data() + currOffs, count - first);
    }
    StoreWord(ReadIndex(), at.m_write);
    return out;
}

}  // namespace QtSharedMemTransp::detail
