#include "VxProtocol/Packet.h"

#include <exception>
#include <utility>

#include <msgpack.hpp>

#include "ESS/Throw.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/CommandList.h"

namespace VxProtocol {

namespace {

constexpr std::uint32_t kDumpBytes = 16;

// "VoxmereControl::StreamStartData" -> "StreamStartData".
std::string ShortTypeName(const std::string& typeName)
{
    const std::string pretty = Platform::PrettyTypeName(typeName);
    const auto colon = pretty.rfind(':');
    return colon == std::string::npos ? pretty : pretty.substr(colon + 1);
}

}  // namespace

Packet::Packet(std::int32_t version, const StreamPackHeader& header, Utils::ByteArray payload,
               const CommandList& receiveList)
    : m_version(version), m_header(header), m_payload(std::move(payload))
{
    std::string reason;
    try {
        reason = Init(receiveList);
    } catch (const msgpack::type_error&) {
        // Its what() is the runtime's text for std::bad_cast, which differs between runtimes.
        reason = "bad cast";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!reason.empty())
        ThrowBadPacket(reason);
}

std::string Packet::Init(const CommandList& receiveList)
{
    std::string reason;
    if (receiveList.IsRequest() != (m_header.isRequest != 0))
        reason = "Bad req/resp in packet";
    else if (m_header.ver != m_version)
        reason = "Bad version " + std::to_string(m_header.ver);
    if (!reason.empty())
        return reason;

    const std::int32_t cmd = m_header.cmd.Value();
    if (cmd < 0 || cmd >= receiveList.Count())
        return "bad command";

    m_commandType = receiveList.Entry(m_header.cmd).m_typeName;
    m_data = receiveList.Create(m_header.cmd, m_payload);
    ESS_ASSERT(m_data);
    return {};
}

void Packet::ThrowBadPacket(const std::string& reason) const
{
    ESS_THROW(BadIncomingPacket, "Bad incoming packet " + ToString(/*dumpData=*/true) + "; " + reason);
}

std::string Packet::ToString(bool dumpData) const
{
    return ToString(m_header, m_payload, m_commandType, dumpData, /*skipHeader=*/false);
}

std::string Packet::ToString(const PackHeader& header, const Utils::ByteArray& payload, const std::string& typeName,
                             bool dumpData, bool skipHeader)
{
    const std::uint32_t payloadOffset = skipHeader ? HeaderSize() : 0;
    ESS_ASSERT(payloadOffset <= payload.Size());

    std::string text = "PACKET ";
    text += header.isRequest != 0 ? "req" : "resp";
    text += " cmd = " + std::to_string(header.cmd.Value());
    if (!typeName.empty())
        text += " [" + ShortTypeName(typeName) + "]";
    text += " contextToDispatch = " + std::to_string(header.contextToDispatch.Value());
    text += " contextToReply = " + std::to_string(header.contextToReply.Value());
    text += " ver = " + std::to_string(header.ver);
    text += " data[" + std::to_string(payload.Size() - payloadOffset) + "]";
    if (dumpData)
        text += " {" + payload.ToString(kDumpBytes, payloadOffset) + "}";
    return text;
}

}  // namespace VxProtocol
