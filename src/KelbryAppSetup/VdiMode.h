#pragma once

#include "NyMeta/SmartEnumT.h"

namespace KelbryAppSetup {

// The kind of virtual-desktop host: "NonActive" 0, "Citrix" 1, "VMware" 2.
class VdiMode : public NyMeta::SmartEnumT<VdiMode> {
public:
    enum Value : std::int32_t { NonActive = 0, Citrix = 1, VMware = 2 };

    VdiMode() = default;
    VdiMode(Value value) { SetValueIndex(static_cast<std::uint32_t>(value)); }  // NOLINT: a value converts

    Value Get() const { return static_cast<Value>(CastToInt()); }

    static const NyMeta::EnumRawInfo& Table();
};

// The desktop bridge's kind: "None" 0, "TvRestarter" 1, "Mapi32" 2, "Mapi64" 3,
// "PlantronicsHeadset" 4, "JabraHeadset" 5.
class BridgeType : public NyMeta::SmartEnumT<BridgeType> {
public:
    enum Value : std::int32_t { None = 0, TvRestarter = 1, Mapi32 = 2, Mapi64 = 3, PlantronicsHeadset = 4, JabraHeadset = 5 };

    BridgeType() = default;
    BridgeType(Value value) { SetValueIndex(static_cast<std::uint32_t>(value)); }  // NOLINT: a value converts

    Value Get() const { return static_cast<Value>(CastToInt()); }

    static const NyMeta::EnumRawInfo& Table();
};

}  // namespace KelbryAppSetup
