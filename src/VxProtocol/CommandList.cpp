#include "VxProtocol/CommandList.h"

#include <utility>

#include "Utils/Containers.h"

namespace VxProtocol {

CommandList::Info::Info(std::string typeName, CreateFn createFn, bool quiet)
    : m_typeName(std::move(typeName)), m_createFn(std::move(createFn)), m_quiet(quiet)
{
    ESS_ASSERT(m_createFn);
}

CommandId CommandList::TypeToCommand(const std::string& typeName) const
{
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        if (m_types[i].m_typeName == typeName)
            return CommandId(static_cast<std::int32_t>(i));
    }
    return CommandId();
}

MessagePtr CommandList::Create(CommandId id, const Utils::ByteArray& payload) const
{
    return Entry(id).m_createFn(payload);
}

const CommandList::Info& CommandList::Entry(CommandId id) const
{
    const std::int32_t i = id.Value();
    ESS_ASSERT(Utils::ValidateIndex(m_types, i));
    return m_types[static_cast<std::size_t>(i)];
}

}  // namespace VxProtocol
