#include "RtpPeers.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VoxmereTest {

std::uint32_t RtpPacket::Word(std::size_t at) const
{
    if (m_bytes.size() < at + 4)
        return 0;
    return (std::uint32_t(m_bytes[at]) << 24) | (std::uint32_t(m_bytes[at + 1]) << 16) |
           (std::uint32_t(m_bytes[at + 2]) << 8) | m_bytes[at + 3];
}

std::vector<std::uint8_t> RtpPacket::Payload() const
{
    if (m_bytes.size() < 12)
        return {};
    const std::size_t header = 12 + 4 * std::size_t(m_bytes[0] & 0x0f);
    if (m_bytes.size() < header)
        return {};
    return {m_bytes.begin() + static_cast<std::ptrdiff_t>(header), m_bytes.end()};
}

UdpCollector::UdpCollector(int port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        std::abort();
    socklen_t len = sizeof(addr);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
        std::vector<std::uint8_t> buffer(4096);
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &fromLen);
            if (n <= 0)
                continue;
            RtpPacket packet;
            packet.m_srcPort = ntohs(from.sin_port);
            packet.m_bytes.assign(buffer.begin(), buffer.begin() + n);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(std::move(packet));
        }
    });
}

UdpCollector::~UdpCollector()
{
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

std::vector<RtpPacket> UdpCollector::Packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

void UdpCollector::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
}

bool UdpCollector::WaitFor(int pt, std::size_t count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        std::size_t n = 0;
        for (const RtpPacket& p : Packets())
            n += p.PayloadType() == pt ? 1 : 0;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool UdpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

std::vector<short> DecodePcmu(const std::vector<std::uint8_t>& bytes)
{
    std::vector<short> out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        const int u = ~b & 0xff;
        const int t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
        out.push_back(static_cast<short>((u & 0x80) ? (0x84 - t) : (t - 0x84)));
    }
    return out;
}

namespace {

std::uint32_t Le32(const char* p)
{
    return std::uint32_t(std::uint8_t(p[0])) | (std::uint32_t(std::uint8_t(p[1])) << 8) |
           (std::uint32_t(std::uint8_t(p[2])) << 16) | (std::uint32_t(std::uint8_t(p[3])) << 24);
}

}  // namespace

WavData ReadWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string b = ss.str();
    WavData w;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0)
        return w;
    int channels = 1;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const std::uint32_t size = Le32(&b[at + 4]);
        if (id == "fmt ") {
            channels = static_cast<std::uint8_t>(b[at + 10]);
            w.m_rate = static_cast<int>(Le32(&b[at + 12]));
        } else if (id == "data") {
            const std::size_t start = at + 8;
            for (std::size_t i = start; i + 2 * channels <= b.size(); i += 2 * static_cast<std::size_t>(channels))
                w.m_samples.push_back(static_cast<short>(std::uint8_t(b[i]) | (std::uint8_t(b[i + 1]) << 8)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

double RmsDbfs(const std::vector<short>& s)
{
    double e = 0;
    for (short v : s)
        e += double(v) * v;
    const double rms = s.empty() ? 0 : std::sqrt(e / double(s.size()));
    return 20 * std::log10(rms / 32768.0 + 1e-12);
}

double ToneDbfs(const std::vector<short>& s, int rate, double hz)
{
    if (s.empty() || rate <= 0)
        return -240;
    double re = 0, im = 0;
    const double w = 2 * M_PI * hz / rate;
    for (std::size_t i = 0; i < s.size(); ++i) {
        re += s[i] * std::cos(w * double(i));
        im += s[i] * std::sin(w * double(i));
    }
    // A full-scale sine gives 0 dB; its RMS is 3 dB lower.
    const double amplitude = 2 * std::sqrt(re * re + im * im) / double(s.size());
    return 20 * std::log10(amplitude / 32768.0 + 1e-12);
}

std::string AudioSdp(int port, const std::string& formats, const std::vector<std::string>& attributes,
                     const std::string& transport)
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                      std::to_string(port) + " " + transport + " " + formats + "\r\n";
    for (const std::string& a : attributes)
        sdp += "a=" + a + "\r\n";
    return sdp;
}

int RunCommand(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace VoxmereTest
