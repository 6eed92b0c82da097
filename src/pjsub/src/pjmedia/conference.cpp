// Conference bridge: creation, membership, connections and levels. The mixing cycle is in
// conf_mix.cpp.
#include <pjmedia/conference.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/conf_internal.h"

#include <limits.h>
#include <new>
#include <sched.h>

using pjsub_conf::ConfPort;

namespace {

const char *kSender = "conference.c";
const char kMasterName[] = "Conf";
const char kSoundName[] = "Master/sound";

// Slot 0's delay buffer holds this many bridge frames of 20 ms steps of the playback latency.
constexpr unsigned kRxBufCount = (PJMEDIA_SND_DEFAULT_PLAY_LATENCY + 20) / 20;

// Turns a level adjustment into a gain in 1/128 steps: 0 keeps 128 (unity), -128 gives 0
// (silence), +128 gives 256 (double); larger values stop at kMaxMultiplier. Callers reject values
// below -128.
int Multiplier(int adj)
{
    long long mul = 128LL + adj;
    return mul > pjsub_conf::kMaxMultiplier ? pjsub_conf::kMaxMultiplier : (int)mul;
}

// Holds the bridge mutex for a scope. The mutex is recursive, so code running inside the mixing
// cycle on the same thread can take it again.
class Lock {
public:
    explicit Lock(pjmedia_conf *conf) : m_conf(conf) { pj_mutex_lock(conf->mutex); }
    ~Lock() { pj_mutex_unlock(m_conf->mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pjmedia_conf *m_conf;
};

// Per-slot state, from `pool`. port NULL makes the sound device's slot (bridge format).
pj_status_t CreateConfPort(pjmedia_conf *conf, pj_pool_t *pool, pjmedia_port *port, const pj_str_t *name,
                           ConfPort **p_cp)
{
    // The zeroed allocation starts every count and level at 0 and every buffer and resampler not
    // made below at null.
    ConfPort *cp = PJ_POOL_ZALLOC_T(pool, ConfPort);
    if (!cp)
        return PJ_ENOMEM;
    // Name precedence: a non-empty given name, then the port's own name, then the sound slot's
    // name.
    const pj_str_t *src_name = name && name->slen > 0 ? name : (port ? &port->info.name : nullptr);
    if (src_name)
        pj_strdup_with_null(pool, &cp->name, src_name);
    else
        pj_strdup2_with_null(pool, &cp->name, kSoundName);
    cp->port = port;
    cp->rx_setting = cp->tx_setting = PJMEDIA_PORT_ENABLE;
    cp->rx_mul = cp->tx_mul = cp->last_mix_mul = 128;
    // One entry per slot, so a source can list every slot, itself included.
    cp->listeners = (unsigned*)pj_pool_calloc(pool, conf->max_ports, sizeof(unsigned));
    if (port) {
        cp->clock_rate = PJMEDIA_PIA_SRATE(&port->info);
        cp->channel_count = PJMEDIA_PIA_CCNT(&port->info);
        cp->samples_per_frame = PJMEDIA_PIA_SPF(&port->info);
    } else {
        cp->clock_rate = conf->clock_rate;
        cp->channel_count = conf->channel_count;
        cp->samples_per_frame = conf->samples_per_frame;
    }
    // Only a port matching the bridge's rate, channel count and frame size is read and written
    // directly; any other gets the queues and converters below.
    cp->same_format = cp->clock_rate == conf->clock_rate && cp->channel_count == conf->channel_count &&
                      cp->samples_per_frame == conf->samples_per_frame;
    // These buffers are in bridge format whatever the port's format.
    cp->rx_frame = (pj_int16_t*)pj_pool_calloc(pool, conf->samples_per_frame, sizeof(pj_int16_t));
    cp->tx_frame = (pj_int16_t*)pj_pool_calloc(pool, conf->samples_per_frame, sizeof(pj_int16_t));
    cp->mix_buf = (pj_int32_t*)pj_pool_calloc(pool, conf->samples_per_frame, sizeof(pj_int32_t));
    if (!cp->listeners || !cp->rx_frame || !cp->tx_frame || !cp->mix_buf)
        return PJ_ENOMEM;

    if (!cp->same_format) {
        const unsigned bridge_fpc = conf->samples_per_frame / conf->channel_count;
        const unsigned port_fpc = cp->samples_per_frame / cp->channel_count;
        // Samples per channel of the port's clock in one bridge cycle.
        const unsigned cycle_fpc =
            (unsigned)(((pj_uint64_t)bridge_fpc * cp->clock_rate + conf->clock_rate / 2) / conf->clock_rate);
        const unsigned max_ch = cp->channel_count > conf->channel_count ? cp->channel_count : conf->channel_count;
        // Examples of cycle_fpc for 160 frames of a 16 kHz bridge: 80 for an 8 kHz port, 441 for
        // 44.1 kHz, and 110.25 rounded to 110 for 11.025 kHz. cycle_samples counts this in bridge
        // channels, the unit ReadPort and Heartbeat use.
        cp->cycle_samples = cycle_fpc * conf->channel_count;
        // Each queue holds at most one cycle plus one whole port frame: rx_buf in bridge channels
        // before resampling, tx_buf in port channels after it.
        cp->rx_buf_cap = (cycle_fpc + port_fpc) * conf->channel_count;
        cp->tx_buf_cap = (cycle_fpc + port_fpc) * cp->channel_count;
        cp->port_frame = (pj_int16_t*)pj_pool_calloc(pool, cp->samples_per_frame, sizeof(pj_int16_t));
        cp->rx_buf = (pj_int16_t*)pj_pool_calloc(pool, cp->rx_buf_cap, sizeof(pj_int16_t));
        cp->tx_buf = (pj_int16_t*)pj_pool_calloc(pool, cp->tx_buf_cap, sizeof(pj_int16_t));
        // tx_scratch takes one cycle of resampler output, sized for the wider of the two channel
        // counts.
        cp->tx_scratch = (pj_int16_t*)pj_pool_calloc(pool, (pj_size_t)cycle_fpc * max_ch, sizeof(pj_int16_t));
        if (!cp->port_frame || !cp->rx_buf || !cp->tx_buf || !cp->tx_scratch)
            return PJ_ENOMEM;
        // Both resamplers run at the bridge's channel count, since channels are converted on the
        // port side of each queue. rx consumes cycle_samples at the port clock per run; tx
        // consumes one bridge frame.
        if (cp->clock_rate != conf->clock_rate) {
            // PJMEDIA_CONF_USE_LINEAR turns off high-quality resampling and
            // PJMEDIA_CONF_SMALL_FILTER turns off the large filter.
            const pj_bool_t high_quality = (conf->options & PJMEDIA_CONF_USE_LINEAR) == 0;
            const pj_bool_t large_filter = (conf->options & PJMEDIA_CONF_SMALL_FILTER) == 0;
            pj_status_t status = pjmedia_resample_create(pool, high_quality, large_filter, conf->channel_count,
                                                         cp->clock_rate, conf->clock_rate, cp->cycle_samples,
                                                         &cp->rx_resample);
            if (status == PJ_SUCCESS)
                status = pjmedia_resample_create(pool, high_quality, large_filter, conf->channel_count,
                                                 conf->clock_rate, cp->clock_rate, conf->samples_per_frame,
                                                 &cp->tx_resample);
            if (status != PJ_SUCCESS) {
                pjmedia_resample_destroy(cp->rx_resample);
                return status;
            }
        }
    }
    *p_cp = cp;
    return PJ_SUCCESS;
}

// Destroys a slot's resamplers and delay buffer and clears their pointers; the slot's memory stays
// in the pool it came from.
void ReleaseConfPort(ConfPort *cp)
{
    pjmedia_resample_destroy(cp->rx_resample);
    pjmedia_resample_destroy(cp->tx_resample);
    cp->rx_resample = cp->tx_resample = nullptr;
    if (cp->delay_buf) {
        pjmedia_delay_buf_destroy(cp->delay_buf);
        cp->delay_buf = nullptr;
    }
}

// Removes the entry for sink_slot, shifting later entries down so the rest keep their order.
// connect never adds a duplicate, so one match is enough. Returns whether an entry was found.
bool RemoveListener(ConfPort *src, unsigned sink_slot)
{
    for (unsigned i = 0; i < src->listener_cnt; ++i) {
        if (src->listeners[i] == sink_slot) {
            pj_memmove(&src->listeners[i], &src->listeners[i + 1], (src->listener_cnt - i - 1) * sizeof(unsigned));
            --src->listener_cnt;
            return true;
        }
    }
    return false;
}

// Slot 0 with nobody listening keeps no stale capture for later.
void ResetIdleSoundSlot(pjmedia_conf *conf)
{
    // MasterPutFrame stops queuing once nobody listens, so without this reset the leftover capture
    // would be played when a listener returns.
    ConfPort *snd = conf->ports[0];
    if (snd && snd->delay_buf && snd->listener_cnt == 0)
        pjmedia_delay_buf_reset(snd->delay_buf);
}

// Runs fn(cp) on an occupied slot under the bridge mutex. PJ_EINVALIDOP once the bridge is
// destroyed, PJ_EINVAL for a slot out of range or empty.
template <class Fn>
pj_status_t WithPort(pjmedia_conf *conf, unsigned slot, Fn fn)
{
    PJ_ASSERT_RETURN(conf && slot < conf->max_ports, PJ_EINVAL);
    // Checked before locking because destroy tears down the mutex.
    if (conf->dead.load())
        return PJ_EINVALIDOP;
    Lock lock(conf);
    ConfPort *cp = conf->ports[slot];
    if (!cp)
        return PJ_EINVAL;
    fn(cp);
    return PJ_SUCCESS;
}

// A slot's name copied under the mutex, for a log line written after it is released (the log
// writer must not hold up the mixing cycle).
struct NameCopy {
    // Names longer than 63 bytes are cut to fit text.
    void From(const ConfPort *cp) { pj_ansi_snprintf(text, sizeof(text), "%.*s", (int)cp->name.slen, cp->name.ptr); }
    char text[64];
};

// Destroying the master port destroys the bridge; pjmedia_conf_destroy returns PJ_SUCCESS at once
// on any later call.
pj_status_t MasterOnDestroy(pjmedia_port *port)
{
    return pjmedia_conf_destroy((pjmedia_conf*)port->port_data.pdata);
}

} // namespace

extern "C" {

// Builds a bridge with slot 0 reserved for the sound device; p_conf is set only on success.
pj_status_t pjmedia_conf_create(pj_pool_t *pool, unsigned max_slots, unsigned clock_rate, unsigned channel_count,
                                unsigned samples_per_frame, unsigned bits_per_sample, unsigned options,
                                pjmedia_conf **p_conf)
{
    PJ_ASSERT_RETURN(pool && max_slots && clock_rate && channel_count && samples_per_frame && p_conf, PJ_EINVAL);
    // Only 16-bit samples are mixed, and a frame must hold whole groups of channel samples.
    PJ_ASSERT_RETURN(samples_per_frame % channel_count == 0 && bits_per_sample == 16, PJ_EINVAL);
    // The bridge never opens a sound device itself; the caller's sound port drives the master port.
    if (!(options & PJMEDIA_CONF_NO_DEVICE))
        return PJ_ENOTSUP;

    PJ_LOG(5, (kSender, "Creating conference bridge with %d ports", max_slots));

    void *mem = pj_pool_zalloc(pool, sizeof(pjmedia_conf));
    if (!mem)
        return PJ_ENOMEM;
    // Constructed in place so the atomic busy and dead members are initialized.
    pjmedia_conf *conf = new (mem) pjmedia_conf();
    conf->options = options;
    conf->max_ports = max_slots;
    conf->clock_rate = clock_rate;
    conf->channel_count = channel_count;
    conf->samples_per_frame = samples_per_frame;
    conf->bits_per_sample = bits_per_sample;
    conf->ports = (ConfPort**)pj_pool_calloc(pool, max_slots, sizeof(ConfPort*));
    conf->master_port = PJ_POOL_ZALLOC_T(pool, pjmedia_port);
    if (!conf->ports || !conf->master_port)
        return PJ_ENOMEM;

    pj_str_t master_name = pj_str(const_cast<char*>(kMasterName));
    pjmedia_port_info_init(&conf->master_port->info, &master_name, PJMEDIA_SIG_PORT_CONF, clock_rate,
                           channel_count, bits_per_sample, samples_per_frame);
    // The master port's callbacks find the bridge through pdata.
    conf->master_port->port_data.pdata = conf;
    conf->master_port->get_frame = &pjsub_conf::MasterGetFrame;
    conf->master_port->put_frame = &pjsub_conf::MasterPutFrame;
    conf->master_port->on_destroy = &MasterOnDestroy;

    // Recursive, so a port's get_frame or put_frame, called inside the cycle, may call back into
    // the bridge API on the same thread.
    pj_status_t status = pj_mutex_create_recursive(pool, "conf", &conf->mutex);
    if (status != PJ_SUCCESS)
        return status;

    ConfPort *snd = nullptr;
    status = CreateConfPort(conf, pool, nullptr, nullptr, &snd);
    if (status == PJ_SUCCESS) {
        // Frame time in ms, e.g. 320 mono samples at 16 kHz is 20 ms; slot 0's delay buffer then
        // holds kRxBufCount such frames.
        const unsigned ptime = samples_per_frame * 1000 / channel_count / clock_rate;
        status = pjmedia_delay_buf_create(pool, kSoundName, clock_rate, samples_per_frame, channel_count,
                                          kRxBufCount * ptime, 0, &snd->delay_buf);
    }
    // On failure only the mutex is torn down; the rest stays in the pool.
    if (status != PJ_SUCCESS) {
        pj_mutex_destroy(conf->mutex);
        return status;
    }
    // Slot 0 counts as a port from the start.
    conf->ports[0] = snd;
    conf->port_cnt = 1;
    *p_conf = conf;
    return PJ_SUCCESS;
}

// Marks the bridge dead, waits out running master-port callbacks, then releases every slot and the
// mutex. Later calls return PJ_SUCCESS at once, and the other API calls return PJ_EINVALIDOP or 0.
pj_status_t pjmedia_conf_destroy(pjmedia_conf *conf)
{
    PJ_ASSERT_RETURN(conf, PJ_EINVAL);
    if (conf->dead.exchange(true))
        return PJ_SUCCESS;
    // A device thread may be inside a master-port callback: let it finish, later ones see `dead`.
    while (conf->busy.load() != 0)
        sched_yield();
    pj_mutex_lock(conf->mutex);
    for (unsigned i = 0; i < conf->max_ports; ++i) {
        if (conf->ports[i]) {
            ReleaseConfPort(conf->ports[i]);
            conf->ports[i] = nullptr;
        }
    }
    conf->port_cnt = 0;
    conf->connect_cnt = 0;
    pj_mutex_unlock(conf->mutex);
    // Destroyed only after unlocking; later API calls check dead before reaching it.
    pj_mutex_destroy(conf->mutex);
    return PJ_SUCCESS;
}

pjmedia_port *pjmedia_conf_get_master_port(pjmedia_conf *conf)
{
    // pjmedia_conf_create accepts only PJMEDIA_CONF_NO_DEVICE bridges, so a created bridge returns
    // its master port here; the caller's sound port drives it.
    if (!conf || !(conf->options & PJMEDIA_CONF_NO_DEVICE))
        return nullptr;
    return conf->master_port;
}

// Puts strm_port into the lowest free slot, enabled and unconnected, with its state taken from the
// caller's pool.
pj_status_t pjmedia_conf_add_port(pjmedia_conf *conf, pj_pool_t *pool, pjmedia_port *strm_port,
                                  const pj_str_t *name, unsigned *p_slot)
{
    PJ_ASSERT_RETURN(conf && pool && strm_port, PJ_EINVAL);
    const unsigned clock = PJMEDIA_PIA_SRATE(&strm_port->info);
    const unsigned ch = PJMEDIA_PIA_CCNT(&strm_port->info);
    const unsigned spf = PJMEDIA_PIA_SPF(&strm_port->info);
    PJ_ASSERT_RETURN(clock && ch && spf && spf % ch == 0, PJ_EINVAL);
    // Channel counts must match or one side must be mono, e.g. a stereo port on a mono bridge is
    // accepted but a stereo port on a four-channel bridge is refused.
    if (ch != conf->channel_count && ch != 1 && conf->channel_count != 1)
        return PJMEDIA_ENCCHANNEL;
    if (conf->dead.load())
        return PJ_EINVALIDOP;

    {
        // A full bridge takes nothing from the caller's pool.
        Lock lock(conf);
        if (conf->port_cnt >= conf->max_ports)
            return PJ_ETOOMANY;
    }
    // Allocation happens outside the lock: the pool is the caller's and a cycle may be running.
    ConfPort *cp = nullptr;
    pj_status_t status = CreateConfPort(conf, pool, strm_port, name, &cp);
    if (status != PJ_SUCCESS)
        return status;

    // max_ports marks that no free slot was found.
    unsigned slot = conf->max_ports;
    {
        Lock lock(conf);
        // Rechecked because another thread may have filled the bridge while the lock was released.
        if (conf->port_cnt < conf->max_ports) {
            for (slot = 0; slot < conf->max_ports && conf->ports[slot]; ++slot) {
            }
        }
        if (slot < conf->max_ports) {
            conf->ports[slot] = cp;
            ++conf->port_cnt;
        }
    }
    // Losing that race releases the new slot's resamplers; its pool memory stays allocated.
    if (slot >= conf->max_ports) {
        ReleaseConfPort(cp);
        return PJ_ETOOMANY;
    }
    if (p_slot)
        *p_slot = slot;
    return PJ_SUCCESS;
}

// Unlinks a slot from every connection, as listener and as source, keeping transmitter and
// connection counts in step, then releases it, all under the lock so no cycle sees it half
// removed.
pj_status_t pjmedia_conf_remove_port(pjmedia_conf *conf, unsigned slot)
{
    PJ_ASSERT_RETURN(conf && slot < conf->max_ports, PJ_EINVAL);
    if (conf->dead.load())
        return PJ_EINVALIDOP;
    {
        Lock lock(conf);
        ConfPort *cp = conf->ports[slot];
        if (!cp)
            return PJ_EINVAL;
        cp->rx_setting = cp->tx_setting = PJMEDIA_PORT_DISABLE;
        // Drops this slot from every source's listener list, its own included; each removal is one
        // connection.
        for (unsigned i = 0; i < conf->max_ports; ++i) {
            ConfPort *other = conf->ports[i];
            if (other && RemoveListener(other, slot)) {
                --cp->transmitter_cnt;
                --conf->connect_cnt;
            }
        }
        // Self-connections went with the loop above.
        for (unsigned i = 0; i < cp->listener_cnt; ++i) {
            ConfPort *sink = conf->ports[cp->listeners[i]];
            if (sink)
                --sink->transmitter_cnt;
            --conf->connect_cnt;
        }
        cp->listener_cnt = 0;
        conf->ports[slot] = nullptr;
        --conf->port_cnt;
        // If the removed port was slot 0's last listener, the sound slot's capture queue is
        // cleared; after removing slot 0 itself, ports[0] is empty and nothing is reset.
        if (slot != 0)
            ResetIdleSoundSlot(conf);
        // Released under the lock after the slot is emptied, so the mixing cycle cannot reach the
        // destroyed resamplers.
        ReleaseConfPort(cp);
    }
    return PJ_SUCCESS;
}

// Adds sink_slot to the source's listener list; the sink hears the source from the next cycle.
// Only level 0 is accepted, and a slot may listen to itself.
pj_status_t pjmedia_conf_connect_port(pjmedia_conf *conf, unsigned src_slot, unsigned sink_slot, int level)
{
    PJ_ASSERT_RETURN(conf && src_slot < conf->max_ports && sink_slot < conf->max_ports, PJ_EINVAL);
    PJ_ASSERT_RETURN(level == 0, PJ_EINVAL);
    if (conf->dead.load())
        return PJ_EINVALIDOP;
    NameCopy src_name, sink_name;
    {
        Lock lock(conf);
        ConfPort *src = conf->ports[src_slot];
        ConfPort *sink = conf->ports[sink_slot];
        if (!src || !sink)
            return PJ_EINVAL;
        // An existing connection returns success without changing any count.
        for (unsigned i = 0; i < src->listener_cnt; ++i) {
            if (src->listeners[i] == sink_slot)
                return PJ_SUCCESS;
        }
        if (src->listener_cnt >= conf->max_ports)
            return PJ_ETOOMANY;
        src->listeners[src->listener_cnt++] = sink_slot;
        ++sink->transmitter_cnt;
        ++conf->connect_cnt;
        // Names are copied under the lock so the log line written after it shows a stable name.
        src_name.From(src);
        sink_name.From(sink);
    }
    PJ_LOG(4, (kSender, "Port %d (%s) transmitting to port %d (%s)", src_slot, src_name.text, sink_slot,
               sink_name.text));
    return PJ_SUCCESS;
}

pj_status_t pjmedia_conf_disconnect_port(pjmedia_conf *conf, unsigned src_slot, unsigned sink_slot)
{
    PJ_ASSERT_RETURN(conf && src_slot < conf->max_ports && sink_slot < conf->max_ports, PJ_EINVAL);
    if (conf->dead.load())
        return PJ_EINVALIDOP;
    NameCopy src_name, sink_name;
    {
        Lock lock(conf);
        ConfPort *src = conf->ports[src_slot];
        ConfPort *sink = conf->ports[sink_slot];
        if (!src || !sink)
            return PJ_EINVAL;
        // Not connected: success, counts unchanged.
        if (!RemoveListener(src, sink_slot))
            return PJ_SUCCESS;
        --sink->transmitter_cnt;
        --conf->connect_cnt;
        // Slot 0 left with no listeners has its capture queue cleared.
        if (src_slot == 0)
            ResetIdleSoundSlot(conf);
        src_name.From(src);
        sink_name.From(sink);
    }
    PJ_LOG(4, (kSender, "Port %d (%s) stop transmitting to port %d (%s)", src_slot, src_name.text, sink_slot,
               sink_name.text));
    return PJ_SUCCESS;
}

// Each direction is set on its own, PJMEDIA_PORT_NO_CHANGE leaving it as is. For tx, MUTE still
// sends NONE heartbeats while DISABLE sends nothing; for rx, both stop the port being read.
pj_status_t pjmedia_conf_configure_port(pjmedia_conf *conf, unsigned slot, pjmedia_port_op tx, pjmedia_port_op rx)
{
    PJ_ASSERT_RETURN(tx >= PJMEDIA_PORT_NO_CHANGE && tx <= PJMEDIA_PORT_ENABLE, PJ_EINVAL);
    PJ_ASSERT_RETURN(rx >= PJMEDIA_PORT_NO_CHANGE && rx <= PJMEDIA_PORT_ENABLE, PJ_EINVAL);
    return WithPort(conf, slot, [tx, rx](ConfPort *cp) {
        if (tx != PJMEDIA_PORT_NO_CHANGE)
            cp->tx_setting = tx;
        if (rx != PJMEDIA_PORT_NO_CHANGE)
            cp->rx_setting = rx;
    });
}

// adj_level is kept as given for get_port_info; the gain applied is Multiplier(adj_level), e.g.
// -64 gives 64/128, half the level.
pj_status_t pjmedia_conf_adjust_rx_level(pjmedia_conf *conf, unsigned slot, int adj_level)
{
    PJ_ASSERT_RETURN(adj_level >= -128, PJ_EINVAL);
    return WithPort(conf, slot, [adj_level](ConfPort *cp) {
        cp->rx_adj = adj_level;
        cp->rx_mul = Multiplier(adj_level);
    });
}

// Scales the mix sent to this slot; RenderMix multiplies it with the anti-clipping gain.
pj_status_t pjmedia_conf_adjust_tx_level(pjmedia_conf *conf, unsigned slot, int adj_level)
{
    PJ_ASSERT_RETURN(adj_level >= -128, PJ_EINVAL);
    return WithPort(conf, slot, [adj_level](ConfPort *cp) {
        cp->tx_adj = adj_level;
        cp->tx_mul = Multiplier(adj_level);
    });
}

// 0 once the bridge is destroyed; slot 0 counts.
unsigned pjmedia_conf_get_port_count(pjmedia_conf *conf)
{
    if (!conf || conf->dead.load())
        return 0;
    Lock lock(conf);
    return conf->port_cnt;
}

unsigned pjmedia_conf_get_connect_count(pjmedia_conf *conf)
{
    if (!conf || conf->dead.load())
        return 0;
    Lock lock(conf);
    return conf->connect_cnt;
}

// Levels from the last cycle on SignalLevel's 0 to 255 scale, 0 for a direction that was skipped;
// a null output pointer is left out.
pj_status_t pjmedia_conf_get_signal_level(pjmedia_conf *conf, unsigned slot, unsigned *tx_level,
                                          unsigned *rx_level)
{
    return WithPort(conf, slot, [tx_level, rx_level](ConfPort *cp) {
        if (tx_level)
            *tx_level = cp->tx_level;
        if (rx_level)
            *rx_level = cp->rx_level;
    });
}

// listener_slots points at the slot's own list rather than a copy, so it changes with later
// connects and disconnects. bits_per_sample is the bridge's, since every slot buffer is 16-bit.
pj_status_t pjmedia_conf_get_port_info(pjmedia_conf *conf, unsigned slot, pjmedia_conf_port_info *info)
{
    PJ_ASSERT_RETURN(info, PJ_EINVAL);
    return WithPort(conf, slot, [conf, slot, info](ConfPort *cp) {
        pj_bzero(info, sizeof(*info));
        info->slot = slot;
        info->name = cp->name;
        info->tx_setting = cp->tx_setting;
        info->rx_setting = cp->rx_setting;
        info->listener_cnt = cp->listener_cnt;
        info->listener_slots = cp->listeners;
        info->transmitter_cnt = cp->transmitter_cnt;
        info->clock_rate = cp->clock_rate;
        info->channel_count = cp->channel_count;
        info->samples_per_frame = cp->samples_per_frame;
        info->bits_per_sample = conf->bits_per_sample;
        info->tx_adj_level = cp->tx_adj;
        info->rx_adj_level = cp->rx_adj;
    });
}

} // extern "C"
