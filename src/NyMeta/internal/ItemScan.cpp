/*
 * Finds where one MessagePack item ends without unpacking it. FormOf classifies a first byte into
 * a kind and a header size. LengthOf reads a raw length or an element count from that header.
 * ScanItem walks the bytes with a running count of items still owed: it skips raw bodies and adds
 * the element counts of arrays and maps. An undefined first byte throws as soon as it is met, and
 * running out of bytes gives an incomplete extent.
 */
#include "NyMeta/internal/ItemScan.h"

#include <msgpack.hpp>

namespace NyMeta::detail {

namespace {

enum class Kind { Scalar, Raw, Array, Map, Undefined };

struct Form {
    Kind m_kind;
    // Bytes of the header, first byte included.
    std::uint8_t m_header;
    // Bytes of the big-endian length or count inside the header (0: inline in the first byte).
    std::uint8_t m_lengthBytes;
};

// Positive and negative fixints, fixmaps, fixarrays and fixraws are matched by range, and every
// other byte is matched exactly. A fixed-size scalar keeps its body inside the header size, so
// 0xcd counts as 3 bytes with no length field.
Form FormOf(std::uint8_t b)
{
    if (b <= 0x7f || b >= 0xe0)
        return {Kind::Scalar, 1, 0};
    if (b <= 0x8f)
        return {Kind::Map, 1, 0};
    if (b <= 0x9f)
        return {Kind::Array, 1, 0};
    if (b <= 0xbf)
        return {Kind::Raw, 1, 0};
    switch (b) {
    case 0xc0:
    case 0xc2:
    case 0xc3:
        return {Kind::Scalar, 1, 0};
    case 0xcc:
    case 0xd0:
        return {Kind::Scalar, 2, 0};
    case 0xcd:
    case 0xd1:
        return {Kind::Scalar, 3, 0};
    case 0xca:
    case 0xce:
    case 0xd2:
        return {Kind::Scalar, 5, 0};
    case 0xcb:
    case 0xcf:
    case 0xd3:
        return {Kind::Scalar, 9, 0};
    case 0xda:
        return {Kind::Raw, 3, 2};
    case 0xdb:
        return {Kind::Raw, 5, 4};
    case 0xdc:
        return {Kind::Array, 3, 2};
    case 0xdd:
        return {Kind::Array, 5, 4};
    case 0xde:
        return {Kind::Map, 3, 2};
    case 0xdf:
        return {Kind::Map, 5, 4};
    default:
        return {Kind::Undefined, 1, 0};
    }
}

std::uint64_t LengthOf(const std::uint8_t* header, const Form& form)
{
    if (form.m_lengthBytes == 0) {
        switch (form.m_kind) {
        case Kind::Raw:
            // Fixed forms hold the length in their low bits: 0xa3 is a 3-byte raw, and 0x92 is a
            // 2-element array.
            return header[0] & 0x1fu;
        case Kind::Array:
        case Kind::Map:
            return header[0] & 0x0fu;
        default:
            return 0;
        }
    }
    // The length is big-endian, so 0xdc 0x01 0x00 gives an array of 256 elements.
    std::uint64_t value = 0;
    for (std::uint8_t i = 1; i <= form.m_lengthBytes; ++i)
        value = (value << 8) | header[i];
    return value;
}

}  // namespace

ItemExtent ScanItem(const std::uint8_t* p, std::size_t size)
{
    ItemExtent extent;
    if (size == 0)
        return extent;
    const Kind first = FormOf(p[0]).m_kind;
    // Set from the first byte alone, so it is reported even when the item turns out incomplete.
    extent.m_container = first == Kind::Array || first == Kind::Map;

    // Items still to be seen; each takes at least one byte, so the loop ends within size steps.
    std::uint64_t pending = 1;
    std::uint64_t pos = 0;
    while (pending != 0) {
        if (pos >= size)
            return extent;
        const Form form = FormOf(p[pos]);
        // Checked before the bounds, so an undefined byte at the very end of the input throws
        // instead of reporting an incomplete item.
        if (form.m_kind == Kind::Undefined)
            throw msgpack::parse_error("parse error");
        if (pos + form.m_header > size)
            return extent;
        const std::uint64_t length = LengthOf(p + pos, form);
        pos += form.m_header;
        --pending;
        switch (form.m_kind) {
        case Kind::Raw:
            if (length > size - pos)
                return extent;
            pos += length;
            break;
        case Kind::Array:
            pending += length;
            break;
        case Kind::Map:
            // A map entry owes a key and a value. Example: 92 01 a1 61 ends at 4 bytes. The array
            // owes 2 items, 01 pays one, and a1 pays the other and skips its 1-byte body.
            pending += 2 * length;
            break;
        default:
            break;
        }
    }
    extent.m_complete = true;
    extent.m_length = pos;
    return extent;
}

}  // namespace NyMeta::detail
