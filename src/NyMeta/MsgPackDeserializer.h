#pragma once

#include <msgpack.hpp>

#include <cstdint>
#include <string>
#include <type_traits>

#include "NyMeta/EnumValue.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/SmartEnum.h"
#include "Utils/ByteArray.h"

namespace NyMeta {

// The MessagePack reader of one control payload, strictly forward. Bytes reach the unpacker in
// portions of at most kPortion, only when it has no complete item left. Errors: ESS::Exception
// "Not enough byte to deserialize " + type name when the payload ends before an item,
// msgpack::type_error for an item of another type or out of the target's range,
// msgpack::unpack_error "parse error" for a form the payload does not use (8-bit string length,
// binary, extension). Lives for one decode on the caller's thread; the payload must not change.
class MsgPackDeserializer {
public:
    static constexpr std::uint32_t kPortion = 8192;

    explicit MsgPackDeserializer(const Utils::ByteArray& data);

    // The next complete item; false when the payload ends before one is complete.
    bool Next(msgpack::object_handle& item);

    MsgPackDeserializer& operator>>(std::uint8_t& value);
    MsgPackDeserializer& operator>>(std::int16_t& value);
    MsgPackDeserializer& operator>>(std::uint16_t& value);
    MsgPackDeserializer& operator>>(std::int32_t& value);
    MsgPackDeserializer& operator>>(std::uint32_t& value);
    MsgPackDeserializer& operator>>(std::int64_t& value);
    MsgPackDeserializer& operator>>(std::uint64_t& value);
    // A 0xca or 0xcb item (no integer); a double is narrowed.
    MsgPackDeserializer& operator>>(float& value);
    MsgPackDeserializer& operator>>(double& value);
    // A raw item; its bytes as they are.
    MsgPackDeserializer& operator>>(std::string& value);

    // One raw item of exactly count bytes into a new block of that capacity; "Wrong size" when
    // the item has another length.
    void Get(Utils::ByteArray& dst, std::uint32_t count);

    // A field's tag: read as a signed 32-bit integer for codes 1 to 10, else as unsigned 8-bit.
    std::int32_t ReadTag(FieldType::Type code);

    // Field values after their tag.
    void Read(bool& value);
    void Read(std::wstring& value);
    void Read(Utils::ByteArray& value);
    void Read(EnumValue& value);
    void Read(SmartEnum& value);
    template <class T>
    void Read(T& value)
    {
        *this >> value;
    }

    // Payload bytes after the last item taken.
    std::uint32_t BytesLeft() const { return m_data.Size() - m_consumed; }

private:
    // Scans the next item in the payload and hands portions to the unpacker until parse() gives
    // it; false when the payload ends before the item is complete.
    template <class TParse>
    bool Pull(TParse parse);
    // The next item, parsed in the unpacker's own zone instead of a new zone per item; the item
    // lives until the zone is cleared (after its conversion).
    bool NextInPlace(msgpack::object& item);
    template <class T>
    T ReadValue();
    void Fetch(msgpack::object& item, const char* missingName);

    // The unpacker's parsing half, whose next() leaves the item in the unpacker's zone.
    using Parser = msgpack::v2::parser<msgpack::v2::unpacker, msgpack::v2::zone_push_finalizer>;
    static_assert(std::is_base_of_v<Parser, msgpack::unpacker>);

    const Utils::ByteArray& m_data;
    msgpack::unpacker m_unpacker;
    // Bytes handed to the unpacker, and bytes of the items taken out of it.
    std::uint32_t m_handedOver = 0;
    std::uint32_t m_consumed = 0;
};

}  // namespace NyMeta
