// VxSnd virtual mode: devices from the configuration, paced by the monotonic clock; sources and
// sinks are silence, a sine, a WAV file or the test's callbacks.
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/vxsnd_internal.h"

#include <errno.h>
#include <math.h>
#include <time.h>

#include <deque>
#include <map>
#include <mutex>

namespace pjsub_vxsnd {

namespace {

const char *kSender = "vxsnd_virt.c";
constexpr long long kNsPerSec = 1000000000LL;
// Behind by more than this many periods: start the schedule again instead of catching up.
constexpr long long kMaxLagPeriods = 5;

// Loopback paths: what a device with a loopback sink plays, offered to the sources that name it
// (an echo path for tests). Process-wide, by device id.
struct LoopBus {
    // Guards clock_rate and samples, which the sink's Play and the source's Loopback reach from
    // different streams and possibly different device threads.
    std::mutex mutex;
    // Set by the sink's Open. A source whose rate differs reads silence and leaves the samples
    // queued.
    unsigned clock_rate = 0;
    std::deque<pj_int16_t> samples;     // first channel
};

// Caps the bus at this much audio of the sink's rate. At 16000 Hz that is 32000 samples, and Play
// drops the oldest from the front beyond it.
constexpr unsigned kMaxLoopMs = 2000;

// Looks up the bus for an id and creates it on first use. The map holds every bus for the life of
// the process, so a sink and a source opened in either order share one bus. The static mutex
// guards only the map; the bus contents have their own mutex.
std::shared_ptr<LoopBus> Bus(const std::string& id)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<LoopBus>> buses;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<LoopBus>& bus = buses[id];
    if (!bus)
        bus = std::make_shared<LoopBus>();
    return bus;
}

// Mute zeroes the frame. A volume in [0, 1) scales with rounding, so 1000 at 0.25 gives 250. A
// volume of 1 or more, or a negative one, leaves the samples unchanged.
void ApplyVolume(const pjsub_vxsnd_virtual_dev& dev, pj_int16_t *samples, unsigned n)
{
    if (dev.mute) {
        pj_bzero(samples, n * sizeof(pj_int16_t));
    } else if (dev.volume >= 0 && dev.volume < 1) {
        for (unsigned i = 0; i < n; ++i)
            samples[i] = (pj_int16_t)lround(samples[i] * dev.volume);
    }
}

long long NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * kNsPerSec + ts.tv_nsec;
}

class VirtualIo final : public IStreamIo {
public:
    VirtualIo(const pjsub_vxsnd_config& cfg, const pjsub_vxsnd_virtual_dev *rec, const pjsub_vxsnd_virtual_dev *play,
              const StreamFormat& fmt)
        : m_fmt(fmt)
    {
        if (rec)
            m_rec = *rec;
        if (play)
            m_play = *play;
        // samples_per_frame counts every channel, hence the division. For example, 320 stereo
        // samples at 16000 Hz are 160 frames, which gives 10,000,000 ns.
        const long long frame_ns = (long long)(fmt.samples_per_frame / fmt.channel_count) * kNsPerSec / fmt.clock_rate;
        // At 200 % the 10 ms period becomes 5 ms. A speed of 0 leaves the period at 0, and Pace
        // then returns at once with no pacing.
        m_period_ns = cfg.virtual_speed_pct ? frame_ns * 100 / cfg.virtual_speed_pct : 0;
        // Converts dBFS to a peak value: -6 dBFS gives about 0.501 of 32767, roughly 16422.
        m_amplitude = 32767.0 * pow(10.0, m_rec.sine_dbfs / 20.0);
        // A private copy lets Play apply the volume without touching the caller's const frame.
        m_play_buf.resize(fmt.samples_per_frame);
    }

