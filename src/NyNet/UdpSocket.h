#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "NyNet/BlockedCreate.h"
#include "NyNet/HostAddr.h"
#include "NyNet/IUdpSocketToUser.h"
#include "NyNet/SocketIdBase.h"
#include "Utils/ByteArray.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace NyNet {

// An IPv4 datagram socket of an object on a message thread: bind it to a literal local address,
// send datagrams to an address or a host name, receive datagrams and errors as calls on that
// thread. Construction, Bind and destruction block until the network thread has done the work;
// SendData never blocks and reports nothing on success. Made, used and destroyed on the user's
// thread; after destruction nothing reaches the user.
class UdpSocket final : public iCore::MsgObject,
                        public IUdpSocketToUser,
                        public SocketIdBase,
                        private boost::noncopyable {
public:
    class UdpSocketImpl;

    // Opens the socket; the socket library's system error ("open") is thrown on failure.
    UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user);
    ~UdpSocket() override;

    // Binds to a literal address (port 0: the system chooses) and starts reception; false when
    // the bind fails (nothing else is reported). An address that needs resolution is a failed
    // assertion.
    bool Bind(const HostAddr& local);
    // One datagram of data to dest; only after a successful Bind, never empty.
    void SendData(const Utils::ByteArray& data, const HostAddr& dest);

private:
    // From the network half, on the network thread.
    void OnData(boost::shared_ptr<SocketData> data) override;
    void OnError(boost::shared_ptr<SocketError> error) override;

    void DeliverData(boost::shared_ptr<SocketData> data);
    void DeliverError(boost::shared_ptr<SocketError> error);

    Utils::SafeRef<IUdpSocketToUser> m_user;
    BlockedCreate<UdpSocketImpl> m_impl;
    bool m_binded = false;
};

}  // namespace NyNet
