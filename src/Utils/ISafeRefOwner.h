#pragma once

#include <string>

#include "Utils/IBasicInterface.h"

namespace Utils {

// Base of every counted reference; a reference is identified by the address of this base.
class BaseSafeRef {
public:
    // What the reference is, for the debug list of its target.
    virtual std::string Describe() const = 0;
    virtual ~BaseSafeRef() = default;

protected:
    BaseSafeRef() = default;
    BaseSafeRef(const BaseSafeRef&) = default;
    BaseSafeRef& operator=(const BaseSafeRef&) = default;
};

// The target side of counted references. Any thread.
class ISafeRefOwner : public IBasicInterface {
public:
    virtual void IncSafeRef(const BaseSafeRef* ref) const = 0;
    virtual void DecSafeRef(const BaseSafeRef* ref) const = 0;
};

}  // namespace Utils
