// VxSnd sound-server mode: the server's sinks and sources, and the streams whose waits pace the
// device thread.
#include <pjmedia-audiodev/errno.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/vxsnd_internal.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace pjsub_vxsnd {

namespace {

const char *kSender = "vxsnd_pulse.c";
const char *kAppName = "Voxmere";

struct Listed {
    pj_uint32_t index;
    std::string name;
    std::string description;
};

struct Enumeration {
    std::string default_sink;
    std::string default_source;
    std::vector<Listed> sinks;
    std::vector<Listed> sources;
    int pending = 0;
};

long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A device whose active port is known to be unplugged is not offered.
template <typename PortInfo>
bool Available(const PortInfo *active)
{
    return !active || active->available != PA_PORT_AVAILABLE_NO;
}

void OnServerInfo(pa_context *, const pa_server_info *info, void *user)
{
    Enumeration *e = static_cast<Enumeration*>(user);
    if (info) {
        e->default_sink = info->default_sink_name ? info->default_sink_name : "";
        e->default_source = info->default_source_name ? info->default_source_name : "";
    }
    --e->pending;
}

void OnSink(pa_context *, const pa_sink_info *info, int eol, void *user)
{
    Enumeration *e = static_cast<Enumeration*>(user);
    if (eol) {
        --e->pending;
        return;
    }
    if (info && info->name && info->description && *info->description && Available(info->active_port))
        e->sinks.push_back({info->index, info->name, info->description});
}

void OnSource(pa_context *, const pa_source_info *info, int eol, void *user)
{
    Enumeration *e = static_cast<Enumeration*>(user);
    if (eol) {
        --e->pending;
        return;
    }
    // A sink's monitor is not a microphone.
    if (info && info->name && info->description && *info->description &&
        info->monitor_of_sink == PA_INVALID_INDEX && Available(info->active_port))
        e->sources.push_back({info->index, info->name, info->description});
}

// Runs the loop until done() or the deadline; false on time-out or a dead context.
template <typename Done>
bool RunUntil(pa_mainloop *ml, pa_context *ctx, long long deadline_ms, Done done)
{
    while (!done()) {
        pa_context_state_t state = pa_context_get_state(ctx);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            return false;
        long long left = deadline_ms - NowMs();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(ml, (int)(left * 1000)) < 0 || pa_mainloop_poll(ml) < 0 ||
            pa_mainloop_dispatch(ml) < 0)
            return false;
    }
    return true;
}

void AddDevices(std::vector<Listed> list, const std::string& default_name, bool input, std::vector<DeviceEntry> *devs)
{
    std::stable_sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) { return a.index < b.index; });
    std::stable_partition(list.begin(), list.end(), [&](const Listed& l) { return l.name == default_name; });
    for (const Listed& l : list) {
        DeviceEntry entry;
        FillInfo(&entry.info, l.description.c_str(), input, !input);
        entry.pulse_name = l.name;
        devs->push_back(entry);
    }
}

// One stream's frames on the sound server. The device thread drives a main loop of the stream's
// own (no helper thread), so closing the stream never waits for anything: a dead connection is
// seen as a failed context, and stop interrupts the wait by waking the loop.
//
// The playback buffer is started corked with no pre-buffering and filled before it runs, so an
// underrun lets the server's read position run ahead instead of pausing the stream. A duplex
// stream is paced by its microphone and its playback fill follows the capture, so a played frame
// lands a steady time behind its captured one, which an echo canceller learns. That delay keeps its
// length through a stall of the device thread: the microphone's backlog brings the frames the
// speaker missed, which are dropped. A stall of the microphone (or of a stream without one) puts
// the next frame at the read position plus the lead. A full speaker buffer or a lasting drift
// between the two devices' clocks drops a frame, a lasting shortage adds one.
class PulseIo final : public IStreamIo {
public:
    ~PulseIo() override
    {
        for (pa_stream *s : {m_rec, m_play}) {
            if (s) {
                pa_stream_disconnect(s);
                pa_stream_unref(s);
            }
        }
        if (m_ctx) {
            pa_context_disconnect(m_ctx);
            pa_context_unref(m_ctx);
        }
        if (m_ml)
            pa_mainloop_free(m_ml);
    }

