// Control packets per second sent over a loopback TCP connection and framed, checked, decoded and
// dispatched on the engine's side (the TCP transport and the protocol endpoint on a message
// thread), beside the same bytes moved through a plain socket pair by two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/BenchSupport.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "VoxmereControl/CommandLists.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/TranspTcp.h"
#include "VxProtocol/VxProto.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using BenchSupport::StartUpOnce;
using BenchSupport::Counter;

using namespace VoxmereControl;
using Proto = VxProtocol::VxProto<1, RequestList, RespList>;
using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;

// Each timed iteration sends one batch of this many requests and waits for all of them, so items
// processed are iterations times this count.
constexpr int kBatch = 1000;

// One batch of requests as the controller sends them: level changes (2-byte payloads) or stream
// starts with a pair of SDP texts.
Utils::ByteArray MakeBatch(bool withSdp)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "BenchController");
    log.SetLevel(0, true);
    std::string bytes;
    // The controller is a non-responder endpoint whose send callback appends each encoded packet
    // to bytes, so the batch is the exact wire form; its packet callback receives nothing here.
    Proto controller(
        /*responder=*/false, log,
        [&](const Utils::ByteArray& b) { bytes.append(reinterpret_cast<const char*>(b.Data()), b.Size()); },
        [](const PacketPtr&) { return true; });
    // The same SDP text serves as local and remote, so stream-start packets differ only in their
    // names, from call-0 to call-999.
    const std::string sdp =
        "v=0\r\no=- 3914 3914 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 8100 RTP/AVP 106 105 104 0 8 101\r\na=rtpmap:106 opus/48000/2\r\na=rtpmap:105 opus/48000\r\n"
        "a=rtpmap:104 opus/16000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";
    for (int i = 0; i < kBatch; ++i) {
        if (withSdp) {
            StreamStartData m;
            m.m_name = "call-" + std::to_string(i);
            m.m_localSdp = sdp;
            m.m_remoteSdp = sdp;
            controller.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), m);
        } else {
            SetMicDigitalLevel m;
            // Levels cycle through 0 to 99; for example, i = 250 gives 50.
            m.m_level = i % 100;
            controller.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), m);
        }
    }
    // The result holds kBatch packets back to back, and a receiver has to frame every one of them
    // to reach the count of kBatch.
    return Utils::ByteArray(bytes);
}

void SendAll(int fd, const Utils::ByteArray& bytes)
{
    std::uint32_t sent = 0;
    // Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE, and any error or zero return aborts the run.
    while (sent < bytes.Size()) {
        const ssize_t n = ::send(fd, bytes.Data() + sent, bytes.Size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        sent += static_cast<std::uint32_t>(n);
    }
}

// The engine's side: the TCP transport and a responder endpoint on a message thread.
class EngineSide final : public IVxcTranspEvents {
public:
    // The members are built in declaration order (counter, endpoint, transport), so the endpoint
    // exists before the transport connects and starts handing it data.
    EngineSide(const NyLogV2::Log& log, std::uint16_t port, Counter& counter)
        : m_counter(counter),
          m_proto(
              /*responder=*/true, log, [](const Utils::ByteArray&) {},
              [this](const PacketPtr& p) {
                  // What a request handler does first.
                  if (p->As<SetMicDigitalLevel>() || p->As<StreamStartData>())
                      m_counter.Add(1);
                  // Every packet is accepted; only the two request types sent by MakeBatch move
                  // the counter.
                  return true;
              }),
          m_transp(log, NyNet::HostAddr("127.0.0.1", port), *this)
    {
    }

    void OnStateChanged() override {}
    // Received bytes go straight to the endpoint, which frames, checks and decodes them and calls
    // the packet callback once for each complete packet, on the message thread.
    void OnRecvData(const Utils::ByteArray& data) override { m_proto.PutData(data); }

private:
    Counter& m_counter;
    Proto m_proto;
    TranspTcp m_transp;
};

void BM_ControlPacketsOverTcp(benchmark::State& state)
{
    StartUpOnce();
    const Utils::ByteArray batch = MakeBatch(state.range(0) != 0);

    // Binding to loopback with port 0 lets the system pick a free port, which getsockname reads
    // back for the engine side.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0)
        std::abort();
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    Counter counter;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "BenchEngine");
    // Packet lines would measure the log, not the protocol.
    log.SetLevel(0, true);
    std::unique_ptr<EngineSide> engine;
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "BenchEngine";
    std::unique_ptr<Utils::ThreadContext> context;
    // The engine side is created on the message thread, so its transport connects from there;
    // accept4 below blocks until that connection arrives.
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& thread) {
        context.reset(new Utils::ThreadContext(thread.CreateContext()));
        engine = std::make_unique<EngineSide>(log, ntohs(addr.sin_port), counter);
    });
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::int64_t target = 0;
    for (auto _ : state) {
        SendAll(conn, batch);
        target += kBatch;
        // The target grows by kBatch each iteration, and WaitFor blocks until the counter reaches
        // it, so an iteration spans from the first send to the dispatch of the batch's last
        // packet.
        counter.WaitFor(target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * batch.Size());

    // The engine is destroyed on its own message thread, and the context is released only after
    // that.
    context->RunSync([&] { engine.reset(); }, 10000);
    context.reset();
    ::close(conn);
    ::close(listener);
}

void BM_SameBytesThroughSocketPair(benchmark::State& state)
{
    const Utils::ByteArray batch = MakeBatch(state.range(0) != 0);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    Counter counter;
    std::thread reader([&] {
        std::vector<std::uint8_t> buf(65536);
        for (;;) {
            const ssize_t n = ::recv(fds[1], buf.data(), buf.size(), 0);
            if (n <= 0)
                return;
            // Counts bytes rather than packets, so the sending loop raises its target by the batch
            // size instead of kBatch.
            counter.Add(n);
        }
    });
    std::int64_t target = 0;
    for (auto _ : state) {
        SendAll(fds[0], batch);
        target += batch.Size();
        counter.WaitFor(target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * batch.Size());
    ::shutdown(fds[0], SHUT_RDWR);
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

// The endpoint alone, the batch handed over in one chunk on the calling thread.
void BM_ControlPacketsInMemory(benchmark::State& state)
{
    StartUpOnce();
    const Utils::ByteArray batch = MakeBatch(state.range(0) != 0);
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "BenchMemory");
    log.SetLevel(0, true);
    std::int64_t count = 0;
    Proto engine(
        /*responder=*/true, log, [](const Utils::ByteArray&) {},
        [&](const PacketPtr& p) {
            if (p->As<SetMicDigitalLevel>() || p->As<StreamStartData>())
                ++count;
            return true;
        });
    // Each call hands over a whole batch in one chunk on this thread, so there is no waiting and
    // no second thread.
    for (auto _ : state)
        engine.PutData(batch);
    // Every call must dispatch exactly kBatch packets; any shortfall means a packet was not framed
    // or decoded.
    if (count != state.iterations() * kBatch)
        state.SkipWithError("packets lost");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * batch.Size());
}

// An argument of 0 sends level changes and 1 sends stream starts; the two socket benchmarks use
// real time because their work runs on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(BM_ControlPacketsInMemory)->ArgName("sdp")->Arg(0)->Arg(1);
BENCHMARK(BM_ControlPacketsOverTcp)->ArgName("sdp")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_SameBytesThroughSocketPair)->ArgName("sdp")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
