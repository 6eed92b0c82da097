#include "NyMeta/SmartEnum.h"

#include <typeinfo>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "Utils/TextEncodings.h"

namespace NyMeta {

bool SmartEnum::FromInt(EnumValue value, bool throwOnError)
{
    const EnumRawInfo& info = RawInfo();
    for (std::uint32_t i = 0; i < info.m_count; ++i) {
        if (info.m_values[i] == value.m_value) {
            SetValueIndex(i);
            return true;
        }
    }
    if (throwOnError) {
        ESS_THROW(ConvertionException, "Enum (" + Platform::RawTypeName(typeid(*this)) + ") value " +
                                           std::to_string(value.m_value) + " is not valid.");
    }
    return false;
}

bool SmartEnum::FromString(const std::string& name, bool throwOnError)
{
    const EnumRawInfo& info = RawInfo();
    for (std::uint32_t i = 0; i < info.m_count; ++i) {
        if (name == info.m_names[i]) {
            SetValueIndex(i);
            return true;
        }
    }
    if (throwOnError) {
        ESS_THROW(ConvertionException,
                  "Enum (" + Platform::RawTypeName(typeid(*this)) + ") does not have value of " + name);
    }
    return false;
}

std::int32_t SmartEnum::CastToInt() const
{
    const EnumRawInfo& info = RawInfo();
    const std::uint32_t index = ValueIndex();
    ESS_ASSERT(info.IsValidIndex(index));
    return info.m_values[index];
}

std::string SmartEnum::ToString() const
{
    const EnumRawInfo& info = RawInfo();
    const std::uint32_t index = ValueIndex();
    ESS_ASSERT(info.IsValidIndex(index));
    return info.m_names[index];
}

std::wstring SmartEnum::ToWString() const
{
    return Utils::LocaleStringToUnicode(ToString());
}

}  // namespace NyMeta
