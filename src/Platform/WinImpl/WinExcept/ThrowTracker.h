#pragma once

#include <cstddef>
#include <cstdint>

namespace WinExcept {

// Where an exception was thrown: the throw site and the stack above it, recorded when the
// program's own code throws (boost's and the standard library's header code included; throws
// inside shared libraries are not seen).
struct ThrowPoint {
    static constexpr std::size_t kMaxFrames = 64;
    std::uintptr_t m_address = 0;
    std::size_t m_count = 0;
    void* m_frames[kMaxFrames] = {};
};

// The throw point of the thrown object, when this thread recorded it among its last throws.
bool FindThrowPoint(const void* thrownObject, ThrowPoint& out);

}  // namespace WinExcept
