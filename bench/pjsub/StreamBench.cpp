// A PCMU stream's per-packet work without the kernel: the transport is an in-memory stand-in
// that hands the stream's sent packets straight to a receiving stream (or drops them), so the
// numbers are the library's own user-space cost per 20 ms packet, beside the 20 ms budget.
//   StreamRtpReceive: RTP receive path into the jitter buffer (header check, sequence and
//                     source checks, codec parse, jitter-buffer put, RTCP statistics).
//   StreamRtpReceiveAndPlay: the same plus the port's get_frame (jitter-buffer get, decode).
//   StreamPairOneWay: put_frame on one stream (encode, RTP header, send) into the other's
//                     receive path and get_frame: one direction of a call.
#include <pjmedia.h>
#include <pjmedia/g711.h>
#include <pjlib.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kBudgetNs = 20e6;  // one packet every 20 ms
constexpr unsigned kBatch = 16;     // packets per iteration where receive and play are split

// In-memory transport: remembers the stream's receive callbacks; what the stream sends goes to
// the peer's RTP callback, or nowhere.
struct MemTransport {
    pjmedia_transport base;
    void* user = nullptr;
    pjmedia_transport_rx_cb rtp = nullptr;
    MemTransport* peer = nullptr;

    MemTransport()
    {
        static pjmedia_transport_op op = {&GetInfo, &Attach, &Detach, &SendRtp, &SendRtcp, &Destroy};
        std::memset(&base, 0, sizeof(base));
        base.type = PJMEDIA_TRANSPORT_TYPE_USER;
        base.op = &op;
        base.user_data = this;
    }
    static MemTransport* Self(pjmedia_transport* tp) { return static_cast<MemTransport*>(tp->user_data); }
    static pj_status_t GetInfo(pjmedia_transport*, pjmedia_transport_info* info)
    {
        pjmedia_transport_info_init(info);
        return PJ_SUCCESS;
    }
    static pj_status_t Attach(pjmedia_transport* tp, void* user, const pj_sockaddr_t*, const pj_sockaddr_t*, unsigned,
                              pjmedia_transport_rx_cb rtp, pjmedia_transport_rx_cb)
    {
        Self(tp)->user = user;
        Self(tp)->rtp = rtp;
        return PJ_SUCCESS;
    }
    static void Detach(pjmedia_transport* tp, void*) { Self(tp)->rtp = nullptr; }
    static pj_status_t SendRtp(pjmedia_transport* tp, const void* pkt, pj_size_t size)
    {
        MemTransport* peer = Self(tp)->peer;
        if (peer && peer->rtp) {
            // The receiver may read the datagram in place, as from its socket buffer.
            std::memcpy(peer->buf.data(), pkt, size);
            peer->rtp(peer->user, peer->buf.data(), static_cast<pj_ssize_t>(size));
        }
        return PJ_SUCCESS;
    }
    static pj_status_t SendRtcp(pjmedia_transport*, const void*, pj_size_t) { return PJ_SUCCESS; }
    static pj_status_t Destroy(pjmedia_transport*) { return PJ_SUCCESS; }

    alignas(8) std::array<unsigned char, 1500> buf{};
};

// An endpoint without worker threads, G.711 registered, and PCMU streams on memory transports.
class World {
public:
    World()
    {
        pj_init();
        m_oldLevel = pj_log_get_level();
        pj_log_set_level(0);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_ok = pjmedia_endpt_create2(&m_cp.factory, nullptr, 0, &m_endpt) == PJ_SUCCESS &&
               pjmedia_codec_g711_init(m_endpt) == PJ_SUCCESS;
        m_pool = m_ok ? pjmedia_endpt_create_pool(m_endpt, "streamBench", 4096, 1024) : nullptr;
    }
    ~World()
    {
        for (pjmedia_stream* s : m_streams)
            pjmedia_stream_destroy(s);
        if (m_pool)
            pj_pool_release(m_pool);
        if (m_endpt)
            pjmedia_endpt_destroy2(m_endpt);
        pj_caching_pool_destroy(&m_cp);
        pj_log_set_level(m_oldLevel);
        pj_shutdown();
    }

    // A started PCMU stream (20 ms packets) on tp, or nullptr.
    pjmedia_stream* Stream(MemTransport& tp)
    {
        if (!m_ok)
            return nullptr;
        std::string local = Sdp(8100), remote = Sdp(40000);
        pjmedia_sdp_session *l = nullptr, *r = nullptr;
        pjmedia_stream_info si;
        pjmedia_stream* stream = nullptr;
        if (pjmedia_sdp_parse(m_pool, local.data(), local.size(), &l) != PJ_SUCCESS ||
            pjmedia_sdp_parse(m_pool, remote.data(), remote.size(), &r) != PJ_SUCCESS ||
            pjmedia_stream_info_from_sdp(&si, m_pool, m_endpt, l, r, 0) != PJ_SUCCESS)
            return nullptr;
        si.param->setting.vad = 0;  // every frame is sent, as with speech
        if (pjmedia_stream_create(m_endpt, nullptr, &si, &tp.base, nullptr, &stream) != PJ_SUCCESS)
            return nullptr;
        m_streams.push_back(stream);
        pjmedia_stream_start(stream);
        return stream;
    }

