// The receiving half of a stream, as the media library runs it with the codec proxy: packets
// are parsed into the jitter buffer, frames are read, decoded or recovered through the codec's
// extended operations.
#pragma once

#include "PjOpusTestEnv.h"

#include <deque>

namespace PjOpusTest {

class RxDriver {
public:
    RxDriver(EndpointEnv& env, pjmedia_codec* codec, unsigned clock, unsigned channels = 1)
        : m_codec(codec), m_spf(clock * 20 / 1000), m_channels(channels)
    {
        m_pool = pj_pool_create(env.PoolFactory(), "rx", 4000, 4000, nullptr);
        pj_str_t name = Str("jb");
        EXPECT_EQ(pjmedia_jbuf_create(m_pool, &name, env.m_param.info.max_rx_frame_size, 20, 25, &m_jb), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_jbuf_set_adaptive(m_jb, 0, 1, 20), PJ_SUCCESS);
        // The tests keep a fixed lead; no frame is shaved off behind their back.
        EXPECT_EQ(pjmedia_jbuf_set_discard(m_jb, PJMEDIA_JB_DISCARD_NONE), PJ_SUCCESS);
        m_ext = pjmedia_stream_codec_proxy_hook(codec);
        EXPECT_NE(m_ext, nullptr);
        m_buf.resize(env.m_param.info.max_rx_frame_size);
    }
    ~RxDriver()
    {
        pjmedia_jbuf_destroy(m_jb);
        pj_pool_release(m_pool);
    }

    // One RTP packet with its timestamp; returns the frames it gave.
    unsigned Put(std::vector<unsigned char> packet, pj_uint32_t ts)
    {
        m_packets.push_back(std::move(packet));
        std::vector<unsigned char>& p = m_packets.back();
        pjmedia_frame frames[16];
        unsigned count = 16;
        pj_timestamp t;
        t.u64 = ts;
        if (pjmedia_codec_parse(m_codec, p.data(), p.size(), &t, &count, frames) != PJ_SUCCESS)
            return 0;
        for (unsigned i = 0; i < count; ++i) {
            pj_bool_t discarded = PJ_FALSE;
            pjmedia_jbuf_put_frame3(m_jb, frames[i].buf, frames[i].size, frames[i].bit_info,
                                    static_cast<int>(frames[i].timestamp.u64 / m_spf),
                                    static_cast<pj_uint32_t>(frames[i].timestamp.u64), &discarded);
        }
        return count;
    }

    // One 20 ms frame of output; type is the jitter buffer's answer.
    std::vector<short> Get(char* type = nullptr, pj_status_t* status = nullptr)
    {
        std::vector<short> out(m_spf * m_channels, 0);
        CodecExtJbGet g = {};
        g.codec = m_codec;
        g.jb = m_jb;
        g.buf = m_buf.data();
        m_ext->ext_jb_get(&g);
        pjmedia_frame o = {};
        o.buf = out.data();
        o.size = out.size() * 2;
        pj_status_t st;
        if (g.frame_type == PJMEDIA_JB_NORMAL_FRAME) {
            pjmedia_frame in = {};
            in.type = PJMEDIA_FRAME_TYPE_AUDIO;
            in.buf = m_buf.data();
            in.size = g.size;
            in.bit_info = g.bit_info;
            CodecExtDecode d = {m_codec, &in, static_cast<unsigned>(out.size() * 2), &o, g.seq, g.ts, m_jb};
            st = m_ext->ext_decode(&d);
        } else {
            CodecExtRecover r = {m_codec, static_cast<unsigned>(out.size() * 2), &o, m_jb};
            st = m_ext->ext_recover(&r);
        }
        if (type)
            *type = g.frame_type;
        if (status)
            *status = st;
        return out;
    }

    pjmedia_jbuf* Jb() { return m_jb; }

private:
    pjmedia_codec* m_codec;
    unsigned m_spf;
    unsigned m_channels;
    pj_pool_t* m_pool = nullptr;
    pjmedia_jbuf* m_jb = nullptr;
    PjmediaCodecExtendedOp* m_ext = nullptr;
    std::vector<unsigned char> m_buf;
    std::deque<std::vector<unsigned char>> m_packets;
};

inline PjOpus::Codec& CodecOf(pjmedia_codec* codec)
{
    return *static_cast<PjOpus::Codec*>(codec->codec_data);
}

}  // namespace PjOpusTest
