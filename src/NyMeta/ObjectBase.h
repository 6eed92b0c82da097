#pragma once

#include <memory>
#include <optional>
#include <string>

namespace NyMeta {

class Info;

// Root of every described record. A record derives from ObjectBaseCached (which supplies the
// cache slots) and implements CreateInfo; it holds nothing of its own here but the virtual table.
class ObjectBase {
public:
    // The cached description for a run-time type name, or empty.
    virtual std::shared_ptr<const Info> FindInfo(const std::string& typeId) const = 0;
    // Offers a new description to the cache; the first stored for a type stays.
    virtual void StoreInfo(std::shared_ptr<const Info> info) const = 0;
    // Builds this record type's description: an Info made from this object, then one AddField
    // per member in declaration order.
    virtual std::shared_ptr<const Info> CreateInfo() const = 0;
    virtual ~ObjectBase() = default;
    // A text that replaces the field-by-field print of the record.
    virtual std::optional<std::wstring> ToStringOverride() const { return std::nullopt; }

    // The description of this object's most-derived type, built on first use; never empty.
    // Any thread.
    std::shared_ptr<const Info> MetaInfo() const;

    // The record as indented wide text for logs (or its ToStringOverride).
    std::wstring ToString() const;

protected:
    ObjectBase() = default;
    ObjectBase(const ObjectBase&) = default;
    ObjectBase& operator=(const ObjectBase&) = default;
};

}  // namespace NyMeta
