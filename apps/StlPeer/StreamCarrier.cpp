#include "StreamCarrier.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SessTranspLayer/StlPacket.h"
#include "Utils/StringUtils.h"

namespace StlPeer {

namespace {

// A socket address from "tcp:<ipv4>:<port>" or "unix:<path>".
struct Address {
    sockaddr_storage m_storage{};
    socklen_t m_length = 0;
    int m_family = AF_UNSPEC;
};

Address Parse(const std::string& text)
{
    Address a;
    if (Utils::StartsWith(text, "unix:")) {
        auto* un = reinterpret_cast<sockaddr_un*>(&a.m_storage);
        const std::string path = text.substr(5);
        if (path.empty() || path.size() >= sizeof(un->sun_path))
            throw std::runtime_error("bad UNIX socket path: " + text);
        un->sun_family = AF_UNIX;
        std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
        a.m_length = static_cast<socklen_t>(sizeof(sockaddr_un));
        a.m_family = AF_UNIX;
        return a;
    }
    if (Utils::StartsWith(text, "tcp:")) {
        const std::size_t colon = text.rfind(':');
        auto* in = reinterpret_cast<sockaddr_in*>(&a.m_storage);
        in->sin_family = AF_INET;
        const std::string host = text.substr(4, colon - 4);
        const int port = std::stoi(text.substr(colon + 1));
        if (colon <= 4 || port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1)
            throw std::runtime_error("bad TCP address: " + text);
        in->sin_port = htons(static_cast<std::uint16_t>(port));
        a.m_length = sizeof(sockaddr_in);
        a.m_family = AF_INET;
        return a;
    }
    throw std::runtime_error("address must begin with tcp: or unix: " + text);
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

StreamCarrier::StreamCarrier(const std::string& address, bool listen)
    : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_address(address), m_listen(listen)
{
    if (m_listen) {
        const Address a = Parse(m_address);
        if (a.m_family == AF_UNIX)
            ::unlink(reinterpret_cast<const sockaddr_un*>(&a.m_storage)->sun_path);
        m_listenFd = ::socket(a.m_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&a.m_storage), a.m_length) != 0 ||
            ::listen(m_listenFd, 1) != 0)
            throw std::runtime_error("cannot listen on " + m_address + ": " + std::strerror(errno));
    } else {
        Parse(m_address);
    }
}

StreamCarrier::~StreamCarrier()
{
    m_stop = true;
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    if (fd >= 0)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void StreamCarrier::Start() { m_reader = std::thread([this] { ReaderLoop(); }); }

void StreamCarrier::Send(const Utils::ByteArray& block)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    std::vector<std::uint8_t> frame(4 + block.Size());
    const std::uint32_t n = block.Size();
    frame[0] = static_cast<std::uint8_t>(n >> 24);
    frame[1] = static_cast<std::uint8_t>(n >> 16);
    frame[2] = static_cast<std::uint8_t>(n >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    if (n != 0)
        std::memcpy(frame.data() + 4, block.Data(), n);
    const std::lock_guard<std::mutex> lock(m_writeMutex);
    // A failed write shows up as the reader's end of the stream.
    WriteAll(fd, frame.data(), frame.size());
}

int StreamCarrier::Open()
{
    if (m_listen)
        return ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    const Address a = Parse(m_address);
    const int fd = ::socket(a.m_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a.m_storage), a.m_length) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void StreamCarrier::ReaderLoop()
{
    while (!m_stop) {
        const int fd = Open();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (m_stop) {
            ::close(fd);
            break;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_fd = fd;
        PostLambda([this] { m_user->OnConnected(); });
        ReadFrames(fd);
        if (m_fd.exchange(-1) == fd) {
            ::close(fd);
            PostLambda([this] { m_user->OnTranspError(L"stream closed"); });
        }
    }
}

void StreamCarrier::ReadFrames(int fd)
{
    // A frame larger than one packet at the payload limit is no carrier block.
    constexpr std::uint32_t kMaxFrame = SessTranspLayer::StlPacket::kHeaderSize + SessTranspLayer::StlPacket::kMaxDataSize;
    std::uint8_t size[4];
    while (!m_stop && ReadAll(fd, size, 4)) {
        const std::uint32_t n = (std::uint32_t{size[0]} << 24) | (std::uint32_t{size[1]} << 16) |
                                (std::uint32_t{size[2]} << 8) | size[3];
        if (n == 0 || n > kMaxFrame)
            return;
        std::vector<std::uint8_t> block(n);
        if (!ReadAll(fd, block.data(), n))
            return;
        Utils::ByteArray data(block.data(), n);
        PostLambda([this, data] { m_user->OnDataRecv(data); });
    }
}

}  // namespace StlPeer
