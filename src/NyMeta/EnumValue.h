#pragma once

#include <cstdint>

namespace NyMeta {

// A plain enum value: one signed 32-bit integer (field code 13).
struct EnumValue {
    std::int32_t m_value = 0;
};

}  // namespace NyMeta
