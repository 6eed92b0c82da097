#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "NyNet/ITcpSocket.h"
#include "NyNet/ITcpSocketToUser.h"
#include "NyNet/SocketIdBase.h"
#include "Utils/Atomic.h"
#include "iCore/MsgObject.h"

namespace NyNet {

// The user half of a TCP socket, on the user's message thread: the state of the connection, the
// user's callbacks and the hand-over of the network half's events to the user's thread. Its
// ITcpSocketToUser part is called by the network half on the network thread and only posts; on
// the user's thread an event runs only if no Disconnect() happened since it was posted, so nothing
// of an abandoned connection reaches the user. Every other call belongs to the user's thread.
class TcpSocketBase : public ITcpSocket, public SocketIdBase, public ITcpSocketToUser {
public:
    enum ConnectionState {
        stDisc = 0,
        stGoesConn = 1,
        stConn = 2,
    };

    // "stDisc", "stGoesConn", "stConn"; ESS::NoReturnException for any other value.
    static std::string ResolveState(ConnectionState state);

    ~TcpSocketBase() override;
    TcpSocketBase(const TcpSocketBase&) = delete;
    TcpSocketBase& operator=(const TcpSocketBase&) = delete;

    // From stGoesConn the running attempt is abandoned first; otherwise the state must be stDisc.
    void ConnectToHost(const HostAddr& addr) override;
    // In stConn only.
    void SendData(const Utils::ByteArray& data) override;
    HostAddr LocalHostInf() const override;
    HostAddr PeerHostInf() const override;
    bool IsConnected() const override;
    const SocketIdBase* Id() const override;
    // Abandons the connection without a callback; the network half is replaced by a fresh one.
    void Disconnect() override;

    ConnectionState State() const { return m_state; }

protected:
    TcpSocketBase(iCore::MsgThread& thread, ConnectionState initial);

    // Replaces the network half by a fresh, unconnected one (blocking).
    virtual void RecreateImpl() = 0;
    virtual const ITcpSocket& Impl() const = 0;
    virtual ITcpSocket& Impl() = 0;

    // The user, or a failed assertion "m_pObserver != 0" when none is attached.
    ITcpSocketToUser& User() const;
    void SetUser(ITcpSocketToUser* user) { m_pObserver = user; }

private:
    class MsgQueue;

    // ITcpSocketToUser, on the network thread.
    void OnConnected(const SocketIdBase* id) override;
    void OnAllDataSent(const SocketIdBase* id) override;
    void OnData(boost::shared_ptr<SocketData> data) override;
    void OnError(boost::shared_ptr<SocketError> error) override;

    // On the user's thread.
    void HandleConnected(const SocketIdBase* id);
    void HandleAllDataSent(const SocketIdBase* id);
    void HandleData(const boost::shared_ptr<SocketData>& data);
    void HandleError(const boost::shared_ptr<SocketError>& error);

    void AssertState(ConnectionState expected) const;

    ConnectionState m_state;
    ITcpSocketToUser* m_pObserver = nullptr;
    std::unique_ptr<MsgQueue> m_queue;
};

}  // namespace NyNet
