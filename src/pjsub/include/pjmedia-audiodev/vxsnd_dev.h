/* "VxSnd": the library's own audio driver. It serves the sinks and sources of a PulseAudio
 * server when one is reachable, and clock-driven virtual devices otherwise. One worker thread per
 * stream runs the capture callback and then the playback callback for every frame; a callback
 * that returns non-zero ends that thread (stop and destroy still work afterwards). */
#ifndef __PJMEDIA_AUDIODEV_VXSND_DEV_H__
#define __PJMEDIA_AUDIODEV_VXSND_DEV_H__

#include <pjmedia-audiodev/audiodev.h>

PJ_BEGIN_DECL

#define PJSUB_VXSND_DRIVER_NAME      "VxSnd"
/* Device names are cut to this many characters (the system layer matches on this prefix). */
#define PJSUB_VXSND_NAME_LEN         31
/* Room for both directions of a well-equipped desk within the subsystem's PJMEDIA_AUD_MAX_DEVS. */
#define PJSUB_VXSND_MAX_VIRTUAL_DEVS 32

typedef enum pjsub_vxsnd_mode {
    PJSUB_VXSND_AUTO = 0,       /* the sound server when it answers within the connect time-out */
    PJSUB_VXSND_PULSE = 1,      /* the sound server or no devices at all */
    PJSUB_VXSND_VIRTUAL = 2,
    PJSUB_VXSND_NONE = 3        /* no devices */
} pjsub_vxsnd_mode;

typedef enum pjsub_vxsnd_source_kind {
    PJSUB_VXSND_SOURCE_SILENCE = 0,
    PJSUB_VXSND_SOURCE_SINE,        /* sine_hz at peak sine_dbfs */
    PJSUB_VXSND_SOURCE_WAV,         /* 16-bit PCM file, looped, converted to the stream's format */
    PJSUB_VXSND_SOURCE_CALLBACK,
    PJSUB_VXSND_SOURCE_LOOPBACK     /* what is played to the device loop_id, loop_delay_ms later, x loop_gain */
} pjsub_vxsnd_source_kind;

typedef enum pjsub_vxsnd_sink_kind {
    PJSUB_VXSND_SINK_DISCARD = 0,
    PJSUB_VXSND_SINK_WAV,           /* written in the stream's format; finished when the stream stops */
    PJSUB_VXSND_SINK_CALLBACK,
    PJSUB_VXSND_SINK_LOOPBACK       /* offered to loopback sources naming this device's id */
} pjsub_vxsnd_sink_kind;

/* Called on the device thread with one frame of interleaved samples. */
typedef void (*pjsub_vxsnd_source_cb)(void *user_data, pj_int16_t *samples, unsigned count, unsigned clock_rate,
                                      unsigned channel_count);
typedef void (*pjsub_vxsnd_sink_cb)(void *user_data, const pj_int16_t *samples, unsigned count,
                                    unsigned clock_rate, unsigned channel_count);

typedef struct pjsub_vxsnd_virtual_dev {
    char id[32];
    char name[PJMEDIA_AUD_DEV_INFO_NAME_LEN];
    unsigned input_count;           /* 0 or 1: a source (microphone) */
    unsigned output_count;          /* 0 or 1: a sink (speaker) */
    pjsub_vxsnd_source_kind source;
    double sine_hz;
    double sine_dbfs;
    char wav_path[256];             /* source or sink file */
    pjsub_vxsnd_source_cb source_cb;
    pjsub_vxsnd_sink_kind sink;
    pjsub_vxsnd_sink_cb sink_cb;
    void *user_data;
    char loop_id[32];
    unsigned loop_delay_ms;
    double loop_gain;
    double volume;                  /* 0..1, scales what the device captures or plays */
    pj_bool_t mute;
} pjsub_vxsnd_virtual_dev;

typedef struct pjsub_vxsnd_config {
    pjsub_vxsnd_mode mode;
    char pulse_server[256];         /* empty: the client library's default lookup */
    unsigned connect_timeout_ms;
    /* Virtual devices, listed in this order. */
    unsigned virtual_dev_cnt;
    pjsub_vxsnd_virtual_dev virtual_devs[PJSUB_VXSND_MAX_VIRTUAL_DEVS];
    /* Virtual clock speed in percent of real time; 0 runs unpaced. */
    unsigned virtual_speed_pct;
} pjsub_vxsnd_config;

/* Defaults, then the environment: VX_AUDIO_BACKEND=auto|pulse|virtual|none, PULSE_SERVER (read
 * by the client library), VX_VIRTUAL_AUDIO (the virtual device set as JSON, below),
 * PJSUB_VIRT_CAPTURE=<wav path>|sine:<Hz>:<dBFS> (the default microphone's source),
 * PJSUB_VIRT_PLAYBACK=<wav path> (the default speaker's sink), VX_VIRTUAL_AUDIO_RATE=<factor>.
 * Without VX_VIRTUAL_AUDIO the devices are "Virtual Speakers" (output) and "Virtual Microphone"
 * (input). VX_VIRTUAL_AUDIO: {"devices": [{"id", "name", "direction": "output"|"input",
 * "default": bool, "volume": 0..1, "mute": bool, "source": "silence"|"tone:<Hz>[:<dBFS>]"|
 * "wav:<path>"|"loopback:<device id>:<delay ms>:<gain>", "sink": "discard"|"wav:<path>"|
 * "loopback"}]}; per direction the default device is listed first, outputs before inputs. */
PJ_DECL(void) pjsub_vxsnd_config_default(pjsub_vxsnd_config *cfg);
/* Used by the next driver initialisation (audio subsystem start or device refresh); NULL goes back
 * to pjsub_vxsnd_config_default. */
PJ_DECL(pj_status_t) pjsub_vxsnd_configure(const pjsub_vxsnd_config *cfg);
/* The mode the driver chose at its last initialisation (PJSUB_VXSND_PULSE or _VIRTUAL, or _NONE). */
PJ_DECL(pjsub_vxsnd_mode) pjsub_vxsnd_get_mode(void);

/* The driver's factory; the audio subsystem creates it as its built-in driver. */
PJ_DECL(pjmedia_aud_dev_factory*) pjmedia_vxsnd_factory(pj_pool_factory *pf);

PJ_END_DECL

#endif /* __PJMEDIA_AUDIODEV_VXSND_DEV_H__ */
