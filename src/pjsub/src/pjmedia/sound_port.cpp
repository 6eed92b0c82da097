/*
 * Joins an audio device stream to a media port: the device's playback callback pulls frames from
 * the connected port, and its capture callback pushes recorded frames into it. The port pointer is
 * shared between the device callbacks and the connect, disconnect and get_port calls, so each of
 * them reaches it through the object's mutex. Create opens the stream with only the callbacks its
 * direction needs and starts it unless told not to. Connect accepts only a port whose clock rate,
 * frame size, channel count and sample width equal the device's. Destroy stops and frees the
 * stream.
 */
#include <pjmedia/sound_port.h>
#include <pjmedia/errno.h>
#include <pjmedia-audiodev/audiodev_imp.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/os.h>
#include <pj/string.h>

struct pjmedia_snd_port {
    pjmedia_snd_port_param prm;
    pjmedia_aud_stream *stream;
    // Held by the device callbacks while they use `port`, so connect/disconnect wait for them.
    pj_mutex_t *mutex;
    pjmedia_port *port;
};

namespace {

pj_status_t PlayCallback(void *user_data, pjmedia_frame *frame)
{
    pjmedia_snd_port *snd = (pjmedia_snd_port*)user_data;
    // Bytes per device frame, e.g. 160 samples of 16 bits gives 320.
    const pj_size_t size = (pj_size_t)snd->prm.base.samples_per_frame * snd->prm.base.bits_per_sample / 8;
    pj_mutex_lock(snd->mutex);
    bool filled = false;
    if (snd->port) {
        // Copying the device frame lets the port either fill the device buffer in place or hand
        // back its own buffer, which is then copied in at no more than size bytes.
        pjmedia_frame f = *frame;
        f.type = PJMEDIA_FRAME_TYPE_NONE;
        f.size = size;
        // Only a successful get_frame that yields audio counts; an error or a NONE frame turns
        // into silence below.
        filled = pjmedia_port_get_frame(snd->port, &f) == PJ_SUCCESS && f.type == PJMEDIA_FRAME_TYPE_AUDIO;
        if (filled && f.buf != frame->buf && f.buf)
            pj_memcpy(frame->buf, f.buf, f.size < size ? f.size : size);
    }
    pj_mutex_unlock(snd->mutex);
    // The device always gets a full frame: silence when the port had nothing.
    if (!filled)
        pj_bzero(frame->buf, size);
    frame->type = PJMEDIA_FRAME_TYPE_AUDIO;
    frame->size = size;
    // The user's play hook runs after the lock is released and sees the final frame, silence
    // included.
    if (snd->prm.on_play_frame)
        snd->prm.on_play_frame(snd->prm.user_data, frame);
    return PJ_SUCCESS;
}

pj_status_t RecCallback(void *user_data, pjmedia_frame *frame)
{
    pjmedia_snd_port *snd = (pjmedia_snd_port*)user_data;
    // The record hook sees the frame before the port does, and it runs outside the lock.
    if (snd->prm.on_rec_frame)
        snd->prm.on_rec_frame(snd->prm.user_data, frame);
    pj_mutex_lock(snd->mutex);
    if (snd->port)
        pjmedia_port_put_frame(snd->port, frame);
    pj_mutex_unlock(snd->mutex);
    // The sound port never stops the device.
    return PJ_SUCCESS;
}

} // namespace