    pj_status_t Open(const pjsub_vxsnd_config& cfg, const DeviceEntry *rec, const DeviceEntry *play,
                     const StreamFormat& fmt)
    {
        m_frame = fmt.samples_per_frame * sizeof(pj_int16_t);
        m_sampleBytes = fmt.channel_count * sizeof(pj_int16_t);
        m_ml = pa_mainloop_new();
        if (!m_ml)
            return PJ_ENOMEM;
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kAppName);
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
        m_ctx = pa_context_new_with_proplist(pa_mainloop_get_api(m_ml), kAppName, props);
        pa_proplist_free(props);
        if (!m_ctx)
            return PJ_ENOMEM;
        const long long deadline = NowMs() + (cfg.connect_timeout_ms ? cfg.connect_timeout_ms : 3000);
        if (pa_context_connect(m_ctx, cfg.pulse_server[0] ? cfg.pulse_server : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0 ||
            !RunUntil(m_ml, m_ctx, deadline, [&] { return pa_context_get_state(m_ctx) == PA_CONTEXT_READY; }))
            return Fail("connection", cfg.pulse_server[0] ? cfg.pulse_server : "the default server");

        pa_sample_spec sample;
        sample.format = PA_SAMPLE_S16LE;
        sample.rate = fmt.clock_rate;
        sample.channels = (uint8_t)fmt.channel_count;
        const pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        // Lead of the playback over the capture: whole frames, at least 40 ms.
        const size_t ms40 = pa_usec_to_bytes(40000, &sample);
        m_lead = std::max<size_t>(2, (ms40 + m_frame - 1) / m_frame) * m_frame;
        m_bytesPerHalfSecond = pa_usec_to_bytes(500000, &sample);
        if (rec) {
            m_rec = pa_stream_new(m_ctx, "capture", &sample, nullptr);
            pa_buffer_attr attr;
            attr.maxlength = (uint32_t)-1;
            attr.tlength = (uint32_t)-1;
            attr.prebuf = (uint32_t)-1;
            attr.minreq = (uint32_t)-1;
            attr.fragsize = (uint32_t)m_frame;
            if (!m_rec || pa_stream_connect_record(m_rec, rec->pulse_name.c_str(), &attr,
                                                   (pa_stream_flags_t)(flags | PA_STREAM_START_CORKED)) < 0)
                return Fail("capture stream", rec->pulse_name);
        }
        if (play) {
            m_play = pa_stream_new(m_ctx, "playback", &sample, nullptr);
            pa_buffer_attr attr;
            attr.maxlength = (uint32_t)-1;
            // Room above the lead for the capture's bursts; alone, the playback keeps its lead.
            attr.tlength = (uint32_t)(m_lead + (rec ? 4 : 1) * m_frame);
            attr.prebuf = 0;
            attr.minreq = (uint32_t)std::min(m_frame, pa_usec_to_bytes(10000, &sample));
            attr.fragsize = (uint32_t)-1;
            if (!m_play || pa_stream_connect_playback(m_play, play->pulse_name.c_str(), &attr,
                                                      (pa_stream_flags_t)(flags | PA_STREAM_START_CORKED), nullptr,
                                                      nullptr) < 0)
                return Fail("playback stream", play->pulse_name);
        }
        if (!RunUntil(m_ml, m_ctx, deadline, [&] { return Ready(m_rec) && Ready(m_play); }))
            return Fail(m_rec && !Ready(m_rec) ? "capture stream" : "playback stream",
                        (m_rec && !Ready(m_rec) ? rec : play)->pulse_name);
        if (m_play)
            m_tlength = pa_stream_get_buffer_attr(m_play)->tlength;
        return PJ_SUCCESS;
    }

