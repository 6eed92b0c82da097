#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace BenchSupport {

// The controller's side of an engine run: a listening socket on a free loopback port, and the
// address the engine is started with.
class EngineListener {
public:
    EngineListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(m_fd, 1);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~EngineListener() { ::close(m_fd); }
    EngineListener(const EngineListener&) = delete;
    EngineListener& operator=(const EngineListener&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Address() const { return m_address; }

private:
    int m_fd;
    std::string m_address;
};

}  // namespace BenchSupport