    pj_status_t Open()
    {
        if (m_rec.source == PJSUB_VXSND_SOURCE_WAV) {
            if (!ReadWav(m_rec.wav_path, &m_wav)) {
                PJ_LOG(3, (kSender, "Unable to read capture file %s", m_rec.wav_path));
                return PJ_ENOTFOUND;
            }
            // After conversion the samples match the stream's rate and channel layout, so Capture
            // copies them interleaved as they are.
            ConvertWav(&m_wav, m_fmt.clock_rate, m_fmt.channel_count);
        }
        if (m_play.sink == PJSUB_VXSND_SINK_WAV && !m_writer.Open(m_play.wav_path, m_fmt.clock_rate, m_fmt.channel_count)) {
            PJ_LOG(3, (kSender, "Unable to create playback file %s", m_play.wav_path));
            // The writer may fail without setting errno; EIO is used then.
            return PJ_STATUS_FROM_OS(errno ? errno : EIO);
        }
        // Opening a loopback sink empties the bus of what an earlier stream left and stamps it
        // with this stream's rate.
        if (m_play.sink == PJSUB_VXSND_SINK_LOOPBACK) {
            m_out_bus = Bus(m_play.id);
            std::lock_guard<std::mutex> lock(m_out_bus->mutex);
            m_out_bus->clock_rate = m_fmt.clock_rate;
            m_out_bus->samples.clear();
        }
        if (m_rec.source == PJSUB_VXSND_SOURCE_LOOPBACK) {
            m_in_bus = Bus(m_rec.loop_id);
            // Prefills the delay line with silence, one value per frame. For example, 100 ms at
            // 16000 Hz is 1600 zeros, and the loopback lags by that much.
            m_delay.assign((size_t)m_rec.loop_delay_ms * m_fmt.clock_rate / 1000, 0);
        }
        return PJ_SUCCESS;
    }

    void Pace() override
    {
        if (!m_period_ns)
            return;
        long long now = NowNs();
        // On the first call (m_next_ns is 0), or when more than five periods behind, the schedule
        // restarts at now instead of releasing a burst of frames back to back.
        if (!m_next_ns || now - m_next_ns > kMaxLagPeriods * m_period_ns)
            m_next_ns = now;
        if (m_next_ns > now) {
            timespec until = {(time_t)(m_next_ns / kNsPerSec), (long)(m_next_ns % kNsPerSec)};
            // The deadline is absolute, so retrying after a signal does not stretch the wait.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
        // Advances from the previous deadline, not from now, so an oversleep is absorbed by the
        // next wait.
        m_next_ns += m_period_ns;
    }

    bool Capture(pj_int16_t *samples) override
    {
        const unsigned n = m_fmt.samples_per_frame;
        const unsigned ch = m_fmt.channel_count;
        switch (m_rec.source) {
        case PJSUB_VXSND_SOURCE_SINE:
            // One value per frame, copied to each channel.
            for (unsigned i = 0; i < n / ch; ++i) {
                double v = m_amplitude * sin(m_phase);
                m_phase += 2 * M_PI * m_rec.sine_hz / m_fmt.clock_rate;
                // Keeping the phase within one turn holds sin's precision over long runs.
                if (m_phase > 2 * M_PI)
                    m_phase -= 2 * M_PI;
                for (unsigned c = 0; c < ch; ++c)
                    samples[i * ch + c] = (pj_int16_t)lround(v);
            }
            break;
        case PJSUB_VXSND_SOURCE_WAV:
            // The file loops back to its start; an empty file yields silence.
            for (unsigned i = 0; i < n; ++i) {
                samples[i] = m_wav.samples.empty() ? 0 : m_wav.samples[m_wav_pos];
                if (!m_wav.samples.empty())
                    m_wav_pos = (m_wav_pos + 1) % m_wav.samples.size();
            }
            break;
        case PJSUB_VXSND_SOURCE_CALLBACK:
            // The callback must fill all n interleaved samples. With no callback the frame is
            // silence.
            if (m_rec.source_cb) {
                m_rec.source_cb(m_rec.user_data, samples, n, m_fmt.clock_rate, ch);
                break;
            }
            pj_bzero(samples, n * sizeof(pj_int16_t));
            break;
        case PJSUB_VXSND_SOURCE_LOOPBACK:
            Loopback(samples);
            break;
        default:
            pj_bzero(samples, n * sizeof(pj_int16_t));
            break;
        }
        // Volume applies after every source, including the loopback after its gain.
        ApplyVolume(m_rec, samples, n);
        return true;
    }

    bool Play(const pj_int16_t *in) override
    {
        const unsigned n = m_fmt.samples_per_frame;
        pj_int16_t *samples = m_play_buf.data();
        pj_memcpy(samples, in, n * sizeof(pj_int16_t));
        ApplyVolume(m_play, samples, n);
        if (m_out_bus) {
            std::lock_guard<std::mutex> lock(m_out_bus->mutex);
            // Only the first channel of each interleaved frame goes to the bus.
            for (unsigned i = 0; i < n; i += m_fmt.channel_count)
                m_out_bus->samples.push_back(samples[i]);
            const size_t cap = (size_t)m_fmt.clock_rate * kMaxLoopMs / 1000;
            while (m_out_bus->samples.size() > cap)
                m_out_bus->samples.pop_front();
        }
        // The sink gets the copy with the volume already applied.
        if (m_play.sink == PJSUB_VXSND_SINK_WAV)
            m_writer.Write(samples, m_fmt.samples_per_frame);
        else if (m_play.sink == PJSUB_VXSND_SINK_CALLBACK && m_play.sink_cb)
            m_play.sink_cb(m_play.user_data, samples, m_fmt.samples_per_frame, m_fmt.clock_rate, m_fmt.channel_count);
        return true;
    }

    void Finish() override
    {
        m_writer.Flush();
        // Clearing the deadline makes the next Pace restart the schedule rather than treat the
        // stop as lag.
        m_next_ns = 0;
    }

private:
    // The loopback source: what the bus got since the last frame, behind the configured delay.
    void Loopback(pj_int16_t *samples)
    {
        const unsigned ch = m_fmt.channel_count;
        const unsigned frames = m_fmt.samples_per_frame / ch;
        {
            std::lock_guard<std::mutex> lock(m_in_bus->mutex);
            // With mismatched rates, zeros are pushed and the bus is left untouched.
            const bool sameRate = m_in_bus->clock_rate == m_fmt.clock_rate;
            for (unsigned i = 0; i < frames; ++i) {
                pj_int16_t v = 0;
                if (sameRate && !m_in_bus->samples.empty()) {
                    v = m_in_bus->samples.front();
                    m_in_bus->samples.pop_front();
                }
                // Each call pushes as many values as it pops below, so the delay line keeps its
                // prefilled length.
                m_delay.push_back(v);
            }
        }
        for (unsigned i = 0; i < frames; ++i) {
            double v = m_delay.front() * m_rec.loop_gain;
            m_delay.pop_front();
            // Clamps after the gain, so gain 2 on 20000 gives 40000, stored as 32767.
            pj_int16_t s = (pj_int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : lround(v)));
            for (unsigned c = 0; c < ch; ++c)
                samples[i * ch + c] = s;
        }
    }