    void Pace() override
    {
        if (m_running)
            return;
        m_running = true;
        m_interrupt.store(false);
        m_drift = 0;
        m_full = 0;
        m_skip = 0;
        m_dry = false;
        // (Re)starts corked streams: the playback with its lead of silence in front.
        if (m_play) {
            Silence(m_lead);
            Ack(pa_stream_cork(m_play, 0, nullptr, nullptr));
            // A sink that ran idle may have mixed far ahead: it rewinds for the new data now
            // instead of pulling it after what it mixed.
            Ack(pa_stream_trigger(m_play, nullptr, nullptr));
        }
        if (m_rec)
            Ack(pa_stream_cork(m_rec, 0, nullptr, nullptr));
    }

    bool Capture(pj_int16_t *samples) override
    {
        uint8_t *out = reinterpret_cast<uint8_t*>(samples);
        size_t got = 0;
        while (got < m_frame) {
            if (m_recAt < m_recLeft.size()) {
                const size_t n = std::min(m_frame - got, m_recLeft.size() - m_recAt);
                memcpy(out + got, m_recLeft.data() + m_recAt, n);
                got += n;
                m_recAt += n;
                continue;
            }
            const void *data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(m_rec, &data, &n) < 0)
                return Failed("Capture read failed");
            if (n == 0) {
                if (!Iterate(true))
                    return Failed("Capture read failed");
                continue;
            }
            // A hole in the server's buffer reads as silence.
            const size_t take = std::min(m_frame - got, n);
            if (data)
                memcpy(out + got, data, take);
            else
                memset(out + got, 0, take);
            got += take;
            m_recLeft.assign(n - take, 0);
            m_recAt = 0;
            if (data && n > take)
                memcpy(m_recLeft.data(), static_cast<const uint8_t*>(data) + take, n - take);
            pa_stream_drop(m_rec);
        }
        return true;
    }

    bool Play(const pj_int16_t *samples) override
    {
        if (!Iterate(false))
            return Failed("Playback write failed");
        const size_t writable = pa_stream_writable_size(m_play);
        if (writable == (size_t)-1)
            return Failed("Playback write failed");
        // What is queued for the speaker (below zero: how far the server has played past what was
        // written) plus what the microphone has delivered and the device thread has not read yet.
        // Time moves both alike, so only what is written or dropped here changes it: it is how far
        // a played frame lands behind its captured one, the delay an echo canceller learns.
        const long long queued = (long long)m_tlength - (long long)writable + (long long)m_skip;
        const long long ahead = queued + (long long)Backlog();
        if (queued < 0) {
            // An underrun: the device thread or the microphone stalled.
            const bool first = !m_dry;
            m_dry = true;
            m_drift = 0;
            m_full = 0;
            const unsigned behindMs =
                (unsigned)(pa_bytes_to_usec((uint64_t)-queued, pa_stream_get_sample_spec(m_play)) / 1000);
            if (ahead >= (long long)m_frame) {
                // The microphone kept its time: the frames read from its backlog land where the
                // delay puts them, and the parts whose time the speaker has passed are dropped.
                if (first)
                    PJ_LOG(4, (kSender, "Speaker ran dry (%u ms behind): what it missed is dropped", behindMs));
                const size_t late = ((size_t)-queued + m_sampleBytes - 1) / m_sampleBytes * m_sampleBytes;
                if (late >= m_frame) {
                    m_skip += m_frame;
                    return true;
                }
                return Write(reinterpret_cast<const uint8_t*>(samples) + late, m_frame - late, (int64_t)late);
            }
            // The microphone lost the time too, or there is none: written on from there, the frames
            // would land behind the server's read position and never be heard; this one goes at the
            // read position plus the lead, less what the microphone holds.
            if (first)
                PJ_LOG(4, (kSender, "Speaker ran dry (%u ms behind): playing on at the lead", behindMs));
            return Write(samples, (int64_t)m_lead - ahead);
        }
        m_dry = false;
        if (m_rec) {
            // Steady while both devices share one clock. The server's reports and the microphone's
            // data come in bursts: a frame is dropped or added only once the lead has been off for
            // half a second.
            const long long drift = ahead > (long long)(2 * m_lead) ? 1 : (ahead < (long long)(m_lead / 2) ? -1 : 0);
            m_drift = drift == 0 || (drift > 0) != (m_drift > 0) ? drift : m_drift + drift;
            if (m_drift * (long long)m_frame >= (long long)m_bytesPerHalfSecond) {
                PJ_LOG(4, (kSender, "Speaker ahead of the microphone: a frame dropped"));
                m_drift = 0;
                return true;
            }
            if (-m_drift * (long long)m_frame >= (long long)m_bytesPerHalfSecond) {
                PJ_LOG(4, (kSender, "Speaker behind the microphone: a frame of silence added"));
                m_drift = 0;
                Silence(m_frame);
            }
            // Paced by the microphone: a speaker buffer that stays full drops frames. The
            // server's reports of room lag behind, so a frame or two over are written all the same.
            m_full = pa_stream_writable_size(m_play) < m_frame ? m_full + 1 : 0;
            if (m_full > 2)
                return true;
            return Write(samples, 0);
        }
        while (pa_stream_writable_size(m_play) < m_frame) {
            if (pa_stream_writable_size(m_play) == (size_t)-1 || !Iterate(true))
                return Failed("Playback write failed");
        }
        return Write(samples, 0);
    }

    void Finish() override
    {
        // Stopped: the streams wait corked; the next start drops what the microphone gave meanwhile.
        if (!m_running)
            return;
        m_running = false;
        if (Alive()) {
            if (m_rec) {
                Ack(pa_stream_cork(m_rec, 1, nullptr, nullptr));
                Ack(pa_stream_flush(m_rec, nullptr, nullptr));
            }
            if (m_play) {
                Ack(pa_stream_cork(m_play, 1, nullptr, nullptr));
                Ack(pa_stream_flush(m_play, nullptr, nullptr));
            }
            Iterate(false);
        }
        m_recLeft.clear();
        m_recAt = 0;
    }

    void Interrupt() override
    {
        m_interrupt.store(true);
        pa_mainloop_wakeup(m_ml);
    }

