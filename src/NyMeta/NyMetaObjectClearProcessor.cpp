#include "NyMeta/NyMetaObjectClearProcessor.h"

namespace NyMeta {

void NyMetaObjectClearProcessor::VectorBegin(const DispatchedVector& v)
{
    ESS_ASSERT(v.m_vector);
    v.m_vector->Resize(0);
}

void NyMetaObjectClearProcessor::Clear(Utils::ByteArray& value)
{
    // Resize takes the block for writing, so a block shared with another array is copied first
    // and the other array keeps its bytes. An array without a block stays without one.
    if (!value.IsNull())
        value.Resize(0);
}

void NyMetaObjectClearProcessor::Clear(SmartEnum& value)
{
    value.FromInt(EnumValue{0}, /*throwOnError=*/true);
}

void ClearObject(ObjectBase* pObj)
{
    NyMetaObjectClearProcessor processor;
    DispatchMeta(pObj, processor, /*withBase=*/true);
}

}  // namespace NyMeta
