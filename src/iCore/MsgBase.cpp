#include "iCore/MsgBase.h"

#include "ESS/Assert.h"

namespace iCore {

MsgBase::MsgBase(MsgObjectBase* pObject)
    : m_destination(pObject), m_signature(pObject != nullptr ? pObject->CheckSignature() : 0)
{
    ESS_ASSERT(pObject);
}

MsgBase::~MsgBase() = default;

void MsgBase::CheckDestination() const
{
    ESS_ASSERT(!m_destination->getDestroyRequested());
}

bool MsgBase::IsDestinationTo(const MsgObjectBase* pObject) const
{
    return &*m_destination == pObject;
}

}  // namespace iCore
