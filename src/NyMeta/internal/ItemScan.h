#pragma once

#include <cstddef>
#include <cstdint>

namespace NyMeta::detail {

// Where the next MessagePack item ends, found without building it.
struct ItemExtent {
    // The whole item lies within the bytes looked at.
    bool m_complete = false;
    // The item's size in bytes, when complete.
    std::uint64_t m_length = 0;
    // The item is an array or a map (no field accepts one).
    bool m_container = false;
};

// Looks at the item that starts at p, within size bytes. A first byte of an item or of a nested
// element that the payload's MessagePack does not define (0xc1, the binary and extension forms
// 0xc4 to 0xc9 and 0xd4 to 0xd8, the 8-bit string length 0xd9) throws msgpack::parse_error
// "parse error", as the unpacker would on meeting it. Memory use does not depend on the input
// (nesting and element counts are counted, not stacked); time is linear in the bytes looked at.
ItemExtent ScanItem(const std::uint8_t* p, std::size_t size);

}  // namespace NyMeta::detail
