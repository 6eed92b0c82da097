// Shared pieces of the bridge, sound port and device tests: a media port of any format that plays
// a signal and records what it is sent, a bridge fixture that runs mixing cycles by hand, and
// spectral checks.
#pragma once

#include "CodecTestEnv.h"
#include "StreamTestAudio.h"

#include <pjmedia/conference.h>
#include <pjmedia/delaybuf.h>
#include <pjmedia/resample.h>
#include <pjmedia/sound_port.h>
#include <pjmedia-audiodev/vxsnd_dev.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace AudioTest {

using namespace CoreTest;
using StreamTest::GoertzelPower;
using StreamTest::RmsDb;
using StreamTest::Samples;
using StreamTest::Tone;

// Share of a signal's power at freq (0..1); robust against a few samples of fade-in.
inline double Share(const Samples& s, double freq, unsigned rate)
{
    return s.empty() ? 0 : StreamTest::ToneShare(s, freq, rate);
}

// Amplitude of the component at freq (Goertzel power of a sine of amplitude A is A^2/4).
inline double Amplitude(const Samples& s, double freq, unsigned rate)
{
    return s.empty() ? 0 : 2 * std::sqrt(GoertzelPower(s, freq, rate));
}

inline Samples Tail(const Samples& s, std::size_t count)
{
    return s.size() <= count ? s : Samples(s.end() - static_cast<std::ptrdiff_t>(count), s.end());
}

inline Samples Channel(const Samples& interleaved, unsigned channels, unsigned which)
{
    Samples out;
    for (std::size_t i = which; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

// A media port: get_frame plays its signal, put_frame records. Thread-safe (device threads call it).
class TestPort {
public:
    enum class Source { Signal, None, Error };

    TestPort(const char *name, unsigned clock, unsigned channels, unsigned spf) : m_name(name)
    {
        pj_str_t n = pj_str(const_cast<char*>(m_name.c_str()));
        pj_bzero(&m_port, sizeof(m_port));
        pjmedia_port_info_init(&m_port.info, &n, PJMEDIA_SIG_CLASS_APP('T', 'P'), clock, channels, 16, spf);
        m_port.port_data.pdata = this;
        m_port.get_frame = &GetFrame;
        m_port.put_frame = &PutFrame;
    }
    TestPort(const TestPort&) = delete;
    TestPort& operator=(const TestPort&) = delete;

    pjmedia_port *Port() { return &m_port; }
    unsigned Clock() const { return PJMEDIA_PIA_SRATE(&m_port.info); }
    unsigned Channels() const { return PJMEDIA_PIA_CCNT(&m_port.info); }
    unsigned Spf() const { return PJMEDIA_PIA_SPF(&m_port.info); }

    // Interleaved signal played in a loop.
    void Play(Samples signal)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signal = std::move(signal);
        m_pos = 0;
        m_source = Source::Signal;
    }
    // A sine in every channel (peak in dBFS); a whole number of periods is kept so the loop is seamless.
    void PlayTone(double hz, double peakDb, std::size_t seconds = 1)
    {
        Samples mono = Tone(hz, Clock(), peakDb, Clock() * seconds);
        Samples out;
        for (pj_int16_t v : mono)
            out.insert(out.end(), Channels(), v);
        Play(std::move(out));
    }
    void SetSource(Source source)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_source = source;
    }

    unsigned Gets() const { std::lock_guard<std::mutex> lock(m_mutex); return m_gets; }
    std::vector<pjmedia_frame_type> PutTypes() const { std::lock_guard<std::mutex> lock(m_mutex); return m_putTypes; }
    std::vector<pj_uint64_t> PutTimestamps() const { std::lock_guard<std::mutex> lock(m_mutex); return m_putTs; }
    // Samples of the AUDIO frames put to the port, in order.
    Samples Received() const { std::lock_guard<std::mutex> lock(m_mutex); return m_received; }
    void ClearReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_putTypes.clear();
        m_putTs.clear();
    }

