// Codec tests: an endpoint with the built-in codecs registered, codec open/close helpers and
// test signals.
#pragma once

#include "CoreTestEnv.h"

#include <pjmedia-codec.h>

#include <cmath>
#include <vector>

namespace CoreTest {

// The codec manager's descriptor of an audio codec.
inline pjmedia_codec_info CodecInfo(const char *name, unsigned pt, unsigned clock, unsigned channels = 1)
{
    // Zero-initialised, so force_mono and every other unset field are 0. Channels default to mono.
    pjmedia_codec_info info = {};
    info.type = PJMEDIA_TYPE_AUDIO;
    info.pt = pt;
    info.encoding_name = Str(name);
    info.clock_rate = clock;
    info.channel_cnt = channels;
    return info;
}

// Registers the built-in audio codecs in SetUp, so every derived test starts with the full table.
// Codecs obtained through Open are closed and freed in TearDown.
class CodecFixture : public EndpointFixture {
protected:
    void SetUp() override
    {
        EndpointFixture::SetUp();
        ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    }
    // Each tracked codec is closed before it is returned to the manager. All of them are released
    // before the base teardown takes the endpoint down.
    void TearDown() override
    {
        for (pjmedia_codec *codec : m_codecs) {
            pjmedia_codec_close(codec);
            pjmedia_codec_mgr_dealloc_codec(Mgr(), codec);
        }
        m_codecs.clear();
        EndpointFixture::TearDown();
    }

    // Allocates and opens; param receives the defaults (changed by `adjust` before open).
    template <typename Adjust>
    pjmedia_codec *Open(const char *name, unsigned pt, unsigned clock, unsigned channels,
                        pjmedia_codec_param *param, Adjust adjust)
    {
        // The defaults are fetched before adjust runs, so adjust edits the defaults in place. The
        // same param is later passed to open.
        pjmedia_codec_info info = CodecInfo(name, pt, clock, channels);
        EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &info, param), PJ_SUCCESS);
        adjust(*param);
        pjmedia_codec *codec = nullptr;
        // EXPECT rather than ASSERT, because ASSERT cannot return a value from this function. On a
        // failed allocation the function returns null instead, and callers ASSERT on that.
        EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &info, &codec), PJ_SUCCESS);
        if (!codec)
            return nullptr;
        EXPECT_EQ(pjmedia_codec_init(codec, nullptr), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_codec_open(codec, param), PJ_SUCCESS);
        // Tracked even if init or open failed, so TearDown still closes and deallocates it.
        m_codecs.push_back(codec);
        return codec;
    }
    // Opens with the unchanged defaults.
    pjmedia_codec *Open(const char *name, unsigned pt, unsigned clock, unsigned channels, pjmedia_codec_param *param)
    {
        return Open(name, pt, clock, channels, param, [](pjmedia_codec_param&) {});
    }

    std::vector<pjmedia_codec*> m_codecs;
};

// Interleaved sine; channel c gets amplitude amp[c] (0 = silent channel).
inline std::vector<pj_int16_t> Sine(unsigned samplesPerChannel, double freq, unsigned clock, double amp,
                                    unsigned channels = 1, unsigned offset = 0, double ampRight = -1)
{
    // Interleaved: sample i of channel c sits at i * channels + c, so 4 samples of stereo take 8
    // slots.
    std::vector<pj_int16_t> out(samplesPerChannel * channels);
    for (unsigned i = 0; i < samplesPerChannel; ++i) {
        // offset shifts the phase, so a later call with offset equal to the samples already made
        // continues the same wave.
        double v = std::sin(2 * M_PI * freq * (i + offset) / clock);
        for (unsigned c = 0; c < channels; ++c) {
            // Only channel 1 uses ampRight, and only when it is 0 or more; the default of -1 gives
            // all channels amp. Stereo with ampRight 0 makes the right channel silent.
            double a = (c == 1 && ampRight >= 0) ? ampRight : amp;
            out[i * channels + c] = static_cast<pj_int16_t>(std::lround(v * a));
        }
    }
    return out;
}

// Sum of squares over count samples, not bytes. It is accumulated in double so long buffers cannot
// overflow.
inline double Energy(const pj_int16_t *samples, size_t count)
{
    double e = 0;
    for (size_t i = 0; i < count; ++i)
        e += static_cast<double>(samples[i]) * samples[i];
    return e;
}

// Zeroed frame; size is in bytes and the timestamp in samples.
inline pjmedia_frame Frame(void *buf, size_t size, pj_uint64_t ts = 0,
                           pjmedia_frame_type type = PJMEDIA_FRAME_TYPE_AUDIO)
{
    pjmedia_frame f = {};
    f.type = type;
    f.buf = buf;
    f.size = size;
    f.timestamp.u64 = ts;
    return f;
}

} // namespace CoreTest
