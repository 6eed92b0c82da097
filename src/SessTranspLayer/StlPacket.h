#pragma once

#include <cstdint>
#include <string>

#include "SessTranspLayer/StlCmd.h"
#include "Utils/ByteArray.h"

namespace SessTranspLayer {

// One session packet in memory. On the wire: a 32-byte big-endian header (magic, source id,
// session id, packet number, command, payload size, payload CRC, header CRC), then the payload.
struct StlPacket {
    static constexpr std::uint32_t kMagic = 0x45006FA9u;
    static constexpr std::uint32_t kHeaderSize = 32;
    // One control packet at the control protocol's limit (16 MiB payload behind its 26-byte header).
    static constexpr std::uint32_t kMaxDataSize = 16u * 1024u * 1024u + 26u;

    // The reader's empty record: every field 0, command "nonInitialize".
    StlPacket() = default;
    // An outgoing packet; the payload's size and CRC are filled in, the header CRC is left to the
    // writer.
    StlPacket(std::uint64_t srcId, std::uint32_t sessionId, std::uint16_t packetNum, StlCmd cmd,
              const Utils::ByteArray& data);

    // "Cmd:<name>, SessionId:<id>, num:<n>, sz:<size>"
    std::string ToString() const;

    std::uint32_t m_magic = kMagic;
    std::uint64_t m_srcId = 0;
    std::uint32_t m_sessionId = 0;
    std::uint16_t m_packetNum = 0;
    std::int32_t m_cmd = StlCmd::nonInitialize;
    std::uint32_t m_dataSize = 0;
    std::uint32_t m_dataCrc = 0;
    std::uint32_t m_headerCrc = 0;
    Utils::ByteArray m_data;
};

// The standard CRC-32 of the session packets; 0 for no bytes.
std::uint32_t StlCrc(const std::uint8_t* data, std::uint32_t size);

}  // namespace SessTranspLayer
