#pragma once

#include <cstdint>
#include <string>

#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"

namespace SessTranspLayer {

// The command of a session packet (16 bits on the wire).
class StlCmd : public NyMeta::SmartEnumT<StlCmd> {
public:
    enum Value {
        cmdConnect = 0,       // client: open the session of the header
        cmdConnected = 1,     // server: the session is accepted
        cmdDisc = 2,          // either side: orderly disconnect, please
        cmdDisconnected = 3,  // either side: the disconnect is done
        cmdPing = 4,          // client: keep-alive
        cmdPong = 5,          // server: answer to a ping
        cmdData = 6,          // either side: payload for the user
        nonInitialize = 7,    // a record not filled yet
    };

    StlCmd() = default;
    StlCmd(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();

    // The name of a wire value, or the number followed by "(Can`t resolve)" when it has none.
    static std::string NameOf(std::int32_t value);
};

// Why a session (or a client's attempt at one) ended.
class DiscCause : public NyMeta::SmartEnumT<DiscCause> {
public:
    enum Value {
        dcTranspErr = 0,    // the carrier failed
        dcWrongHeader = 1,  // a packet of the session failed a header check
        dcRspTimeout = 2,   // a response or a ping did not come in time
        dcDiscRemote = 3,   // the peer disconnected
        dcDiscByUser = 4,   // our own user's disconnect completed
    };

    DiscCause() = default;
    DiscCause(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }

    static const NyMeta::EnumRawInfo& Table();
};

}  // namespace SessTranspLayer
