/*
 * Test helper that owns a TcpSocket on a message thread and records each callback as a TcpEvent in
 * a shared list that the test thread reads. Connect and Adopt attach the user as observer only
 * after the socket exists. Each event notes whether it arrived on the thread that built the user.
 * Count and Received summarise what was recorded.
 */
#pragma once

#include <memory>
#include <string>

#include "NetFixture.h"
#include "NyNet/TcpSocket.h"
#include "Platform/WinImpl/Thread.h"
#include "iCore/MsgObject.h"

namespace NyNetTest {

// One callback as the user saw it.
struct TcpEvent {
    enum Kind { Connected, AllSent, Data, Error } kind;
    const NyNet::SocketIdBase* id = nullptr;
    std::string bytes;
    std::uint32_t capacity = 0;
    NyNet::HostAddr peer;
    std::wstring message;
    std::int32_t code = 0;
    bool onOwnerThread = false;
};

// A message object on a test thread that owns a TCP socket and records its callbacks.
class TcpUser final : public iCore::MsgObject, public NyNet::ITcpSocketToUser {
public:
    // The thread that runs the constructor becomes the owner that every callback is compared
    // against, so build the user on the message thread.
    explicit TcpUser(iCore::MsgThread& thread) : MsgObject(thread, OwnedByCreator), m_owner(Platform::Thread::GetCurrentThreadID())
    {
    }
    ~TcpUser() override { m_socket.reset(); }

    // Made the way the control transport makes it: without observer, attached after the connect.
    void Connect(const NyNet::HostAddr& addr)
    {
        // A second Connect reuses the socket already held instead of making a new one.
        if (!m_socket)
            m_socket.reset(new NyNet::TcpSocket(&getMsgThread(), Utils::SafeRef<NyNet::ITcpSocketToUser>()));
        m_socket->ConnectToHost(addr);
        m_socket->SetObserver(Utils::SafeRef<NyNet::ITcpSocketToUser>(this, this));
    }

    // Takes a socket made elsewhere, destroying any socket held before, and attaches this user as
    // its observer.
    void Adopt(std::unique_ptr<NyNet::TcpSocket> socket)
    {
        m_socket = std::move(socket);
        m_socket->SetObserver(Utils::SafeRef<NyNet::ITcpSocketToUser>(this, this));
    }

    // Dereferences without a check, so it is valid only while a socket is held.
    NyNet::TcpSocket& Socket() const { return *m_socket; }
    void DropSocket() { m_socket.reset(); }

    Shared<TcpEvent> m_events;

    std::size_t Count(TcpEvent::Kind kind) const
    {
        std::size_t n = 0;
        // Counts linearly over a snapshot of the events, so a Count of zero also covers an empty
        // list.
        for (const TcpEvent& e : m_events.Items())
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    // The bytes of every Data event in order.
    std::string Received() const
    {
        std::string all;
        // Events of other kinds carry empty bytes, so concatenating every event yields exactly the
        // Data payloads in arrival order.
        for (const TcpEvent& e : m_events.Items())
            all += e.bytes;
        return all;
    }

private:
    TcpEvent Make(TcpEvent::Kind kind, const NyNet::SocketIdBase* id) const
    {
        TcpEvent e;
        e.kind = kind;
        e.id = id;
        e.onOwnerThread = Platform::Thread::GetCurrentThreadID() == m_owner;
        return e;
    }

    void OnConnected(const NyNet::SocketIdBase* id) override { m_events.Add(Make(TcpEvent::Connected, id)); }
    void OnAllDataSent(const NyNet::SocketIdBase* id) override { m_events.Add(Make(TcpEvent::AllSent, id)); }
    void OnData(boost::shared_ptr<NyNet::SocketData> data) override
    {
        TcpEvent e = Make(TcpEvent::Data, data->m_id);
        e.bytes.assign(reinterpret_cast<const char*>(data->m_data.Data()), data->m_data.Size());
        // Records the receive buffer's capacity, which can exceed the number of bytes delivered.
        e.capacity = data->m_data.Capacity();
        e.peer = data->m_peer;
        m_events.Add(e);
    }
    void OnError(boost::shared_ptr<NyNet::SocketError> error) override
    {
        TcpEvent e = Make(TcpEvent::Error, error->m_id);
        e.message = error->m_message;
        e.code = error->m_code;
        m_events.Add(e);
    }

    const Platform::ThreadId m_owner;
    std::unique_ptr<NyNet::TcpSocket> m_socket;
};

}  // namespace NyNetTest
