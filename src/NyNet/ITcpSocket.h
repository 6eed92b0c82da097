#pragma once

#include "NyNet/HostAddr.h"
#include "NyNet/SocketIdBase.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace NyNet {

// A TCP client socket, as its user and its network half both see it.
class ITcpSocket : public Utils::IBasicInterface {
public:
    virtual void ConnectToHost(const HostAddr& addr) = 0;
    virtual void SendData(const Utils::ByteArray& data) = 0;
    virtual HostAddr LocalHostInf() const = 0;
    virtual HostAddr PeerHostInf() const = 0;
    virtual bool IsConnected() const = 0;
    virtual const SocketIdBase* Id() const = 0;
    virtual void Disconnect() = 0;
};

}  // namespace NyNet
