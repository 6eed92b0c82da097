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
        m_writer.WriteTag(FieldTypeOf<T>());
        m_writer.Write(value);
    }

    void VectorBegin(const DispatchedVector& v)
    {
        m_writer.WriteTag(FieldType::tVector);
        m_writer.Write(v.m_vector->Size());
    }

private:
    TWriter& m_writer;
};

}  // namespace NyMeta
