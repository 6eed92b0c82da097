#pragma once

#include <boost/shared_ptr.hpp>

#include "NyNet/SocketData.h"
#include "Utils/IBasicInterface.h"

namespace NyNet {

// What a UDP socket tells its user, on the user's message thread.
class IUdpSocketToUser : public Utils::IBasicInterface {
public:
    // One datagram; the peer is empty when the sender's port is 0.
    virtual void OnData(boost::shared_ptr<SocketData> data) = 0;
    virtual void OnError(boost::shared_ptr<SocketError> error) = 0;
};

}  // namespace NyNet
