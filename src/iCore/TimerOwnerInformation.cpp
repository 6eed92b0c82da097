#include "iCore/TimerOwnerInformation.h"

#include <typeinfo>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "iCore/MsgObjectBase.h"

namespace iCore {

std::string TimerOwnerInformation(const MsgObjectBase* pOwner)
{
    ESS_ASSERT(pOwner != 0);
    return Platform::RawTypeName(typeid(*pOwner));
}

}  // namespace iCore