    StreamFormat m_fmt;
    pjsub_vxsnd_virtual_dev m_rec{};
    pjsub_vxsnd_virtual_dev m_play{};
    long long m_period_ns = 0;
    long long m_next_ns = 0;
    double m_amplitude = 0;
    double m_phase = 0;
    WavData m_wav;
    size_t m_wav_pos = 0;
    WavWriter m_writer;
    std::vector<pj_int16_t> m_play_buf;
    std::shared_ptr<LoopBus> m_out_bus;
    std::shared_ptr<LoopBus> m_in_bus;
    std::deque<pj_int16_t> m_delay;
};

} // namespace

void VirtualEnumerate(const pjsub_vxsnd_config& cfg, std::vector<DeviceEntry> *devs)
{
    // Bounded by both the configured count and the array size.
    for (unsigned i = 0; i < cfg.virtual_dev_cnt && i < PJSUB_VXSND_MAX_VIRTUAL_DEVS; ++i) {
        const pjsub_vxsnd_virtual_dev& d = cfg.virtual_devs[i];
        // Entries with neither inputs nor outputs are skipped. virtual_index still records the
        // position in cfg.virtual_devs, so skipping does not renumber the rest.
        if (!d.input_count && !d.output_count)
            continue;
        DeviceEntry entry;
        FillInfo(&entry.info, d.name, d.input_count != 0, d.output_count != 0);
        entry.virtual_index = (int)i;
        devs->push_back(entry);
    }
}

pj_status_t CreateVirtualIo(const pjsub_vxsnd_config& cfg, const pjsub_vxsnd_virtual_dev *rec,
                            const pjsub_vxsnd_virtual_dev *play, const StreamFormat& fmt,
                            std::unique_ptr<IStreamIo> *io)
{
    std::unique_ptr<VirtualIo> v(new VirtualIo(cfg, rec, play, fmt));
    pj_status_t status = v->Open();
    // On failure the unique_ptr frees the object and *io is left unchanged.
    if (status != PJ_SUCCESS)
        return status;
    *io = std::move(v);
    return PJ_SUCCESS;
}

} // namespace pjsub_vxsnd
