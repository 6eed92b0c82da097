#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NyMeta/MetaDispatcher.h"

namespace NyMeta {

// Resets every field: numbers to zero, texts, byte arrays and vectors to empty (capacity kept),
// smart enums to their entry of value 0, nested records field by field. No state.
class NyMetaObjectClearProcessor {
public:
    void RootBegin(ObjectBase* /*pObj*/, const std::shared_ptr<const Info>& /*info*/) {}
    void Begin() {}
    void End(const std::wstring& /*suffix*/) {}

    template <class T>
    void FieldSimple(const DispatchedField& /*f*/, T* p)
    {
        Clear(*p);
    }

    bool FieldComplex(const DispatchedField& /*f*/, ObjectBase* /*nested*/) { return true; }
    // Empties the vector, so the walk sees no items.
    void VectorBegin(const DispatchedVector& v);

    template <class T>
    void VectorItemSimple(const DispatchedVector& /*v*/, std::uint32_t /*index*/, T* /*p*/)
    {
    }

    void VectorItemComplexEnd(const DispatchedVector& /*v*/, std::uint32_t /*index*/) {}
    void VectorEnd() {}

private:
    template <class T>
    static void Clear(T& value)
    {
        value = T{};
    }
    static void Clear(std::string& value) { value.clear(); }
    static void Clear(std::wstring& value) { value.clear(); }
    static void Clear(Utils::ByteArray& value);
    static void Clear(SmartEnum& value);
};

// Resets every field of pObj (base fields included). A smart enum without an entry of value 0
// throws SmartEnum::ConvertionException; the fields before it stay cleared.
void ClearObject(ObjectBase* pObj);

}  // namespace NyMeta
