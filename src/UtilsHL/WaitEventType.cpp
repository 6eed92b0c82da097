#include "UtilsHL/WaitEventType.h"

namespace UtilsHL {

const NyMeta::EnumRawInfo& WaitEventType::Table()
{
    static const char* const kNames[] = {"Keyboard", "Mutex", "Parent", "RequestExit", "Signal"};
    static const std::int32_t kValues[] = {0, 1, 2, 3, 4};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 5};
    return kInfo;
}

}  // namespace UtilsHL
