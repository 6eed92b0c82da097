#pragma once

#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"

namespace VdiCommon {

// The outcome of one packet handed to a low-level transport.
class SendDataRes : public NyMeta::SmartEnumT<SendDataRes> {
public:
    enum Value {
        Failed = 0,          // the queue was full or the host refused the write
        Ok = 1,              // the host wrote it
        TryLater = 2,        // reported by no carrier of this system
        RemoteNotReady = 3,  // the host cancelled the write
    };

    SendDataRes() = default;
    SendDataRes(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();
};

}  // namespace VdiCommon
