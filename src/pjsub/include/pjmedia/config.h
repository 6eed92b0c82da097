/* Build configuration of the media library. */
#ifndef __PJMEDIA_CONFIG_H__
#define __PJMEDIA_CONFIG_H__

#include <pj/config.h>

/* Largest RTP datagram received; RTCP datagrams are smaller. */
#ifndef PJMEDIA_MAX_MRU
#  define PJMEDIA_MAX_MRU 2000
#endif
#ifndef PJMEDIA_MAX_MTU
#  define PJMEDIA_MAX_MTU 1500
#endif
#define PJMEDIA_RTCP_RX_BUFFER_SIZE 600

/* Packets from a new source before the remote address follows it. */
#ifndef PJMEDIA_RTP_NAT_PROBATION_CNT
#  define PJMEDIA_RTP_NAT_PROBATION_CNT 10
#endif
#ifndef PJMEDIA_RTCP_NAT_PROBATION_CNT
#  define PJMEDIA_RTCP_NAT_PROBATION_CNT 3
#endif

/* Keep-alive: a silent stream still sends one frame after this many ms. */
#ifndef PJMEDIA_CODEC_MAX_SILENCE_PERIOD
#  define PJMEDIA_CODEC_MAX_SILENCE_PERIOD 5000
#endif

/* VAD stays off for this long after stream start. */
#ifndef PJMEDIA_STREAM_VAD_SUSPEND_MSEC
#  define PJMEDIA_STREAM_VAD_SUSPEND_MSEC 600
#endif

/* Concealment stops after this much consecutive loss. */
#ifndef PJMEDIA_MAX_PLC_DURATION_MSEC
#  define PJMEDIA_MAX_PLC_DURATION_MSEC 240
#endif

#ifndef PJMEDIA_MAX_FRAME_DURATION_MS
#  define PJMEDIA_MAX_FRAME_DURATION_MS 200
#endif

/* Mean RTCP report interval (randomised by the stream). */
#ifndef PJMEDIA_RTCP_INTERVAL
#  define PJMEDIA_RTCP_INTERVAL 5000
#endif

#define PJMEDIA_HAS_RTCP_XR      0
#define PJMEDIA_STREAM_ENABLE_KA 0
#define PJMEDIA_HAS_VIDEO        0
#define PJMEDIA_HAS_SRTP         0
#define PJMEDIA_HAS_G711_CODEC   1
#define PJMEDIA_ADVERTISE_RTCP   1

/* Default PT of telephone-event. */
#ifndef PJMEDIA_RTP_PT_TELEPHONE_EVENTS
#  define PJMEDIA_RTP_PT_TELEPHONE_EVENTS 96
#endif
#define PJMEDIA_RTP_PT_TELEPHONE_EVENTS_STR "96"

/* DTMF event length in RTP clock units. */
#ifndef PJMEDIA_DTMF_DURATION
#  define PJMEDIA_DTMF_DURATION 1600
#endif

#ifndef PJMEDIA_STREAM_SIZE
#  define PJMEDIA_STREAM_SIZE 1000
#endif
#ifndef PJMEDIA_STREAM_INC
#  define PJMEDIA_STREAM_INC 1000
#endif

/* Silence detector defaults. */
#ifndef PJMEDIA_SILENCE_DET_THRESHOLD
#  define PJMEDIA_SILENCE_DET_THRESHOLD 4
#endif
#ifndef PJMEDIA_SILENCE_DET_MAX_THRESHOLD
#  define PJMEDIA_SILENCE_DET_MAX_THRESHOLD 0x10000
#endif

/* Default device latencies in ms. */
#ifndef PJMEDIA_SND_DEFAULT_REC_LATENCY
#  define PJMEDIA_SND_DEFAULT_REC_LATENCY 100
#endif
#ifndef PJMEDIA_SND_DEFAULT_PLAY_LATENCY
#  if defined(_WIN32)
#    define PJMEDIA_SND_DEFAULT_PLAY_LATENCY 160
#  else
#    define PJMEDIA_SND_DEFAULT_PLAY_LATENCY 140
#  endif
#endif

/* Number of workers an endpoint may run. */
#define PJMEDIA_MAX_WORKER_THREADS 16

#define PJMEDIA_CONF_USE_SWITCH_BOARD 0

#endif /* __PJMEDIA_CONFIG_H__ */
