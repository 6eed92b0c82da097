#include "PjShared/PjError.h"

#include "ESS/Assert.h"
#include "PjShared/Helpers.h"

namespace PjShared {

PjError::PjError(int status) : m_status(status)
{
    ESS_ASSERT(status != 0);
}

std::wstring PjError::ToString() const
{
    return Helpers::ResolveErrorDesc(m_status);
}

Result ToResult(int status)
{
    if (status == 0)
        return Result();
    return Result(PjError(status), L"", ESS_HERE);
}

}  // namespace PjShared
