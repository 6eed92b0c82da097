// SDP work of one stream start: parsing a typical 15-line, 323-byte audio offer, and building the
// stream information from a parsed SDP pair (codec lookup in a manager holding G.711).
#include <pjmedia/endpoint.h>
#include <pjmedia/g711.h>
#include <pjmedia/sdp.h>
#include <pjmedia/stream.h>
#include <pj/log.h>
#include <pj/pool.h>
#include <pj/types.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The remote audio offer: parsed on every iteration of the first benchmark, and parsed once as the
// remote half of the pair in the second.
const char kOffer[] =
    "v=0\r\n"
    "o=vxm 3890214120 3890214120 IN IP4 192.168.100.200\r\n"
    "s=Voxmere desk phone\r\n"
    "b=AS:128\r\n"
    "t=0 0\r\n"
    "a=X-nat:0\r\n"
    "m=audio 40000 RTP/AVP 0 8 101\r\n"
    "c=IN IP4 192.168.100.200\r\n"
    "b=TIAS:64000\r\n"
    "a=rtcp:40001 IN IP4 192.168.100.200\r\n"
    "a=sendrecv\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-16\r\n";
// Any edit that changes the offer's length fails the build instead of quietly changing the
// measured input.
static_assert(sizeof(kOffer) - 1 == 323, "the measured offer is 323 bytes");

// The local half of the pair, listing the same three payload types as the offer.
const char kLocal[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=engine\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "m=audio 8100 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=sendrecv\r\n";

void BM_SdpParse(benchmark::State& state)
{
    pj_init();
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t* pool = pj_pool_create(&cp.factory, "sdpbench", 16384, 4096, nullptr);
    // The parser takes a writable buffer, so the offer is copied into a string.
    std::string text = kOffer;

    for (auto _ : state) {
        pjmedia_sdp_session* sdp = nullptr;
        // A failed parse marks the run skipped and leaves the loop, because every later iteration
        // would fail the same way.
        if (pjmedia_sdp_parse(pool, text.data(), text.size(), &sdp) != PJ_SUCCESS) {
            state.SkipWithError("offer not parsed");
            break;
        }
        benchmark::DoNotOptimize(sdp);
        // Resetting the pool frees each parse's allocations, so the pool does not grow with the
        // iteration count.
        pj_pool_reset(pool);
    }
    // Reports 323 bytes per iteration as parse throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));

    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

void BM_StreamInfoFromSdp(benchmark::State& state)
{
    pj_init();
    const int oldLevel = pj_log_get_level();
    // Silences lower-severity logging during the run; the old level is restored at teardown.
    pj_log_set_level(1);
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pjmedia_endpt* endpt = nullptr;
    pjmedia_endpt_create2(&cp.factory, nullptr, 0, &endpt);
    pjmedia_codec_g711_init(endpt);

    // The parsed pair must outlive every iteration, while siPool is reset after each one, so they
    // need separate pools.
    pj_pool_t* sdpPool = pjmedia_endpt_create_pool(endpt, "parsedSdp", 4096, 1024);
    pj_pool_t* siPool = pjmedia_endpt_create_pool(endpt, "siPool", 4096, 1024);
    std::string local = kLocal;
    std::string remote = kOffer;
    pjmedia_sdp_session* localSdp = nullptr;
    pjmedia_sdp_session* remoteSdp = nullptr;
    if (pjmedia_sdp_parse(sdpPool, local.data(), local.size(), &localSdp) != PJ_SUCCESS ||
        pjmedia_sdp_parse(sdpPool, remote.data(), remote.size(), &remoteSdp) != PJ_SUCCESS) {
        // There is no return here, so the guard at the loop's top exits before any work and
        // teardown still runs.
        state.SkipWithError("SDP pair not parsed");
    }

    for (auto _ : state) {
        if (!localSdp || !remoteSdp)
            break;
        pjmedia_stream_info si;
        if (pjmedia_stream_info_from_sdp(&si, siPool, endpt, localSdp, remoteSdp, 0) != PJ_SUCCESS) {
            state.SkipWithError("stream info not built");
            break;
        }
        benchmark::DoNotOptimize(si.param);
        pj_pool_reset(siPool);
    }

    // Both pools come from the endpoint, so they are released before it is destroyed.
    pj_pool_release(siPool);
    pj_pool_release(sdpPool);
    pjmedia_endpt_destroy2(endpt);
    pj_caching_pool_destroy(&cp);
    pj_log_set_level(oldLevel);
    pj_shutdown();
}

BENCHMARK(BM_SdpParse);
BENCHMARK(BM_StreamInfoFromSdp);

}  // namespace
