#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ESS/Assert.h"

namespace VMware::Shared {

namespace Constants {
// The largest message in either direction, and the largest announced total of a received one.
constexpr std::size_t c_defaultBufferLength = 1600;
// The most writes pending at the host at one time.
constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;
// The one channel's name (7 characters in the 8-byte field).
constexpr const char* c_channelName = "NyTvVCh";
}  // namespace Constants

// Fills the array with 0, then copies src; a source as long as the array leaves no terminating 0.
template <std::size_t TArrSize>
void ArrCopy(const std::string& src, char (&dst)[TArrSize])
{
    std::memset(dst, 0, TArrSize);
    if (src.empty())
        return;
    ESS_ASSERT(TArrSize >= src.size());
    std::memcpy(dst, src.data(), src.size());
}

}  // namespace VMware::Shared
