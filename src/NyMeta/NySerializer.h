#pragma once

#include "NyMeta/FieldTypeOf.h"
#include "NyMeta/MetaDispatcher.h"

namespace NyMeta {

// The writing side of NyMetaSerializationProcessor over a writer such as MsgPackSerializer.
template <class TWriter>
class NySerializer {
public:
    explicit NySerializer(TWriter& writer) : m_writer(writer) {}

    template <class T>
    void Simple(const T& value)
    {
        m_writer.WriteTagged(FieldTypeOf<T>(), value);
    }

    void VectorBegin(const DispatchedVector& v)
    {
        m_writer.WriteTagged(FieldType::tVector, v.m_vector->Size());
    }

private:
    TWriter& m_writer;
};

}  // namespace NyMeta
