#pragma once

#include <memory>
#include <optional>
#include <string>

#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"
#include "Utils/IVirtualDestroy.h"

namespace VMware::Client {

// What the plug-in runs, from the raw key "VMwareClientEntryPoint".
class VMwareClientEntryPoint : public NyMeta::SmartEnumT<VMwareClientEntryPoint> {
public:
    enum Value { Undefined = 0, VMwareEchoTest = 1, StartVdiVoxmere = 2 };

    VMwareClientEntryPoint() { SetValueIndex(StartVdiVoxmere); }
    VMwareClientEntryPoint(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();
};

// The entry point a key text names exactly (case and length), else the default StartVdiVoxmere.
VMwareClientEntryPoint ChooseEntryPoint(const std::optional<std::string>& keyText);

// Starts the configured entry point; "Undefined" starts nothing (an Error line "Unimplemented!").
std::unique_ptr<Utils::IVirtualDestroy> VMwareExec();

}  // namespace VMware::Client
