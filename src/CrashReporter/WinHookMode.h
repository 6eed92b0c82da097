#pragma once

#include <cstdint>

#include "NyMeta/SmartEnumT.h"

namespace CrashReporter {

// What watches the process besides the exit callback: "Off" nothing, "Internal" the handler's own
// fault filter, "Procdump" the external process-dump tool.
class WinHookMode : public NyMeta::SmartEnumT<WinHookMode> {
public:
    enum Value : std::int32_t { Off = 0, Internal = 1, Procdump = 2 };

    WinHookMode() = default;
    explicit WinHookMode(Value value) { FromInt(NyMeta::EnumValue{value}, /*throwOnError=*/true); }

    static const NyMeta::EnumRawInfo& Table()
    {
        static const char* const kNames[] = {"Off", "Internal", "Procdump"};
        static const std::int32_t kValues[] = {Off, Internal, Procdump};
        static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
        return kInfo;
    }
};

}  // namespace CrashReporter
