#pragma once

#include "NyMeta/FieldTypeOf.h"
#include "NyMeta/MetaDispatcher.h"
#include "NyMeta/NyMetaSerializationProcessor.h"
#include "NyMeta/internal/VectorBound.h"

namespace NyMeta {

// The reading side of NyMetaSerializationProcessor over a reader such as MsgPackDeserializer:
// each value's tag is read and checked before the value.
template <class TReader>
class NyDeserializer {
public:
    explicit NyDeserializer(TReader& reader) : m_reader(reader) {}

    template <class T>
    void Simple(T& value)
    {
        TypeCheckup<T>(m_reader.ReadTag(FieldTypeOf<T>()));
        m_reader.Read(value);
    }

    // Sizes the vector from the payload; the walk then reads its items.
    void VectorBegin(const DispatchedVector& v)
    {
        TypeCheckup<IArray>(m_reader.ReadTag(FieldType::tVector));
        std::uint32_t count = 0;
        m_reader >> count;
        v.m_vector->Resize(detail::BoundedItemCount(count, *v.m_field.m_type.m_itemType, m_reader.BytesLeft()));
    }

private:
    TReader& m_reader;
};

}  // namespace NyMeta
