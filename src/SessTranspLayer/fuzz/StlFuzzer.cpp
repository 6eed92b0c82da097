// Arbitrary bytes, or packets with right CRCs around arbitrary ids, commands and payloads, in
// deliveries of 1 to 1600 bytes into a session connection of either role. Nothing may crash, and
// the reader never buffers more than one packet at the payload limit plus one delivery.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/DelayInit.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using namespace SessTranspLayer;

class NullCarrier final : public IStlTransport {
public:
    bool IsConnected() override { return true; }
    void SetUser(IStlTransport2Owner&) override {}
    void Send(const Utils::ByteArray& block) override
    {
        if (block.Size() == 0 || block.Size() > 1600)
            __builtin_trap();
    }
};

class NullUser final : public IStl2Owner {
public:
    void OnSessionConnected(std::uint64_t) override {}
    void OnSessionData(const Utils::ByteArray&, std::uint64_t) override {}
    void OnSessionDisconnected(DiscCause, std::uint64_t) override {}
};

// One message thread for the whole run.
struct World {
    World()
    {
        Utils::DelayInitHost::Instance().DoInit();
        log = new NyLogV2::Log(NyLogV2::LogRoot::RootLog(), "Fuzz");
        log->SetLevel(0, /*recursive=*/true);
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "Fuzz";
        runner = new iCore::ThreadRunnerFunc(
            profile, [this](iCore::MsgThread& thread) { context = new Utils::ThreadContext(thread.CreateContext()); });
    }
    NyLogV2::Log* log = nullptr;
    iCore::ThreadRunnerFunc* runner = nullptr;
    Utils::ThreadContext* context = nullptr;
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

// Input read as packets: command, number, session and source choice, payload length (one byte
// each), then the payload.
std::string Structured(const std::uint8_t* data, std::size_t size)
{
    std::string stream;
    std::size_t i = 0;
    while (i + 5 <= size) {
        const std::size_t length = std::min<std::size_t>(data[i + 4] * 13u, size - i - 5);
        const Utils::ByteArray payload =
            length != 0 ? Utils::ByteArray(data + i + 5, static_cast<std::uint32_t>(length)) : Utils::ByteArray();
        StlPacket p(1 + data[i + 3] % 3, 1 + data[i + 2] % 3, data[i + 1] % 4, StlCmd::cmdData, payload);
        p.m_cmd = data[i] % 9;
        const Utils::ByteArray wire = StlPacketSerializer::Serialize(p);
        stream.append(reinterpret_cast<const char*>(wire.Data()), wire.Size());
        i += 5 + length;
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const ESS::ExceptionStackTraceScopedDisabler noStackTraces;
    World& world = TheWorld();
    // First byte: role and mode; next two: the delivery size.
    const int mode = data[0] & 1;
    const std::uint32_t step = 1 + ((data[1] << 8) | data[2]) % 1600;
    std::string structured;
    const std::uint8_t* bytes = data + 3;
    std::size_t count = size - 3;
    if ((data[0] & 2) != 0) {
        structured = Structured(bytes, count);
        bytes = reinterpret_cast<const std::uint8_t*>(structured.data());
        count = structured.size();
    }
    world.context->RunSync(
        [&] {
            NullCarrier carrier;
            NullUser user;
            StlConfig cfg;
            cfg.m_mode = mode;
            StlConnection conn(cfg, *world.log, user, carrier);
            StlPacketSerializer reader;
            for (std::size_t offset = 0; offset < count; offset += step) {
                const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(step, count - offset));
                const Utils::ByteArray delivery(bytes + offset, chunk);
                conn.Impl().OnDataRecv(delivery);
                reader.ProcessData(delivery);
                if (reader.Buffered() > StlPacket::kHeaderSize + StlPacket::kMaxDataSize + chunk)
                    __builtin_trap();
                if (offset % 7 == 3 && conn.IsConnected())
                    conn.SendData(delivery);
            }
        },
        60000);
    return 0;
}
