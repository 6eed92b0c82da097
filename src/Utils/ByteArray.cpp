/*
 * Implements the copy-on-write byte array. Every write goes through DataWrap::Get, which gives
 * this array its own copy of a block still shared by other arrays. Reads use Read and copy
 * nothing. Constructors make an empty block of the chosen capacity through Init, then fill it
 * through Append or Fill. Append grows by swapping in a larger block, and CutFromBegin replaces
 * the block with a new tail.
 */
#include "Utils/ByteArray.h"

#include "ESS/Assert.h"
#include "Utils/IntToString.h"

#include <cstring>

namespace Utils {

ByteArray::ByteArrayData::ByteArrayData(std::uint32_t capacity, std::uint32_t size)
    : m_bytes(new std::uint8_t[capacity]), m_capacity(capacity), m_size(size)
{
    ESS_ASSERT(size <= capacity);
}

ByteArray::ByteArrayData& ByteArray::DataWrap::Get()
{
    ESS_ASSERT(m_data.get() != NULL);
    // A count above 1 means another array shares the block. The copy keeps the capacity but
    // carries only the first m_size bytes.
    if (m_data.use_count() != 1) {
        auto copy = std::make_shared<ByteArrayData>(m_data->m_capacity, m_data->m_size);
        if (m_data->m_size != 0) {
            std::memcpy(copy->m_bytes.get(), m_data->m_bytes.get(), m_data->m_size);
        }
        m_data = std::move(copy);
    }
    return *m_data;
}

ByteArray::ByteArray(const std::string& s)
{
    ESS_ASSERT(!s.empty());
    // Capacity exactly the string's length and size 0, so the Append without growth fits exactly.
    m_data.Reset(std::make_shared<ByteArrayData>(static_cast<std::uint32_t>(s.size()), 0));
    Append(s.data(), static_cast<std::uint32_t>(s.size()), false);
}

ByteArray::ByteArray(std::uint32_t size, std::uint8_t fill, std::uint32_t capacity)
{
    Init(size, capacity);
    Fill(size, fill);
}

void ByteArray::Init(std::uint32_t size, std::uint32_t capacity)
{
    if (capacity != 0) {
        ESS_ASSERT(capacity >= size);
    } else {
        // Capacity 0 means "just size". Init(6, 0) gives capacity 6, while Init(6, 4) fails the
        // assert.
        capacity = size;
    }
    m_data.Reset(std::make_shared<ByteArrayData>(capacity, 0));
}

void ByteArray::AssertIsNotNull() const
{
    ESS_ASSERT(!IsNull());
}

std::uint8_t* ByteArray::MutableData()
{
    AssertIsNotNull();
    // Get detaches first, so writes through this pointer never reach other arrays. The pointer
    // lasts until the block is replaced.
    return m_data.Get().m_bytes.get();
}

std::uint8_t ByteArray::operator[](std::uint32_t index) const
{
    AssertIsNotNull();
    ESS_ASSERT(IsValidIndex( index ));
    // Read, not Get, so reading a shared array copies nothing.
    return m_data.Read().m_bytes[index];
}

void ByteArray::Append(const void* p, std::uint32_t size, bool grow)
{
    ESS_ASSERT(p != NULL);
    if (IsNull()) {
        m_data.Reset(std::make_shared<ByteArrayData>(size, 0));
    }
    // Detach before writing, even though a grow below may replace the block again.
    ByteArrayData* pBa = &m_data.Get();
    // 64-bit sum: a 32-bit one could wrap and pass the room check.
    const std::uint64_t newSize = static_cast<std::uint64_t>(pBa->m_size) + size;
    if (newSize > pBa->m_capacity && grow) {
        ESS_ASSERT(newSize <= UINT32_MAX);
        // The new block is exactly newSize. Size 10 at capacity 10 plus 5 bytes gives capacity 15,
        // holding the old 10.
        auto bigger = std::make_shared<ByteArrayData>(static_cast<std::uint32_t>(newSize), pBa->m_size);
        if (pBa->m_size != 0) {
            std::memcpy(bigger->m_bytes.get(), pBa->m_bytes.get(), pBa->m_size);
        }
        m_data.Reset(std::move(bigger));
        // The pointer is taken again, since the old block may have been freed by Reset.
        pBa = &m_data.Get();
    }
    if (newSize > pBa->m_capacity) {
        // Without grow, bytes that overflow the capacity halt instead of being cut short.
        ESS_HALT("( ba.m_size + size ) <= ba.m_capacity");
    }
    if (size != 0) {
        std::memcpy(pBa->m_bytes.get() + pBa->m_size, p, size);
    }
    pBa->m_size += size;
}

void ByteArray::Fill(std::uint32_t size, std::uint8_t value)
{
    AssertIsNotNull();
    ByteArrayData& ba = m_data.Get();
    // The new size may be larger than the old one, up to the capacity.
    ESS_ASSERT(size <= ba.m_capacity);
    if (size != 0) {
        std::memset(ba.m_bytes.get(), value, size);
    }
    ba.m_size = size;
}

void ByteArray::Resize(std::uint32_t size)
{
    AssertIsNotNull();
    ByteArrayData& ba = m_data.Get();
    ESS_ASSERT(size <= ba.m_capacity);
    ba.m_size = size;
}

ByteArray ByteArray::CutFromBegin(std::uint32_t size)
{
    AssertIsNotNull();
    ESS_ASSERT(size <= m_data.Get().m_size);
    const ByteArrayData& old = m_data.Read();
    // The head is a fresh array whose capacity equals its size.
    ByteArray head(old.m_bytes.get(), size, 0);
    const std::uint32_t rest = old.m_size - size;
    // The tail keeps the old capacity. Size 10, capacity 16, cut 4 leaves 6 bytes with capacity
    // 16.
    auto tail = std::make_shared<ByteArrayData>(old.m_capacity, rest);
    if (rest != 0) {
        std::memcpy(tail->m_bytes.get(), old.m_bytes.get() + size, rest);
    }
    m_data.Reset(std::move(tail));
    return head;
}

std::string ByteArray::ToString(std::uint32_t limit, std::uint32_t offset) const
{
    // Returns before the offset assert, so any offset is accepted for a null or empty array.
    if (Size() == 0) {
        return std::string();
    }
    ESS_ASSERT(offset <= Size());
    std::string out;
    DumpToHexString(Data() + offset, Size() - offset, out, limit, "(...)");
    return out;
}

}  // namespace Utils
