/* The resampler's fixed-ratio kernels: 2x up-samplers, the 2x and 4x decimators and the
 * fixed 3/2 and 3 decimators. */
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkResampler.h"
#include "SilkCodec/SilkResamplerPrivate.h"
#include "SilkCodec/SilkTables.h"

/* Coefficients of the two all-pass branches shared by Up2Low, Up4 and the 2x decimators. The
   second of each pair is written as a value above 32767 minus 65536 so it fits int16; it goes
   through AllPassLarge, which adds y back onto y*c. */
#define UP2_LOW_0 8102
#define UP2_LOW_1 (36783 - 65536)
#define DOWN2_0 9872
#define DOWN2_1 (39809 - 65536)

/* The even and odd branches of the high-quality interpolator each cascade these two coefficients,
   and each second entry goes through AllPassLarge. kNotch feeds the output filter in Notch. */
static const int16_t kUp2High0[2] = {4280, 33727 - 65536};
static const int16_t kUp2High1[2] = {16295, 54015 - 65536};
static const int16_t kNotch[4] = {7864, -3604, 13107, 28508};

/* First-order all-pass section, returns the output and updates the state. */
static int32_t AllPassPlain(int32_t x, int32_t *s, int32_t c)
{
    /* The wrapping helpers let overflow wrap. The state kept for the next sample is x + v, while
       the output is the old state + v. */
    int32_t y = SilkFix_SubWrap(x, *s);
    int32_t v = SilkFix_MulWB(y, c);
    int32_t out = SilkFix_AddWrap(*s, v);
    *s = SilkFix_AddWrap(x, v);
    return out;
}

/* The same with a coefficient above 1 (y + y * c). */
static int32_t AllPassLarge(int32_t x, int32_t *s, int32_t c)
{
    int32_t y = SilkFix_SubWrap(x, *s);
    int32_t v = SilkFix_MlaWB(y, y, c);
    int32_t out = SilkFix_AddWrap(*s, v);
    *s = SilkFix_AddWrap(x, v);
    return out;
}

/* Doubles the rate: each input gives an even output from branch s[0] and an odd one from branch
   s[1], so out needs 2*count samples. Inputs are scaled to Q10 and rounded back with saturation. */
void SilkResampler_Up2Low(int32_t *s, int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        int32_t x = SilkFix_Shl(in[k], 10);
        out[2 * k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(AllPassPlain(x, &s[0], UP2_LOW_0), 10));
        out[2 * k + 1] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(AllPassLarge(x, &s[1], UP2_LOW_1), 10));
    }
}

/* Quadruples the rate by running Up2Low's two branches on the same two state words and repeating
   each output of the pair, so out needs 4*count samples. */
void SilkResampler_Up4(int32_t *s, int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        int32_t x = SilkFix_Shl(in[k], 10);
        int16_t even = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(AllPassPlain(x, &s[0], UP2_LOW_0), 10));
        int16_t odd = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(AllPassLarge(x, &s[1], UP2_LOW_1), 10));
        out[4 * k] = out[4 * k + 1] = even;
        out[4 * k + 2] = out[4 * k + 3] = odd;
    }
}

/* Reads both states but updates only *b. Up2High swaps the two pointers between its even and odd
   calls, so each call's written state is the other call's read-only one. */
static int16_t Notch(int32_t v, int32_t *a, int32_t *b)
{
    v = SilkFix_MlaWB(v, *b, kNotch[2]);
    v = SilkFix_MlaWB(v, *a, kNotch[1]);
    int32_t out = SilkFix_MlaWB(v, *a, kNotch[0]);
    *b = SilkFix_SubWrap(v, *b);
    /* Adding 256 before the right shift by 9 rounds to nearest. */
    return (int16_t)SilkFix_Sat16(SilkFix_MlaWB(256, out, kNotch[3]) >> 9);
}

/* Uses six state words: s[0..1] for the even cascade, s[2..3] for the odd cascade, and s[4..5] for
   the notch states shared by both phases. Because of the pointer swap, the even call must come
   before the odd one. */
void SilkResampler_Up2High(int32_t *s, int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        int32_t x = SilkFix_Shl(in[k], 10);
        int32_t even = AllPassLarge(AllPassPlain(x, &s[0], kUp2High0[0]), &s[1], kUp2High0[1]);
        out[2 * k] = Notch(even, &s[4], &s[5]);
        int32_t odd = AllPassLarge(AllPassPlain(x, &s[2], kUp2High1[0]), &s[3], kUp2High1[1]);
        out[2 * k + 1] = Notch(odd, &s[5], &s[4]);
    }
}

/* Makes one output from two successive inputs: the earlier one through s[0]'s branch and the later
   one through s[1]'s, summed. */
static int32_t Down2Pair(int32_t *s, int32_t x0, int32_t x1)
{
    int32_t out = AllPassLarge(x0, &s[0], DOWN2_1);
    return SilkFix_AddWrap(out, AllPassPlain(x1, &s[1], DOWN2_0));
}

void SilkResampler_Down2(int32_t *s, int16_t *out, const int16_t *in, int32_t count)
{
    /* Gives count/2 outputs; a trailing odd sample is never read. Shifting by 11 rather than 10
       halves the two-branch sum. */
    for (int32_t k = 0; k < count / 2; k++) {
        int32_t v = Down2Pair(s, SilkFix_Shl(in[2 * k], 10), SilkFix_Shl(in[2 * k + 1], 10));
        out[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 11));
    }
}

