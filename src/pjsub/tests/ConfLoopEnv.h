// The engine's audio path for loopback tests: the bridge on the virtual devices with the
// engine's connection rules, and far ends of streams driven in real time by their own threads.
#pragma once

#include "AudioTestEnv.h"
#include "StreamTestEnv.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace AudioTest {

// Connection rule bits of a bridge member, as the engine sets them.
enum Rule : unsigned {
    kTxToSoundCard = 1,
    kTxToPorts = 2,
    kRxFromSoundCard = 4,
    kRxFromPorts = 8,
    kStreamRule = 15,
    kSoundCardRule = kTxToPorts | kRxFromPorts
};

// Sound port (capture and playback, 10 ms frames at `clock`) and a 16-slot bridge on it.
class EngineBridge {
public:
    ~EngineBridge() { Close(); }

    pj_status_t Open(pj_pool_t *pool, unsigned clock)
    {
        m_pool = pool;
        pjmedia_snd_port_param prm;
        pjmedia_snd_port_param_default(&prm);
        pj_status_t status = pjmedia_aud_dev_default_param(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &prm.base);
        if (status != PJ_SUCCESS)
            return status;
        prm.base.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        prm.base.rec_id = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
        prm.base.clock_rate = clock;
        prm.base.samples_per_frame = clock * 10 / 1000;
        status = pjmedia_snd_port_create2(pool, &prm, &m_snd);
        if (status != PJ_SUCCESS)
            return status;
        status = pjmedia_conf_create(pool, 16, clock, prm.base.channel_count, prm.base.samples_per_frame,
                                     prm.base.bits_per_sample, PJMEDIA_CONF_NO_DEVICE, &m_conf);
        if (status == PJ_SUCCESS)
            status = pjmedia_snd_port_connect(m_snd, pjmedia_conf_get_master_port(m_conf));
        m_members = {{0, kSoundCardRule}};
        return status;
    }

    // Adds and connects by the rules; returns the status of the first failing call.
    pj_status_t Add(pjmedia_port *port, unsigned rule, unsigned *p_slot = nullptr)
    {
        unsigned slot = 0;
        pj_status_t status = pjmedia_conf_add_port(m_conf, m_pool, port, nullptr, &slot);
        if (status != PJ_SUCCESS)
            return status;
        for (const auto& [other, otherRule] : m_members) {
            const bool card = other == 0;
            if ((otherRule & kRxFromPorts) && (rule & (card ? kTxToSoundCard : kTxToPorts)))
                status = pjmedia_conf_connect_port(m_conf, slot, other, 0);
            if (status == PJ_SUCCESS && (rule & (card ? kRxFromSoundCard : kRxFromPorts)) && (otherRule & kTxToPorts))
                status = pjmedia_conf_connect_port(m_conf, other, slot, 0);
            if (status != PJ_SUCCESS)
                return status;
        }
        m_members.push_back({slot, rule});
        if (p_slot)
            *p_slot = slot;
        return PJ_SUCCESS;
    }

    pj_status_t Remove(unsigned slot)
    {
        for (auto it = m_members.begin(); it != m_members.end(); ++it) {
            if (it->first == slot) {
                m_members.erase(it);
                return pjmedia_conf_remove_port(m_conf, slot);
            }
        }
        return PJ_ENOTFOUND;
    }

    // The engine's order: the bridge first, while the device still runs, then the sound port.
    void Close()
    {
        if (m_conf)
            pjmedia_conf_destroy(m_conf);
        if (m_snd)
            pjmedia_snd_port_destroy(m_snd);
        m_conf = nullptr;
        m_snd = nullptr;
    }

    pjmedia_conf *Conf() const { return m_conf; }

private:
    pj_pool_t *m_pool = nullptr;
    pjmedia_snd_port *m_snd = nullptr;
    pjmedia_conf *m_conf = nullptr;
    std::vector<std::pair<unsigned, unsigned>> m_members;
};

// The far end of a stream: every frame time its thread puts one frame of its tone into the port
// and takes one decoded frame out.
class FarEnd {
public:
    FarEnd(pjmedia_port *port, double hz, double peakDb) : m_port(port)
    {
        const unsigned clock = PJMEDIA_PIA_SRATE(&port->info);
        m_tone = Tone(hz, clock, peakDb, clock);
    }
    ~FarEnd() { Stop(); }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    Samples Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::size_t ReceivedSize()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }

