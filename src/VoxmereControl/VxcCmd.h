#pragma once

#include "NyLogV2/Tag.h"

namespace VoxmereControl {

// Level 16 ("User"): the client's lines about received and sent commands.
class VxcCmd final : public NyLogV2::UserTag {};

const VxcCmd& VxcCmdTag();

}  // namespace VoxmereControl
