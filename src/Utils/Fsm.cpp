#include "Utils/Fsm.h"

#include <boost/core/demangle.hpp>

namespace Utils {

std::string FsmEnumToString(FsmSpecState s)
{
    switch (s) {
    case FsmSpecState::_AnyState_:
        return "_AnyState_";
    case FsmSpecState::_DynamicState_:
        return "_DynamicState_";
    case FsmSpecState::_SameState_:
        return "_SameState_";
    }
    return "FsmSpecState(" + std::to_string(static_cast<int>(s)) + ")";
}

void VerifyFsmEnum(FsmSpecState s)
{
    const int v = static_cast<int>(s);
    ESS_ASSERT(v >= 0 && v <= 2);
}

std::string FsmTypeName(const std::type_info& type) { return boost::core::demangle(type.name()); }

std::wstring FsmBaseEvent::ToString() const
{
    const std::string name = FsmTypeName(typeid(*this));
    const std::size_t pos = name.rfind("::");
    const std::string shortName = pos == std::string::npos ? name : name.substr(pos + 2);
    return std::wstring(shortName.begin(), shortName.end());
}

std::wstring FsmBaseEvent::ToJson() const { return L"{\"typename\":\"" + ToString() + L"\"}"; }

}  // namespace Utils
