#pragma once

#include <cstdint>

#include "Utils/ByteArray.h"

namespace QtSharedMemTransp::detail {

// One word of the segment, shared with the other process: written with an atomic exchange after
// the bytes it publishes, read with an acquiring load.
inline std::uint32_t LoadWord(const std::uint32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline void StoreWord(std::uint32_t* p, std::uint32_t value)
{
    __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}

// One direction's ring in the segment: its write index, its read index and capacity bytes of
// data. One process writes (and moves only the write index), the other reads (and moves only the
// read index). Holds at most capacity - 1 bytes; write == read means empty.
class Ring {
public:
    Ring() = default;
    // indices points at the two index words, data follows them.
    Ring(std::uint32_t* indices, std::uint32_t capacity);

    std::uint32_t Capacity() const { return m_capacity; }
    std::uint32_t Used() const;
    std::uint32_t BytesForWrite() const;
    // Both indices lie within the ring (the other process may have written anything).
    bool IndicesValid() const;

    // Copies size bytes in (at most BytesForWrite), then publishes the new write index.
    void Write(const std::uint8_t* p, std::uint32_t size);
    // Takes every used byte at once (empty when none), then publishes the new read index.
    Utils::ByteArray Read();

private:
    std::uint32_t* WriteIndex() const { return m_indices; }
    std::uint32_t* ReadIndex() const { return m_indices + 1; }
    std::uint8_t* Data() const { return reinterpret_cast<std::uint8_t*>(m_indices + 2); }

    std::uint32_t* m_indices = nullptr;
    std::uint32_t m_capacity = 0;
};

}  // namespace QtSharedMemTransp::detail
