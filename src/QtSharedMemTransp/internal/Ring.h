#pragma once

#include <cstdint>
#include <optional>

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
//
// The other process may change either word at any moment, to anything: every cycle loads both
// once with Load(), and every size and offset is computed from that snapshot alone, never from the
// segment again.
class Ring {
public:
    // Both indices as loaded once, each within the ring.
    struct Indices {
        std::uint32_t m_write;
        std::uint32_t m_read;
    };

    Ring() = default;
    // indices points at the two index words, data follows them.
    Ring(std::uint32_t* indices, std::uint32_t capacity);

    std::uint32_t Capacity() const { return m_capacity; }
    // Empty when either index lies outside the ring.
    std::optional<Indices> Load() const;
    std::uint32_t Used(const Indices& at) const;
    std::uint32_t BytesForWrite(const Indices& at) const;

    // Copies size bytes in at at's write index, publishes the new write index and returns the
    // indices after it. More than BytesForWrite(at) is a failed assertion "BytesForWrite() >= size".
    Indices Write(const Indices& at, const std::uint8_t* p, std::uint32_t size);
    // Takes every byte used at at (empty when none), then publishes the new read index.
    Utils::ByteArray Read(const Indices& at);

private:
    std::uint32_t* WriteIndex() const { return m_indices; }
    std::uint32_t* ReadIndex() const { return m_indices + 1; }
    std::uint8_t* Data() const { return reinterpret_cast<std::uint8_t*>(m_indices + 2); }

    std::uint32_t* m_indices = nullptr;
    std::uint32_t m_capacity = 0;
};

}  // namespace QtSharedMemTransp::detail
