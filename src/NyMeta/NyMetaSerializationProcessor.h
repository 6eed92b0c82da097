#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ESS/Throw.h"
#include "NyMeta/FieldTypeOf.h"
#include "NyMeta/MetaDispatcher.h"

namespace NyMeta {

// Throws "Another type expected: expected: <code of T>, actual: <tag>" when a tag read from the
// payload is not the code of the field's value type T.
template <class T>
void TypeCheckup(std::int32_t tag)
{
    constexpr FieldType::Type expected = FieldTypeOf<T>();
    if (tag != expected) {
        ESS_THROW_MSG("Another type expected: expected: " + std::to_string(static_cast<int>(expected)) +
                      ", actual: " + std::to_string(tag));
    }
}

// The MessagePack processor, writing or reading through its adapter (NySerializer or
// NyDeserializer): every simple field and simple vector item is the tag and the value, a vector
// is its tag and count before the items, and a nested record is its fields in place, with no
// marks of its own.
template <class TAdapter>
class NyMetaSerializationProcessor {
public:
    explicit NyMetaSerializationProcessor(TAdapter& adapter) : m_adapter(adapter) {}

    void RootBegin(ObjectBase* /*pObj*/, const std::shared_ptr<const Info>& /*info*/) {}
    void Begin() {}
    void End(const std::wstring& /*suffix*/) {}

    template <class T>
    void FieldSimple(const DispatchedField& /*f*/, T* p)
    {
        m_adapter.Simple(*p);
    }

    bool FieldComplex(const DispatchedField& /*f*/, ObjectBase* /*nested*/) { return true; }

    void VectorBegin(const DispatchedVector& v)
    {
        ESS_ASSERT(v.m_vector);
        m_adapter.VectorBegin(v);
    }

    template <class T>
    void VectorItemSimple(const DispatchedVector& /*v*/, std::uint32_t /*index*/, T* p)
    {
        m_adapter.Simple(*p);
    }

    void VectorItemComplexEnd(const DispatchedVector& /*v*/, std::uint32_t /*index*/) {}
    void VectorEnd() {}

private:
    TAdapter& m_adapter;
};

}  // namespace NyMeta
