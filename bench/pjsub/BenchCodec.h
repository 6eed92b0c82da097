// A codec of the media subset opened for a benchmark: the library, an endpoint with every codec
// registered, the codec with its default parameter (VAD off); everything is released at the end.
#pragma once

#include <pjlib.h>
#include <pjmedia.h>
#include <pjmedia-codec.h>

class BenchCodec {
public:
    BenchCodec(const char *name, unsigned clock)
    {
        pj_init();
        pj_log_set_log_func(nullptr);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        pjmedia_codec_info info = {};
        info.type = PJMEDIA_TYPE_AUDIO;
        info.encoding_name = pj_str(const_cast<char*>(name));
        info.clock_rate = clock;
        info.channel_cnt = 1;
        if (pjmedia_endpt_create(&m_cp.factory, nullptr, 0, &m_endpt) != PJ_SUCCESS)
            return;
        pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(m_endpt);
        if (pjmedia_codec_register_audio_codecs(m_endpt, nullptr) != PJ_SUCCESS ||
            pjmedia_codec_mgr_get_default_param(mgr, &info, &param) != PJ_SUCCESS ||
            pjmedia_codec_mgr_alloc_codec(mgr, &info, &codec) != PJ_SUCCESS)
            codec = nullptr;
        param.setting.vad = 0;
    }
    ~BenchCodec()
    {
        if (m_open)
            pjmedia_codec_close(codec);
        if (codec)
            pjmedia_codec_mgr_dealloc_codec(pjmedia_endpt_get_codec_mgr(m_endpt), codec);
        if (m_endpt)
            pjmedia_endpt_destroy(m_endpt);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }
    BenchCodec(const BenchCodec&) = delete;
    BenchCodec& operator=(const BenchCodec&) = delete;

    // With `param` as adjusted by the caller; false when the codec is missing or refuses.
    bool Open()
    {
        m_open = codec && pjmedia_codec_init(codec, nullptr) == PJ_SUCCESS &&
                 pjmedia_codec_open(codec, &param) == PJ_SUCCESS;
        return m_open;
    }

    pjmedia_codec *codec = nullptr;
    pjmedia_codec_param param = {};

private:
    pj_caching_pool m_cp;
    pjmedia_endpt *m_endpt = nullptr;
    bool m_open = false;
};
