#pragma once

#include <cstddef>

namespace Win32 {

// One block from malloc, freed when the object goes. Not copyable.
class RaiiMalloc {
public:
    // Raises ESS::Exception "Failed malloc() for <size> bytes" when there is no block.
    explicit RaiiMalloc(std::size_t size);
    ~RaiiMalloc();
    RaiiMalloc(const RaiiMalloc&) = delete;
    RaiiMalloc& operator=(const RaiiMalloc&) = delete;

    void* Get() const { return m_p; }
    std::size_t Size() const { return m_size; }

private:
    void* m_p;
    std::size_t m_size;
};

}  // namespace Win32
