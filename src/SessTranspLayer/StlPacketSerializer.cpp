#include "SessTranspLayer/StlPacketSerializer.h"

#include <cstring>

#include "ESS/Assert.h"

namespace SessTranspLayer {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

constexpr std::uint8_t kMagicBytes[4] = {0x45, 0x00, 0x6F, 0xA9};
constexpr std::uint32_t kHeader = StlPacket::kHeaderSize;

// The first magic in [from, end), or end.
const std::uint8_t* FindMagic(const std::uint8_t* from, const std::uint8_t* end)
{
    while (end - from >= 4) {
        const void* hit = std::memchr(from, kMagicBytes[0], static_cast<std::size_t>(end - from - 3));
        if (hit == nullptr)
            return end;
        const auto* p = static_cast<const std::uint8_t*>(hit);
        if (std::memcmp(p, kMagicBytes, 4) == 0)
            return p;
        from = p + 1;
    }
    return end;
}

}  // namespace

Utils::ByteArray StlPacketSerializer::Serialize(const StlPacket& p)
{
    ESS_ASSERT(p.m_data.Size() == p.m_dataSize);
    std::uint8_t header[kHeader];
    Put32(header, p.m_magic);
    Put32(header + 4, static_cast<std::uint32_t>(p.m_srcId >> 32));
    Put32(header + 8, static_cast<std::uint32_t>(p.m_srcId));
    Put32(header + 12, p.m_sessionId);
    header[16] = static_cast<std::uint8_t>(p.m_packetNum >> 8);
    header[17] = static_cast<std::uint8_t>(p.m_packetNum);
    header[18] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(p.m_cmd) >> 8);
    header[19] = static_cast<std::uint8_t>(p.m_cmd);
    Put32(header + 20, p.m_dataSize);
    Put32(header + 24, p.m_dataCrc);
    Put32(header + 28, StlCrc(header, 28));

    Utils::ByteArray out(header, kHeader, kHeader + p.m_dataSize);
    if (p.m_dataSize != 0)
        out.Append(p.m_data.Data(), p.m_dataSize);
    return out;
}

bool StlPacketSerializer::VerifiedHeader(const std::uint8_t* p)
{
    return std::memcmp(p, kMagicBytes, 4) == 0 && StlCrc(p, 28) == Get32(p + 28) &&
           Get32(p + 20) <= StlPacket::kMaxDataSize;
}

void StlPacketSerializer::Consume(std::size_t count)
{
    m_start += count;
    if (m_start == m_buff.size()) {
        m_buff.clear();
        m_start = 0;
    }
}

StlPacketSerializer::PacketList StlPacketSerializer::ProcessData(const Utils::ByteArray& data)
{
    PacketList packets;
    if (m_waiting && data.Size() >= kHeader && VerifiedHeader(data.Data())) {
        // The rest of the waiting packet was lost: a new packet begins here.
        m_buff.clear();
        m_start = 0;
    }
    m_waiting = false;
    if (m_start != 0 && m_start >= m_buff.size() / 2) {
        m_buff.erase(m_buff.begin(), m_buff.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    if (data.Size() != 0)
        m_buff.insert(m_buff.end(), data.Data(), data.Data() + data.Size());

    for (;;) {
        const std::uint8_t* begin = m_buff.data() + m_start;
        const std::uint8_t* end = m_buff.data() + m_buff.size();
        const std::uint8_t* p = FindMagic(begin, end);
        if (p == end) {
            // Keep a magic that may be split across deliveries.
            const std::size_t size = static_cast<std::size_t>(end - begin);
            if (size > 4)
                Consume(size - 4);
            break;
        }
        Consume(static_cast<std::size_t>(p - begin));
        if (static_cast<std::size_t>(end - p) < kHeader)
            break;
        if (!VerifiedHeader(p)) {
            Consume(1);
            continue;
        }
        const std::uint32_t dataSize = Get32(p + 20);
        if (static_cast<std::size_t>(end - p) - kHeader < dataSize) {
            m_waiting = true;
            break;
        }
        const std::uint8_t* payload = p + kHeader;
        if (StlCrc(payload, dataSize) != Get32(p + 24)) {
            Consume(1);
            continue;
        }
        auto packet = std::make_unique<StlPacket>();
        packet->m_srcId = (std::uint64_t{Get32(p + 4)} << 32) | Get32(p + 8);
        packet->m_sessionId = Get32(p + 12);
        packet->m_packetNum = Get16(p + 16);
        packet->m_cmd = Get16(p + 18);
        packet->m_dataSize = dataSize;
        packet->m_dataCrc = Get32(p + 24);
        packet->m_headerCrc = Get32(p + 28);
        if (dataSize != 0)
            packet->m_data = Utils::ByteArray(payload, dataSize);
        packets.push_back(std::move(packet));
        Consume(kHeader + dataSize);
    }
    return packets;
}

void StlPacketSerializer::Reset()
{
    m_buff.clear();
    m_start = 0;
    m_waiting = false;
}

}  // namespace SessTranspLayer
