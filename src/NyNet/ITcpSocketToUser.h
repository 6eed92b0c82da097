#pragma once

#include <boost/shared_ptr.hpp>

#include "NyNet/SocketData.h"
#include "NyNet/SocketIdBase.h"
#include "Utils/IBasicInterface.h"

namespace NyNet {

// What a TCP socket tells its user, on the user's message thread. A broken or closed connection
// arrives as OnError; there is no separate disconnect callback.
class ITcpSocketToUser : public Utils::IBasicInterface {
public:
    virtual void OnConnected(const SocketIdBase* id) = 0;
    // Every buffer handed to SendData so far has been written.
    virtual void OnAllDataSent(const SocketIdBase* id) = 0;
    virtual void OnData(boost::shared_ptr<SocketData> data) = 0;
    virtual void OnError(boost::shared_ptr<SocketError> error) = 0;
};

}  // namespace NyNet
