// TCP round trips per second on loopback: a small message sent and its echo received through the
// socket classes (user half on a message thread, network half on the network thread), beside a
// plain blocking boost.asio client, both against the same echo server.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "support/BenchSupport.h"
#include "NyNet/TcpSocket.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using BenchSupport::StartUpOnce;

namespace asio = boost::asio;
using asio::ip::tcp;

// A round trip is 64 bytes out and 64 echoed back. One benchmark iteration is 200 round trips, so
// the item count is iterations × 200.
constexpr std::size_t kMessage = 64;
constexpr int kBatch = 200;

// Echoes every byte back, one thread per connection, until the peer closes.
class EchoServer {
public:
    // Binding to port 0 on loopback lets the system pick a free port, and Port reads it back. The
    // accept thread keeps serving until accept reports an error.
    EchoServer() : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_thread = std::thread([this] {
            for (;;) {
                tcp::socket socket(m_io);
                boost::system::error_code ec;
                m_acceptor.accept(socket, ec);
                if (ec)
                    return;
                socket.set_option(tcp::no_delay(true));
                // Each connection gets its own detached thread that writes back whatever it reads,
                // so several clients can use the server at once.
                std::thread([s = std::move(socket)]() mutable {
                    char buffer[4096];
                    boost::system::error_code e;
                    for (;;) {
                        const std::size_t n = s.read_some(asio::buffer(buffer), e);
                        // The thread stops on any read error, including the end of the stream, and
                        // on a short write.
                        if (e || asio::write(s, asio::buffer(buffer, n), e) != n)
                            return;
                    }
                }).detach();
            }
        });
    }
    ~EchoServer()
    {
        boost::system::error_code ec;
        m_acceptor.close(ec);
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        m_thread.join();
    }
    std::uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

EchoServer& Server()
{
    // Made on first use and never destroyed, so both benchmarks share one server whose threads
    // live until the process ends.
    static EchoServer* const s_server = new EchoServer;
    return *s_server;
}

// Sends a message, waits for its echo on its own thread, sends the next, kBatch times.
class PingPong final : public iCore::MsgObject, public NyNet::ITcpSocketToUser {
public:
    explicit PingPong(iCore::MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}
    // Destroys the socket before any other member is torn down.
    ~PingPong() override { m_socket.reset(); }

    void Connect(std::uint16_t port)
    {
        // The socket is created on this object's message thread, with this object as its user for
        // the callbacks below.
        m_socket.reset(new NyNet::TcpSocket(&getMsgThread(), Utils::SafeRef<NyNet::ITcpSocketToUser>(this, this)));
        m_socket->ConnectToHost(NyNet::HostAddr(NyNet::HostAddr::shLocalhost, port));
    }
    // Runs on the message thread and sends only the first message. OnData sends each later one
    // once the echo is complete.
    void StartBatch()
    {
        m_left = kBatch;
        m_got = 0;
        m_socket->SendData(m_message);
    }

    // These are shared with the benchmark thread: Signal sets the flags under m_mutex, and waiters
    // use m_cond.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_connected = false;
    bool m_batchDone = false;
    bool m_failed = false;

private:
    void Signal(bool& flag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        flag = true;
        m_cond.notify_all();
    }
    void OnConnected(const NyNet::SocketIdBase*) override { Signal(m_connected); }
    void OnAllDataSent(const NyNet::SocketIdBase*) override {}
    // The echo can arrive in pieces, so m_got adds them up until a full message is back. For
    // example, 40 then 24 bytes: the second call reaches 64, resets the count and counts one round
    // trip. After the 200th, the batch is signalled instead of another send.
    void OnData(boost::shared_ptr<NyNet::SocketData> data) override
    {
        m_got += data->m_data.Size();
        if (m_got < kMessage)
            return;
        m_got = 0;
        if (--m_left == 0) {
            Signal(m_batchDone);
            return;
        }
        m_socket->SendData(m_message);
    }
    // An error sets all three flags, so neither the connect wait nor a batch wait is left blocked.
    // The failure is reported after the loop.
    void OnError(boost::shared_ptr<NyNet::SocketError>) override
    {
        Signal(m_failed);
        Signal(m_batchDone);
        Signal(m_connected);
    }

    std::unique_ptr<NyNet::TcpSocket> m_socket;
    const Utils::ByteArray m_message{kMessage, std::uint8_t{0x5a}};
    int m_left = 0;
    std::size_t m_got = 0;
};

void BM_SocketClassesRoundTrip(benchmark::State& state)
{
    StartUpOnce();
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "BenchUser";
    iCore::MsgThread* thread = nullptr;
    std::unique_ptr<Utils::ThreadContext> context;
    // The callback stores the runner's message thread and a context for it. Both are used by
    // RunSync below.
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& t) {
        thread = &t;
        context.reset(new Utils::ThreadContext(t.CreateContext()));
    });
    std::unique_ptr<PingPong> user;
    // PingPong is built and starts connecting on its own message thread. RunSync waits for that
    // step to finish.
    context->RunSync([&] {
        user.reset(new PingPong(*thread));
        user->Connect(Server().Port());
    }, 10000);
    {
        std::unique_lock<std::mutex> lock(user->m_mutex);
        // Blocks with no time limit until OnConnected or OnError sets the flag.
        user->m_cond.wait(lock, [&] { return user->m_connected; });
    }
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(user->m_mutex);
            // The flag is cleared before the batch is posted, so the wait below cannot be
            // satisfied by the previous batch.
            user->m_batchDone = false;
        }
        context->RunAsync([&] { user->StartBatch(); });
        std::unique_lock<std::mutex> lock(user->m_mutex);
        user->m_cond.wait(lock, [&] { return user->m_batchDone; });
    }
    if (user->m_failed)
        state.SkipWithError("socket error");
    state.SetItemsProcessed(state.iterations() * kBatch);
    // The user object is destroyed on its own message thread before the context is released.
    context->RunSync([&] { user.reset(); }, 10000);
    context.reset();
}

void BM_PlainAsioClientRoundTrip(benchmark::State& state)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), Server().Port()));
    // Only the first byte is 0x5a and the rest are zero. The server echoes whatever it receives.
    char message[kMessage] = {0x5a};
    char echo[kMessage];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            asio::write(socket, asio::buffer(message));
            // asio::read blocks until all 64 bytes are back, so each step of the inner loop is one
            // complete round trip.
            asio::read(socket, asio::buffer(echo));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The socket-classes variant does its work on other threads, so wall time is measured rather than
// the benchmark thread's CPU time.
BENCHMARK(BM_SocketClassesRoundTrip)->UseRealTime();
BENCHMARK(BM_PlainAsioClientRoundTrip)->UseRealTime();

}  // namespace