extern "C" {

void pjmedia_snd_port_param_default(pjmedia_snd_port_param *prm)
{
    if (prm)
        pj_bzero(prm, sizeof(*prm));
}

pj_status_t pjmedia_snd_port_create2(pj_pool_t *pool, const pjmedia_snd_port_param *prm, pjmedia_snd_port **p_port)
{
    PJ_ASSERT_RETURN(pool && prm && p_port, PJ_EINVAL);
    const pjmedia_aud_param& base = prm->base;
    // The direction must be capture, playback, or both.
    PJ_ASSERT_RETURN(base.dir >= PJMEDIA_DIR_CAPTURE && base.dir <= PJMEDIA_DIR_CAPTURE_PLAYBACK, PJ_EINVAL);
    PJ_ASSERT_RETURN(base.clock_rate && base.channel_count && base.samples_per_frame && base.bits_per_sample,
                     PJ_EINVAL);
    // No echo canceller here: echo cancellation belongs to the device stream.
    if (prm->ec_options || ((base.flags & PJMEDIA_AUD_DEV_CAP_EC) && base.ec_enabled))
        return PJ_ENOTSUP;
    if (base.dir & PJMEDIA_DIR_CAPTURE) {
        pjmedia_aud_dev_info info;
        // For capture, a negative rec_id means the default capture device, and creation fails when
        // that device's info cannot be read.
        pj_status_t status = pjmedia_aud_dev_get_info(base.rec_id < 0 ? PJMEDIA_AUD_DEFAULT_CAPTURE_DEV : base.rec_id,
                                                      &info);
        if (status != PJ_SUCCESS)
            return status;
    }

    pjmedia_snd_port *snd = PJ_POOL_ZALLOC_T(pool, pjmedia_snd_port);
    if (!snd)
        return PJ_ENOMEM;
    snd->prm = *prm;
    // The mutex exists before the stream is created, because the callbacks lock it whenever the
    // device runs them.
    pj_status_t status = pj_mutex_create_simple(pool, "snd_port", &snd->mutex);
    if (status != PJ_SUCCESS)
        return status;
    // The stream is given the copied parameters in snd->prm, and the callbacks read the user hooks
    // from that same copy.
    status = pjmedia_aud_stream_create(&snd->prm.base, (base.dir & PJMEDIA_DIR_CAPTURE) ? &RecCallback : nullptr,
                                       (base.dir & PJMEDIA_DIR_PLAYBACK) ? &PlayCallback : nullptr, snd,
                                       &snd->stream);
    if (status == PJ_SUCCESS && !(prm->options & PJMEDIA_SND_PORT_NO_AUTO_START)) {
        status = pjmedia_aud_stream_start(snd->stream);
        // When the start fails, the new stream is destroyed and the mutex is destroyed with it;
        // the pool memory stays allocated.
        if (status != PJ_SUCCESS) {
            pjmedia_aud_stream_destroy(snd->stream);
            snd->stream = nullptr;
        }
    }
    if (status != PJ_SUCCESS) {
        pj_mutex_destroy(snd->mutex);
        return status;
    }
    *p_port = snd;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_snd_port_connect(pjmedia_snd_port *snd, pjmedia_port *port)
{
    PJ_ASSERT_RETURN(snd && port, PJ_EINVAL);
    const pjmedia_aud_param& base = snd->prm.base;
    // The checks run in this order, each mismatch has its own error code, and a failed check
    // leaves any connected port in place.
    if (PJMEDIA_PIA_SRATE(&port->info) != base.clock_rate)
        return PJMEDIA_ENCCLOCKRATE;
    if (PJMEDIA_PIA_SPF(&port->info) != base.samples_per_frame)
        return PJMEDIA_ENCSAMPLESPFRAME;
    if (PJMEDIA_PIA_CCNT(&port->info) != base.channel_count)
        return PJMEDIA_ENCCHANNEL;
    if (PJMEDIA_PIA_BITS(&port->info) != base.bits_per_sample)
        return PJMEDIA_ENCBITS;
    pj_mutex_lock(snd->mutex);
    // Once this returns, later callbacks use the new port; a callback that already holds the lock
    // finishes with the old port first.
    snd->port = port;
    pj_mutex_unlock(snd->mutex);
    return PJ_SUCCESS;
}

pjmedia_port *pjmedia_snd_port_get_port(pjmedia_snd_port *snd)
{
    if (!snd)
        return nullptr;
    pj_mutex_lock(snd->mutex);
    pjmedia_port *port = snd->port;
    pj_mutex_unlock(snd->mutex);
    return port;
}

pj_status_t pjmedia_snd_port_disconnect(pjmedia_snd_port *snd)
{
    PJ_ASSERT_RETURN(snd, PJ_EINVAL);
    pj_mutex_lock(snd->mutex);
    // Because the callbacks hold the mutex while they use the port, no callback touches the old
    // port after this returns.
    snd->port = nullptr;
    pj_mutex_unlock(snd->mutex);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_snd_port_destroy(pjmedia_snd_port *snd)
{
    PJ_ASSERT_RETURN(snd, PJ_EINVAL);
    if (snd->stream) {
        // The stream is stopped before it is destroyed. The stream pointer is set to NULL
        // afterwards, so a second destroy does nothing.
        pjmedia_aud_stream_stop(snd->stream);
        pjmedia_aud_stream_destroy(snd->stream);
        snd->stream = nullptr;
        pj_mutex_destroy(snd->mutex);
    }
    return PJ_SUCCESS;
}

pjmedia_aud_stream *pjmedia_snd_port_get_snd_stream(pjmedia_snd_port *snd)
{
    return snd ? snd->stream : nullptr;
}

} // extern "C"
