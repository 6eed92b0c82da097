#include "UtilsHL/WaitEventType.h"

namespace UtilsHL {

const NyMeta::EnumRawInfo& WaitEventType::Table()
{
    static const char* const kNames[] = {"Keyboard", "Mutex", "Parent", "RequestExit"};
    static const std::int32_t kValues[] = {0, 1, 2, 3};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 4};
    return kInfo;
}

}  // namespace UtilsHL
