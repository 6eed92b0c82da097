/* Sound port: an audio device stream whose callbacks feed a connected media port (usually a
 * conference bridge's master port). */
#ifndef __PJMEDIA_SOUND_PORT_H__
#define __PJMEDIA_SOUND_PORT_H__

#include <pjmedia/audiodev.h>
#include <pjmedia/port.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_snd_port pjmedia_snd_port;

enum pjmedia_snd_port_option {
    /* Do not start the device stream at creation. */
    PJMEDIA_SND_PORT_NO_AUTO_START = 1
};

typedef struct pjmedia_snd_port_param {
    pjmedia_aud_param   base;
    unsigned            options;
    unsigned            ec_options;     /* must be 0: no echo canceller in this library */
    void               *user_data;      /* passed to the two callbacks below */
    pjmedia_aud_play_cb on_play_frame;  /* optional: sees each frame after the port filled it */
    pjmedia_aud_rec_cb  on_rec_frame;   /* optional: sees each captured frame before the port */
} pjmedia_snd_port_param;

/* All zero. */
PJ_DECL(void) pjmedia_snd_port_param_default(pjmedia_snd_port_param *prm);
/* Opens the device stream of prm->base and starts it (unless PJMEDIA_SND_PORT_NO_AUTO_START); a
 * device error is returned as is. Echo cancellation requests give PJ_ENOTSUP. */
PJ_DECL(pj_status_t) pjmedia_snd_port_create2(pj_pool_t *pool, const pjmedia_snd_port_param *prm,
                                              pjmedia_snd_port **p_port);
/* The port's clock rate, frame size, channel count and bits must equal the device's. Callbacks see
 * either the old port or the new one; connect and disconnect wait for a callback in progress. */
PJ_DECL(pj_status_t) pjmedia_snd_port_connect(pjmedia_snd_port *snd_port, pjmedia_port *port);
PJ_DECL(pjmedia_port*) pjmedia_snd_port_get_port(pjmedia_snd_port *snd_port);
PJ_DECL(pj_status_t) pjmedia_snd_port_disconnect(pjmedia_snd_port *snd_port);
/* Stops and destroys the device stream (its thread is gone when this returns). */
PJ_DECL(pj_status_t) pjmedia_snd_port_destroy(pjmedia_snd_port *snd_port);
PJ_DECL(pjmedia_aud_stream*) pjmedia_snd_port_get_snd_stream(pjmedia_snd_port *snd_port);

PJ_END_DECL

#endif /* __PJMEDIA_SOUND_PORT_H__ */
