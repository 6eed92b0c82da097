#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "Utils/ByteArray.h"
#include "VxProtocol/PackHeader.h"
#include "VxProtocol/Packet.h"

namespace VxProtocol {

class CommandList;

// The largest payload a receiver accepts. The header's size field is not covered by the CRC and
// the stream cannot be resynchronised, so a bigger claim is refused at once instead of being
// buffered for (the largest message, a test MP3 sound, stays far below it).
constexpr std::uint32_t kMaxPayloadSize = 16u * 1024 * 1024;

// Cuts packets out of a byte stream that arrives in chunks of any size. Chunks are kept shared,
// never joined; each byte is copied once, into a header buffer or the payload. Owned by one
// endpoint, on its thread.
class PackReceiver {
public:
    // receiveList must outlive the receiver.
    PackReceiver(std::int32_t version, const CommandList& receiveList);

    // Queues the chunk (shared, not copied); a null or empty chunk is ignored.
    void AddData(const Utils::ByteArray& chunk);

    // The next complete packet, or empty when the buffered bytes do not hold one yet. Throws
    // BadIncomingHeader (CRC mismatch, payload size above the limit; the 26 bytes are consumed)
    // or BadIncomingPacket (refused by its checks; header and payload are consumed). A header is
    // checked as soon as its 26 bytes are buffered.
    std::shared_ptr<Packet> NextPacket();

    // Cuts the complete packets buffered and drops them unread (headers checked, payloads not
    // copied), counting each in dropped. Throws BadIncomingHeader as NextPacket does.
    void DropPackets(std::size_t& dropped);

    std::uint32_t BufferedBytes() const { return m_bufferSize; }

private:
    // Removes the first bytesCount buffered bytes, handing them to consumer(p, size) piece by
    // piece.
    template <class TConsumer>
    void PeekBytes(std::uint32_t bytesCount, TConsumer&& consumer);
    // The next 26 bytes as a checked header (see NextPacket).
    StreamPackHeader ReadHeader();

    const std::int32_t m_version;
    const CommandList& m_receiveList;
    // The unread bytes of m_buffer: its chunks' sizes minus m_frontOffset.
    std::uint32_t m_bufferSize = 0;
    std::deque<Utils::ByteArray> m_buffer;
    // Bytes of m_buffer.front() already consumed.
    std::uint32_t m_frontOffset = 0;
    std::shared_ptr<StreamPackHeader> m_header;
};

}  // namespace VxProtocol