void SilkResampler_Down4(int32_t *s, int16_t *out, const int16_t *in, int32_t count)
{
    for (int32_t k = 0; k < count / 4; k++) {
        /* Pairs are summed first, so shifting by 9 puts each sum at the scale a single Q10 sample
           would have. There are count/4 outputs, and any remainder is ignored. */
        int32_t x0 = SilkFix_Shl(in[4 * k] + in[4 * k + 1], 9);
        int32_t x1 = SilkFix_Shl(in[4 * k + 2] + in[4 * k + 3], 9);
        out[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(Down2Pair(s, x0, x1), 11));
    }
}

void SilkResampler_Ar2(int32_t *s, int32_t *outQ8, const int16_t *in, const int16_t *aQ14, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        /* Each output is written before the state update, so it depends on earlier inputs only
           through s[0] and s[1]. */
        int32_t v = SilkFix_AddWrap(s[0], SilkFix_Shl(in[k], 8));
        outQ8[k] = v;
        v = SilkFix_Shl(v, 2);
        s[0] = SilkFix_MlaWB(s[1], v, aQ14[0]);
        s[1] = SilkFix_MulWB(v, aQ14[1]);
    }
}

static int16_t Q6Out(int32_t v)
{
    return (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 6));
}

void SilkResampler_Down3Over2(int32_t *memory, int16_t *out, const int16_t *in, int32_t count)
{
    /* memory holds 4 filtered history samples followed by the 2 Ar2 state words, 6 in all. The
       table's first two entries are the Ar2 coefficients and the next four are the FIR taps. */
    enum { HISTORY = 4 };
    const int16_t *c = SilkTable_Resampler2To3Low;
    int32_t buf[SILK_RESAMPLER_MAX_BATCH + HISTORY];
    for (int32_t i = 0; i < HISTORY; i++)
        buf[i] = memory[i];
    /* n outlives the loop because the final history copy reads buf[n..]. A count of 0 makes one
       empty pass and writes the history back unchanged. */
    int32_t n = 0;
    for (;;) {
        /* Passes of at most 480 samples keep buf on the stack. buf[0..3] is the previous pass's
           tail and buf[4..] holds the new filtered samples. */
        n = count < SILK_RESAMPLER_MAX_BATCH ? count : SILK_RESAMPLER_MAX_BATCH;
        SilkResampler_Ar2(&memory[HISTORY], &buf[HISTORY], in, c, n);
        const int32_t *b = buf;
        /* Each group of 3 inputs yields 2 outputs that use the taps in mirrored order; a
           480-sample pass gives 160 groups and 320 outputs. */
        for (int32_t left = n; left > 2; left -= 3, b += 3) {
            int32_t v = SilkFix_MulWB(b[0], c[2]);
            v = SilkFix_MlaWB(v, b[1], c[3]);
            v = SilkFix_MlaWB(v, b[2], c[5]);
            v = SilkFix_MlaWB(v, b[3], c[4]);
            *out++ = Q6Out(v);
            v = SilkFix_MulWB(b[1], c[4]);
            v = SilkFix_MlaWB(v, b[2], c[5]);
            v = SilkFix_MlaWB(v, b[3], c[3]);
            v = SilkFix_MlaWB(v, b[4], c[2]);
            *out++ = Q6Out(v);
        }
        in += n;
        count -= n;
        if (count <= 0)
            break;
        /* Carries the last 4 filtered samples to the front for the next pass. */
        for (int32_t i = 0; i < HISTORY; i++)
            buf[i] = buf[n + i];
    }
    for (int32_t i = 0; i < HISTORY; i++)
        memory[i] = buf[n + i];
}

void SilkResampler_Down3(int32_t *memory, int16_t *out, const int16_t *in, int32_t count)
{
    /* memory holds 6 history samples and then 2 Ar2 state words, 8 in all. */
    enum { HISTORY = 6 };
    const int16_t *c = SilkTable_Resampler1To3Low;
    int32_t buf[SILK_RESAMPLER_MAX_BATCH + HISTORY];
    for (int32_t i = 0; i < HISTORY; i++)
        buf[i] = memory[i];
    int32_t n = 0;
    for (;;) {
        n = count < SILK_RESAMPLER_MAX_BATCH ? count : SILK_RESAMPLER_MAX_BATCH;
        SilkResampler_Ar2(&memory[HISTORY], &buf[HISTORY], in, c, n);
        const int32_t *b = buf;
        for (int32_t left = n; left > 2; left -= 3, b += 3) {
            /* Symmetric 6-tap FIR: pairing samples equally far from the centre needs only 3
               multiplies. Gives one output per 3 inputs. */
            int32_t v = SilkFix_MulWB(SilkFix_AddWrap(b[0], b[5]), c[2]);
            v = SilkFix_MlaWB(v, SilkFix_AddWrap(b[1], b[4]), c[3]);
            v = SilkFix_MlaWB(v, SilkFix_AddWrap(b[2], b[3]), c[4]);
            *out++ = Q6Out(v);
        }
        in += n;
        count -= n;
        if (count <= 0)
            break;
        for (int32_t i = 0; i < HISTORY; i++)
            buf[i] = buf[n + i];
    }
    for (int32_t i = 0; i < HISTORY; i++)
        memory[i] = buf[n + i];
}
