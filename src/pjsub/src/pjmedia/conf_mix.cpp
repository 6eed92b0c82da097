// The conference bridge's mixing cycle, run by the master port's get_frame (the sound device's
// playback callback), and the capture entry of its put_frame.
#include <pjmedia/alaw_ulaw.h>
#include <pjmedia/errno.h>
#include <pj/errno.h>
#include <pj/string.h>

#include "internal/chan_convert.h"
#include "internal/conf_internal.h"
#include "internal/mix_kernels.h"

namespace pjsub_conf {

namespace {

// Counts a master-port call in so that destroy waits for it; false once the bridge is dead.
class Busy {
public:
    // Construct one on entry to each master-port callback and keep it until the callback returns;
    // the destructor lowers the count that pjmedia_conf_destroy waits on.
    explicit Busy(pjmedia_conf *conf) : m_conf(conf)
    {
        // The count is raised before dead is read. Destroy sets dead first and then waits for busy
        // to reach zero, so either this call sees dead or destroy waits until it returns.
        m_conf->busy.fetch_add(1);
        m_alive = !m_conf->dead.load();
    }
    ~Busy() { m_conf->busy.fetch_sub(1); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool Alive() const { return m_alive; }

private:
    pjmedia_conf *m_conf;
    bool m_alive;
};

// Converts the bridge timestamp, counted in bridge-clock samples, to the port's clock. Example:
// 16000 on a 16 kHz bridge becomes 8000 for an 8 kHz port; equal rates skip the multiply.
pj_uint64_t PortTimestamp(const pjmedia_conf *conf, const ConfPort *cp, pj_uint64_t bridge_ts)
{
    return cp->clock_rate == conf->clock_rate ? bridge_ts : bridge_ts * cp->clock_rate / conf->clock_rate;
}

// Zeroing the whole frame first leaves every field not set here at 0.
pjmedia_frame Frame(pjmedia_frame_type type, void *buf, pj_size_t size, pj_uint64_t ts)
{
    pjmedia_frame f;
    pj_bzero(&f, sizeof(f));
    f.type = type;
    f.buf = buf;
    f.size = size;
    f.timestamp.u64 = ts;
    return f;
}

// The audio a port gave into dst (samples long): copied when the port pointed elsewhere, a short
// frame padded with zeros.
void KeepAudio(const pjmedia_frame& f, pj_int16_t *dst, unsigned samples)
{
    // Example: samples 160 means 320 bytes. A port that returned 200 bytes has them copied and the
    // last 120 bytes zeroed; a larger frame is cut to 320.
    const pj_size_t bytes = samples * sizeof(pj_int16_t);
    const pj_size_t got = f.size < bytes ? f.size : bytes;
    // A port that filled dst in place needs no copy.
    if (f.buf && f.buf != dst)
        pj_memcpy(dst, f.buf, got);
    if (got < bytes)
        pj_bzero((char*)dst + got, bytes - got);
}

// One bridge frame from the port into cp->rx_frame. False: nothing to mix this cycle.
bool ReadPort(pjmedia_conf *conf, ConfPort *cp, pj_uint64_t ts)
{
    const unsigned spf = conf->samples_per_frame;
    // Same clock, channel count and frame size: one get_frame straight into rx_frame fills the
    // whole bridge frame.
    if (cp->same_format) {
        pjmedia_frame f = Frame(PJMEDIA_FRAME_TYPE_NONE, cp->rx_frame, spf * sizeof(pj_int16_t), ts);
        if (pjmedia_port_get_frame(cp->port, &f) != PJ_SUCCESS || f.type != PJMEDIA_FRAME_TYPE_AUDIO)
            return false;
        KeepAudio(f, cp->rx_frame, spf);
        return true;
    }

    const unsigned port_spf = cp->samples_per_frame;
    const unsigned port_fpc = port_spf / cp->channel_count;
    // Samples left over from an earlier cycle make this cycle count as audio even if every new
    // frame is NONE.
    bool audio = cp->rx_buf_count > 0;
    // Pulls whole port frames, converted to the bridge's channel count, until one cycle's worth at
    // the port clock (cycle_samples) is queued. Example: a 16 kHz mono bridge with 160-sample
    // frames and an 8 kHz mono port with 160-sample frames gives cycle_samples 80, so one cycle
    // reads a frame and leaves 80 samples, and the next cycle reads none.
    while (cp->rx_buf_count < cp->cycle_samples) {
        pjmedia_frame f = Frame(PJMEDIA_FRAME_TYPE_NONE, cp->port_frame, port_spf * sizeof(pj_int16_t),
                                PortTimestamp(conf, cp, ts));
        if (pjmedia_port_get_frame(cp->port, &f) != PJ_SUCCESS)
            return false;   // partial data stays for the next cycle
        // A frame without audio still takes its place as silence, so the queue advances by a whole
        // port frame and stays in step with time.
        if (f.type != PJMEDIA_FRAME_TYPE_AUDIO) {
            pj_bzero(cp->port_frame, port_spf * sizeof(pj_int16_t));
        } else {
            audio = true;
            KeepAudio(f, cp->port_frame, port_spf);
        }
        // Channels are converted here, at the port clock, so the resampler below always works at
        // the bridge's channel count.
        pjsub_chan_convert(cp->port_frame, cp->channel_count, cp->rx_buf + cp->rx_buf_count, conf->channel_count,
                           port_fpc);
        cp->rx_buf_count += port_fpc * conf->channel_count;
    }
    if (audio) {
        // The resampler turns cycle_samples at the port clock into the bridge's samples_per_frame;
        // with equal clocks cycle_samples already equals samples_per_frame.
        if (cp->rx_resample)
            pjmedia_resample_run(cp->rx_resample, cp->rx_buf, cp->rx_frame);
        else
            pj_memcpy(cp->rx_frame, cp->rx_buf, spf * sizeof(pj_int16_t));
    }
    // One cycle's samples are consumed whether or not they held audio; the rest move to the front
    // of rx_buf.
    cp->rx_buf_count -= cp->cycle_samples;
    pj_memmove(cp->rx_buf, cp->rx_buf + cp->cycle_samples, cp->rx_buf_count * sizeof(pj_int16_t));
    return audio;
}

// NONE frames that keep a port without audio ticking at its own frame rate.
void Heartbeat(pjmedia_conf *conf, ConfPort *cp, pj_uint64_t ts)
{
    // Queued output is discarded, so audio sent after an unmute starts from a fresh mix.
    cp->tx_buf_count = 0;
    const unsigned bridge_fpc = conf->samples_per_frame / conf->channel_count;
    const unsigned port_fpc = cp->samples_per_frame / cp->channel_count;
    // heartbeat counts elapsed port-clock samples per channel: a bridge frame for a same-format
    // port, otherwise one cycle at the port clock.
    cp->heartbeat += cp->same_format ? bridge_fpc : cp->cycle_samples / conf->channel_count;
    pj_uint64_t port_ts = PortTimestamp(conf, cp, ts);
    // One NONE put_frame per whole port frame of elapsed time, e.g. a 20 ms port on a 10 ms bridge
    // gets one every second cycle; the remainder carries over.
    while (cp->heartbeat >= port_fpc) {
        pjmedia_frame f = Frame(PJMEDIA_FRAME_TYPE_NONE, nullptr, 0, port_ts);
        pjmedia_port_put_frame(cp->port, &f);
        cp->heartbeat -= port_fpc;
        port_ts += port_fpc;
    }
}

// Mixed frame -> dst (16-bit, bridge format). Returns false when nothing was mixed.
bool RenderMix(pjmedia_conf *conf, ConfPort *cp, pj_int16_t *dst)
{
    const unsigned spf = conf->samples_per_frame;
    // Multipliers are in 1/128 steps, 128 meaning unity gain.
    int target = 128;
    pj_uint32_t max_abs = 0;
    // Only a sum of two or more sources can exceed 16 bits; target then brings the peak down to
    // 32767, e.g. a peak of 65534 gives 64, half gain.
    if (cp->mix_cnt >= 2) {
        max_abs = pjsub_mix_max_abs(cp->mix_buf, spf);
        if (max_abs > 32767)
            target = (int)(32767LL * 128 / max_abs);
    }
    // Attenuate at once, recover slowly (about 1/101 of the gap per 10 ms cycle).
    int mul = target;
    // A target below the last multiplier is taken at once; otherwise the multiplier climbs toward
    // it, weighted by a, the cycles per second. Example: a 100, last 64, target 128 gives (100 *
    // 65 + 128) / 101 = 65.
    if (target >= cp->last_mix_mul) {
        const long long a = conf->clock_rate / spf ? conf->clock_rate / spf : 1;
        mul = (int)((a * (cp->last_mix_mul + 1) + target) / (a + 1));
    }
    // Stored even when nothing was mixed, so the gain recovers toward unity during silence.
    cp->last_mix_mul = mul;
    // The slot's own tx_mul is applied on top of the anti-clipping multiplier, capped at
    // kMaxMultiplier.
    long long total = (long long)cp->tx_mul * mul / 128;
    if (total > kMaxMultiplier)
        total = kMaxMultiplier;

    if (cp->mix_cnt == 0) {
        pj_bzero(dst, spf * sizeof(pj_int16_t));
        cp->tx_level = 0;
        return false;
    }
    // With one source, mix_single points at that source's rx_frame and no 32-bit sum was built.
    if (cp->mix_cnt == 1) {
        if (total == 128)
            pj_memcpy(dst, cp->mix_single, spf * sizeof(pj_int16_t));
        else
            pjsub_mix_scale16(dst, cp->mix_single, spf, (int)total);
    } else {
        pjsub_mix_narrow(dst, cp->mix_buf, spf, (int)total, max_abs);
    }
    // tx_level measures the output after every gain.
    cp->tx_level = SignalLevel(dst, spf);
    return true;
}

// Sends this cycle's mix to a port: nothing when disabled, NONE heartbeats when muted or
// unconnected, otherwise 16-bit audio, converted to the port's format through tx_buf when formats
// differ.
void WritePort(pjmedia_conf *conf, ConfPort *cp, pj_uint64_t ts)
{
    if (cp->tx_setting == PJMEDIA_PORT_DISABLE) {
        cp->tx_level = 0;
        return;
    }
    if (cp->tx_setting == PJMEDIA_PORT_MUTE || cp->transmitter_cnt == 0) {
        cp->tx_level = 0;
        Heartbeat(conf, cp, ts);
        return;
    }
    // The result is ignored: when no transmitter produced audio, the port still gets a frame of
    // zeros.
    RenderMix(conf, cp, cp->tx_frame);

    if (cp->same_format) {
        pjmedia_frame f =
            Frame(PJMEDIA_FRAME_TYPE_AUDIO, cp->tx_frame, conf->samples_per_frame * sizeof(pj_int16_t), ts);
        pjmedia_port_put_frame(cp->port, &f);
        return;
    }

    const pj_int16_t *src = cp->tx_frame;
    unsigned fpc = conf->samples_per_frame / conf->channel_count;
    // Resampling runs first at the bridge channel count, turning samples_per_frame into
    // cycle_samples at the port clock; channel conversion follows.
    if (cp->tx_resample) {
        pjmedia_resample_run(cp->tx_resample, cp->tx_frame, cp->tx_scratch);
        src = cp->tx_scratch;
        fpc = cp->cycle_samples / conf->channel_count;
    }
    const unsigned add = fpc * cp->channel_count;
    if (cp->tx_buf_count + add > cp->tx_buf_cap) {
        // Only after a refused put_frame: keep the newest samples.
        unsigned drop = cp->tx_buf_count + add - cp->tx_buf_cap;
        cp->tx_buf_count -= drop;
        pj_memmove(cp->tx_buf, cp->tx_buf + drop, cp->tx_buf_count * sizeof(pj_int16_t));
    }
    // tx_buf holds samples at the port clock in the port's channel count.
    pjsub_chan_convert(src, conf->channel_count, cp->tx_buf + cp->tx_buf_count, cp->channel_count, fpc);
    cp->tx_buf_count += add;

    const unsigned port_spf = cp->samples_per_frame;
    const unsigned port_fpc = port_spf / cp->channel_count;
    pj_uint64_t port_ts = PortTimestamp(conf, cp, ts);
    unsigned used = 0;
    // Emits every whole queued port frame, the timestamp advancing one frame per call. Example: a
    // 16 kHz bridge with 160-sample frames and an 8 kHz port with 160-sample frames adds 80 per
    // cycle and sends a frame every second cycle. A refused frame still counts as used and ends
    // the loop.
    while (cp->tx_buf_count - used >= port_spf) {
        pjmedia_frame f = Frame(PJMEDIA_FRAME_TYPE_AUDIO, cp->tx_buf + used, port_spf * sizeof(pj_int16_t), port_ts);
        pj_status_t status = pjmedia_port_put_frame(cp->port, &f);
        used += port_spf;
        port_ts += port_fpc;
        if (status != PJ_SUCCESS)
            break;
    }
    // The unsent remainder moves to the front for the next cycle.
    if (used) {
        cp->tx_buf_count -= used;
        pj_memmove(cp->tx_buf, cp->tx_buf + used, cp->tx_buf_count * sizeof(pj_int16_t));
    }
}

} // namespace

// Mean absolute amplitude as a level of 0 to 255: for this non-negative input, XOR with 0xFF
// undoes the u-law bit inversion, so the value rises with loudness and silence gives 0.
unsigned SignalLevel(const pj_int16_t *samples, unsigned count)
{
    pj_uint32_t avg = pjsub_mix_avg_abs(samples, count);
    return (unsigned)(pjmedia_linear2ulaw((int)avg) ^ 0xFF);
}

// One bridge cycle, driven by the device's playback request. Under the bridge mutex it clears the
// previous mixes, reads each active source into its listeners' mixes, renders slot 0's mix into
// the playback frame, then writes each other port's mix.
pj_status_t MasterGetFrame(pjmedia_port *port, pjmedia_frame *frame)
{
    pjmedia_conf *conf = (pjmedia_conf*)port->port_data.pdata;
    Busy busy(conf);
    // After destroy the device gets a NONE frame and success rather than an error.
    if (!busy.Alive()) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        return PJ_SUCCESS;
    }
    const unsigned spf = conf->samples_per_frame;
    // The device must ask for exactly one bridge frame of 16-bit samples.
    if (frame->size != spf * sizeof(pj_int16_t) || !frame->buf) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        return PJMEDIA_ENCSAMPLESPFRAME;
    }
    // The playback frame's timestamp serves as the bridge clock for every port this cycle.
    const pj_uint64_t ts = frame->timestamp.u64;
    pj_mutex_lock(conf->mutex);
    ConfPort **ports = conf->ports;
    const unsigned max = conf->max_ports;

