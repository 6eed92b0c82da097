/* Frame boundaries inside a Speex payload: a packet may carry several frames back to back, not
 * aligned to bytes. */
#ifndef PJSUB_INTERNAL_SPEEX_FRAMES_H
#define PJSUB_INTERNAL_SPEEX_FRAMES_H

#include <pjmedia/frame.h>

namespace pjsub {

// Splits a payload of a Speex mode with `layers` layers above narrowband (0 NB, 1 WB, 2 UWB).
// Each frame points at the byte holding its first bit, bit_info holds the bit offset within
// that byte (0..7) and size runs to the byte holding its last bit; timestamps advance by
// samplesPerFrame. In-band signalling ahead of a frame belongs to it. *count: room in, frames
// out. PJMEDIA_CODEC_EBADBITSTREAM when the first frame cannot be read; a bad frame after good
// ones ends the payload there.
pj_status_t SpeexSplitFrames(void *pkt, pj_size_t size, unsigned layers, const pj_timestamp *ts,
                             unsigned samplesPerFrame, unsigned *count, pjmedia_frame frames[]);

} // namespace pjsub

#endif /* PJSUB_INTERNAL_SPEEX_FRAMES_H */
