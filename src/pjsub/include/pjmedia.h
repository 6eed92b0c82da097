/* Umbrella header of the media library. */
#ifndef __PJMEDIA_H__
#define __PJMEDIA_H__

#include <pjmedia/types.h>
#include <pjmedia/config.h>
#include <pjmedia/errno.h>
#include <pjmedia/signatures.h>
#include <pjmedia/format.h>
#include <pjmedia/frame.h>
#include <pjmedia/port.h>
#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/alaw_ulaw.h>
#include <pjmedia/g711.h>
#include <pjmedia/audiodev.h>
#include <pjmedia/conference.h>
#include <pjmedia/delaybuf.h>
#include <pjmedia/resample.h>
#include <pjmedia/sound_port.h>
#include <pjmedia/jbuf.h>
#include <pjmedia/rtp.h>
#include <pjmedia/rtcp.h>
#include <pjmedia/sdp.h>
#include <pjmedia/sdp_neg.h>
#include <pjmedia/transport.h>
#include <pjmedia/transport_udp.h>
#include <pjmedia/stream.h>

#endif /* __PJMEDIA_H__ */
