#include "VoxmereControl/VxcCmd.h"

namespace VoxmereControl {

namespace {
const VxcCmd* const g_tag = new VxcCmd;
}  // namespace

const VxcCmd& VxcCmdTag()
{
    return *g_tag;
}

}  // namespace VoxmereControl
