#include "Platform/WinImpl/Win32/RaiiMalloc.h"

#include <fmt/format.h>

#include <cstdlib>

#include "ESS/Throw.h"

namespace Win32 {

RaiiMalloc::RaiiMalloc(std::size_t size) : m_p(std::malloc(size)), m_size(size)
{
    if (m_p == nullptr)
        ESS_THROW_MSG(fmt::format("Failed malloc() for {} bytes", size));
}

RaiiMalloc::~RaiiMalloc()
{
    std::free(m_p);
}

}  // namespace Win32
