// Session payloads between a client and a server connection on two message threads over a
// socket-pair carrier (4-byte length, then the block), beside the raw carrier moving the same
// blocks. Goals: at least 50 MiB/s for 4 KiB payloads; at most 50 µs added one-way latency at the
// median for 100-byte payloads (the session's median minus the raw carrier's).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/BenchSupport.h"
#include "NyLogV2/LogRoot.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using namespace SessTranspLayer;

bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// One end of a socket pair as a carrier on a message thread; a reader thread posts each frame.
class PairEnd final : public IStlTransport, public iCore::MsgObject {
public:
    explicit PairEnd(int fd) : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_fd(fd) {}
    ~PairEnd() override
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_fd);
    }
    bool IsConnected() override { return true; }
    void SetUser(IStlTransport2Owner& user) override { m_user = &user; }
    void Send(const Utils::ByteArray& block) override
    {
        std::vector<std::uint8_t> frame(4 + block.Size());
        const std::uint32_t n = block.Size();
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        std::memcpy(frame.data() + 4, block.Data(), n);
        const std::uint8_t* p = frame.data();
        std::size_t left = frame.size();
        while (left > 0) {
            const ssize_t put = ::send(m_fd, p, left, MSG_NOSIGNAL);
            if (put <= 0)
                return;
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
    // Frames go to fn instead of a session (the raw carrier).
    void Start(std::function<void(const Utils::ByteArray&)> raw = {})
    {
        m_raw = std::move(raw);
        m_reader = std::thread([this] {
            std::uint8_t size[4];
            while (ReadAll(m_fd, size, 4)) {
                const std::uint32_t n = (std::uint32_t{size[0]} << 24) | (std::uint32_t{size[1]} << 16) |
                                        (std::uint32_t{size[2]} << 8) | size[3];
                std::vector<std::uint8_t> block(n);
                if (!ReadAll(m_fd, block.data(), n))
                    return;
                Utils::ByteArray data(block.data(), n);
                PostLambda([this, data] { m_raw ? m_raw(data) : m_user->OnDataRecv(data); });
            }
        });
    }

private:
    int m_fd;
    IStlTransport2Owner* m_user = nullptr;
    std::function<void(const Utils::ByteArray&)> m_raw;
    std::thread m_reader;
};

struct Side final : IStl2Owner {
    std::function<void(const Utils::ByteArray&)> onData;
    std::atomic<bool> connected{false};
    void OnSessionConnected(std::uint64_t) override { connected = true; }
    void OnSessionData(const Utils::ByteArray& d, std::uint64_t) override { onData(d); }
    void OnSessionDisconnected(DiscCause, std::uint64_t) override { connected = false; }
};

struct Thread {
    explicit Thread(const char* name)
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = name;
        runner = std::make_unique<iCore::ThreadRunnerFunc>(
            profile, [this](iCore::MsgThread& t) { context.reset(new Utils::ThreadContext(t.CreateContext())); });
    }
    void Sync(const boost::function<void()>& fn) { context->RunSync(fn, 60000); }
    std::unique_ptr<Utils::ThreadContext> context;
    std::unique_ptr<iCore::ThreadRunnerFunc> runner;
};

// Client and server sessions (or two raw ends) over one socket pair.
struct Rig {
    explicit Rig(bool session)
    {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Bench");
        log->SetLevel(NyLogV2::LevelToMask(2), true);
        for (int i = 0; i < 2; ++i) {
            threads[i].Sync([&, i] {
                ends[i] = std::make_unique<PairEnd>(fds[i]);
                if (session) {
                    StlConfig cfg;
                    cfg.m_mode = i == 0 ? 1 : 0;
                    conns[i] = std::make_unique<StlConnection>(cfg, *log, sides[i], *ends[i]);
                    ends[i]->Start();
                } else {
                    ends[i]->Start([this, i](const Utils::ByteArray& d) { sides[i].onData(d); });
                }
            });
        }
        while (session && !(sides[0].connected && sides[1].connected))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Rig()
    {
        for (int i = 0; i < 2; ++i) {
            threads[i].Sync([&, i] {
                ends[i].reset();
                conns[i].reset();
            });
        }
    }
    // Sends from side i: a session payload, or the blocks the session would send for it.
    void Send(int i, const Utils::ByteArray& payload)
    {
        if (conns[i]) {
            conns[i]->SendData(payload);
            return;
        }
        const Utils::ByteArray wire = StlPacketSerializer::Serialize(StlPacket(1, 1, 0, StlCmd::cmdData, payload));
        for (std::uint32_t off = 0; off < wire.Size(); off += 1600)
            ends[i]->Send(Utils::ByteArray(wire.Data() + off, std::min<std::uint32_t>(1600, wire.Size() - off)));
    }

    // Before any message thread.
    struct StartUp {
        StartUp() { BenchSupport::StartUpOnce(); }
    } startUp;
    Thread threads[2] = {Thread("BenchCli"), Thread("BenchSrv")};
    std::unique_ptr<NyLogV2::Log> log;
    Side sides[2];
    std::unique_ptr<PairEnd> ends[2];
    std::unique_ptr<StlConnection> conns[2];
};

void Throughput(benchmark::State& state, bool session)
{
    Rig rig(session);
    constexpr int kBatch = 256;
    const Utils::ByteArray payload(4096, 0x5A);
    BenchSupport::Counter arrived;
    std::int64_t expected = 0;
    // The raw receiver counts blocks: three per 4 KiB payload (1600, 1600, 928).
    const int unitsPerPayload = session ? 1 : 3;
    rig.sides[1].onData = [&](const Utils::ByteArray&) { arrived.Add(); };
    for (auto _ : state) {
        rig.threads[0].Sync([&] {
            for (int i = 0; i < kBatch; ++i)
                rig.Send(0, payload);
        });
        expected += kBatch * unitsPerPayload;
        arrived.WaitFor(expected);
    }
    state.SetBytesProcessed(state.iterations() * kBatch * 4096);
}

void Latency(benchmark::State& state, bool session)
{
    Rig rig(session);
    const Utils::ByteArray payload(100, 0x33);
    BenchSupport::Counter back;
    rig.sides[1].onData = [&](const Utils::ByteArray& d) { rig.Send(1, session ? d : payload); };
    rig.sides[0].onData = [&](const Utils::ByteArray&) { back.Add(); };
    std::vector<double> oneWayUs;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.threads[0].context->RunAsync([&] { rig.Send(0, payload); }, 0);
        back.WaitFor(++n);
        oneWayUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 2);
    }
    std::sort(oneWayUs.begin(), oneWayUs.end());
    state.counters["median_one_way_us"] = oneWayUs.empty() ? 0 : oneWayUs[oneWayUs.size() / 2];
}

void BM_SessionThroughput4KiB(benchmark::State& state) { Throughput(state, true); }
void BM_RawCarrierThroughput4KiB(benchmark::State& state) { Throughput(state, false); }
void BM_SessionLatency100B(benchmark::State& state) { Latency(state, true); }
void BM_RawCarrierLatency100B(benchmark::State& state) { Latency(state, false); }

BENCHMARK(BM_SessionThroughput4KiB)->UseRealTime();
BENCHMARK(BM_RawCarrierThroughput4KiB)->UseRealTime();
BENCHMARK(BM_SessionLatency100B)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_RawCarrierLatency100B)->UseRealTime()->Iterations(2000);

}  // namespace
