#pragma once

#include <string>

namespace VdiCommon::AppPath {

// The full path of the module (shared library or program) that holds this code, resolved; made
// once on first use, any thread. An empty path is a failed assertion "!appPath.empty()".
const std::string& GetModulePath();

}  // namespace VdiCommon::AppPath