private:
    static bool Ready(pa_stream *s)
    {
        return !s || pa_stream_get_state(s) == PA_STREAM_READY;
    }

    static void Ack(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }

    bool Alive() const
    {
        return pa_context_get_state(m_ctx) == PA_CONTEXT_READY && Ready(m_rec) && Ready(m_play);
    }

    // What the microphone has delivered and the device thread has not read yet.
    size_t Backlog() const
    {
        return m_rec ? pa_stream_readable_size(m_rec) + m_recLeft.size() - m_recAt : 0;
    }

    // A frame skip bytes after the end of what was written (and dropped).
    bool Write(const pj_int16_t *samples, int64_t skip)
    {
        return Write(reinterpret_cast<const uint8_t*>(samples), m_frame, skip);
    }

    bool Write(const uint8_t *data, size_t bytes, int64_t skip)
    {
        if (!Put(data, bytes, skip))
            return Failed("Playback write failed");
        return Iterate(false) || Failed("Playback write failed");
    }

    void Silence(size_t bytes)
    {
        std::vector<uint8_t> zeros(bytes, 0);
        Put(zeros.data(), zeros.size(), 0);
    }

    // A relative seek keeps the client's and the server's count of the room in the buffer alike.
    bool Put(const uint8_t *data, size_t bytes, int64_t skip)
    {
        const int64_t seek = (int64_t)m_skip + skip;
        m_skip = 0;
        return pa_stream_write(m_play, data, bytes, nullptr, seek, PA_SEEK_RELATIVE) >= 0;
    }

    // One pass of the loop, waiting for an event when block is set. False: the connection or a
    // stream is gone, or stop interrupts.
    bool Iterate(bool block)
    {
        if (!Alive())
            return false;
        // A wake-up of Interrupt() before prepare() is cleared by it, hence the check after it;
        // the short poll bounds any wake-up lost otherwise.
        if (pa_mainloop_prepare(m_ml, block ? 100000 : 0) < 0)
            return false;
        if (m_interrupt.load()) {
            pa_mainloop_wakeup(m_ml);
            pa_mainloop_poll(m_ml);
            pa_mainloop_dispatch(m_ml);
            return false;
        }
        if (pa_mainloop_poll(m_ml) < 0 || pa_mainloop_dispatch(m_ml) < 0)
            return false;
        return Alive() && !m_interrupt.load();
    }

    bool Failed(const char *what)
    {
        if (m_interrupt.load())
            return false;
        PJ_LOG(2, (kSender, "%s: %s", what, pa_strerror(pa_context_errno(m_ctx))));
        return false;
    }

    pj_status_t Fail(const char *what, const std::string& device)
    {
        PJ_LOG(2, (kSender, "Unable to open %s on %s: %s", what, device.c_str(), pa_strerror(pa_context_errno(m_ctx))));
        return PJMEDIA_EAUD_SYSERR;
    }

    pa_mainloop *m_ml = nullptr;
    pa_context *m_ctx = nullptr;
    pa_stream *m_rec = nullptr;
    pa_stream *m_play = nullptr;
    size_t m_frame = 0;
    size_t m_lead = 0;
    size_t m_tlength = 0;
    size_t m_sampleBytes = 0;
    // Frames dropped after an underrun, still to be skipped by the next write.
    size_t m_skip = 0;
    // In an underrun: logged once.
    bool m_dry = false;
    size_t m_bytesPerHalfSecond = 0;
    // Frames in a row with the lead too long (> 0) or too short (< 0).
    long long m_drift = 0;
    // Frames in a row that found the speaker buffer full.
    int m_full = 0;
    bool m_running = false;
    std::atomic<bool> m_interrupt{false};
    // The rest of the fragment the last capture took its frame from.
    std::vector<uint8_t> m_recLeft;
    size_t m_recAt = 0;
};

} // namespace

