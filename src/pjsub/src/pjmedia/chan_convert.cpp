#include "internal/chan_convert.h"

#include <string.h>

extern "C" pj_bool_t pjsub_chan_convert(const pj_int16_t *in, unsigned in_ch, pj_int16_t *out, unsigned out_ch,
                                        unsigned frames)
{
    if (in_ch == out_ch) {
        if (in != out)
            memmove(out, in, (size_t)frames * in_ch * sizeof(pj_int16_t));
        return PJ_TRUE;
    }
    if (out_ch == 1) {
        // Forward: out[i] is written after in[i * in_ch ...] was read, so in place is safe.
        for (unsigned i = 0; i < frames; ++i) {
            int sum = 0;
            for (unsigned c = 0; c < in_ch; ++c)
                sum += in[i * in_ch + c];
            out[i] = (pj_int16_t)(sum / (int)in_ch);
        }
        return PJ_TRUE;
    }
    if (in_ch == 1) {
        // Backward for the same reason in the other direction.
        for (unsigned i = frames; i-- > 0;) {
            pj_int16_t v = in[i];
            for (unsigned c = 0; c < out_ch; ++c)
                out[i * out_ch + c] = v;
        }
        return PJ_TRUE;
    }
    return PJ_FALSE;
}
