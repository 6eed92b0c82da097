#include "AppUtils/AppExceptionHook.h"

#include "AppUtils/internal/StartLogNodes.h"
#include "ESS/Assert.h"
#include "ESS/ExceptionTraits.h"
#include "NyLogV2/StandardTags.h"

namespace AppUtils {

void AppExceptionHook::Hook(const ESS::BaseException* pE)
{
    ESS_ASSERT(pE != 0);
    if (dynamic_cast<const ESS::INonTraceable*>(pE) != nullptr)
        return;
    detail::EssLogNode().Add(NyLogV2::TagError, pE->GetDescription().c_str());
}

}  // namespace AppUtils
