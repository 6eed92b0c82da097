#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "TcpPeer.h"
#include "VoxmereControl/CommandLists.h"
#include "VxProtocol/VxProto.h"

namespace VoxmereControlTest {

using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;
using Proto = VxProtocol::VxProto<1, VoxmereControl::RequestList, VoxmereControl::RespList>;

// The controller's side of the connection: a requester endpoint over the test's TCP peer.
class Controller {
public:
    explicit Controller(const std::string& logName = "Controller")
        : m_log(NyLogV2::LogRoot::RootLog(), logName),
          m_proto(
              /*responder=*/false, m_log, [this](const Utils::ByteArray& b) { m_peer.Send(b); },
              [this](const PacketPtr& p) {
                  m_received.push_back(p);
                  return true;
              })
    {
    }

    template <class T>
    void Send(const T& msg)
    {
        m_proto.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), msg);
    }

    // Reads one whole packet from the connection and dispatches it; null on time-out.
    PacketPtr ReadPacket()
    {
        const Utils::ByteArray header = m_peer.Read(26);
        if (header.Size() != 26)
            return nullptr;
        const Utils::ByteArray payload = m_peer.Read(VxProtocol::ParseHeader(header.Data()).dataSize);
        m_proto.PutData(header);
        m_proto.PutData(payload);
        return m_received.empty() ? nullptr : m_received.back();
    }

    ProtoTest::TcpPeer m_peer;
    NyLogV2::Log m_log;
    Proto m_proto;
    std::vector<PacketPtr> m_received;
};

}  // namespace VoxmereControlTest
