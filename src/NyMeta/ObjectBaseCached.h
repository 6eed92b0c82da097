#pragma once

#include "NyMeta/ObjectBase.h"

namespace NyMeta {

// A record base whose descriptions live in TCache (static Find and Put).
template <class TCache>
class ObjectBaseCached : public ObjectBase {
public:
    std::shared_ptr<const Info> FindInfo(const std::string& typeId) const override
    {
        return TCache::Find(typeId);
    }
    void StoreInfo(std::shared_ptr<const Info> info) const override { TCache::Put(std::move(info)); }

protected:
    ObjectBaseCached() = default;
    ObjectBaseCached(const ObjectBaseCached&) = default;
    ObjectBaseCached& operator=(const ObjectBaseCached&) = default;
};

}  // namespace NyMeta
