#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SessTranspLayer/StlPacket.h"
#include "Utils/ByteArray.h"

namespace SessTranspLayer {

// Writes session packets, and finds them again in the byte stream a carrier delivers: the
// reader searches for the magic and accepts a packet only when both CRCs pass. It never looks at
// ids, numbers or commands. One connection's thread.
//
// Resynchronisation: after a failed check the search goes on at once past that magic; a header
// whose payload size is beyond kMaxDataSize counts as damaged; a packet still waiting for its
// payload is dropped when a delivery begins with a verified header (writers start every packet at
// a block boundary, so such a delivery means the rest of the waiting packet was lost). So the
// buffer holds at most one packet's bytes plus one delivery.
class StlPacketSerializer {
public:
    using PacketList = std::vector<std::unique_ptr<StlPacket>>;

    // The wire form. The payload's size must equal m_dataSize; m_dataCrc is written as stored.
    static Utils::ByteArray Serialize(const StlPacket& p);

    // Appends the delivery to the buffer and returns every complete, verified packet in it, in
    // stream order.
    PacketList ProcessData(const Utils::ByteArray& data);

    // Forgets the bytes not yet consumed.
    void Reset();

    // Bytes kept for later deliveries.
    std::size_t Buffered() const { return m_buff.size() - m_start; }

private:
    // The 32 bytes at p form a header with a matching CRC and a payload size within the limit.
    static bool VerifiedHeader(const std::uint8_t* p);
    void Consume(std::size_t count);

    std::vector<std::uint8_t> m_buff;
    std::size_t m_start = 0;   // first unconsumed byte
    bool m_waiting = false;    // a verified header at m_start waits for its payload
};

}  // namespace SessTranspLayer
