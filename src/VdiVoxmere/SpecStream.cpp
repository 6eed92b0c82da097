#include "VdiVoxmere/SpecStream.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"

namespace VdiVoxmere {

SpecStream::SpecStream(const StreamBasicParams& params, std::unique_ptr<iCore::MsgObject> p,
                       Utils::SafeRef<PjShared::PjMediaPort> port, PjShared::PjPortConnectionRule rule)
    : m_params(params), m_owner(std::move(p))
{
    ESS_ASSERT(m_owner);
    ESS_ASSERT(!m_params.m_bridge.IsEmpty());
    m_slot = m_params.m_bridge->AddPort(port->Port(), rule);
}

SpecStream::~SpecStream()
{
    m_params.m_bridge->RemovePort(m_slot);
    m_owner.reset();
}

pjmedia_stream* SpecStream::GetStream()
{
    ESS_THROW_MSG("GetStream is not implemented for special streams");
    return nullptr;
}

}  // namespace VdiVoxmere
