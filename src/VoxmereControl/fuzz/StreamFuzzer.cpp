// Arbitrary bytes into the engine's protocol endpoint, in chunks of arbitrary sizes: packets are
// framed, checked, decoded and dispatched, or refused with BadIncomingHeader or
// BadIncomingPacket, after which the endpoint is replaced, as the control client drops it.
// Nothing else may happen, and the endpoint never holds more than one header and the largest
// accepted payload. In the second mode the input describes packets whose headers get a right
// CRC, so that arbitrary payloads reach the decoders and the handlers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/fuzz/SilentLog.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "VoxmereControl/CommandLists.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/VxProto.h"

namespace {

using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;

// The engine's endpoint (version 1, its two lists) without owning the lists: building them took a
// third of each run. The lists are fixed once built, so one pair serves every endpoint; whatever
// an input leaves buffered dies with its endpoint.
class Endpoint final : public VxProtocol::ProtoEndpoint {
public:
    Endpoint(bool responder, const NyLogV2::Log& parentLog, SendFn sendFn, VxProtocol::Context::HandlerFn handler)
        : ProtoEndpoint(1, responder, parentLog, std::move(sendFn), std::move(handler))
    {
        static const VoxmereControl::RequestList requests;
        static const VoxmereControl::RespList responses;
        Init(requests, responses);
    }
};

bool Handle(const PacketPtr& packet)
{
    const std::string text = packet->ToString(/*dumpData=*/true);
    if (text.empty())
        __builtin_trap();
    // A decoded message prints and writes again.
    const VxProtocol::MessagePtr& msg = packet->Data();
    if (!msg)
        __builtin_trap();
    (void)msg->ToString();
    Utils::ByteArray again;
    NyMeta::NyMetaMsgpackSerializer::Serialize(*msg, again);
    return true;
}

// Input read as packets: request flag, command, version and payload length (one byte each), then
// the payload; each gets a header with its CRC.
std::string StructuredStream(const std::uint8_t* data, std::size_t size)
{
    std::string stream;
    std::size_t i = 0;
    while (i + 4 <= size) {
        VxProtocol::PackHeader h;
        h.isRequest = data[i] % 3;
        h.cmd = VxProtocol::CommandId(static_cast<std::int8_t>(data[i + 1]) % 16);
        h.ver = data[i + 2] % 4 == 0 ? 2 : 1;
        const std::size_t length = std::min<std::size_t>(data[i + 3], size - i - 4);
        const Utils::ByteArray header = VxProtocol::MakeHeader(h, static_cast<std::uint32_t>(length));
        stream.append(reinterpret_cast<const char*>(header.Data()), header.Size());
        stream.append(reinterpret_cast<const char*>(data + i + 4), length);
        i += 4 + length;
    }
    return stream;
}

std::unique_ptr<Endpoint> MakeEndpoint(bool responder)
{
    return std::make_unique<Endpoint>(
        responder, NyLogV2::SilentFuzzLog(), [](const Utils::ByteArray&) {}, [](const PacketPtr& p) { return Handle(p); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const ESS::ExceptionStackTraceScopedDisabler noStackTraces;
    // First byte: the role and the mode; second: the chunk size.
    const bool responder = (data[0] & 1) == 0;
    const std::uint32_t step = 1 + data[1] % 64;
    std::string structured;
    const std::uint8_t* bytes = data + 2;
    std::size_t count = size - 2;
    if ((data[0] & 2) != 0) {
        structured = StructuredStream(bytes, count);
        bytes = reinterpret_cast<const std::uint8_t*>(structured.data());
        count = structured.size();
    }
    std::unique_ptr<Endpoint> endpoint = MakeEndpoint(responder);
    for (std::size_t offset = 0; offset < count;) {
        const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>(step, count - offset));
        try {
            endpoint->PutData(Utils::ByteArray(bytes + offset, chunk));
        } catch (const VxProtocol::BadIncomingHeader&) {
            endpoint = MakeEndpoint(responder);
        } catch (const VxProtocol::BadIncomingPacket&) {
            endpoint = MakeEndpoint(responder);
        }
        if (endpoint->BufferedBytes() >= VxProtocol::HeaderSize() + VxProtocol::kMaxPayloadSize)
            __builtin_trap();
        offset += chunk;
    }
    return 0;
}
