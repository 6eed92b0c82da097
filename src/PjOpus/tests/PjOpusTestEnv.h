// Shared set-up of the Opus codec tests: pjlib, an endpoint, the factory made through Create and
// registered through the media library's codec registration, and Opus test signals.
#pragma once

#include "NyLogV2/LogRoot.h"
#include "PjOpus/Codec.h"
#include "PjOpus/IOpusCodec.h"
#include "PjOpus/OpusCodecFactory.h"

#include <pjlib.h>
#include <pjmedia-codec.h>
#include <pjmedia.h>

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PjOpusTest {

inline pj_str_t Str(const char* text)
{
    return pj_str(const_cast<char*>(text));
}

inline pjmedia_codec_info Info(const char* name, unsigned pt, unsigned clock, unsigned channels)
{
    pjmedia_codec_info info = {};
    info.type = PJMEDIA_TYPE_AUDIO;
    info.pt = pt;
    info.encoding_name = Str(name);
    info.clock_rate = clock;
    info.channel_cnt = channels;
    return info;
}

inline std::vector<short> Tone(unsigned samples, unsigned rate, double freq = 440.0, double amp = 8000.0,
                               unsigned offset = 0)
{
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i)
        out[i] = static_cast<short>(std::lround(amp * std::sin(2 * M_PI * freq * (i + offset) / rate)));
    return out;
}

// A tone whose pitch keeps swinging: voiced enough that a libopus sender with FEC sends redundancy
// of it, which it does not of a steady tone.
inline std::vector<short> SwingingTone(unsigned samples, unsigned rate, unsigned offset = 0)
{
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i + offset) / rate;
        const double pitch = 200 + 100 * std::sin(2 * M_PI * 3 * t);
        out[i] = static_cast<short>(std::lround(8000 * std::sin(2 * M_PI * pitch * t)));
    }
    return out;
}

using Options = std::map<std::string, std::string>;

// pjlib with a caching pool and one endpoint; the factory comes from IOpusCodec::Create.
class EndpointEnv {
public:
    explicit EndpointEnv(const std::map<std::string, std::string>& options = {})
    {
        EXPECT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(1);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_codec = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, options});
        EXPECT_EQ(pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    }
    ~EndpointEnv()
    {
        EXPECT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
        m_codec.reset();
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }

    pjmedia_codec_mgr* Mgr() { return pjmedia_endpt_get_codec_mgr(m_endpt); }
    PjOpus::OpusCodecFactory* Factory() { return static_cast<PjOpus::OpusCodecFactory*>(m_codec.get()); }
    pj_pool_factory* PoolFactory() { return &m_cp.factory; }

    // Allocated through the manager and opened with its default parameters; the remote's fmtp
    // (the encoder's) is the decoder fmtp of the defaults unless told otherwise.
    pjmedia_codec* Open(unsigned pt, unsigned clock, unsigned channels, bool remoteFec = true)
    {
        pjmedia_codec_info info = Info("opus", pt, clock, channels);
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, &m_param), PJ_SUCCESS);
        m_param.setting.enc_fmtp = m_param.setting.dec_fmtp;
        if (!remoteFec)
            m_param.setting.enc_fmtp.cnt = 0;
        pjmedia_codec* codec = nullptr;
        EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJ_SUCCESS);
        if (!codec)
            return nullptr;
        EXPECT_EQ(pjmedia_codec_init(codec, nullptr), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_open(codec, &m_param), PJ_SUCCESS);
        return codec;
    }
    void Free(pjmedia_codec* codec)
    {
        EXPECT_EQ(pjmedia_codec_close(codec), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_mgr_dealloc_codec(Mgr(), codec), PJ_SUCCESS);
    }

    pjmedia_codec_param m_param = {};

private:
    pj_caching_pool m_cp;
    std::unique_ptr<PjOpus::IOpusCodec> m_codec;
    pjmedia_endpt* m_endpt = nullptr;
};

// A libopus encoder as a peer would run it.
class PeerEncoder {
public:
    PeerEncoder(int rate, int channels, bool fec, int lossPerc = 15, int bitrate = 32000) : m_channels(channels)
    {
        int err = 0;
        m_enc = opus_encoder_create(rate, channels, OPUS_APPLICATION_VOIP, &err);
        EXPECT_EQ(err, OPUS_OK);
        opus_encoder_ctl(m_enc, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
        opus_encoder_ctl(m_enc, OPUS_SET_PACKET_LOSS_PERC(lossPerc));
        opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(bitrate));
    }
    ~PeerEncoder() { opus_encoder_destroy(m_enc); }
    PeerEncoder(const PeerEncoder&) = delete;
    PeerEncoder& operator=(const PeerEncoder&) = delete;

    std::vector<unsigned char> Encode(const short* pcm, int samplesPerChannel)
    {
        std::vector<unsigned char> out(1500);
        const int n = opus_encode(m_enc, pcm, samplesPerChannel, out.data(), static_cast<opus_int32>(out.size()));
        EXPECT_GT(n, 0);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
        return out;
    }
    OpusEncoder* Raw() { return m_enc; }

private:
    OpusEncoder* m_enc;
    int m_channels;
};

}  // namespace PjOpusTest
