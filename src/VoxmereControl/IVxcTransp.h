#pragma once

#include <vector>

#include "Utils/ByteArray.h"
#include "Utils/IVirtualDestroy.h"
#include "VoxmereControl/TranspState.h"

namespace VoxmereControl {

// A byte transport of control packets. Used on its user's thread only; the owner deletes it
// through this interface.
class IVxcTransp : public virtual Utils::IVirtualDestroy {
public:
    // Sends one chunk of packet bytes.
    virtual void Send(const Utils::ByteArray& data) = 0;
    virtual TranspStateChange GetState() const = 0;
    // Leaves the connection; restart asks for a reconnection where the transport supports it.
    virtual void Disconnect(bool restart) = 0;
    // Asks the peer to disconnect and closes the connection once the request is out, reading
    // nothing more: for a peer whose data was refused. The state then becomes Disconnected.
    virtual void Abandon() = 0;
    // The received chunks not handed on yet, in order; the transport forgets them. For a user that
    // ends the connection or itself and counts what it leaves unhandled. A transport that hands each
    // chunk on as it arrives holds none.
    virtual std::vector<Utils::ByteArray> TakeReceived() = 0;
};

// What a transport tells its user, on the user's thread.
class IVxcTranspEvents : public virtual Utils::IVirtualDestroy {
public:
    // The state changed; the receiver asks GetState.
    virtual void OnStateChanged() = 0;
    // Received bytes, in order, not aligned to packet borders.
    virtual void OnRecvData(const Utils::ByteArray& data) = 0;
};

}  // namespace VoxmereControl
