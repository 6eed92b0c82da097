#pragma once

#include <cstdint>
#include <string>

#include "NyMeta/EnumValue.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/SmartEnum.h"
#include "Utils/ByteArray.h"

namespace NyMeta {

// The MessagePack writer of the control payload: appends each item at the end of a byte array, so
// what the array held before stays in front. Integers take their shortest form; texts and bytes
// the first MessagePack format's raw header (never the 8-bit string length or binary forms);
// booleans are the integers 0 and 1. Lives for one write; the caller's thread.
class MsgPackSerializer {
public:
    explicit MsgPackSerializer(Utils::ByteArray& out) : m_out(out) {}

    void WriteTag(FieldType::Type code);

    void Write(bool value);
    void Write(std::uint8_t value);
    void Write(std::int16_t value);
    void Write(std::int32_t value);
    void Write(std::int64_t value);
    void Write(std::uint16_t value);
    void Write(std::uint32_t value);
    void Write(std::uint64_t value);
    void Write(float value);
    void Write(double value);
    void Write(const std::string& value);
    // The UTF-16 unit count, then each unit as an unsigned integer.
    void Write(const std::wstring& value);
    // The size, then (when not 0) the raw header and the bytes.
    void Write(const Utils::ByteArray& value);
    void Write(EnumValue value);
    // The current entry's integer value.
    void Write(const SmartEnum& value);
    // Raw header and bytes.
    void WriteRaw(const void* p, std::uint32_t size);

    // WriteTag(code), then Write(value), in one append (for the value types above).
    template <class T>
    void WriteTagged(FieldType::Type code, const T& value);

    // The packer's output stream.
    void write(const char* p, std::size_t size);

private:
    Utils::ByteArray& m_out;
};

}  // namespace NyMeta
