#pragma once

#include "Utils/IBasicInterface.h"

namespace Utils {

// An object whose owner only needs to destroy it (returned as an opaque owner handle).
class IVirtualDestroy : public IBasicInterface {};

}  // namespace Utils