    // The port of a started PCMU stream on tp, or nullptr.
    pjmedia_port* Port(MemTransport& tp)
    {
        pjmedia_stream* stream = Stream(tp);
        pjmedia_port* port = nullptr;
        return stream && pjmedia_stream_get_port(stream, &port) == PJ_SUCCESS ? port : nullptr;
    }

private:
    static std::string Sdp(unsigned port)
    {
        return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
               std::to_string(port) + " RTP/AVP 0\r\n";
    }

    pj_caching_pool m_cp;
    pjmedia_endpt* m_endpt = nullptr;
    pj_pool_t* m_pool = nullptr;
    bool m_ok = false;
    int m_oldLevel = 0;
    std::vector<pjmedia_stream*> m_streams;
};

// 20 ms of a 1 kHz tone, as PCM and as a PCMU RTP packet (sequence and timestamp set per use).
struct Packet {
    std::array<pj_int16_t, 160> pcm{};
    std::array<unsigned char, 12 + 160> rtp{};
    Packet()
    {
        for (unsigned i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<pj_int16_t>(10000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
        rtp[0] = 0x80;
        rtp[8] = 0x12;
        for (unsigned i = 0; i < 160; ++i)
            rtp[12 + i] = pjmedia_linear2ulaw(pcm[i]);
    }
    void Number(std::uint32_t n)
    {
        const std::uint16_t seq = static_cast<std::uint16_t>(n);
        const std::uint32_t ts = n * 160;
        rtp[2] = static_cast<unsigned char>(seq >> 8);
        rtp[3] = static_cast<unsigned char>(seq);
        for (int i = 0; i < 4; ++i)
            rtp[4 + i] = static_cast<unsigned char>(ts >> (24 - 8 * i));
    }
};

// Packet n arrives on tp, in the receive buffer as from a socket.
void Deliver(MemTransport& tp, Packet& packet, std::uint32_t n)
{
    packet.Number(n);
    std::memcpy(tp.buf.data(), packet.rtp.data(), packet.rtp.size());
    tp.rtp(tp.user, tp.buf.data(), static_cast<pj_ssize_t>(packet.rtp.size()));
}

void Budget(benchmark::State& state, unsigned packetsPerIteration)
{
    state.counters["per_20ms_packet"] = benchmark::Counter(
        packetsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["budget_20ms_ns"] = kBudgetNs;
}

void Play(pjmedia_port* port, std::array<pj_int16_t, 160>& out)
{
    pjmedia_frame f = {};
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    f.buf = out.data();
    f.size = out.size() * 2;
    pjmedia_port_get_frame(port, &f);
    benchmark::DoNotOptimize(out.data());
}

void BM_StreamRtpReceive(benchmark::State& state)
{
    World world;
    MemTransport tp;
    pjmedia_port* port = world.Port(tp);
    if (!port || !tp.rtp) {
        state.SkipWithError("stream not created");
        return;
    }
    Packet packet;
    std::array<pj_int16_t, 160> out{};
    std::uint32_t n = 0;
    for (auto _ : state) {
        // Only the receiving is timed; playing the batch out keeps the buffer in its usual state.
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < kBatch; ++i)
            Deliver(tp, packet, n++);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (unsigned i = 0; i < kBatch; ++i)
            Play(port, out);
    }
    Budget(state, kBatch);
    state.SetLabel("receive into the jitter buffer");
}

void BM_StreamRtpReceiveAndPlay(benchmark::State& state)
{
    World world;
    MemTransport tp;
    pjmedia_port* port = world.Port(tp);
    if (!port || !tp.rtp) {
        state.SkipWithError("stream not created");
        return;
    }
    Packet packet;
    std::array<pj_int16_t, 160> out{};
    std::uint32_t n = 0;
    for (auto _ : state) {
        Deliver(tp, packet, n++);
        Play(port, out);
    }
    Budget(state, 1);
    state.SetLabel("receive, jitter buffer, decode");
}

void BM_StreamPairOneWay(benchmark::State& state)
{
    World world;
    MemTransport txTp, rxTp;
    txTp.peer = &rxTp;
    pjmedia_port* txPort = world.Port(txTp);
    pjmedia_port* rxPort = world.Port(rxTp);
    if (!txPort || !rxPort) {
        state.SkipWithError("streams not created");
        return;
    }
    Packet packet;
    std::array<pj_int16_t, 160> out{};
    pj_uint64_t ts = 0;
    for (auto _ : state) {
        pjmedia_frame f = {};
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        f.buf = packet.pcm.data();
        f.size = packet.pcm.size() * 2;
        f.timestamp.u64 = ts;
        ts += 160;
        pjmedia_port_put_frame(txPort, &f);
        Play(rxPort, out);
    }
    Budget(state, 1);
    state.SetLabel("encode, send, receive, decode; no sockets");
}

BENCHMARK(BM_StreamRtpReceive)->UseManualTime();
BENCHMARK(BM_StreamRtpReceiveAndPlay);
BENCHMARK(BM_StreamPairOneWay);

}  // namespace
