/*
 * Each constructor accepts one kind, asserts it, and fills only the members that kind uses. The
 * simple constructor rejects tEnum, the vector constructor stores its own shared copy of the item
 * type, and the nested-record constructor requires both a description and an extractor.
 */
#include "NyMeta/FieldType.h"

#include "ESS/Assert.h"
#include "NyMeta/EnumMetaInfo.h"
#include "NyMeta/Info.h"

namespace NyMeta {

FieldType::FieldType(Type t) : m_type(t)
{
    ESS_ASSERT(TypeIsSimple(t));
    ESS_ASSERT(t != tEnum);
}

FieldType::FieldType(Type t, const FieldType& itemType, ArrayFactory fn)
    : m_type(t), m_itemType(std::make_shared<const FieldType>(itemType)), m_arrayFactory(fn)
{
    ESS_ASSERT(t == tVector);
    ESS_ASSERT(fn);
}

FieldType::FieldType(Type t, ObjExtract fn, std::shared_ptr<const Info> complexType)
    : m_type(t), m_complexType(std::move(complexType)), m_objExtract(std::move(fn))
{
    ESS_ASSERT(t == tComplexType);
    ESS_ASSERT(m_complexType && m_objExtract);
}

FieldType::FieldType(Type t, std::shared_ptr<const EnumMetaInfo> enumInfo)
    : m_type(t), m_enumInfo(std::move(enumInfo))
{
    // Only the kind is asserted; a null enumInfo is accepted.
    ESS_ASSERT(m_type == tSmartEnum);
}

}  // namespace NyMeta
