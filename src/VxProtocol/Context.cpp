#include "VxProtocol/Context.h"

#include <utility>

#include "ESS/Assert.h"
#include "Utils/Containers.h"

namespace VxProtocol {

Context::Context(ContextHandler& handler, ContextId id, std::string desc, HandlerFn handlerFn)
    : m_handler(handler), m_id(id), m_desc(std::move(desc)), m_handlerFn(std::move(handlerFn))
{
    ESS_ASSERT(!m_desc.empty());
    ESS_ASSERT(m_handlerFn);
    if (!IsDefault())
        m_handler.RegisterContext(this);
}

Context::~Context()
{
    if (!IsDefault())
        m_handler.UnregisterContext(this);
}

std::string Context::ToString() const
{
    return "'" + m_desc + "'[" + std::to_string(m_id.Value()) + "]";
}

ContextHandler::ContextHandler(Context::HandlerFn defaultHandler)
    : m_default(*this, ContextId(0), "default", std::move(defaultHandler))
{
}

void ContextHandler::RegisterContext(Context* p)
{
    ESS_ASSERT(p != 0);
    ESS_ASSERT(!p->IsDefault());
    GetLog().Add(NyLogV2::TagInfo, ("Register context: " + p->ToString()).c_str());
    m_handlers.push_back(p);
}

void ContextHandler::UnregisterContext(Context* p)
{
    ESS_ASSERT(p != 0);
    GetLog().Add(NyLogV2::TagInfo, ("Unregister context: " + p->ToString()).c_str());
    ESS_ASSERT(Utils::RemoveAllByValue(m_handlers, p) == 1);
}

const Context& ContextHandler::Select(ContextId id) const
{
    for (auto it = m_handlers.rbegin(); it != m_handlers.rend(); ++it) {
        if ((*it)->Id() == id)
            return **it;
    }
    return m_default;
}

}  // namespace VxProtocol
