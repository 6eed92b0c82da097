#pragma once

#include "NyLogV2/Tag.h"

namespace PjShared {

// Level 16 ("User"): successful media library calls, seen only where a node enables that level.
class TagApi final : public NyLogV2::UserTag {};

const TagApi& TagApiTag();

}  // namespace PjShared