private:
    static TestPort *Self(pjmedia_port *p) { return static_cast<TestPort*>(p->port_data.pdata); }

    static pj_status_t GetFrame(pjmedia_port *p, pjmedia_frame *f)
    {
        TestPort *self = Self(p);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_gets;
        if (self->m_source == Source::Error)
            return PJ_EINVALIDOP;
        if (self->m_source == Source::None || self->m_signal.empty()) {
            f->type = PJMEDIA_FRAME_TYPE_NONE;
            return PJ_SUCCESS;
        }
        pj_int16_t *out = static_cast<pj_int16_t*>(f->buf);
        const unsigned n = self->Spf();
        for (unsigned i = 0; i < n; ++i) {
            out[i] = self->m_signal[self->m_pos];
            self->m_pos = (self->m_pos + 1) % self->m_signal.size();
        }
        f->type = PJMEDIA_FRAME_TYPE_AUDIO;
        f->size = n * 2;
        return PJ_SUCCESS;
    }

    static pj_status_t PutFrame(pjmedia_port *p, pjmedia_frame *f)
    {
        TestPort *self = Self(p);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_putTypes.push_back(f->type);
        self->m_putTs.push_back(f->timestamp.u64);
        if (f->type == PJMEDIA_FRAME_TYPE_AUDIO) {
            const pj_int16_t *in = static_cast<const pj_int16_t*>(f->buf);
            self->m_received.insert(self->m_received.end(), in, in + f->size / 2);
        }
        return PJ_SUCCESS;
    }

    std::string m_name;
    pjmedia_port m_port;
    mutable std::mutex m_mutex;
    Source m_source = Source::None;
    Samples m_signal;
    std::size_t m_pos = 0;
    unsigned m_gets = 0;
    std::vector<pjmedia_frame_type> m_putTypes;
    std::vector<pj_uint64_t> m_putTs;
    Samples m_received;
};

// A bridge of `slots` slots at 16 kHz, 10 ms frames, mono, cycled by the test.
class BridgeFixture : public PjlibFixture {
protected:
    static constexpr unsigned kClock = 16000;
    static constexpr unsigned kSpf = 160;

    void SetUp() override
    {
        PjlibFixture::SetUp();
        m_pool = pj_pool_create(Factory(), "confTest", 4096, 4096, nullptr);
        ASSERT_NE(m_pool, nullptr);
        ASSERT_EQ(pjmedia_conf_create(m_pool, 16, kClock, 1, kSpf, 16, PJMEDIA_CONF_NO_DEVICE, &m_conf), PJ_SUCCESS);
        m_master = pjmedia_conf_get_master_port(m_conf);
        ASSERT_NE(m_master, nullptr);
    }
    void TearDown() override
    {
        if (m_conf) {
            EXPECT_EQ(pjmedia_conf_destroy(m_conf), PJ_SUCCESS);
        }
        if (m_pool)
            pj_pool_release(m_pool);
        PjlibFixture::TearDown();
    }

    unsigned Add(TestPort& port)
    {
        unsigned slot = ~0u;
        EXPECT_EQ(pjmedia_conf_add_port(m_conf, m_pool, port.Port(), nullptr, &slot), PJ_SUCCESS);
        return slot;
    }
    void Connect(unsigned src, unsigned sink) { EXPECT_EQ(pjmedia_conf_connect_port(m_conf, src, sink, 0), PJ_SUCCESS); }

    // One cycle as the sound port drives it: the captured frame (if any) in, the playback frame out.
    pjmedia_frame_type Cycle(Samples *playback = nullptr, const pj_int16_t *capture = nullptr)
    {
        if (capture) {
            Samples in(capture, capture + kSpf);
            pjmedia_frame cf = Frame(in.data(), kSpf * 2, m_ts);
            EXPECT_EQ(pjmedia_port_put_frame(m_master, &cf), PJ_SUCCESS);
        }
        Samples out(kSpf, 0x5555);
        pjmedia_frame f = Frame(out.data(), kSpf * 2, m_ts);
        EXPECT_EQ(pjmedia_port_get_frame(m_master, &f), PJ_SUCCESS);
        m_ts += kSpf;
        if (playback && f.type == PJMEDIA_FRAME_TYPE_AUDIO)
            playback->insert(playback->end(), out.begin(), out.end());
        return f.type;
    }
    Samples Cycles(unsigned n)
    {
        Samples out;
        for (unsigned i = 0; i < n; ++i)
            Cycle(&out);
        return out;
    }

    pj_pool_t *m_pool = nullptr;
    pjmedia_conf *m_conf = nullptr;
    pjmedia_port *m_master = nullptr;
    pj_uint64_t m_ts = 0;
};

// A virtual speaker's sink: keeps every sample played (device thread writes, test reads).
struct CollectSink {
    std::mutex mutex;
    Samples samples;
    static void Write(void *user, const pj_int16_t *s, unsigned count, unsigned, unsigned)
    {
        CollectSink *self = static_cast<CollectSink*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->samples.insert(self->samples.end(), s, s + count);
    }
    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
    Samples Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples;
    }
};

// Virtual devices only, set for one test and reset afterwards.
class VxSndConfigScope {
public:
    explicit VxSndConfigScope(const pjsub_vxsnd_config& cfg) { pjsub_vxsnd_configure(&cfg); }
    ~VxSndConfigScope() { pjsub_vxsnd_configure(nullptr); }
    VxSndConfigScope(const VxSndConfigScope&) = delete;
    VxSndConfigScope& operator=(const VxSndConfigScope&) = delete;
};

inline pjsub_vxsnd_config VirtualConfig()
{
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = PJSUB_VXSND_VIRTUAL;
    return cfg;
}

} // namespace AudioTest
