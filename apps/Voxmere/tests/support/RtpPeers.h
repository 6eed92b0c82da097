#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VoxmereTest {

// One received datagram.
struct RtpPacket {
    int m_srcPort = 0;
    std::vector<std::uint8_t> m_bytes;
    int PayloadType() const { return m_bytes.size() >= 2 ? (m_bytes[1] & 0x7f) : -1; }
    bool Marker() const { return m_bytes.size() >= 2 && (m_bytes[1] & 0x80) != 0; }
    std::uint32_t Timestamp() const { return Word(4); }
    std::uint32_t Ssrc() const { return Word(8); }
    // The payload after the 12-byte header and its CSRCs.
    std::vector<std::uint8_t> Payload() const;

private:
    // The header's 32-bit word at byte at (network order); 0 when the packet is shorter.
    std::uint32_t Word(std::size_t at) const;
};

// A UDP socket on 127.0.0.1 that keeps what arrives, on a thread of its own.
class UdpCollector {
public:
    // port 0: any free port.
    explicit UdpCollector(int port = 0);
    ~UdpCollector();
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;

    int Port() const { return m_port; }
    std::vector<RtpPacket> Packets() const;
    void Clear();
    // Waits until count packets of payload type pt arrived.
    bool WaitFor(int pt, std::size_t count, int timeoutMs) const;

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<RtpPacket> m_packets;
    std::thread m_thread;
};

// Whether a UDP socket can bind 0.0.0.0:port now.
bool UdpPortFree(int port);

// G.711 µ-law to linear.
std::vector<short> DecodePcmu(const std::vector<std::uint8_t>& bytes);

// The samples of a 16-bit PCM WAV file (first channel) and its rate; read to the end of the file
// even while its writer has not finished the header.
struct WavData {
    int m_rate = 0;
    std::vector<short> m_samples;
};
WavData ReadWav(const std::filesystem::path& path);

// RMS in dBFS of the whole signal, and the part of its power at hz (a single-bin DFT).
double RmsDbfs(const std::vector<short>& s);
double ToneDbfs(const std::vector<short>& s, int rate, double hz);

// An audio SDP: one media line "m=audio <port> RTP/AVP <formats>" with the given attribute lines.
std::string AudioSdp(int port, const std::string& formats, const std::vector<std::string>& attributes,
                     const std::string& transport = "RTP/AVP");

// Runs a shell command line; its exit code.
int RunCommand(const std::string& commandLine);

}  // namespace VoxmereTest
