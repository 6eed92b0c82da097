#pragma once

#include <cstdint>
#include <string>

namespace NyNetTest {

// The far end of the tests' connections: plain blocking POSIX sockets on 127.0.0.1, every call
// bounded by a generous time-out (a failure is a test failure, not a hang).
class PeerListener {
public:
    // receiveBuffer: SO_RCVBUF of the accepted connections (0: the system's default).
    explicit PeerListener(int receiveBuffer = 0);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    std::uint16_t Port() const { return m_port; }
    // The next connection's descriptor, or -1 after the time-out.
    int Accept(int timeoutMs = 10000);

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A connected stream socket owned by the test.
class PeerConnection {
public:
    explicit PeerConnection(int fd) : m_fd(fd) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    bool Valid() const { return m_fd >= 0; }
    void Send(const std::string& bytes);
    // Exactly n bytes, or what came before the time-out.
    std::string Receive(std::size_t n, int timeoutMs = 10000);
    // The port of the far end.
    std::uint16_t RemotePort() const;
    void Close();

private:
    int m_fd;
};

// A connected descriptor to 127.0.0.1:port, or -1.
int ConnectTcp(std::uint16_t port);

// A port on 127.0.0.1 that nobody listens on (bound once, then released).
std::uint16_t UnusedTcpPort();

// Whether every socket descriptor of the process is closed on exec.
bool AllSocketsCloseOnExec(std::string& offender);

// A UDP socket of the test on 127.0.0.1.
class PeerDatagram {
public:
    PeerDatagram();
    ~PeerDatagram();
    std::uint16_t Port() const { return m_port; }
    void SendTo(std::uint16_t port, const std::string& bytes);
    // One datagram, or empty after the time-out; sender port in fromPort.
    std::string Receive(std::uint16_t& fromPort, int timeoutMs = 10000);

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace NyNetTest
