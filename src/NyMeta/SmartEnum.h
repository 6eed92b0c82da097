#pragma once

#include <cstdint>
#include <string>

#include "ESS/Exception.h"
#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/EnumValue.h"

namespace NyMeta {

// An enum-like value with a static table of names and integers (field code 14). Concrete types
// (see SmartEnumT) keep the index of the current entry. Owned by its record; no lock.
class SmartEnum {
public:
    // A value or name outside the table, when the caller asked for an exception.
    class ConvertionException : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Makes the entry at index current; an index outside the table is a failed assertion.
    virtual void SetValueIndex(std::uint32_t index) = 0;
    virtual std::uint32_t ValueIndex() const = 0;
    virtual ~SmartEnum() = default;
    virtual const EnumRawInfo& RawInfo() const = 0;

    // Makes current the first entry with this value. Otherwise throws ConvertionException when
    // throwOnError, else returns false and keeps the current entry.
    bool FromInt(EnumValue value, bool throwOnError);
    // The same by name; names compare exactly (case matters).
    bool FromString(const std::string& name, bool throwOnError);

    std::int32_t CastToInt() const;
    std::string ToString() const;
    // The name through the locale code page.
    std::wstring ToWString() const;

protected:
    SmartEnum() = default;
    SmartEnum(const SmartEnum&) = default;
    SmartEnum& operator=(const SmartEnum&) = default;
};

}  // namespace NyMeta
