#pragma once

#include <cstdint>

namespace NyMeta {

// The static table of one smart-enum type: entry i is (m_names[i], m_values[i]) in declaration
// order. Values need not equal indexes and may repeat. Static data, never freed.
struct EnumRawInfo {
    const char* const* m_names = nullptr;
    const std::int32_t* m_values = nullptr;
    std::uint32_t m_count = 0;

    bool IsValidIndex(std::uint32_t index) const { return index < m_count; }
};

}  // namespace NyMeta
