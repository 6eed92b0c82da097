// VxSnd sound-server mode: the server's sinks and sources, and blocking simple streams that pace
// the device thread.
#include <pjmedia-audiodev/errno.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/vxsnd_internal.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <time.h>

#include <algorithm>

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

class PulseIo final : public IStreamIo {
public:
    ~PulseIo() override
    {
        if (m_rec)
            pa_simple_free(m_rec);
        if (m_play)
            pa_simple_free(m_play);
    }

    pj_status_t Open(const pjsub_vxsnd_config& cfg, const DeviceEntry *rec, const DeviceEntry *play,
                     const StreamFormat& fmt)
    {
        m_bytes = fmt.samples_per_frame * sizeof(pj_int16_t);
        pa_sample_spec sample;
        sample.format = PA_SAMPLE_S16LE;
        sample.rate = fmt.clock_rate;
        sample.channels = (uint8_t)fmt.channel_count;
        const char *server = cfg.pulse_server[0] ? cfg.pulse_server : nullptr;
        int err = 0;
        if (rec) {
            pa_buffer_attr attr;
            attr.maxlength = (uint32_t)-1;
            attr.tlength = (uint32_t)-1;
            attr.prebuf = (uint32_t)-1;
            attr.minreq = (uint32_t)-1;
            attr.fragsize = m_bytes;
            m_rec = pa_simple_new(server, kAppName, PA_STREAM_RECORD, rec->pulse_name.c_str(), "capture", &sample,
                                  nullptr, &attr, &err);
            if (!m_rec)
                return Fail("capture", rec->pulse_name, err);
        }
        if (play) {
            pa_buffer_attr attr;
            // One thread reads and then writes each frame: with less than four frames queued the
            // server's sink stalls the write now and then by a second or more, and the capture
            // backs up behind it.
            attr.maxlength = (uint32_t)-1;
            attr.tlength = 4 * m_bytes;
            attr.prebuf = 2 * m_bytes;
            attr.minreq = m_bytes;
            attr.fragsize = (uint32_t)-1;
            m_play = pa_simple_new(server, kAppName, PA_STREAM_PLAYBACK, play->pulse_name.c_str(), "playback",
                                   &sample, nullptr, &attr, &err);
            if (!m_play)
                return Fail("playback", play->pulse_name, err);
        }
        return PJ_SUCCESS;
    }

    void Pace() override {}

    bool Capture(pj_int16_t *samples) override
    {
        int err = 0;
        if (pa_simple_read(m_rec, samples, m_bytes, &err) < 0) {
            PJ_LOG(2, (kSender, "Capture read failed: %s", pa_strerror(err)));
            return false;
        }
        return true;
    }

    bool Play(const pj_int16_t *samples) override
    {
        int err = 0;
        if (pa_simple_write(m_play, samples, m_bytes, &err) < 0) {
            PJ_LOG(2, (kSender, "Playback write failed: %s", pa_strerror(err)));
            return false;
        }
        return true;
    }

    void Finish() override {}

private:
    pj_status_t Fail(const char *what, const std::string& device, int err)
    {
        PJ_LOG(2, (kSender, "Unable to open %s stream on %s: %s", what, device.c_str(), pa_strerror(err)));
        return PJMEDIA_EAUD_SYSERR;
    }

    pa_simple *m_rec = nullptr;
    pa_simple *m_play = nullptr;
    size_t m_bytes = 0;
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
