#include "AppUtils/KelbryAppMode.h"

#include "AppUtils/AppExit.h"

namespace AppUtils {

std::string ToString(KelbryAppMode mode)
{
    switch (mode) {
    case KelbryAppMode::Softphone:
        return "Softphone";
    case KelbryAppMode::Bridge:
        return "Bridge";
    case KelbryAppMode::VdiModule:
        return "VdiModule";
    case KelbryAppMode::VdiModuleQuorrel:
        return "VdiModuleQuorrel";
    }
    AppExitAt(L"bad value", ESS_HERE);
}

bool IsVdiMode(KelbryAppMode mode)
{
    return mode == KelbryAppMode::VdiModule || mode == KelbryAppMode::VdiModuleQuorrel;
}

}  // namespace AppUtils
