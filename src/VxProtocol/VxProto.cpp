#include "VxProtocol/VxProto.h"

#include <utility>

#include "ESS/Assert.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/TagPacket.h"

namespace VxProtocol {

ProtoEndpoint::ProtoEndpoint(std::int32_t version, bool responder, const NyLogV2::Log& parentLog, SendFn sendFn,
                             Context::HandlerFn defaultHandler)
    : ContextHandler(std::move(defaultHandler)),
      m_version(version),
      m_responder(responder),
      m_log(parentLog, "proto"),
      m_sendFn(std::move(sendFn))
{
}

ProtoEndpoint::~ProtoEndpoint() = default;

void ProtoEndpoint::Init(const CommandList& requests, const CommandList& responses)
{
    m_sendList = m_responder ? &responses : &requests;
    m_receiveList = m_responder ? &requests : &responses;
    ESS_ASSERT(m_sendFn);
    m_receiver = std::make_unique<PackReceiver>(m_version, *m_receiveList);
}

PackHeader ProtoEndpoint::SendHeader(const std::string& typeName, ContextId contextToDispatch,
                                     ContextId contextToReply) const
{
    const CommandId cmd = m_sendList->TypeToCommand(typeName);
    if (cmd.IsBad())
        ESS_HALT("Sending bad packet with type " + typeName);
    PackHeader header;
    header.isRequest = m_responder ? 0 : 1;
    header.quiet = m_sendList->Entry(cmd).m_quiet ? 1 : 0;
    header.cmd = cmd;
    header.contextToDispatch = contextToDispatch;
    header.contextToReply = contextToReply;
    header.ver = m_version;
    return header;
}

void ProtoEndpoint::SendPacket(const PackHeader& header, const Utils::ByteArray& bytes)
{
    if (header.quiet == 0) {
        const std::string& typeName = m_sendList->Entry(header.cmd).m_typeName;
        if (m_log.Active(PacketTag().GetLevel())) {
            m_log.Add(NyLogV2::TagInfo,
                      ("Sending " + Packet::ToString(header, bytes, typeName, /*dumpData=*/true, /*skipHeader=*/true))
                          .c_str());
        } else if (m_log.Active(NyLogV2::TagInfo.GetLevel())) {
            m_log.Add(NyLogV2::TagInfo,
                      ("Sending " + Packet::ToString(header, bytes, typeName, /*dumpData=*/false, /*skipHeader=*/true))
                          .c_str());
        }
    }
    m_sendFn(bytes);
}

void ProtoEndpoint::PutData(const Utils::ByteArray& data)
{
    m_receiver->AddData(data);
    while (std::shared_ptr<const Packet> packet = m_receiver->NextPacket())
        Dispatch(packet);
}

std::size_t ProtoEndpoint::DropData(const std::vector<Utils::ByteArray>& chunks)
{
    for (const Utils::ByteArray& chunk : chunks)
        m_receiver->AddData(chunk);
    std::size_t dropped = 0;
    try {
        m_receiver->DropPackets(dropped);
    } catch (const BadIncomingHeader&) {
        // Past a refused header the stream has no packet borders left to count.
    }
    return dropped;
}

void ProtoEndpoint::Dispatch(const std::shared_ptr<const Packet>& packet)
{
    const Context& context = Select(packet->Header().contextToDispatch);
    if (packet->Header().quiet == 0) {
        if (m_log.Active(PacketTag().GetLevel())) {
            m_log.Add(PacketTag(), ("Dispatch to " + context.ToString() + "; " + packet->ToString(true)).c_str());
        } else if (m_log.Active(NyLogV2::TagInfo.GetLevel())) {
            m_log.Add(NyLogV2::TagInfo, ("Dispatch to " + context.ToString() + "; " + packet->ToString(false)).c_str());
        }
    }
    bool ok = context.Handle(packet);
    if (!ok && !context.IsDefault()) {
        m_log.Add(NyLogV2::TagWarning, "Packet was not dispatched, try with default handler");
        ok = DefaultContext().Handle(packet);
    }
    ESS_ASSERT(ok);
}

}  // namespace VxProtocol
