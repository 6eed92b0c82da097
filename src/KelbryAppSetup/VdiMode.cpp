#include "KelbryAppSetup/VdiMode.h"

namespace KelbryAppSetup {

const NyMeta::EnumRawInfo& VdiMode::Table()
{
    static const char* const kNames[] = {"NonActive", "Citrix", "VMware"};
    static const std::int32_t kValues[] = {0, 1, 2};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
    return kInfo;
}

const NyMeta::EnumRawInfo& BridgeType::Table()
{
    static const char* const kNames[] = {"None", "TvRestarter", "Mapi32", "Mapi64", "PlantronicsHeadset", "JabraHeadset"};
    static const std::int32_t kValues[] = {0, 1, 2, 3, 4, 5};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 6};
    return kInfo;
}

}  // namespace KelbryAppSetup
