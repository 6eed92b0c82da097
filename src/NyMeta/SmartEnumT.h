#pragma once

#include <compare>
#include <cstdint>

#include "ESS/Assert.h"
#include "NyMeta/SmartEnum.h"

namespace NyMeta {

// Base of a concrete smart enum TDerived, which supplies its table as
//     static const NyMeta::EnumRawInfo& Table();
// A new value holds the first table entry. Two values of one type compare by their entry index.
template <class TDerived>
class SmartEnumT : public SmartEnum {
public:
    void SetValueIndex(std::uint32_t val) override
    {
        ESS_ASSERT(RawInfo().IsValidIndex(val));
        m_index = val;
    }
    std::uint32_t ValueIndex() const override { return m_index; }
    const EnumRawInfo& RawInfo() const override { return TDerived::Table(); }

    friend bool operator==(const TDerived& a, const TDerived& b) { return a.ValueIndex() == b.ValueIndex(); }
    friend std::strong_ordering operator<=>(const TDerived& a, const TDerived& b)
    {
        return a.ValueIndex() <=> b.ValueIndex();
    }

protected:
    SmartEnumT()
    {
        const EnumRawInfo& info = TDerived::Table();
        ESS_ASSERT(info.m_count != 0);
        FromInt(EnumValue{info.m_values[0]}, /*throwOnError=*/true);
    }

private:
    std::uint32_t m_index = 0;
};

}  // namespace NyMeta
