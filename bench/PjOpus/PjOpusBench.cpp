// One 20 ms frame through the engine's Opus codec (encode, parse into the jitter buffer, proxy
// read and decode) beside the same frame through plain libopus (encode and decode), at 48 and
// 16 kHz, complexity 5, 32 kbit/s. Goal: the codec within 1.1 x plain.
#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"

#include <pjlib.h>
#include <pjmedia-codec.h>
#include <pjmedia.h>

#include <opus/opus.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::vector<short> Speechish(unsigned samples, unsigned rate)
{
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        out[i] = static_cast<short>(6000 * std::sin(2 * M_PI * (180 + 40 * std::sin(2 * M_PI * 3 * t)) * t) +
                                    2000 * std::sin(2 * M_PI * 900 * t) * std::sin(2 * M_PI * 5 * t));
    }
    return out;
}

class CodecPath {
public:
    explicit CodecPath(unsigned clock) : m_spf(clock / 50)
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_factory = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt);
        pjmedia_codec_register_audio_codecs(m_endpt, nullptr);
        pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(m_endpt);
        pjmedia_codec_info info = {};
        info.type = PJMEDIA_TYPE_AUDIO;
        info.pt = clock == 48000 ? 105 : 104;
        info.encoding_name = pj_str(const_cast<char*>("opus"));
        info.clock_rate = clock;
        info.channel_cnt = 1;
        pjmedia_codec_mgr_get_default_param(mgr, &info, &m_param);
        m_param.setting.enc_fmtp = m_param.setting.dec_fmtp;
        pjmedia_codec_mgr_alloc_codec(mgr, &info, &m_codec);
        pjmedia_codec_init(m_codec, nullptr);
        pjmedia_codec_open(m_codec, &m_param);
        m_pool = pj_pool_create(&m_cp.factory, "bench", 4000, 4000, nullptr);
        pj_str_t name = pj_str(const_cast<char*>("jb"));
        pjmedia_jbuf_create(m_pool, &name, m_param.info.max_rx_frame_size, 20, 25, &m_jb);
        pjmedia_jbuf_set_adaptive(m_jb, 0, 1, 20);
        m_ext = pjmedia_stream_codec_proxy_hook(m_codec);
        m_buf.resize(m_param.info.max_rx_frame_size);
        m_packet.resize(1500);
        m_out.resize(m_spf);
    }
    ~CodecPath()
    {
        pjmedia_jbuf_destroy(m_jb);
        pj_pool_release(m_pool);
        pjmedia_codec_close(m_codec);
        pjmedia_codec_mgr_dealloc_codec(pjmedia_endpt_get_codec_mgr(m_endpt), m_codec);
        pjmedia_endpt_destroy(m_endpt);
        m_factory.reset();
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }

    void Frame(const short* pcm)
    {
        pjmedia_frame in = {};
        in.buf = const_cast<short*>(pcm);
        in.size = m_spf * 2;
        pjmedia_frame enc = {};
        enc.buf = m_packet.data();
        pjmedia_codec_encode(m_codec, &in, static_cast<unsigned>(m_packet.size()), &enc);
        pjmedia_frame frames[16];
        unsigned count = 16;
        pj_timestamp ts;
        ts.u64 = m_ts;
        pjmedia_codec_parse(m_codec, m_packet.data(), enc.size, &ts, &count, frames);
        for (unsigned i = 0; i < count; ++i) {
            pj_bool_t discarded = PJ_FALSE;
            pjmedia_jbuf_put_frame3(m_jb, frames[i].buf, frames[i].size, frames[i].bit_info, m_seq++,
                                    static_cast<pj_uint32_t>(frames[i].timestamp.u64), &discarded);
        }
        m_ts += m_spf;
        CodecExtJbGet g = {};
        g.codec = m_codec;
        g.jb = m_jb;
        g.buf = m_buf.data();
        m_ext->ext_jb_get(&g);
        pjmedia_frame o = {};
        o.buf = m_out.data();
        if (g.frame_type == PJMEDIA_JB_NORMAL_FRAME) {
            pjmedia_frame fin = {};
            fin.type = PJMEDIA_FRAME_TYPE_AUDIO;
            fin.buf = m_buf.data();
            fin.size = g.size;
            fin.bit_info = g.bit_info;
            CodecExtDecode d = {m_codec, &fin, m_spf * 2, &o, g.seq, g.ts, m_jb};
            m_ext->ext_decode(&d);
        } else {
            CodecExtRecover r = {m_codec, m_spf * 2, &o, m_jb};
            m_ext->ext_recover(&r);
        }
    }

private:
    unsigned m_spf;
    pj_caching_pool m_cp;
    std::unique_ptr<PjOpus::IOpusCodec> m_factory;
    pjmedia_endpt* m_endpt = nullptr;
    pjmedia_codec_param m_param = {};
    pjmedia_codec* m_codec = nullptr;
    pj_pool_t* m_pool = nullptr;
    pjmedia_jbuf* m_jb = nullptr;
    PjmediaCodecExtendedOp* m_ext = nullptr;
    std::vector<unsigned char> m_buf;
    std::vector<unsigned char> m_packet;
    std::vector<short> m_out;
    std::uint64_t m_ts = 0;
    int m_seq = 0;
};

void BM_CodecFrame(benchmark::State& state)
{
    const unsigned clock = static_cast<unsigned>(state.range(0));
    const unsigned spf = clock / 50;
    const std::vector<short> pcm = Speechish(spf * 50, clock);
    CodecPath path(clock);
    unsigned f = 0;
    for (auto _ : state) {
        path.Frame(pcm.data() + (f++ % 50) * spf);
    }
    state.counters["core %"] = benchmark::Counter(1.0 / 5000, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

void BM_PlainLibopusFrame(benchmark::State& state)
{
    const int clock = static_cast<int>(state.range(0));
    const int spf = clock / 50;
    const std::vector<short> pcm = Speechish(static_cast<unsigned>(spf * 50), static_cast<unsigned>(clock));
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(clock, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(enc, OPUS_SET_FORCE_CHANNELS(1));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(15));
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
    OpusDecoder* dec = opus_decoder_create(clock, 1, &err);
    std::vector<unsigned char> packet(1500);
    std::vector<short> out(static_cast<std::size_t>(spf));
    unsigned f = 0;
    for (auto _ : state) {
        const int n = opus_encode(enc, pcm.data() + (f++ % 50) * spf, spf, packet.data(), 1500);
        benchmark::DoNotOptimize(opus_decode(dec, packet.data(), n, out.data(), spf, 0));
    }
    opus_encoder_destroy(enc);
    opus_decoder_destroy(dec);
    state.counters["core %"] = benchmark::Counter(1.0 / 5000, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PlainLibopusFrame)->Arg(48000)->Arg(16000);
BENCHMARK(BM_CodecFrame)->Arg(48000)->Arg(16000);
