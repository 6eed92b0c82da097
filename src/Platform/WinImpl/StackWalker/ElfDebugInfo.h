#pragma once

#include <optional>
#include <string>

namespace Platform {

// The file that holds the DWARF debugging information of an ELF image: the image itself when it
// carries a ".debug_info" section, else a separate file found by the image's build id under
// /usr/lib/debug/.build-id, or by its ".gnu_debuglink" name beside it, in its ".debug" folder or
// under /usr/lib/debug. Nothing when there is none or the image cannot be read.
std::optional<std::string> FindDebugInfo(const std::string& imagePath);

}  // namespace Platform
