#pragma once

#include <string>
#include <typeinfo>

namespace NyMeta::detail {

// Platform::RawTypeName of type, demangled once per type and kept for the process: every walk
// asks for its record's name, and demangling allocates and parses the mangled text each time.
// Any thread; a name already seen is found without a lock.
const std::string& CachedTypeName(const std::type_info& type);

}  // namespace NyMeta::detail