    // Every slot is reset before any source adds to it, so no sink keeps the previous cycle's sum.
    for (unsigned i = 0; i < max; ++i) {
        if (ports[i]) {
            ports[i]->mix_cnt = 0;
            ports[i]->mix_single = nullptr;
        }
    }

    for (unsigned i = 0; i < max; ++i) {
        ConfPort *cp = ports[i];
        if (!cp)
            continue;
        // A source that is muted, disabled or heard by nobody is not read at all.
        if (cp->rx_setting != PJMEDIA_PORT_ENABLE || cp->listener_cnt == 0) {
            cp->rx_level = 0;
            continue;
        }
        bool audio;
        // Slot 0 has no port: its input is the capture queued by MasterPutFrame.
        if (!cp->port) {
            audio = cp->delay_buf && pjmedia_delay_buf_get(cp->delay_buf, cp->rx_frame) == PJ_SUCCESS;
        } else {
            audio = ReadPort(conf, cp, ts);
        }
        // get_frame ran with the recursive bridge mutex held, so a call on this thread may have
        // removed the slot; it is then skipped.
        if (ports[i] != cp)
            continue;
        if (!audio) {
            cp->rx_level = 0;
            continue;
        }
        // Scaled in place, so every listener hears the adjusted level.
        if (cp->rx_mul != 128)
            pjsub_mix_scale16(cp->rx_frame, cp->rx_frame, spf, cp->rx_mul);
        cp->rx_level = SignalLevel(cp->rx_frame, spf);

        for (unsigned k = 0; k < cp->listener_cnt; ++k) {
            ConfPort *sink = ports[cp->listeners[k]];
            if (!sink || sink->tx_setting != PJMEDIA_PORT_ENABLE)
                continue;
            // The first source is only pointed to, the second starts the 32-bit sum in mix_buf
            // from both, and later ones add to it. Each rx_frame must therefore stay unchanged
            // until the write phase.
            if (sink->mix_cnt == 0)
                sink->mix_single = cp->rx_frame;
            else if (sink->mix_cnt == 1)
                pjsub_mix_add2(sink->mix_buf, sink->mix_single, cp->rx_frame, spf);
            else
                pjsub_mix_add(sink->mix_buf, cp->rx_frame, spf);
            ++sink->mix_cnt;
        }
    }

