#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ESS/Assert.h"
#include "Utils/ByteArray.h"
#include "VxProtocol/Message.h"
#include "VxProtocol/PackHeader.h"

namespace VxProtocol {

class CommandList;

// One received packet that passed its checks, with its decoded message. Immutable; handed to
// the handlers of one endpoint through a shared pointer, on the endpoint's thread.
class Packet {
public:
    // Checks the header against the receive list and decodes the payload with the list's entry;
    // throws BadIncomingPacket when the packet is refused.
    Packet(std::int32_t version, const StreamPackHeader& header, Utils::ByteArray payload,
           const CommandList& receiveList);

    const PackHeader& Header() const { return m_header; }
    const Utils::ByteArray& Payload() const { return m_payload; }
    const std::string& CommandType() const { return m_commandType; }
    // The decoded message; never empty.
    const MessagePtr& Data() const { return m_data; }

    // The message when it is of type T, else empty (the handler should then decline the packet).
    template <class T>
    std::shared_ptr<T> As() const
    {
        ESS_ASSERT(!m_commandType.empty() && m_data);
        if (m_commandType != MessageTypeName<T>())
            return nullptr;
        std::shared_ptr<T> res = std::dynamic_pointer_cast<T>(m_data);
        ESS_ASSERT(res != 0);
        return res;
    }

    // This packet's text (the payload array holds the payload alone).
    std::string ToString(bool dumpData) const;

    // "PACKET req|resp cmd = N [Type] contextToDispatch = N contextToReply = N ver = N data[N]"
    // and with dumpData " {hex of the first 16 payload bytes}". typeName may be empty (no
    // brackets). With skipHeader, bytes holds a whole packet and the payload starts at byte 26.
    static std::string ToString(const PackHeader& header, const Utils::ByteArray& bytes, const std::string& typeName,
                                bool dumpData, bool skipHeader);

private:
    // The reason of a refusal, or empty when the packet is accepted.
    std::string Init(const CommandList& receiveList);
    [[noreturn]] void ThrowBadPacket(const std::string& reason) const;

    std::int32_t m_version;
    PackHeader m_header;
    Utils::ByteArray m_payload;
    std::string m_commandType;
    MessagePtr m_data;
};

}  // namespace VxProtocol
