#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NyMeta/DefaultMetaCache.h"
#include "NyMeta/Info.h"
#include "NyMeta/NyMetaObjectClearProcessor.h"
#include "NyMeta/ObjectBaseCached.h"
#include "NyMeta/SmartEnumT.h"
#include "Utils/ByteArray.h"

// Records and smart enums that the tests describe, print, clear, write and read.
namespace NyMetaTest {

using Cached = NyMeta::ObjectBaseCached<NyMeta::DefaultMetaCache>;

// Values differ from indexes and are not ordered.
class Color : public NyMeta::SmartEnumT<Color> {
public:
    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"Red", "Green", "Blue"};
        static const std::int32_t kValues[] = {0, 5, -7};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
        return kInfo;
    }
};

// One value twice.
class Twice : public NyMeta::SmartEnumT<Twice> {
public:
    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"First", "Second", "Again"};
        static const std::int32_t kValues[] = {3, 4, 3};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
        return kInfo;
    }
};

// The shape of a control event type: values equal to indexes.
class Event : public NyMeta::SmartEnumT<Event> {
public:
    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"PlayCompleted", "OffsPlayCompleted", "Detected"};
        static const std::int32_t kValues[] = {0, 1, 2};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
        return kInfo;
    }
};

// No entry of value 0: clearing such a field throws.
class NoZero : public NyMeta::SmartEnumT<NoZero> {
public:
    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"One", "Two"};
        static const std::int32_t kValues[] = {1, 2};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 2};
        return kInfo;
    }
};

struct Point : Cached {
    std::int32_t m_x = 0;
    std::uint16_t m_y = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_x", &m_x);
        info->AddField("m_y", &m_y);
        return info;
    }
};

// A nested record whose print is one text.
struct Stamp : Cached {
    std::int32_t m_seconds = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_seconds", &m_seconds);
        return info;
    }
    std::optional<std::wstring> ToStringOverride() const override
    {
        return L"<" + std::to_wstring(m_seconds) + L" s>";
    }
};

struct Empty : Cached {
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        return std::make_shared<NyMeta::Info>(this);
    }
};

// Every field kind a record may declare (codes 0 to 12, 14, 15, 16).
struct AllTypes : Cached {
    bool m_bool = false;
    std::uint8_t m_u8 = 0;
    std::int16_t m_i16 = 0;
    std::int32_t m_i32 = 0;
    std::int64_t m_i64 = 0;
    std::uint16_t m_u16 = 0;
    std::uint32_t m_u32 = 0;
    std::uint64_t m_u64 = 0;
    float m_float = 0;
    double m_double = 0;
    std::string m_text;
    std::wstring m_wide;
    Utils::ByteArray m_bytes;
    Color m_color;
    std::vector<std::string> m_names;
    std::vector<Point> m_points;
    std::vector<double> m_levels;
    Point m_origin;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_bool", &m_bool);
        info->AddField("m_u8", &m_u8);
        info->AddField("m_i16", &m_i16);
        info->AddField("m_i32", &m_i32);
        info->AddField("m_i64", &m_i64);
        info->AddField("m_u16", &m_u16);
        info->AddField("m_u32", &m_u32);
        info->AddField("m_u64", &m_u64);
        info->AddField("m_float", &m_float);
        info->AddField("m_double", &m_double);
        info->AddField("m_text", &m_text);
        info->AddField("m_wide", &m_wide);
        info->AddField("m_bytes", &m_bytes);
        info->AddField("m_color", &m_color);
        info->AddField("m_names", &m_names);
        info->AddField("m_points", &m_points);
        info->AddField("m_levels", &m_levels);
        info->AddField("m_origin", &m_origin);
        return info;
    }
};

// A field of code 13: no constructor makes one, so the description is written out by hand.
struct WithEnumValue : Cached {
    NyMeta::EnumValue m_code;
    std::vector<NyMeta::EnumValue> m_codes;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        NyMeta::FieldType type(NyMeta::FieldType::tInt32);
        type.m_type = NyMeta::FieldType::tEnum;
        info->m_fields.push_back(NyMeta::Info::Field{"m_code", type, Offset(&m_code)});
        const NyMeta::FieldType vector(NyMeta::FieldType::tVector, type, [](void* p) -> std::shared_ptr<NyMeta::IArray> {
            return std::make_shared<NyMeta::ArrayT<NyMeta::EnumValue>>(static_cast<std::vector<NyMeta::EnumValue>*>(p));
        });
        info->m_fields.push_back(NyMeta::Info::Field{"m_codes", vector, Offset(&m_codes)});
        return info;
    }

private:
    std::int32_t Offset(const void* member) const
    {
        return static_cast<std::int32_t>(static_cast<const char*>(member) -
                                         reinterpret_cast<const char*>(static_cast<const NyMeta::ObjectBase*>(this)));
    }
};

// A base record and a record that walks it first.
struct Header : Cached {
    bool m_flag = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_flag", &m_flag);
        return info;
    }
};

struct Version : Cached {
    std::uint16_t m_number = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_number", &m_number);
        return info;
    }
};

struct Packet : Header {
    std::vector<std::string> m_names;
    Version m_version;
    std::int32_t m_delta = 0;
    float m_gain = 0;
    std::wstring m_title;
    Utils::ByteArray m_data;
    Event m_event;
    Utils::ByteArray m_tail;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        const Header base;
        info->m_base = base.MetaInfo();
        info->AddField("m_names", &m_names);
        info->AddField("m_version", &m_version);
        info->AddField("m_delta", &m_delta);
        info->AddField("m_gain", &m_gain);
        info->AddField("m_title", &m_title);
        info->AddField("m_data", &m_data);
        info->AddField("m_event", &m_event);
        info->AddField("m_tail", &m_tail);
        return info;
    }
};

// A smart enum without a value-0 entry between two numbers.
struct Strict : Cached {
    std::int32_t m_before = 0;
    NoZero m_level;
    std::int32_t m_after = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_before", &m_before);
        info->AddField("m_level", &m_level);
        info->AddField("m_after", &m_after);
        return info;
    }
};

// A control-message-like record that clears itself when made.
struct Message : Cached {
    std::int32_t m_id;
    std::string m_name;

    Message() { NyMeta::ClearObject(this); }

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_id", &m_id);
        info->AddField("m_name", &m_name);
        return info;
    }
};

// A record of one field of type T.
template <class T>
struct One : Cached {
    T m_value{};

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_value", &m_value);
        return info;
    }
};

// Two fields, to see what follows a value.
template <class T, class U>
struct Two : Cached {
    T m_first{};
    U m_second{};

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_first", &m_first);
        info->AddField("m_second", &m_second);
        return info;
    }
};

}  // namespace NyMetaTest
