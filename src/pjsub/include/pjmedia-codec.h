/* Umbrella header of the audio codecs. */
#ifndef __PJMEDIA_CODEC_PJMEDIA_CODEC_H__
#define __PJMEDIA_CODEC_PJMEDIA_CODEC_H__

#include <pjmedia-codec/config.h>
#include <pjmedia-codec/types.h>
#include <pjmedia-codec/audio_codecs.h>

#endif /* __PJMEDIA_CODEC_PJMEDIA_CODEC_H__ */
