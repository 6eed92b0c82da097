/* Default payload types of the dynamic audio codecs. */
#ifndef __PJMEDIA_CODEC_TYPES_H__
#define __PJMEDIA_CODEC_TYPES_H__

#include <pjmedia/codec.h>
#include <pjmedia-codec/config.h>

/* Numbers follow telephone-event (96). Only logs and normalised stream info show them;
 * negotiation uses the SDP's numbers. */
enum pjmedia_audio_pt {
    PJMEDIA_RTP_PT_START = PJMEDIA_RTP_PT_DYNAMIC,
    PJMEDIA_RTP_PT_SPEEX_NB,        /* 97 */
    PJMEDIA_RTP_PT_SPEEX_WB,
    PJMEDIA_RTP_PT_SPEEX_UWB,
    PJMEDIA_RTP_PT_SILK_NB,         /* 100 */
    PJMEDIA_RTP_PT_SILK_MB,
    PJMEDIA_RTP_PT_SILK_WB,
    PJMEDIA_RTP_PT_SILK_SWB,
    PJMEDIA_RTP_PT_ILBC,            /* 104 */
    PJMEDIA_RTP_PT_AMR,
    PJMEDIA_RTP_PT_AMRWB,
    PJMEDIA_RTP_PT_AMRWBE,
    PJMEDIA_RTP_PT_G726_16,         /* 108 */
    PJMEDIA_RTP_PT_G726_24,
    PJMEDIA_RTP_PT_G726_32,
    PJMEDIA_RTP_PT_G726_40,
    PJMEDIA_RTP_PT_G722_1_16,       /* 112 */
    PJMEDIA_RTP_PT_G722_1_24,
    PJMEDIA_RTP_PT_G722_1_32,
    PJMEDIA_RTP_PT_G7221C_24,
    PJMEDIA_RTP_PT_G7221C_32,
    PJMEDIA_RTP_PT_G7221C_48,
    PJMEDIA_RTP_PT_G7221_RSV1,
    PJMEDIA_RTP_PT_G7221_RSV2,
    PJMEDIA_RTP_PT_L16_8KHZ_MONO,   /* 120 */
    PJMEDIA_RTP_PT_L16_8KHZ_STEREO,
    PJMEDIA_RTP_PT_L16_16KHZ_MONO,
    PJMEDIA_RTP_PT_L16_16KHZ_STEREO
};

#endif /* __PJMEDIA_CODEC_TYPES_H__ */
