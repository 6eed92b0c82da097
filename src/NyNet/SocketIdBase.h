#pragma once

namespace NyNet {

// The identity of a socket: the address of this part of the socket, carried by every event.
class SocketIdBase {
public:
    SocketIdBase() = default;
    SocketIdBase(const SocketIdBase&) = delete;
    SocketIdBase& operator=(const SocketIdBase&) = delete;

protected:
    ~SocketIdBase() = default;
};

}  // namespace NyNet