pj_status_t PulseEnumerate(const pjsub_vxsnd_config& cfg, std::vector<DeviceEntry> *devs)
{
    pa_mainloop *ml = pa_mainloop_new();
    if (!ml)
        return PJ_ENOMEM;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kAppName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pa_context *ctx = pa_context_new_with_proplist(pa_mainloop_get_api(ml), kAppName, props);
    pa_proplist_free(props);
    pj_status_t status = PJMEDIA_EAUD_INIT;
    Enumeration e;
    const long long deadline = NowMs() + (cfg.connect_timeout_ms ? cfg.connect_timeout_ms : 1000);
    if (ctx && pa_context_connect(ctx, cfg.pulse_server[0] ? cfg.pulse_server : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                                  nullptr) >= 0 &&
        RunUntil(ml, ctx, deadline, [&] { return pa_context_get_state(ctx) == PA_CONTEXT_READY; })) {
        pa_operation *ops[3] = {pa_context_get_server_info(ctx, &OnServerInfo, &e),
                                pa_context_get_sink_info_list(ctx, &OnSink, &e),
                                pa_context_get_source_info_list(ctx, &OnSource, &e)};
        for (pa_operation *op : ops) {
            if (op) {
                ++e.pending;
                pa_operation_unref(op);
            }
        }
        if (RunUntil(ml, ctx, deadline, [&] { return e.pending == 0; })) {
            AddDevices(e.sinks, e.default_sink, false, devs);
            AddDevices(e.sources, e.default_source, true, devs);
            status = PJ_SUCCESS;
        }
    }
    if (ctx) {
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    pa_mainloop_free(ml);
    return status;
}

pj_status_t CreatePulseIo(const pjsub_vxsnd_config& cfg, const DeviceEntry *rec, const DeviceEntry *play,
                          const StreamFormat& fmt, std::unique_ptr<IStreamIo> *io)
{
    std::unique_ptr<PulseIo> p(new PulseIo());
    pj_status_t status = p->Open(cfg, rec, play, fmt);
    if (status != PJ_SUCCESS)
        return status;
    *io = std::move(p);
    return PJ_SUCCESS;
}

} // namespace pjsub_vxsnd
