#pragma once

#include <string>

namespace AppUtils {

// The running mode. Softphone and Bridge are the desktop modes, the other two the VDI modes.
enum class KelbryAppMode : int {
    Softphone = 0,
    Bridge = 1,
    VdiModule = 2,
    VdiModuleQuorrel = 3,
};

// "Softphone", "Bridge", "VdiModule", "VdiModuleQuorrel"; any other value ends the process
// through AppExit with the reason "bad value".
std::string ToString(KelbryAppMode mode);

bool IsVdiMode(KelbryAppMode mode);

}  // namespace AppUtils
