#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// Calls the handler of a code in a handler map.
template <class TMap, class TCall>
struct TypedCall {
    static void Dispatch(const TMap& map, int code, void* p, const TCall& call)
    {
        auto it = map.find(code);
        if (it == map.end())
            ESS_HALT("Can't dispatch type " + std::to_string(code));
        it->second(p, call);  // an empty handler throws std::bad_function_call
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
    using FieldHandler = std::function<void(void*, const CallForField&)>;
    using ArrHandler = std::function<void(void*, const CallForArrItem&)>;

    struct TypedCallContext {
        std::map<int, FieldHandler> m_typedCallField;
        std::map<int, ArrHandler> m_typedCallArr;
    };

    static TypedCallContext MakeContext()
    {
        TypedCallContext context;
        Fill(context, std::make_index_sequence<std::tuple_size_v<detail::HandledValueTypes>>());
        return context;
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
                    DoImpl(nested, nested->MetaInfo(), proc, true, context);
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
    using FieldCall = TypedCall<std::map<int, FieldHandler>, CallForField>;
    using ArrCall = TypedCall<std::map<int, ArrHandler>, CallForArrItem>;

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
    static void Fill(TypedCallContext& context, std::index_sequence<Codes...>)
    {
        ((context.m_typedCallField[static_cast<int>(Codes)] =
              &OnField<std::tuple_element_t<Codes, detail::HandledValueTypes>>),
         ...);
        ((context.m_typedCallArr[static_cast<int>(Codes)] =
              &OnItem<std::tuple_element_t<Codes, detail::HandledValueTypes>>),
         ...);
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
        const FieldType::Type itemCode = field.m_type.m_itemType->m_type;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (itemCode <= FieldType::tEnum) {
                ArrCall::Dispatch(context.m_typedCallArr, itemCode, arr->At(i), CallForArrItem{proc, vector, i});
            } else {
                ObjectBase* item = arr->AtObj(i);
                proc.Begin();
                DoImpl(item, item->MetaInfo(), proc, true, context);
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
    {
        const auto context = MetaDispatcher<P>::MakeContext();
        MetaDispatcher<P>::DoImpl(pObj, info, proc, withBase, context);
    }
    proc.End(std::wstring());
}

}  // namespace NyMeta
