#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "NyMeta/EnumValue.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/IArray.h"
#include "NyMeta/SmartEnum.h"
#include "Utils/ByteArray.h"

namespace NyMeta {

namespace detail {
template <class T>
inline constexpr bool kNoFieldType = false;
}  // namespace detail

// The field-type code of a value type; processors tag and check values with it.
template <class T>
constexpr FieldType::Type FieldTypeOf()
{
    using FT = FieldType;
    if constexpr (std::is_same_v<T, bool>)
        return FT::tBool;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return FT::tUInt8;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return FT::tInt16;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return FT::tInt32;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return FT::tInt64;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return FT::tUInt16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return FT::tUInt32;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return FT::tUInt64;
    else if constexpr (std::is_same_v<T, float>)
        return FT::tFloat;
    else if constexpr (std::is_same_v<T, double>)
        return FT::tDouble;
    else if constexpr (std::is_same_v<T, std::string>)
        return FT::tString;
    else if constexpr (std::is_same_v<T, std::wstring>)
        return FT::tWString;
    else if constexpr (std::is_same_v<T, Utils::ByteArray>)
        return FT::tByteArray;
    else if constexpr (std::is_same_v<T, EnumValue>)
        return FT::tEnum;
    else if constexpr (std::is_base_of_v<SmartEnum, T>)
        return FT::tSmartEnum;
    else if constexpr (std::is_base_of_v<IArray, T>)
        return FT::tVector;
    else
        static_assert(detail::kNoFieldType<T>, "no field type for this value type");
}

}  // namespace NyMeta
