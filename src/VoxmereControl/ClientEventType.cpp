#include "VoxmereControl/ClientEventType.h"

namespace VoxmereControl {

const NyMeta::EnumRawInfo& ClientEventType::Table()
{
    static const char* const kNames[] = {"DtmfPlayCompleted", "DtmfOffsPlayCompleted", "DtmfDetected"};
    static const std::int32_t kValues[] = {0, 1, 2};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
    return kInfo;
}

}  // namespace VoxmereControl
