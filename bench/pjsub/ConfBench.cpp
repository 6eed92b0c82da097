// Conference bridge mixing cycle: one 10 ms master-port cycle (the captured frame put, the
// playback frame got) with 1 or 15 members, each connected both ways with the sound device slot,
// no sound device. Members hand out a prepared frame and drop what they are sent, so the figure is
// the bridge's own work. The "silent" variant has members whose frames carry no audio.
#include <pjmedia/conference.h>
#include <pjmedia/port.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kBudgetNs = 10e6;  // one cycle every 10 ms

struct Member {
    pjmedia_port port;
    std::vector<pj_int16_t> frame;
    bool audio = true;
};

pj_status_t MemberGet(pjmedia_port *port, pjmedia_frame *f)
{
    const Member *m = static_cast<const Member*>(port->port_data.pdata);
    if (!m->audio) {
        f->type = PJMEDIA_FRAME_TYPE_NONE;
        return PJ_SUCCESS;
    }
    pj_memcpy(f->buf, m->frame.data(), m->frame.size() * sizeof(pj_int16_t));
    f->type = PJMEDIA_FRAME_TYPE_AUDIO;
    return PJ_SUCCESS;
}

pj_status_t MemberPut(pjmedia_port *, pjmedia_frame *f)
{
    benchmark::DoNotOptimize(f->buf);
    return PJ_SUCCESS;
}

std::vector<pj_int16_t> Tone(double hz, unsigned rate, unsigned count, double amp)
{
    std::vector<pj_int16_t> out(count);
    for (unsigned i = 0; i < count; ++i)
        out[i] = static_cast<pj_int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Args: members, clock rate, members send audio (1) or nothing (0).
void BM_ConfCycle(benchmark::State& state)
{
    const unsigned members = static_cast<unsigned>(state.range(0));
    const unsigned clock = static_cast<unsigned>(state.range(1));
    const bool audio = state.range(2) != 0;
    const unsigned spf = clock / 100;

    pj_init();
    pj_log_set_log_func(nullptr);
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t *pool = pj_pool_create(&cp.factory, "confbench", 65536, 65536, nullptr);
    pjmedia_conf *conf = nullptr;
    if (pjmedia_conf_create(pool, 16, clock, 1, spf, 16, PJMEDIA_CONF_NO_DEVICE, &conf) != PJ_SUCCESS) {
        state.SkipWithError("bridge not created");
        return;
    }
    pjmedia_port *master = pjmedia_conf_get_master_port(conf);
    std::vector<Member> ports(members);
    pj_str_t name = pj_str(const_cast<char*>("member"));
    for (unsigned i = 0; i < members; ++i) {
        Member& m = ports[i];
        pjmedia_port_info_init(&m.port.info, &name, 0x4D424D42, clock, 1, 16, spf);
        m.port.port_data.pdata = &m;
        m.port.get_frame = &MemberGet;
        m.port.put_frame = &MemberPut;
        m.frame = Tone(300 + 100 * i, clock, spf, 2000);
        m.audio = audio;
        unsigned slot = 0;
        pjmedia_conf_add_port(conf, pool, &m.port, nullptr, &slot);
        pjmedia_conf_connect_port(conf, slot, 0, 0);
        pjmedia_conf_connect_port(conf, 0, slot, 0);
    }

    std::vector<pj_int16_t> mic = Tone(1000, clock, spf, 3000), out(spf);
    pj_uint64_t ts = 0;
    for (auto _ : state) {
        pjmedia_frame cap = {};
        cap.type = PJMEDIA_FRAME_TYPE_AUDIO;
        cap.buf = mic.data();
        cap.size = spf * 2;
        cap.timestamp.u64 = ts;
        pjmedia_port_put_frame(master, &cap);
        pjmedia_frame play = {};
        play.buf = out.data();
        play.size = spf * 2;
        play.timestamp.u64 = ts;
        pjmedia_port_get_frame(master, &play);
        benchmark::DoNotOptimize(out.data());
        ts += spf;
    }

    state.counters["per_10ms_cycle"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["budget_10ms_ns"] = kBudgetNs;
    pjmedia_conf_destroy(conf);
    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

BENCHMARK(BM_ConfCycle)
    ->ArgNames({"members", "clock", "audio"})
    ->Args({1, 16000, 1})
    ->Args({15, 16000, 1})
    ->Args({1, 48000, 1})
    ->Args({15, 48000, 1})
    ->Args({15, 16000, 0});

} // namespace
