#include "NyMeta/MsgPackDeserializer.h"

#include <algorithm>
#include <cstring>

#include "ESS/Assert.h"
#include "NyMeta/internal/ItemScan.h"
#include "Utils/TextEncodings.h"

namespace NyMeta {

namespace {

// Items own their memory: texts are copied out of the unpacker's buffer.
bool NoReference(msgpack::type::object_type, std::size_t, void*) { return false; }

// The type names in "Not enough byte to deserialize " texts.
template <class T>
constexpr const char* ReadName();
template <>
constexpr const char* ReadName<std::uint8_t>() { return "unsigned char"; }
template <>
constexpr const char* ReadName<std::int16_t>() { return "short"; }
template <>
constexpr const char* ReadName<std::uint16_t>() { return "unsigned short"; }
template <>
constexpr const char* ReadName<std::int32_t>() { return "int"; }
template <>
constexpr const char* ReadName<std::uint32_t>() { return "unsigned int"; }
template <>
constexpr const char* ReadName<std::int64_t>() { return "__int64"; }
template <>
constexpr const char* ReadName<std::uint64_t>() { return "unsigned __int64"; }
template <>
constexpr const char* ReadName<float>() { return "float"; }
template <>
constexpr const char* ReadName<double>() { return "double"; }
template <>
constexpr const char* ReadName<std::string>()
{
    return "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";
}

template <class T>
T Convert(const msgpack::object& o)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (o.type != msgpack::type::FLOAT32 && o.type != msgpack::type::FLOAT64)
            throw msgpack::type_error();
        return static_cast<T>(o.via.f64);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (o.type != msgpack::type::STR)
            throw msgpack::type_error();
        return std::string(o.via.str.ptr, o.via.str.size);
    } else {
        return o.as<T>();
    }
}

}  // namespace

MsgPackDeserializer::MsgPackDeserializer(const Utils::ByteArray& data)
    : m_data(data), m_unpacker(&NoReference, nullptr, kPortion)
{
}

template <class TParse>
bool MsgPackDeserializer::Pull(TParse parse)
{
    // The item is looked at in the payload first: the unpacker would reserve room for a container's
    // elements as soon as it meets the count, before their bytes are there.
    if (BytesLeft() == 0)
        return false;
    const detail::ItemExtent extent = detail::ScanItem(m_data.Data() + m_consumed, BytesLeft());
    if (!extent.m_complete)
        return false;
    // No field accepts an array or a map; the type error comes without building it.
    if (extent.m_container)
        throw msgpack::type_error();
    while (!parse()) {
        ESS_ASSERT(m_handedOver < m_data.Size());
        const std::uint32_t portion = std::min(m_data.Size() - m_handedOver, kPortion);
        m_unpacker.reserve_buffer(portion);
        std::memcpy(m_unpacker.buffer(), m_data.Data() + m_handedOver, portion);
        m_unpacker.buffer_consumed(portion);
        m_handedOver += portion;
    }
    m_consumed += static_cast<std::uint32_t>(extent.m_length);
    return true;
}

bool MsgPackDeserializer::Next(msgpack::object_handle& item)
{
    return Pull([&] { return m_unpacker.next(item); });
}

bool MsgPackDeserializer::NextInPlace(msgpack::object& item)
{
    // What unpacker::next does, less moving the zone into a new handle and making a new zone
    // (an 8 KB block) for every item. Texts are copied into the zone (never referenced in the
    // buffer), so the zone holds the item alone.
    return Pull([&] {
        if (!m_unpacker.Parser::next())
            return false;
        item = m_unpacker.data();
        m_unpacker.Parser::reset();
        return true;
    });
}

namespace {

// Releases the item's memory once it has been converted, or its conversion has failed.
class ItemRelease {
public:
    explicit ItemRelease(msgpack::unpacker& unpacker) : m_unpacker(unpacker) {}
    ItemRelease(const ItemRelease&) = delete;
    ItemRelease& operator=(const ItemRelease&) = delete;
    ~ItemRelease() { m_unpacker.reset_zone(); }

private:
    msgpack::unpacker& m_unpacker;
};

}  // namespace

void MsgPackDeserializer::Fetch(msgpack::object& item, const char* missingName)
{
    if (!NextInPlace(item))
        ESS_THROW_MSG(std::string("Not enough byte to deserialize ") + missingName);
}

template <class T>
T MsgPackDeserializer::ReadValue()
{
    msgpack::object item;
    if (!NextInPlace(item))
        ESS_THROW_MSG(std::string("Not enough byte to deserialize ") + ReadName<T>());
    const ItemRelease release(m_unpacker);
    return Convert<T>(item);
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::uint8_t& value)
{
    value = ReadValue<std::uint8_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::int16_t& value)
{
    value = ReadValue<std::int16_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::uint16_t& value)
{
    value = ReadValue<std::uint16_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::int32_t& value)
{
    value = ReadValue<std::int32_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::uint32_t& value)
{
    value = ReadValue<std::uint32_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::int64_t& value)
{
    value = ReadValue<std::int64_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::uint64_t& value)
{
    value = ReadValue<std::uint64_t>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(float& value)
{
    value = ReadValue<float>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(double& value)
{
    value = ReadValue<double>();
    return *this;
}

MsgPackDeserializer& MsgPackDeserializer::operator>>(std::string& value)
{
    value = ReadValue<std::string>();
    return *this;
}

void MsgPackDeserializer::Get(Utils::ByteArray& dst, std::uint32_t count)
{
    msgpack::object o;
    Fetch(o, "raw bytes array");
    const ItemRelease release(m_unpacker);
    if (o.type != msgpack::type::STR)
        throw msgpack::type_error();
    // A shorter item is as wrong as a longer one: the field must not keep undefined bytes.
    if (o.via.str.size != count)
        ESS_THROW_MSG("Wrong size");
    // The block is made after the item was read, so a size beyond the payload allocates nothing.
    dst = Utils::ByteArray(o.via.str.ptr, count);
}

std::int32_t MsgPackDeserializer::ReadTag(FieldType::Type code)
{
    if (code >= FieldType::tUInt8 && code <= FieldType::tString)
        return ReadValue<std::int32_t>();
    return ReadValue<std::uint8_t>();
}

void MsgPackDeserializer::Read(bool& value)
{
    value = ReadValue<std::uint8_t>() != 0;
}

void MsgPackDeserializer::Read(std::wstring& value)
{
    const auto count = ReadValue<std::uint32_t>();
    std::u16string units;
    // Each unit takes at least one byte, so the payload bounds the room reserved.
    units.reserve(std::min(count, BytesLeft()));
    for (std::uint32_t i = 0; i < count; ++i)
        units.push_back(static_cast<char16_t>(ReadValue<std::uint16_t>()));
    value = Utils::FromUtf16Units(units);
}

void MsgPackDeserializer::Read(Utils::ByteArray& value)
{
    const auto size = ReadValue<std::uint32_t>();
    if (size == 0) {
        value = Utils::ByteArray();
        return;
    }
    Get(value, size);
}

void MsgPackDeserializer::Read(EnumValue& value)
{
    value.m_value = ReadValue<std::int32_t>();
}

void MsgPackDeserializer::Read(SmartEnum& value)
{
    value.FromInt(EnumValue{ReadValue<std::int32_t>()}, /*throwOnError=*/true);
}

}  // namespace NyMeta
