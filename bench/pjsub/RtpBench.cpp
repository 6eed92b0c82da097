// RTP per packet: the sender encodes a header, the receiver splits the datagram and runs the
// receive check, as a stream does for each 20 ms packet in each direction.
#include <pjmedia/rtp.h>
#include <pj/types.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace {

constexpr int kPayload = 160;       // 20 ms of PCMU
constexpr double kBudgetNs = 20e6;  // one packet every 20 ms

void BM_RtpEncodeDecodeUpdate(benchmark::State& state)
{
    pj_init();
    pjmedia_rtp_session tx, rx;
    if (pjmedia_rtp_session_init(&tx, 0, 0x1234) != PJ_SUCCESS ||
        pjmedia_rtp_session_init(&rx, 0, 0x5678) != PJ_SUCCESS) {
        state.SkipWithError("session not created");
        return;
    }
    alignas(4) std::array<unsigned char, 12 + kPayload> packet{};

    for (auto _ : state) {
        const void* hdr = nullptr;
        int hdrLen = 0;
        pjmedia_rtp_encode_rtp(&tx, -1, 0, kPayload, kPayload, &hdr, &hdrLen);
        std::memcpy(packet.data(), hdr, static_cast<std::size_t>(hdrLen));

        const pjmedia_rtp_hdr* rhdr = nullptr;
        const void* payload = nullptr;
        unsigned payloadLen = 0;
        pjmedia_rtp_decode_rtp(&rx, packet.data(), static_cast<int>(packet.size()), &rhdr, &payload, &payloadLen);
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update(&rx, rhdr, &st);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(payloadLen);
    }

    state.counters["per_20ms_packet"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["budget_20ms_ns"] = kBudgetNs;
    pj_shutdown();
}

BENCHMARK(BM_RtpEncodeDecodeUpdate);

} // namespace
