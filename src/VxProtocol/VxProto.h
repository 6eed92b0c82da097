#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "NyLogV2/Log.h"
#include "Utils/ByteArray.h"
#include "VxProtocol/CommandList.h"
#include "VxProtocol/Context.h"
#include "VxProtocol/MakePacket.h"
#include "VxProtocol/PackReceiver.h"

namespace VxProtocol {

// One side of a control connection, apart from its command lists: frames typed messages for a
// send function, cuts received bytes into packets and dispatches each to a context. Made for one
// connection and dropped with it; everything (sending, receiving, handlers) on one thread.
class ProtoEndpoint : public ContextHandler {
public:
    using SendFn = std::function<void(const Utils::ByteArray&)>;

    // Sends one message; T must be in this side's send list.
    template <class T>
    void Send(ContextId contextToDispatch, ContextId contextToReply, const T& msg)
    {
        const PackHeader header = SendHeader(MessageTypeName<T>(), contextToDispatch, contextToReply);
        SendPacket(header, MakePacket(header, msg));
    }

    // Takes received bytes and dispatches every packet they complete, in order, before it
    // returns. A refused packet throws (BadIncomingHeader, BadIncomingPacket) and leaves the
    // rest buffered; so do the handlers' own exceptions.
    void PutData(const Utils::ByteArray& data);
    // Takes received bytes without handling them: the packets they complete are dropped unread.
    // Returns how many; a refused header ends the count and leaves the rest buffered.
    std::size_t DropData(const std::vector<Utils::ByteArray>& chunks);

    // The node "proto" under the node given to the constructor.
    NyLogV2::Log& GetLog() override { return m_log; }
    bool IsResponder() const { return m_responder; }
    // Received bytes not yet cut into a packet.
    std::uint32_t BufferedBytes() const { return m_receiver->BufferedBytes(); }

protected:
    // responder: receives requests and sends responses.
    ProtoEndpoint(std::int32_t version, bool responder, const NyLogV2::Log& parentLog, SendFn sendFn,
                  Context::HandlerFn defaultHandler);
    ~ProtoEndpoint() override;

    // Completes the construction once the derived endpoint's lists exist.
    void Init(const CommandList& requests, const CommandList& responses);

private:
    PackHeader SendHeader(const std::string& typeName, ContextId contextToDispatch, ContextId contextToReply) const;
    void SendPacket(const PackHeader& header, const Utils::ByteArray& bytes);
    void Dispatch(const std::shared_ptr<const Packet>& packet);

    const std::int32_t m_version;
    const bool m_responder;
    NyLogV2::Log m_log;
    const SendFn m_sendFn;
    std::unique_ptr<PackReceiver> m_receiver;
    const CommandList* m_sendList = nullptr;
    const CommandList* m_receiveList = nullptr;
};

// The endpoint of protocol version Version whose requests are TReqList and responses TRespList.
template <std::int32_t Version, class TReqList, class TRespList>
class VxProto final : public ProtoEndpoint {
public:
    VxProto(bool responder, const NyLogV2::Log& parentLog, SendFn sendFn, Context::HandlerFn defaultHandler)
        : ProtoEndpoint(Version, responder, parentLog, std::move(sendFn), std::move(defaultHandler))
    {
        Init(m_requests, m_responses);
    }

    const TReqList& Requests() const { return m_requests; }
    const TRespList& Responses() const { return m_responses; }

private:
    TReqList m_requests;
    TRespList m_responses;
};

}  // namespace VxProtocol
