#pragma once

#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"

namespace VoxmereControl {

// What a DTMF player or detector reports in a ClientEvent; on the wire its integer value.
class ClientEventType : public NyMeta::SmartEnumT<ClientEventType> {
public:
    enum Value { DtmfPlayCompleted = 0, DtmfOffsPlayCompleted = 1, DtmfDetected = 2 };

    ClientEventType() = default;
    explicit ClientEventType(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();
};

}  // namespace VoxmereControl
