#include "SessTranspLayer/StlPacket.h"

#include <fmt/format.h>

#include "Utils/Crc32.h"

namespace SessTranspLayer {

std::uint32_t StlCrc(const std::uint8_t* data, std::uint32_t size)
{
    return Utils::Crc32::Compute(data, static_cast<std::int32_t>(size), 0xFFFFFFFFu, true);
}

StlPacket::StlPacket(std::uint64_t srcId, std::uint32_t sessionId, std::uint16_t packetNum, StlCmd cmd,
                     const Utils::ByteArray& data)
    : m_srcId(srcId), m_sessionId(sessionId), m_packetNum(packetNum), m_cmd(cmd.CastToInt()),
      m_dataSize(data.Size()), m_dataCrc(data.Size() != 0 ? StlCrc(data.Data(), data.Size()) : 0), m_data(data)
{
}

std::string StlPacket::ToString() const
{
    return fmt::format("Cmd:{}, SessionId:{}, num:{}, sz:{}", StlCmd::NameOf(m_cmd), m_sessionId, m_packetNum,
                       m_dataSize);
}

}  // namespace SessTranspLayer
