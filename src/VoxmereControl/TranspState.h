#pragma once

#include <string>

#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"

namespace VoxmereControl {

// The state of a control transport; compared by value.
class TranspState : public NyMeta::SmartEnumT<TranspState> {
public:
    enum Value {
        // No connection: the initial state, and after a disconnect the transport completed.
        Disconnected = 0,
        // Packets can flow.
        Connected = 1,
        // The connection failed or was lost, or there is no transport at all.
        FatalError = 2,
    };

    TranspState() = default;
    // Implicit, so that states compare with their values (state == TranspState::Connected).
    TranspState(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();
};

// What a transport reports as its current state; copied by value.
struct TranspStateChange {
    TranspState m_state;
    // Why the state was entered; empty when there is nothing to add.
    std::wstring m_reason;
    // Left empty by every transport; nothing reads it.
    std::wstring m_reason2;

    // The state's name, then a blank and the reason when the reason is not empty and differs
    // from the name.
    std::wstring ToString() const;
};

}  // namespace VoxmereControl
