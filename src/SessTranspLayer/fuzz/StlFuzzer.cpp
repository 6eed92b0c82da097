// Arbitrary bytes, or packets with right CRCs around arbitrary ids, commands and payloads, in
// deliveries of 1 to 1600 bytes into a session connection of either role. Nothing may crash, and
// the reader never buffers more than one packet at the payload limit plus one delivery.
//
// The connection lives on a message thread, so the whole fuzzing loop runs on one: main starts the
// thread and hands it the fuzzer's driver. Posting each input to the thread and waiting for it cost
// two thread switches per run, and the posted task was freed after the wait had ended, so the
// fuzzer saw more allocations than frees, ran the input again and often did a whole leak scan.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <pthread.h>
#include <sanitizer/asan_interface.h>

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/fuzz/SilentLog.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/DelayInit.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

// libFuzzer's driver, for a program with its own main.
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const std::uint8_t* data, std::size_t size));

namespace {

using namespace SessTranspLayer;

constexpr std::uint32_t kMaxDelivery = 1600;

class NullCarrier final : public IStlTransport {
public:
    bool IsConnected() override { return true; }
    void SetUser(IStlTransport2Owner&) override {}
    void Send(const Utils::ByteArray& block) override
    {
        if (block.Size() == 0 || block.Size() > kMaxDelivery)
            __builtin_trap();
    }
};

class NullUser final : public IStl2Owner {
public:
    void OnSessionConnected(std::uint64_t) override {}
    void OnSessionData(const Utils::ByteArray&, std::uint64_t) override {}
    void OnSessionDisconnected(DiscCause, std::uint64_t) override {}
};

// One block for all deliveries of an input: a new block per delivery was a sixth of each run. The
// bytes past the current delivery are poisoned, so that reading beyond it is still caught.
class DeliveryBlock {
public:
    DeliveryBlock() = default;
    DeliveryBlock(const DeliveryBlock&) = delete;
    DeliveryBlock& operator=(const DeliveryBlock&) = delete;
    ~DeliveryBlock() { ASAN_UNPOISON_MEMORY_REGION(m_block.MutableData(), kMaxDelivery); }

    const Utils::ByteArray& Fill(const std::uint8_t* p, std::uint32_t size)
    {
        // A share kept by the code under test gets its own copy here, poisoned tail and all.
        m_block.Resize(0);
        ASAN_UNPOISON_MEMORY_REGION(m_block.MutableData(), kMaxDelivery);
        m_block.Append(p, size);
        ASAN_POISON_MEMORY_REGION(m_block.MutableData() + size, kMaxDelivery - size);
        return m_block;
    }

private:
    Utils::ByteArray m_block{std::uint32_t{0}, std::uint8_t{0}, kMaxDelivery};
};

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

// On the message thread. Each input gets a new connection and reader, so no input sees what an
// earlier one left behind.
int RunInput(const std::uint8_t* data, std::size_t size)
{
    // The fuzzer's time-out alarm counts only on the fuzzing thread; the other threads were made
    // with it blocked, and this one takes it from the first input on (after the fuzzer has made
    // its own threads).
    static const bool alarmTaken = [] {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        return pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr) == 0;
    }();
    (void)alarmTaken;
    if (size < 3)
        return 0;
    const ESS::ExceptionStackTraceScopedDisabler noStackTraces;
    // First byte: role and mode; next two: the delivery size.
    const int mode = data[0] & 1;
    const std::uint32_t step = 1 + ((data[1] << 8) | data[2]) % kMaxDelivery;
    std::string structured;
    const std::uint8_t* bytes = data + 3;
    std::size_t count = size - 3;
    if ((data[0] & 2) != 0) {
        structured = Structured(bytes, count);
        bytes = reinterpret_cast<const std::uint8_t*>(structured.data());
        count = structured.size();
    }
    NullCarrier carrier;
    NullUser user;
    StlConfig cfg;
    cfg.m_mode = mode;
    StlConnection conn(cfg, NyLogV2::SilentFuzzLog(), user, carrier);
    StlPacketSerializer reader;
    DeliveryBlock block;
    for (std::size_t offset = 0; offset < count; offset += step) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(step, count - offset));
        const Utils::ByteArray& delivery = block.Fill(bytes + offset, chunk);
        conn.Impl().OnDataRecv(delivery);
        reader.ProcessData(delivery);
        if (reader.Buffered() > StlPacket::kHeaderSize + StlPacket::kMaxDataSize + chunk)
            __builtin_trap();
        if (offset % 7 == 3 && conn.IsConnected())
            conn.SendData(delivery);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);

    Utils::DelayInitHost::Instance().DoInit();
    NyLogV2::SilentFuzzLog();
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "Fuzz";
    Utils::ThreadContext* context = nullptr;
    // Never joined: the fuzzer ends the process from the message thread.
    new iCore::ThreadRunnerFunc(
        profile, [&context](iCore::MsgThread& thread) { context = new Utils::ThreadContext(thread.CreateContext()); });
    int result = 0;
    context->RunSync([&] { result = LLVMFuzzerRunDriver(&argc, &argv, RunInput); }, 0xFFFFFFFF);
    return result;
}
