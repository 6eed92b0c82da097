#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace NyMeta {

class IArray;
class Info;
class ObjectBase;
struct EnumMetaInfo;

// The kind of one field. Copied by value; copies share the item type, the nested description and
// the enum information. Members a kind does not use stay empty.
struct FieldType {
    // Wire values (the MessagePack writer sends them as tags); not ordered by size.
    enum Type : std::int32_t {
        tBool = 0,
        tUInt8 = 1,
        tInt16 = 2,
        tInt32 = 3,
        tInt64 = 4,
        tUInt16 = 5,
        tUInt32 = 6,
        tUInt64 = 7,
        tFloat = 8,
        tDouble = 9,
        tString = 10,
        tWString = 11,
        tByteArray = 12,
        tEnum = 13,
        tSmartEnum = 14,
        tVector = 15,
        tComplexType = 16,
    };

    // From the address of a vector field to a new view over it.
    using ArrayFactory = std::function<std::shared_ptr<IArray>(void*)>;
    // From the address of a nested-record field to the record.
    using ObjExtract = std::function<ObjectBase*(void*)>;

    // Codes 0 to 12 (tEnum has no constructor: no record declares such a field).
    explicit FieldType(Type t);
    // A vector (tVector) of items of itemType.
    FieldType(Type t, const FieldType& itemType, ArrayFactory fn);
    // A nested record (tComplexType) with its description.
    FieldType(Type t, ObjExtract fn, std::shared_ptr<const Info> complexType);
    // A smart enum (tSmartEnum).
    FieldType(Type t, std::shared_ptr<const EnumMetaInfo> enumInfo);

    Type m_type;
    std::shared_ptr<const FieldType> m_itemType;
    ArrayFactory m_arrayFactory;
    std::shared_ptr<const Info> m_complexType;
    ObjExtract m_objExtract;
    std::shared_ptr<const EnumMetaInfo> m_enumInfo;
};

// Codes 0 to 13: values that the processors handle one by one.
constexpr bool TypeIsSimple(FieldType::Type t)
{
    return t >= FieldType::tBool && t <= FieldType::tEnum;
}

}  // namespace NyMeta
