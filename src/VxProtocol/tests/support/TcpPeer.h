#pragma once

#include <cstdint>
#include <string>

#include "Utils/ByteArray.h"

namespace ProtoTest {

// A plain blocking TCP server on 127.0.0.1 for tests: listens on a port the system chooses and
// serves one connection at a time. Every wait has a time-out; nothing here blocks forever.
class TcpPeer {
public:
    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string Address() const;

    // Waits for the next connection; false on time-out.
    bool Accept(int timeoutMs = 10000);
    bool Connected() const { return m_conn >= 0; }
    void Send(const Utils::ByteArray& bytes);
    void Send(const std::string& bytes);
    // Exactly count bytes, or fewer when the time-out passed or the peer closed first.
    Utils::ByteArray Read(std::uint32_t count, int timeoutMs = 10000);
    // Reads and drops bytes until the peer closes; false on time-out. The dropped bytes are kept
    // in Rest().
    bool WaitClosed(int timeoutMs = 10000);
    const std::string& Rest() const { return m_rest; }
    // Closes the connection (the listening socket stays).
    void Close();
    // Stops listening: later connection attempts are refused.
    void StopListening();

private:
    int m_listen = -1;
    int m_conn = -1;
    std::uint16_t m_port = 0;
    std::string m_rest;
};

}  // namespace ProtoTest
