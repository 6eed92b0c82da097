/*
 * A zero signature skips the check; any other must match the stored one.
 */
#include "iCore/ICheckObject.h"

#include "ESS/Assert.h"

namespace iCore {

void ICheckObject::SignatureCheck(std::int32_t signature) const
{
    if (signature != 0)
        ESS_ASSERT(signature == m_checkSignature.Get());
}

}  // namespace iCore
