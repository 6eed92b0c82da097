/*
 * Supplies the names and values of SendDataRes's four outcomes as one table in declaration order,
 * built once on first call.
 */
#include "VdiCommon/SendDataRes.h"

namespace VdiCommon {

const NyMeta::EnumRawInfo& SendDataRes::Table()
{
    static const char* const kNames[] = {"Failed", "Ok", "TryLater", "RemoteNotReady"};
    static const std::int32_t kValues[] = {0, 1, 2, 3};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 4};
    return kInfo;
}

}  // namespace VdiCommon
