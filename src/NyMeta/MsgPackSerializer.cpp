#include "NyMeta/MsgPackSerializer.h"

#include <msgpack.hpp>

#include <algorithm>
#include <bit>
#include <limits>

#include "ESS/Assert.h"
#include "Utils/TextEncodings.h"

namespace NyMeta {

namespace {

using Packer = msgpack::packer<MsgPackSerializer>;

constexpr std::uint32_t kMinCapacity = 64;

}  // namespace

void MsgPackSerializer::write(const char* p, std::size_t size)
{
    ESS_ASSERT(size <= std::numeric_limits<std::uint32_t>::max() - m_out.Size());
    const auto n = static_cast<std::uint32_t>(size);
    const std::uint64_t needed = std::uint64_t{m_out.Size()} + n;
    if (needed > m_out.Capacity()) {
        // Room grows geometrically: a block of exactly the new size per item would copy the whole
        // payload for every item.
        const std::uint64_t capacity = std::min<std::uint64_t>(
            std::max<std::uint64_t>({needed, std::uint64_t{m_out.Capacity()} * 2, kMinCapacity}),
            std::numeric_limits<std::uint32_t>::max());
        Utils::ByteArray bigger(std::uint32_t{0}, std::uint8_t{0}, static_cast<std::uint32_t>(capacity));
        if (m_out.Size() != 0)
            bigger.Append(m_out.Data(), m_out.Size());
        m_out = bigger;
    }
    m_out.Append(p, n);
}

void MsgPackSerializer::WriteTag(FieldType::Type code)
{
    Packer(*this).pack_uint8(static_cast<std::uint8_t>(code));
}

void MsgPackSerializer::Write(bool value) { Packer(*this).pack_uint8(value ? 1 : 0); }
void MsgPackSerializer::Write(std::uint8_t value) { Packer(*this).pack_uint8(value); }
void MsgPackSerializer::Write(std::int16_t value) { Packer(*this).pack_int16(value); }
void MsgPackSerializer::Write(std::int32_t value) { Packer(*this).pack_int32(value); }
void MsgPackSerializer::Write(std::int64_t value) { Packer(*this).pack_int64(value); }
void MsgPackSerializer::Write(std::uint16_t value) { Packer(*this).pack_uint16(value); }
void MsgPackSerializer::Write(std::uint32_t value) { Packer(*this).pack_uint32(value); }
void MsgPackSerializer::Write(std::uint64_t value) { Packer(*this).pack_uint64(value); }
// The packer writes a float of integral value as an integer, which no float field accepts; so
// the fixed forms are written here.
void MsgPackSerializer::Write(float value)
{
    char item[5] = {static_cast<char>(0xca)};
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        item[1 + i] = static_cast<char>(bits >> (24 - 8 * i));
    write(item, sizeof(item));
}

void MsgPackSerializer::Write(double value)
{
    char item[9] = {static_cast<char>(0xcb)};
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        item[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
    write(item, sizeof(item));
}
void MsgPackSerializer::Write(EnumValue value) { Packer(*this).pack_int32(value.m_value); }
void MsgPackSerializer::Write(const SmartEnum& value) { Packer(*this).pack_int32(value.CastToInt()); }

void MsgPackSerializer::Write(const std::string& value)
{
    ESS_ASSERT(value.size() <= std::numeric_limits<std::uint32_t>::max());
    WriteRaw(value.data(), static_cast<std::uint32_t>(value.size()));
}

void MsgPackSerializer::Write(const std::wstring& value)
{
    const std::u16string units = Utils::ToUtf16Units(value);
    ESS_ASSERT(units.size() <= std::numeric_limits<std::uint32_t>::max());
    Packer packer(*this);
    packer.pack_uint32(static_cast<std::uint32_t>(units.size()));
    for (char16_t unit : units)
        packer.pack_uint16(static_cast<std::uint16_t>(unit));
}

void MsgPackSerializer::Write(const Utils::ByteArray& value)
{
    const std::uint32_t size = value.Size();
    Packer(*this).pack_uint32(size);
    if (size != 0)
        WriteRaw(value.Data(), size);
}

void MsgPackSerializer::WriteRaw(const void* p, std::uint32_t size)
{
    Packer packer(*this);
    packer.pack_v4raw(size);
    if (size != 0)
        packer.pack_v4raw_body(static_cast<const char*>(p), size);
}

}  // namespace NyMeta