    // Slot 0 has no port: its mix is the playback frame.
    frame->type = PJMEDIA_FRAME_TYPE_NONE;
    ConfPort *snd = ports[0];
    if (snd && !snd->port) {
        if (snd->tx_setting == PJMEDIA_PORT_ENABLE && snd->transmitter_cnt > 0) {
            RenderMix(conf, snd, (pj_int16_t*)frame->buf);
            // A mix that measures silent is reported as NONE, though the buffer holds it.
            if (snd->tx_level != 0)
                frame->type = PJMEDIA_FRAME_TYPE_AUDIO;
        } else {
            snd->tx_level = 0;
        }
    }
    // Slot 0 is skipped here because it has no port.
    for (unsigned i = 0; i < max; ++i) {
        ConfPort *cp = ports[i];
        if (cp && cp->port)
            WritePort(conf, cp, ts);
    }
    pj_mutex_unlock(conf->mutex);
    return PJ_SUCCESS;
}

// Capture from the device, queued for slot 0 only while its rx is enabled and something listens.
// Non-audio frames are accepted without effect.
pj_status_t MasterPutFrame(pjmedia_port *port, pjmedia_frame *frame)
{
    pjmedia_conf *conf = (pjmedia_conf*)port->port_data.pdata;
    Busy busy(conf);
    if (!busy.Alive() || frame->type != PJMEDIA_FRAME_TYPE_AUDIO)
        return PJ_SUCCESS;
    if (frame->size != conf->samples_per_frame * sizeof(pj_int16_t) || !frame->buf)
        return PJMEDIA_ENCSAMPLESPFRAME;
    pj_mutex_lock(conf->mutex);
    ConfPort *snd = conf->ports[0];
    if (snd && snd->delay_buf && snd->rx_setting == PJMEDIA_PORT_ENABLE && snd->listener_cnt > 0)
        pjmedia_delay_buf_put(snd->delay_buf, (pj_int16_t*)frame->buf);
    pj_mutex_unlock(conf->mutex);
    return PJ_SUCCESS;
}

} // namespace pjsub_conf
