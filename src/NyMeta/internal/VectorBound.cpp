/*
 * Works out, from a field's description, the fewest bytes its value can occupy in a payload. That
 * minimum caps vector counts read from the payload against the bytes that remain.
 */
#include "NyMeta/internal/VectorBound.h"

#include <algorithm>
#include <string>

#include "ESS/Throw.h"
#include "NyMeta/Info.h"

namespace NyMeta::detail {

namespace {

// Beyond any payload's size; sums stop here instead of wrapping.
constexpr std::uint64_t kCap = std::uint64_t{1} << 40;

std::uint64_t MinRecordSize(const Info& info)
{
    // A record's minimum includes its base's minimum, found recursively, and then adds each of its
    // own fields.
    std::uint64_t size = info.m_base ? MinRecordSize(*info.m_base) : 0;
    for (const Info::Field& field : info.m_fields)
        size = std::min(kCap, size + MinWireSize(field.m_type));
    return size;
}

}  // namespace

std::uint64_t MinWireSize(const FieldType& type)
{
    if (type.m_type == FieldType::tComplexType && type.m_complexType)
        return MinRecordSize(*type.m_complexType);
    return 2;
}

std::uint32_t BoundedItemCount(std::uint32_t count, const FieldType& itemType, std::uint32_t bytesLeft)
{
    const std::uint64_t itemSize = MinWireSize(itemType);
    if (itemSize == 0) {
        if (count > bytesLeft)
            ESS_THROW_MSG("Vector count " + std::to_string(count) + " exceeds the payload");
        return count;
    }
    const std::uint64_t fitting = bytesLeft / itemSize;
    // Example: a count of 4294967295 text items, each at least 2 bytes, with 4 bytes left. Only 2
    // items fit, so 3 are made and reading the third fails.
    return count <= fitting ? count : static_cast<std::uint32_t>(fitting + 1);
}

}  // namespace NyMeta::detail
