/* Conference bridge: mixes the audio of its member ports ("slots"). Slot 0 is the sound device,
 * reached through the master port (its get_frame runs one mixing cycle, its put_frame takes the
 * captured frame). "rx" is what the bridge receives from a port, "tx" what it sends to it. */
#ifndef __PJMEDIA_CONFERENCE_H__
#define __PJMEDIA_CONFERENCE_H__

#include <pjmedia/port.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_conf pjmedia_conf;

enum pjmedia_conf_option {
    PJMEDIA_CONF_NO_MIC = 1,
    PJMEDIA_CONF_NO_DEVICE = 2,     /* required: the bridge never opens a sound device itself */
    PJMEDIA_CONF_SMALL_FILTER = 4,
    PJMEDIA_CONF_USE_LINEAR = 8
};

typedef enum pjmedia_port_op {
    PJMEDIA_PORT_NO_CHANGE,
    PJMEDIA_PORT_DISABLE,
    PJMEDIA_PORT_MUTE,
    PJMEDIA_PORT_ENABLE
} pjmedia_port_op;

typedef struct pjmedia_conf_port_info {
    unsigned        slot;
    pj_str_t        name;
    pjmedia_port_op tx_setting;
    pjmedia_port_op rx_setting;
    unsigned        listener_cnt;
    unsigned       *listener_slots;     /* the bridge's own list: read it under no other call */
    unsigned        transmitter_cnt;
    unsigned        clock_rate;
    unsigned        channel_count;
    unsigned        samples_per_frame;
    unsigned        bits_per_sample;
    int             tx_adj_level;       /* adjustment: 0 = unchanged */
    int             rx_adj_level;
} pjmedia_conf_port_info;

/* bits_per_sample must be 16; options must include PJMEDIA_CONF_NO_DEVICE (else PJ_ENOTSUP).
 * Slot 0 ("Master/sound") exists from the start, so max_slots - 1 ports can be added. */
PJ_DECL(pj_status_t) pjmedia_conf_create(pj_pool_t *pool, unsigned max_slots, unsigned clock_rate,
                                         unsigned channel_count, unsigned samples_per_frame,
                                         unsigned bits_per_sample, unsigned options, pjmedia_conf **p_conf);
/* Marks the bridge dead first: master-port calls made afterwards (a device thread still running)
 * return a NONE frame / 0 and touch nothing. The memory stays in the pool until it is released. */
PJ_DECL(pj_status_t) pjmedia_conf_destroy(pjmedia_conf *conf);
/* NULL unless the bridge was created with PJMEDIA_CONF_NO_DEVICE. */
PJ_DECL(pjmedia_port*) pjmedia_conf_get_master_port(pjmedia_conf *conf);

/* Lowest free slot. Channel counts must match or one of them be 1 (PJMEDIA_ENCCHANNEL); a full
 * bridge gives PJ_ETOOMANY. Other clock rates and frame sizes are resampled and re-framed. name
 * NULL uses the port's name. No connection is made. */
PJ_DECL(pj_status_t) pjmedia_conf_add_port(pjmedia_conf *conf, pj_pool_t *pool, pjmedia_port *strm_port,
                                           const pj_str_t *name, unsigned *p_slot);
/* Waits for a mixing cycle in progress: no callback of the port runs after this returns. The port
 * itself is not destroyed. */
PJ_DECL(pj_status_t) pjmedia_conf_remove_port(pjmedia_conf *conf, unsigned slot);
/* level must be 0. Connecting twice is a no-op. */
PJ_DECL(pj_status_t) pjmedia_conf_connect_port(pjmedia_conf *conf, unsigned src_slot, unsigned sink_slot,
                                               int level);
PJ_DECL(pj_status_t) pjmedia_conf_disconnect_port(pjmedia_conf *conf, unsigned src_slot, unsigned sink_slot);
PJ_DECL(pj_status_t) pjmedia_conf_configure_port(pjmedia_conf *conf, unsigned slot, pjmedia_port_op tx,
                                                 pjmedia_port_op rx);
/* adj_level >= -128: samples are scaled by (128 + adj) / 128 with clipping (-128 silences, +128
 * doubles). */
PJ_DECL(pj_status_t) pjmedia_conf_adjust_rx_level(pjmedia_conf *conf, unsigned slot, int adj_level);
PJ_DECL(pj_status_t) pjmedia_conf_adjust_tx_level(pjmedia_conf *conf, unsigned slot, int adj_level);

PJ_DECL(unsigned) pjmedia_conf_get_port_count(pjmedia_conf *conf);
PJ_DECL(unsigned) pjmedia_conf_get_connect_count(pjmedia_conf *conf);
/* Levels 0..255 of the last frame sent to (tx) and received from (rx) the port. */
PJ_DECL(pj_status_t) pjmedia_conf_get_signal_level(pjmedia_conf *conf, unsigned slot, unsigned *tx_level,
                                                   unsigned *rx_level);
PJ_DECL(pj_status_t) pjmedia_conf_get_port_info(pjmedia_conf *conf, unsigned slot,
                                                pjmedia_conf_port_info *info);

PJ_END_DECL

#endif /* __PJMEDIA_CONFERENCE_H__ */
