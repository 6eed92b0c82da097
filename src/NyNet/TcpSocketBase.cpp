/*
 * Keeps a TCP socket's connection state on the user's thread and moves the network half's events
 * there. Each ITcpSocketToUser callback is wrapped by MsgQueue::Put into a posted lambda that
 * carries the generation current at posting. Disconnect raises the generation after replacing the
 * network half, so lambdas posted earlier no longer match and do nothing. The Handle methods check
 * the state, move it (stGoesConn to stConn on connect, any live state to stDisc on error) and then
 * call the user. The user-facing calls check the thread through the queue and the expected state
 * before forwarding to Impl().
 */
#include "NyNet/TcpSocketBase.h"

#include <utility>

#include "ESS/Assert.h"
#include "ESS/NoReturnException.h"

namespace NyNet {

// Carries the network half's events to the user's thread, tagged with the generation in which
// they were posted.
class TcpSocketBase::MsgQueue final : public iCore::MsgObject {
public:
    explicit MsgQueue(iCore::MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}

    // Network thread. The event travels inside the message itself, moved, not copied.
    template <class TFn>
    void Put(TFn fn)
    {
        // The generation is read at posting, on the network thread. For example, an event posted
        // at 3 that runs after a Disconnect raised it to 4 is dropped.
        const std::int32_t generation = m_generation.Get();
        PostLambda([this, fn = std::move(fn), generation] {
            if (m_generation.Get() == generation)
                fn();
        });
    }

    // User's thread: events posted before are dropped from now on.
    void NextGeneration() { m_generation.Inc(); }

private:
    Utils::Atomic<std::int32_t> m_generation{0};
};

std::string TcpSocketBase::ResolveState(ConnectionState state)
{
    switch (state) {
    case stDisc:
        return "stDisc";
    case stGoesConn:
        return "stGoesConn";
    case stConn:
        return "stConn";
    }
    // Reached only for a value outside the three enumerators.
    ESS_NO_RETURN();
}

TcpSocketBase::TcpSocketBase(iCore::MsgThread& thread, ConnectionState initial)
    : m_state(initial), m_queue(new MsgQueue(thread))
{
}

TcpSocketBase::~TcpSocketBase() = default;

void TcpSocketBase::ConnectToHost(const HostAddr& addr)
{
    m_queue->CheckContext();
    // Abandoning the running attempt moves the state to stDisc, so the assertion below holds.
    if (m_state == stGoesConn)
        Disconnect();
    AssertState(stDisc);
    // The state moves before the network half is asked, so a later connect event finds stGoesConn
    // as HandleConnected requires.
    m_state = stGoesConn;
    Impl().ConnectToHost(addr);
}

void TcpSocketBase::SendData(const Utils::ByteArray& data)
{
    m_queue->CheckContext();
    AssertState(stConn);
    Impl().SendData(data);
}

HostAddr TcpSocketBase::LocalHostInf() const
{
    m_queue->CheckContext();
    AssertState(stConn);
    return Impl().LocalHostInf();
}

HostAddr TcpSocketBase::PeerHostInf() const
{
    m_queue->CheckContext();
    AssertState(stConn);
    return Impl().PeerHostInf();
}

bool TcpSocketBase::IsConnected() const
{
    m_queue->CheckContext();
    return m_state == stConn;
}

const SocketIdBase* TcpSocketBase::Id() const
{
    return this;
}

void TcpSocketBase::Disconnect()
{
    m_queue->CheckContext();
    if (m_state == stDisc)
        return;
    // The state goes to stDisc first, then RecreateImpl blocks while the old network half is
    // replaced by an unconnected one.
    m_state = stDisc;
    RecreateImpl();
    // After the old half is gone and before the new one can raise anything.
    m_queue->NextGeneration();
}

ITcpSocketToUser& TcpSocketBase::User() const
{
    ESS_ASSERT(m_pObserver != 0);
    return *m_pObserver;
}

void TcpSocketBase::AssertState(ConnectionState expected) const
{
    // Halts naming both states, e.g. "Wrong state. Expected stConn Current stDisc".
    if (m_state != expected)
        ESS_HALT("Wrong state. Expected " + ResolveState(expected) + " Current " + ResolveState(m_state));
}

void TcpSocketBase::OnConnected(const SocketIdBase* id)
{
    m_queue->Put([this, id] { HandleConnected(id); });
}

void TcpSocketBase::OnAllDataSent(const SocketIdBase* id)
{
    m_queue->Put([this, id] { HandleAllDataSent(id); });
}

void TcpSocketBase::OnData(boost::shared_ptr<SocketData> data)
{
    // The shared pointer is moved into the message, so the SocketData keeps its bytes counted in
    // the receive gate until the user drops it.
    m_queue->Put([this, data = std::move(data)] { HandleData(data); });
}

void TcpSocketBase::OnError(boost::shared_ptr<SocketError> error)
{
    m_queue->Put([this, error = std::move(error)] { HandleError(error); });
}

void TcpSocketBase::HandleConnected(const SocketIdBase* id)
{
    m_queue->CheckContext();
    AssertState(stGoesConn);
    m_state = stConn;
    User().OnConnected(id);
}

void TcpSocketBase::HandleAllDataSent(const SocketIdBase* id)
{
    m_queue->CheckContext();
    // Unlike data, a send completion outside stConn is ignored rather than halting.
    if (m_state == stConn)
        User().OnAllDataSent(id);
}

void TcpSocketBase::HandleData(const boost::shared_ptr<SocketData>& data)
{
    m_queue->CheckContext();
    // Data is expected only while connected; any other state halts.
    AssertState(stConn);
    User().OnData(data);
}

void TcpSocketBase::HandleError(const boost::shared_ptr<SocketError>& error)
{
    m_queue->CheckContext();
    // Errors come only from a connecting or connected socket; in stDisc the socket halts with the
    // state in the message.
    if (m_state == stDisc) {
        ESS_HALT("Wrong state. Current " + ResolveState(m_state));
        return;
    }
    // Disconnect runs before the user hears of the error. The user's OnError therefore sees stDisc
    // and may call ConnectToHost again, and later events of the failed connection are dropped.
    Disconnect();
    User().OnError(error);
}

}  // namespace NyNet
