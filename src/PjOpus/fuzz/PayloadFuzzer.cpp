// Payloads come from the peer: each input picks one of the three payload types (first byte) and
// is then a run of packets (one length byte, then that many bytes) that go through the codec's
// parse into a jitter buffer, and out through its proxy read, decoding and loss recovery, as a
// stream runs them.
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"

#include <pjlib.h>
#include <pjmedia-codec.h>
#include <pjmedia.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct PayloadType {
    unsigned m_pt;
    unsigned m_clock;
    unsigned m_channels;
};

constexpr PayloadType kTypes[] = {{106, 48000, 2}, {105, 48000, 1}, {104, 16000, 1}};
// The longest memory on this path is the jitter buffer's progressive discard, which sheds excess
// over 2 s (100 frames) after ten warm-up cycles; 256 packets cover it, and more only repeat it.
constexpr int kMaxPackets = 256;

struct Endpoint {
    Endpoint()
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        // The codec logs as it opens and closes, once per input here: not what is tested.
        m_log.SetLevel(0, /*recursive=*/true);
        m_factory = PjOpus::IOpusCodec::Create({m_log, nullptr, {}});
        pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt);
        pjmedia_codec_register_audio_codecs(m_endpt, nullptr);
    }

    pj_caching_pool m_cp;
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "Fuzz"};
    std::unique_ptr<PjOpus::IOpusCodec> m_factory;
    pjmedia_endpt* m_endpt = nullptr;
};

// The settings of one payload type, made once. Each input gets a codec and a jitter buffer of its
// own: the decoder, the codec's proxy cache and packet key, and the buffer's adaptive prefetch
// all keep state that would carry one input's history into the next.
struct PayloadWorld {
    PayloadWorld(Endpoint& endpoint, const PayloadType& type) : m_endpoint(endpoint), m_frameTicks(type.m_clock / 50)
    {
        m_mgr = pjmedia_endpt_get_codec_mgr(endpoint.m_endpt);
        m_info.type = PJMEDIA_TYPE_AUDIO;
        m_info.pt = type.m_pt;
        m_info.encoding_name = pj_str(const_cast<char*>("opus"));
        m_info.clock_rate = type.m_clock;
        m_info.channel_cnt = type.m_channels;
        pjmedia_codec_mgr_get_default_param(m_mgr, &m_info, &m_param);
        m_param.setting.enc_fmtp = m_param.setting.dec_fmtp;
        m_buf.resize(m_param.info.max_rx_frame_size);
    }

    Endpoint& m_endpoint;
    unsigned m_frameTicks;
    pjmedia_codec_mgr* m_mgr = nullptr;
    pjmedia_codec_info m_info = {};
    pjmedia_codec_param m_param = {};
    std::vector<unsigned char> m_buf;
};

// One input's stream: its codec, opened, and its jitter buffer.
class Stream {
public:
    explicit Stream(PayloadWorld& world) : m_world(world)
    {
        pjmedia_codec_mgr_alloc_codec(world.m_mgr, &world.m_info, &m_codec);
        pjmedia_codec_init(m_codec, nullptr);
        pjmedia_codec_param param = world.m_param;
        pjmedia_codec_open(m_codec, &param);
        m_pool = pj_pool_create(&world.m_endpoint.m_cp.factory, "fuzz", 4000, 4000, nullptr);
        pj_str_t name = pj_str(const_cast<char*>("jb"));
        pjmedia_jbuf_create(m_pool, &name, world.m_param.info.max_rx_frame_size, 20, 25, &m_jb);
        pjmedia_jbuf_set_adaptive(m_jb, 0, 1, 20);
        m_ext = pjmedia_stream_codec_proxy_hook(m_codec);
    }

    ~Stream()
    {
        pjmedia_codec_close(m_codec);
        pjmedia_codec_mgr_dealloc_codec(m_world.m_mgr, m_codec);
        pj_pool_release(m_pool);
    }

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void Read()
    {
        short out[960 * 2];
        CodecExtJbGet g = {};
        g.codec = m_codec;
        g.jb = m_jb;
        g.buf = m_world.m_buf.data();
        m_ext->ext_jb_get(&g);
        pjmedia_frame o = {};
        o.buf = out;
        o.size = sizeof(out);
        if (g.frame_type == PJMEDIA_JB_NORMAL_FRAME) {
            pjmedia_frame in = {};
            in.type = PJMEDIA_FRAME_TYPE_AUDIO;
            in.buf = m_world.m_buf.data();
            in.size = g.size;
            in.bit_info = g.bit_info;
            CodecExtDecode d = {m_codec, &in, static_cast<unsigned>(sizeof(out)), &o, g.seq, g.ts, m_jb};
            m_ext->ext_decode(&d);
        } else {
            CodecExtRecover r = {m_codec, static_cast<unsigned>(sizeof(out)), &o, m_jb};
            m_ext->ext_recover(&r);
        }
    }

    PayloadWorld& m_world;
    pjmedia_codec* m_codec = nullptr;
    pj_pool_t* m_pool = nullptr;
    pjmedia_jbuf* m_jb = nullptr;
    PjmediaCodecExtendedOp* m_ext = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static Endpoint* endpoint = new Endpoint();
    static PayloadWorld* worlds[] = {new PayloadWorld(*endpoint, kTypes[0]), new PayloadWorld(*endpoint, kTypes[1]),
                                     new PayloadWorld(*endpoint, kTypes[2])};
    PayloadWorld& world = *worlds[data[0] % 3];
    Stream stream(world);
    std::size_t pos = 1;
    std::uint32_t ts = 0;
    int seq = 0;
    for (int packets = 0; packets < kMaxPackets && pos < size; ++packets) {
        const std::size_t len = std::min<std::size_t>(data[pos], size - pos - 1);
        std::vector<unsigned char> packet(data + pos + 1, data + pos + 1 + len);
        pos += 1 + len;
        pjmedia_frame frames[16];
        unsigned count = 16;
        pj_timestamp t;
        t.u64 = ts;
        if (!packet.empty() &&
            pjmedia_codec_parse(stream.m_codec, packet.data(), packet.size(), &t, &count, frames) == PJ_SUCCESS) {
            for (unsigned i = 0; i < count; ++i) {
                pj_bool_t discarded = PJ_FALSE;
                pjmedia_jbuf_put_frame3(stream.m_jb, frames[i].buf, frames[i].size, frames[i].bit_info, seq + int(i),
                                        static_cast<pj_uint32_t>(frames[i].timestamp.u64), &discarded);
            }
            seq += static_cast<int>(count);
        } else {
            ++seq;  // a lost packet
        }
        ts += world.m_frameTicks;
        stream.Read();
    }
    for (int i = 0; i < 3; ++i)
        stream.Read();
    return 0;
}
