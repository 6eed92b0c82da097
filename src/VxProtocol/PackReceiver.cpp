#include "VxProtocol/PackReceiver.h"

#include <cstring>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "VxProtocol/BadIncomingPacket.h"

namespace VxProtocol {

PackReceiver::PackReceiver(std::int32_t version, const CommandList& receiveList)
    : m_version(version), m_receiveList(receiveList)
{
}

template <class TConsumer>
void PackReceiver::PeekBytes(std::uint32_t bytesCount, TConsumer&& consumer)
{
    ESS_ASSERT(bytesCount <= m_bufferSize);
    std::uint32_t bytesToExtract = bytesCount;
    while (bytesToExtract != 0) {
        ESS_ASSERT(!m_buffer.empty());
        const Utils::ByteArray& front = m_buffer.front();
        const std::uint32_t available = front.Size() - m_frontOffset;
        const std::uint32_t take = available < bytesToExtract ? available : bytesToExtract;
        consumer(front.Data() + m_frontOffset, take);
        bytesToExtract -= take;
        if (take == available) {
            m_buffer.pop_front();
            m_frontOffset = 0;
        } else {
            // The packet ends inside this chunk: its tail stays queued, read from an offset
            // instead of being copied into a new block.
            m_frontOffset += take;
        }
    }
    m_bufferSize -= bytesCount;
}

void PackReceiver::AddData(const Utils::ByteArray& chunk)
{
    if (chunk.Size() == 0)
        return;
    m_buffer.push_back(chunk);
    m_bufferSize += chunk.Size();
}

std::shared_ptr<Packet> PackReceiver::NextPacket()
{
    if (!m_header) {
        if (m_bufferSize < HeaderSize())
            return nullptr;
        m_header = std::make_shared<StreamPackHeader>(ReadHeader());
    }
    const std::uint32_t dataSize = m_header->dataSize;
    if (m_bufferSize < dataSize)
        return nullptr;

    Utils::ByteArray payload(std::uint32_t{0}, std::uint8_t{0}, dataSize);
    if (dataSize != 0)
        PeekBytes(dataSize, [&payload](const std::uint8_t* p, std::uint32_t size) { payload.Append(p, size); });
    // Released first: a refused packet is consumed like an accepted one.
    const std::shared_ptr<StreamPackHeader> header = std::move(m_header);
    return std::make_shared<Packet>(m_version, *header, std::move(payload), m_receiveList);
}

StreamPackHeader PackReceiver::ReadHeader()
{
    std::uint8_t bytes[32];
    std::uint32_t filled = 0;
    PeekBytes(HeaderSize(), [&](const std::uint8_t* p, std::uint32_t size) {
        std::memcpy(bytes + filled, p, size);
        filled += size;
    });
    ESS_ASSERT(filled == HeaderSize());
    const StreamPackHeader header = ParseHeader(bytes);
    const std::uint32_t crc = HeaderCrc(header);
    if (crc != header.crc) {
        ESS_THROW(BadIncomingHeader, "CRC code mismatch: actual(" + std::to_string(crc) + ") != expected(" +
                                         std::to_string(header.crc) + ")");
    }
    if (header.dataSize > kMaxPayloadSize) {
        ESS_THROW(BadIncomingHeader, "Payload size " + std::to_string(header.dataSize) + " above the limit " +
                                         std::to_string(kMaxPayloadSize));
    }
    return header;
}

// Header by header, without making packets: payloads are skipped, not copied.
void PackReceiver::DropPackets(std::size_t& dropped)
{
    const auto skip = [](const std::uint8_t*, std::uint32_t) {};
    if (m_header) {
        if (m_bufferSize < m_header->dataSize)
            return;
        PeekBytes(m_header->dataSize, skip);
        m_header.reset();
        ++dropped;
    }
    while (m_bufferSize >= HeaderSize()) {
        const StreamPackHeader header = ReadHeader();
        if (m_bufferSize < header.dataSize) {
            m_header = std::make_shared<StreamPackHeader>(header);
            return;
        }
        PeekBytes(header.dataSize, skip);
        ++dropped;
    }
}

}  // namespace VxProtocol
