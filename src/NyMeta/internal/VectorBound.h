#pragma once

#include <cstdint>

#include "NyMeta/FieldType.h"

namespace NyMeta::detail {

// The fewest payload bytes that one value of this type takes (a tagged value at least its tag and
// one byte; a record the sum over its fields, base included).
std::uint64_t MinWireSize(const FieldType& type);

// How many items a decoded vector gets for the count read from the payload: the count itself when
// the bytes left can hold that many items, otherwise one more than they can hold, so that reading
// the items fails where the payload ends, with the error that the payload itself calls for, and
// the room made stays in proportion to the payload. Items that take no bytes at all are refused
// beyond bytesLeft with "Vector count <count> exceeds the payload".
std::uint32_t BoundedItemCount(std::uint32_t count, const FieldType& itemType, std::uint32_t bytesLeft);

}  // namespace NyMeta::detail
