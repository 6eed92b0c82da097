#pragma once

#include "NyMeta/SmartEnumT.h"

namespace UtilsHL {

// What ended a wait: "Keyboard" 0, "Mutex" 1, "Parent" 2, "RequestExit" 3, "Signal" 4 (a caught
// termination signal).
class WaitEventType : public NyMeta::SmartEnumT<WaitEventType> {
public:
    enum Value : std::int32_t { Keyboard = 0, Mutex = 1, Parent = 2, RequestExit = 3, Signal = 4 };

    WaitEventType() = default;
    WaitEventType(Value value) { SetValueIndex(static_cast<std::uint32_t>(value)); }  // NOLINT: a value converts

    Value Get() const { return static_cast<Value>(CastToInt()); }

    static const NyMeta::EnumRawInfo& Table();
};

}  // namespace UtilsHL
