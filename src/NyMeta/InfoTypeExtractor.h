#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "ESS/Assert.h"
#include "NyMeta/ArrayT.h"
#include "NyMeta/EnumMetaInfo.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/FieldTypeOf.h"
#include "NyMeta/ObjectBase.h"
#include "NyMeta/SmartEnum.h"
#include "Platform/Base/TypeName.h"

namespace NyMeta {

namespace detail {
template <class T>
struct IsStdVector : std::false_type {};
template <class T, class A>
struct IsStdVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

// The field type of a member, by the member's kind.
struct InfoTypeExtractor {
    // A nested record: its description is fetched (or built and cached) from the member itself.
    struct ObjType {
        template <class T>
        static FieldType Get(const T* p)
        {
            ESS_ASSERT(p != 0);
            return FieldType(
                FieldType::tComplexType, [](void* field) -> ObjectBase* { return static_cast<T*>(field); },
                p->MetaInfo());
        }
    };

    // A smart enum: a new EnumMetaInfo per field.
    struct EnumType {
        template <class T>
        static FieldType Get(const T* p)
        {
            auto info = std::make_shared<EnumMetaInfo>();
            info->m_rawInfo = &p->RawInfo();
            info->m_typeId = Platform::RawTypeName(typeid(T));
            info->m_extract = [](void* field) -> SmartEnum* { return static_cast<T*>(field); };
            return FieldType(FieldType::tSmartEnum, std::shared_ptr<const EnumMetaInfo>(std::move(info)));
        }
    };

    template <class T>
    static FieldType For(const T* p)
    {
        if constexpr (detail::IsStdVector<T>::value) {
            using Item = typename T::value_type;
            static_assert(!std::is_same_v<Item, bool>, "std::vector<bool> has no item addresses");
            return FieldType(FieldType::tVector, ItemType<Item>(), [](void* field) -> std::shared_ptr<IArray> {
                return std::make_shared<ArrayT<Item>>(static_cast<std::vector<Item>*>(field));
            });
        } else if constexpr (std::is_base_of_v<ObjectBase, T>) {
            return ObjType::Get(p);
        } else if constexpr (std::is_base_of_v<SmartEnum, T>) {
            return EnumType::Get(p);
        } else {
            return FieldType(FieldTypeOf<T>());
        }
    }

private:
    // Records and smart enums are described from a temporary item made for the purpose.
    template <class Item>
    static FieldType ItemType()
    {
        if constexpr (std::is_base_of_v<ObjectBase, Item> || std::is_base_of_v<SmartEnum, Item>) {
            const Item probe{};
            return For(&probe);
        } else {
            return For<Item>(nullptr);
        }
    }
};

}  // namespace NyMeta
