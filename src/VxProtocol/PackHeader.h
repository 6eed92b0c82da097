#pragma once

#include <cstdint>

#include "Utils/ByteArray.h"
#include "VxProtocol/CommandId.h"

namespace VxProtocol {

// The fields of a packet header that the sender chooses. On the wire, in this order and
// big-endian: isRequest (u8), quiet (u8), cmd, contextToDispatch, contextToReply, ver (s32 each).
struct PackHeader {
    // 1 from the requester (controller), 0 from the responder (engine); non-zero counts as 1.
    std::uint8_t isRequest = 0;
    // The sender's list marks the type quiet: neither side logs the packet.
    std::uint8_t quiet = 0;
    CommandId cmd{0};
    ContextId contextToDispatch;
    // Carried for the peer's reply; the receiving endpoint does not use it.
    ContextId contextToReply;
    std::int32_t ver = 0;
};

// The header as it travels: PackHeader, then dataSize and crc (u32 each); 26 bytes in all.
// crc is the CRC-32 of the first 18 bytes only (not of dataSize, crc or the payload).
struct StreamPackHeader : PackHeader {
    std::uint32_t dataSize = 0;
    std::uint32_t crc = 0;
};

// 26: the length of a serialised header, computed once. Any thread.
std::uint32_t HeaderSize();

// The 26 wire bytes of h, fields as they are (crc is not recomputed).
Utils::ByteArray WriteHeader(const StreamPackHeader& h);

// The zlib CRC-32 of the six PackHeader fields in wire form (18 bytes).
std::uint32_t HeaderCrc(const PackHeader& h);

// The 26 header bytes of a packet with h and payloadSize bytes of payload (crc filled in).
Utils::ByteArray MakeHeader(const PackHeader& h, std::uint32_t payloadSize);

// The fields of 26 wire bytes at p, as received (crc is not checked).
StreamPackHeader ParseHeader(const std::uint8_t* p);

}  // namespace VxProtocol
