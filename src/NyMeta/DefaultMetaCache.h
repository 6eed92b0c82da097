#pragma once

#include <memory>
#include <string>

namespace NyMeta {

class Info;

// The process-wide description cache, keyed by run-time type name. Entries are never removed or
// replaced. Any thread; the lock is held for one lookup or one insertion only.
class DefaultMetaCache {
public:
    static std::shared_ptr<const Info> Find(const std::string& typeId);
    // Keeps the description already stored for its type, if any.
    static void Put(std::shared_ptr<const Info> info);
};

}  // namespace NyMeta
