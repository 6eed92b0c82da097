#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ESS/Assert.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/InfoTypeExtractor.h"
#include "NyMeta/ObjectBase.h"
#include "Platform/Base/TypeName.h"

namespace NyMeta {

// One record type's description: its fields in declaration order, which is also the wire order
// and the print order. Built once per type in CreateInfo, then shared and never changed.
class Info {
public:
    struct Field {
        // The member's name with its "m_" prefix.
        std::string m_name;
        FieldType m_type;
        // Bytes from the record's ObjectBase part to the member.
        std::int32_t m_offset;
    };

    template <class T>
    explicit Info(const T* pObj)
        : m_typeId(Platform::RawTypeName(typeid(T))),
          m_typeName(Platform::PrettyTypeName(m_typeId)),
          m_prototype(pObj)
    {
        ESS_ASSERT(pObj != 0);
    }

    // Appends the member at pMember (a member of the prototype) under name.
    template <class TMember>
    void AddField(const std::string& name, const TMember* pMember)
    {
        const auto offset = reinterpret_cast<const char*>(pMember) - reinterpret_cast<const char*>(m_prototype);
        m_fields.push_back(Field{name, InfoTypeExtractor::For(pMember), static_cast<std::int32_t>(offset)});
    }

    // The platform's full run-time type name; the cache key.
    std::string m_typeId;
    // The readable name (keyword and blanks removed), printed.
    std::string m_typeName;
    // Walked before the own fields when set.
    std::shared_ptr<const Info> m_base;
    std::vector<Field> m_fields;
    // The object CreateInfo ran on; only used to compute offsets while fields are added.
    const ObjectBase* m_prototype;
};

}  // namespace NyMeta
