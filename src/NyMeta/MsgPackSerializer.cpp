#include "NyMeta/MsgPackSerializer.h"

#include <msgpack.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "ESS/Assert.h"

namespace NyMeta {

namespace {

// A new payload block holds at least this much: most records fit, so the array is not copied
// again and again while it grows from its first items.
constexpr std::uint32_t kMinCapacity = 1024;

// Collects the items of one value on the stack and hands them to the array in as few appends as
// room allows: one append costs far more than packing one small item.
class Batch {
public:
    explicit Batch(MsgPackSerializer& out) : m_out(out) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The packer's output stream.
    void write(const char* p, std::size_t size)
    {
        if (size > sizeof(m_bytes) - m_size) {
            Flush();
            if (size > sizeof(m_bytes)) {
                m_out.write(p, size);
                return;
            }
        }
        std::memcpy(m_bytes + m_size, p, size);
        m_size += size;
    }

    void Flush()
    {
        if (m_size != 0)
            m_out.write(m_bytes, m_size);
        m_size = 0;
    }

private:
    MsgPackSerializer& m_out;
    char m_bytes[256];
    std::size_t m_size = 0;
};

using Packer = msgpack::packer<Batch>;

void Pack(Packer& pk, bool value) { pk.pack_uint8(value ? 1 : 0); }
void Pack(Packer& pk, std::uint8_t value) { pk.pack_uint8(value); }
void Pack(Packer& pk, std::int16_t value) { pk.pack_int16(value); }
void Pack(Packer& pk, std::int32_t value) { pk.pack_int32(value); }
void Pack(Packer& pk, std::int64_t value) { pk.pack_int64(value); }
void Pack(Packer& pk, std::uint16_t value) { pk.pack_uint16(value); }
void Pack(Packer& pk, std::uint32_t value) { pk.pack_uint32(value); }
void Pack(Packer& pk, std::uint64_t value) { pk.pack_uint64(value); }
void Pack(Packer& pk, EnumValue value) { pk.pack_int32(value.m_value); }
void Pack(Packer& pk, const SmartEnum& value) { pk.pack_int32(value.CastToInt()); }

// The packer writes a float of integral value as an integer, which no float field accepts; so
// the fixed forms are written here.
void Pack(Packer& pk, float value)
{
    char item[5] = {static_cast<char>(0xca)};
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        item[1 + i] = static_cast<char>(bits >> (24 - 8 * i));
    pk.pack_v4raw_body(item, sizeof(item));
}

void Pack(Packer& pk, double value)
{
    char item[9] = {static_cast<char>(0xcb)};
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        item[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
    pk.pack_v4raw_body(item, sizeof(item));
}

void PackRaw(Packer& pk, const void* p, std::uint32_t size)
{
    pk.pack_v4raw(size);
    if (size != 0)
        pk.pack_v4raw_body(static_cast<const char*>(p), size);
}

void Pack(Packer& pk, const std::string& value)
{
    ESS_ASSERT(value.size() <= std::numeric_limits<std::uint32_t>::max());
    PackRaw(pk, value.data(), static_cast<std::uint32_t>(value.size()));
}

// A text's UTF-16 units as Utils::ToUtf16Units gives them (U+FFFD for what is no Unicode scalar
// value, a surrogate pair above U+FFFF), each in the packer's shortest unsigned form.
class WideUnits {
public:
    explicit WideUnits(const std::wstring& text) : m_text(text) {}

    std::size_t Count() const
    {
        std::size_t n = m_text.size();
        for (wchar_t wc : m_text)
            n += Scalar(wc) > 0xFFFF ? 1 : 0;
        return n;
    }

    // Encoded here, handed over a block at a time: one packer call per unit costs more than the unit.
    void PackAll(Packer& pk) const
    {
        char block[3 * 64];
        std::size_t used = 0;
        for (wchar_t wc : m_text) {
            if (used > sizeof(block) - 6) {
                pk.pack_v4raw_body(block, static_cast<std::uint32_t>(used));
                used = 0;
            }
            char32_t c = Scalar(wc);
            if (c > 0xFFFF) {
                c -= 0x10000;
                used += Put(block + used, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                used += Put(block + used, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                used += Put(block + used, static_cast<std::uint16_t>(c));
            }
        }
        if (used != 0)
            pk.pack_v4raw_body(block, static_cast<std::uint32_t>(used));
    }

private:
    static char32_t Scalar(wchar_t wc)
    {
        const auto c = static_cast<char32_t>(wc);
        return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) ? c : char32_t{0xFFFD};
    }

    static std::size_t Put(char* out, std::uint16_t unit)
    {
        if (unit < 0x80) {
            out[0] = static_cast<char>(unit);
            return 1;
        }
        if (unit < 0x100) {
            out[0] = static_cast<char>(0xcc);
            out[1] = static_cast<char>(unit);
            return 2;
        }
        out[0] = static_cast<char>(0xcd);
        out[1] = static_cast<char>(unit >> 8);
        out[2] = static_cast<char>(unit & 0xFF);
        return 3;
    }

    const std::wstring& m_text;
};

void Pack(Packer& pk, const std::wstring& value)
{
    const WideUnits units(value);
    const std::size_t count = units.Count();
    ESS_ASSERT(count <= std::numeric_limits<std::uint32_t>::max());
    pk.pack_uint32(static_cast<std::uint32_t>(count));
    units.PackAll(pk);
}

void Pack(Packer& pk, const Utils::ByteArray& value)
{
    const std::uint32_t size = value.Size();
    pk.pack_uint32(size);
    if (size != 0)
        PackRaw(pk, value.Data(), size);
}

template <class T>
void WriteOne(MsgPackSerializer& out, const T& value)
{
    Batch batch(out);
    Packer pk(batch);
    Pack(pk, value);
    batch.Flush();
}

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

void MsgPackSerializer::WriteTag(FieldType::Type code) { WriteOne(*this, static_cast<std::uint8_t>(code)); }

void MsgPackSerializer::Write(bool value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::uint8_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::int16_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::int32_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::int64_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::uint16_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::uint32_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(std::uint64_t value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(float value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(double value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(const std::string& value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(const std::wstring& value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(const Utils::ByteArray& value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(EnumValue value) { WriteOne(*this, value); }
void MsgPackSerializer::Write(const SmartEnum& value) { WriteOne(*this, value); }

void MsgPackSerializer::WriteRaw(const void* p, std::uint32_t size)
{
    Batch batch(*this);
    Packer pk(batch);
    PackRaw(pk, p, size);
    batch.Flush();
}

template <class T>
void MsgPackSerializer::WriteTagged(FieldType::Type code, const T& value)
{
    Batch batch(*this);
    Packer pk(batch);
    pk.pack_uint8(static_cast<std::uint8_t>(code));
    Pack(pk, value);
    batch.Flush();
}

template void MsgPackSerializer::WriteTagged(FieldType::Type, const bool&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::uint8_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::int16_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::int32_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::int64_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::uint16_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::uint32_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::uint64_t&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const float&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const double&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::string&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const std::wstring&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const Utils::ByteArray&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const EnumValue&);
template void MsgPackSerializer::WriteTagged(FieldType::Type, const SmartEnum&);

}  // namespace NyMeta
