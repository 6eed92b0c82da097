#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "ESS/Assert.h"
#include "NyMeta/EnumMetaInfo.h"
#include "NyMeta/EnumValue.h"
#include "NyMeta/FieldType.h"
#include "NyMeta/IArray.h"
#include "NyMeta/Info.h"
#include "NyMeta/ObjectBase.h"
#include "NyMeta/SmartEnum.h"
#include "Utils/ByteArray.h"
#include "Utils/Containers.h"

namespace NyMeta {

// A field being handled: the record that owns it and its description.
struct DispatchedField {
    ObjectBase* m_obj;
    const Info::Field& m_field;
};

// A vector field being handled, with the array view made for this walk.
struct DispatchedVector {
    ObjectBase* m_obj;
    const Info::Field& m_field;
    std::shared_ptr<IArray> m_vector;
};

namespace detail {
// The value type of each code that the handler maps serve (0 to 14), in code order.
using HandledValueTypes = std::tuple<bool, std::uint8_t, std::int16_t, std::int32_t, std::int64_t, std::uint16_t,
                                     std::uint32_t, std::uint64_t, float, double, std::string, std::wstring,
                                     Utils::ByteArray, EnumValue, SmartEnum>;
}  // namespace detail

// Calls the handler of a code in a handler table.
template <class TMap, class TCall>
struct TypedCall {
    static void Dispatch(const TMap& map, int code, void* p, const TCall& call)
    {
        if (!Utils::ValidateIndex(map, code))
            ESS_HALT("Can't dispatch type " + std::to_string(code));
        const auto handler = map[static_cast<std::size_t>(code)];
        if (handler == nullptr)
            throw std::bad_function_call();
        handler(p, call);
    }
};

// The walk of described records for a processor P. P supplies RootBegin, Begin, End, FieldSimple
// and VectorItemSimple for the value types of codes 0 to 14, FieldComplex, VectorBegin,
// VectorItemComplexEnd and VectorEnd.
template <class P>
class MetaDispatcher {
public:
    struct CallForField {
        P& m_proc;
        DispatchedField m_field;
    };
    struct CallForArrItem {
        P& m_proc;
        const DispatchedVector& m_vector;
        std::uint32_t m_index;
    };
    using FieldHandler = void (*)(void*, const CallForField&);
    using ArrHandler = void (*)(void*, const CallForArrItem&);

    static constexpr std::size_t kHandledCodes = std::tuple_size_v<detail::HandledValueTypes>;

    // The handlers of codes 0 to 14, indexed by code.
    struct TypedCallContext {
        std::array<FieldHandler, kHandledCodes> m_typedCallField;
        std::array<ArrHandler, kHandledCodes> m_typedCallArr;
    };

    // The handlers depend on P alone, so one table per processor type serves every walk.
    static const TypedCallContext& MakeContext()
    {
        static constexpr TypedCallContext s_context = Fill(std::make_index_sequence<kHandledCodes>());
        return s_context;
    }

    // Walks one description level of pObj: base fields first (when withBase), then the own ones.
    static void DoImpl(ObjectBase* pObj, const std::shared_ptr<const Info>& info, P& proc, bool withBase,
                       const TypedCallContext& context)
    {
        ESS_ASSERT(pObj && info);
        if (withBase && info->m_base) {
            proc.Begin();
            DoImpl(pObj, info->m_base, proc, true, context);
            proc.End(std::wstring());
        }
        char* const base = reinterpret_cast<char*>(pObj);
        for (const Info::Field& field : info->m_fields) {
            void* const address = base + field.m_offset;
            const FieldType& type = field.m_type;
            if (type.m_type <= FieldType::tEnum) {
                DispatchField(context, type.m_type, address, CallForField{proc, DispatchedField{pObj, field}});
            } else if (type.m_type == FieldType::tSmartEnum) {
                SmartEnum* value = type.m_enumInfo->m_extract(address);
                DispatchField(context, type.m_type, value, CallForField{proc, DispatchedField{pObj, field}});
            } else if (type.m_type == FieldType::tComplexType) {
                ObjectBase* nested = type.m_objExtract(address);
                if (proc.FieldComplex(DispatchedField{pObj, field}, nested)) {
                    // A member's type is its most-derived type, so the field's own description is
                    // the nested record's: no lookup by type name.
                    DoImpl(nested, type.m_complexType, proc, true, context);
                    proc.End(std::wstring());
                }
            } else if (type.m_type == FieldType::tVector) {
                WalkVector(pObj, field, address, proc, context);
            } else {
                ESS_ASSERT(false && "Bad type");
            }
        }
    }

private:
    using FieldCall = TypedCall<std::array<FieldHandler, kHandledCodes>, CallForField>;
    using ArrCall = TypedCall<std::array<ArrHandler, kHandledCodes>, CallForArrItem>;

    template <class T>
    static void OnField(void* p, const CallForField& call)
    {
        call.m_proc.FieldSimple(call.m_field, static_cast<T*>(p));
    }

    template <class T>
    static void OnItem(void* p, const CallForArrItem& call)
    {
        call.m_proc.VectorItemSimple(call.m_vector, call.m_index, static_cast<T*>(p));
    }

    template <std::size_t... Codes>
    static constexpr TypedCallContext Fill(std::index_sequence<Codes...>)
    {
        return TypedCallContext{{&OnField<std::tuple_element_t<Codes, detail::HandledValueTypes>>...},
                                {&OnItem<std::tuple_element_t<Codes, detail::HandledValueTypes>>...}};
    }

    static void DispatchField(const TypedCallContext& context, int code, void* p, const CallForField& call)
    {
        FieldCall::Dispatch(context.m_typedCallField, code, p, call);
    }

    static void WalkVector(ObjectBase* pObj, const Info::Field& field, void* address, P& proc,
                           const TypedCallContext& context)
    {
        std::shared_ptr<IArray> arr = field.m_type.m_arrayFactory(address);
        ESS_ASSERT(arr != 0);
        const DispatchedVector vector{pObj, field, arr};
        proc.VectorBegin(vector);
        // Read after VectorBegin, which may resize the vector (clear, decode).
        const std::uint32_t count = arr->Size();
        const FieldType& itemType = *field.m_type.m_itemType;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (itemType.m_type <= FieldType::tEnum) {
                ArrCall::Dispatch(context.m_typedCallArr, itemType.m_type, arr->At(i),
                                  CallForArrItem{proc, vector, i});
            } else {
                ObjectBase* item = arr->AtObj(i);
                proc.Begin();
                // Items are exactly of the vector's item type, described by the item's field type.
                DoImpl(item, itemType.m_complexType, proc, true, context);
                proc.VectorItemComplexEnd(vector, i);
            }
        }
        proc.VectorEnd();
    }
};

// Walks the record pObj with processor proc; withBase includes base descriptions (every caller of
// this system passes true). Runs on the caller's thread; the record must not change meanwhile.
template <class P>
void DispatchMeta(ObjectBase* pObj, P& proc, bool withBase)
{
    ESS_ASSERT(pObj != 0);
    std::shared_ptr<const Info> info = pObj->MetaInfo();
    ESS_ASSERT(info);
    proc.RootBegin(pObj, info);
    MetaDispatcher<P>::DoImpl(pObj, info, proc, withBase, MetaDispatcher<P>::MakeContext());
    proc.End(std::wstring());
}

}  // namespace NyMeta
