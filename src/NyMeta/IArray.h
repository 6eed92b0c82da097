#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace NyMeta {

class ObjectBase;

// A type-erased view of one std::vector field, made for one walk of that field. It does not own
// the vector.
class IArray : public Utils::IBasicInterface {
public:
    virtual std::uint32_t Size() const = 0;
    // New items are default-constructed.
    virtual void Resize(std::uint32_t n) = 0;
    // Untyped address of an item; the index must be below Size().
    virtual void* At(std::uint32_t index) = 0;
    // The item as a record; a failed assertion when the items are no records.
    virtual ObjectBase* AtObj(std::uint32_t index) = 0;
};

}  // namespace NyMeta