private:
    void Run()
    {
        const unsigned spf = PJMEDIA_PIA_SPF(&m_port->info);
        const auto period = std::chrono::microseconds(PJMEDIA_PIA_AFD_(&m_port->info)->frame_time_usec);
        Samples in(spf), out(spf);
        std::size_t pos = 0;
        pj_uint64_t ts = 0;
        auto next = std::chrono::steady_clock::now();
        while (!m_quit) {
            for (unsigned i = 0; i < spf; ++i) {
                in[i] = m_tone[pos];
                pos = (pos + 1) % m_tone.size();
            }
            pjmedia_frame f = Frame(in.data(), spf * 2, ts);
            pjmedia_port_put_frame(m_port, &f);
            pjmedia_frame g = Frame(out.data(), spf * 2, ts, PJMEDIA_FRAME_TYPE_NONE);
            if (pjmedia_port_get_frame(m_port, &g) == PJ_SUCCESS && g.type == PJMEDIA_FRAME_TYPE_AUDIO) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.insert(m_received.end(), out.begin(), out.end());
            }
            ts += spf;
            next += period;
            auto now = std::chrono::steady_clock::now();
            if (now - next > 10 * period)
                next = now;     // fell far behind (loaded machine): no burst to catch up
            std::this_thread::sleep_until(next);
        }
    }

    pjmedia_port *m_port;
    Samples m_tone;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    Samples m_received;
};

const StreamTest::CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};
const StreamTest::CodecSdp kL16{"L16_16k", 96, "L16/16000", 16000, 1};

// An endpoint with every codec, the virtual microphone playing 1 kHz at -10 dBFS, the virtual
// speaker collected, and the engine's bridge (opened by the test).
class BridgeStreamFixture : public StreamTest::StreamFixture {
protected:
    void SetUp() override
    {
        pjsub_vxsnd_config cfg = VirtualConfig();
        cfg.virtual_devs[1].source = PJSUB_VXSND_SOURCE_SINE;
        cfg.virtual_devs[1].sine_hz = 1000;
        cfg.virtual_devs[1].sine_dbfs = -10;
        cfg.virtual_devs[0].sink = PJSUB_VXSND_SINK_CALLBACK;
        cfg.virtual_devs[0].sink_cb = &CollectSink::Write;
        cfg.virtual_devs[0].user_data = &m_speaker;
        ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
        StreamFixture::SetUp();
    }
    void TearDown() override
    {
        m_bridge.Close();
        StreamFixture::TearDown();
        pjsub_vxsnd_configure(nullptr);
    }

    // A local stream and its far end talking over loopback; both started.
    std::pair<StreamTest::StreamEnd*, StreamTest::StreamEnd*> Pair(const StreamTest::CodecSdp& codec)
    {
        StreamTest::StreamEnd *local = NewEnd();
        StreamTest::StreamEnd *far = NewEnd();
        EXPECT_EQ(MakeStream(local, far->port, codec), PJ_SUCCESS);
        EXPECT_EQ(MakeStream(far, local->port, codec), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_stream_start(local->stream), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_stream_start(far->stream), PJ_SUCCESS);
        return {local, far};
    }

    CollectSink m_speaker;
    EngineBridge m_bridge;
};

// Amplitudes of the three tones of the mixing tests in the last half second.
struct Heard {
    double a440, a660, a1000;
};

inline Heard Measure(const Samples& all, unsigned rate, unsigned windowSamples = 0)
{
    Samples s = Tail(all, windowSamples ? windowSamples : rate / 2);
    return {Amplitude(s, 440, rate), Amplitude(s, 660, rate), Amplitude(s, 1000, rate)};
}

// Median over the 100 ms windows of the last second: a peer's clock and the jitter buffer's
// adjustments shift the phase now and then, which a one-second measure would count as loss.
inline Heard MeasureMedian(const Samples& all, unsigned rate)
{
    const unsigned window = rate / 10;
    Samples last = Tail(all, rate);
    std::vector<double> a440, a660, a1000;
    for (std::size_t at = 0; at + window <= last.size(); at += window) {
        Samples part(last.begin() + static_cast<std::ptrdiff_t>(at),
                     last.begin() + static_cast<std::ptrdiff_t>(at + window));
        a440.push_back(Amplitude(part, 440, rate));
        a660.push_back(Amplitude(part, 660, rate));
        a1000.push_back(Amplitude(part, 1000, rate));
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(a440), median(a660), median(a1000)};
}

inline std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    return os << "440 Hz " << h.a440 << ", 660 Hz " << h.a660 << ", 1 kHz " << h.a1000;
}

} // namespace AudioTest
