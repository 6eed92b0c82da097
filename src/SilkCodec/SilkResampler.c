/* Resampler set-up and the two polyphase kernels (IIR/FIR interpolator, decimating FIR). */
#include "SilkCodec/SilkResampler.h"

#include <string.h>

#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkResamplerPrivate.h"
#include "SilkCodec/SilkTables.h"

/* Counts of history samples kept in firMemory between calls, placed ahead of each new batch. */
#define INTERPOLATION_TAPS 6
#define DECIMATION_TAPS 12

static void Copy(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count)
{
    (void)rs;
    /* memmove, so out may equal in. */
    memmove(out, in, count * sizeof(int16_t));
}

static void Up2Only(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count)
{
    SilkResampler_Up2High(rs->iirMemory, out, in, count);
}

/* Two cascaded second-order sections with states s[0..3], run in Q8. The output is scaled by c[6]
   and rounded back to 16 bits. Interpolate uses it for the 441-based ratios, which skip the 2x
   step. */
static void Arma4(int32_t *s, int16_t *out, const int16_t *in, const int16_t *c, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        int32_t inQ8 = SilkFix_Shl(in[k], 8);
        int32_t out1 = SilkFix_AddWrap(inQ8, SilkFix_Shl(s[0], 2));
        int32_t out2 = SilkFix_AddWrap(out1, SilkFix_Shl(s[2], 2));
        s[0] = SilkFix_MlaWB(SilkFix_MlaWB(s[1], inQ8, c[0]), out1, c[2]);
        s[2] = SilkFix_MlaWB(SilkFix_MlaWB(s[3], out1, c[1]), out2, c[4]);
        s[1] = SilkFix_MlaWB(inQ8 >> 2, out1, c[3]);
        s[3] = SilkFix_MlaWB(out1 >> 2, out2, c[5]);
        out[k] = (int16_t)SilkFix_Sat16(SilkFix_MlaWB(128, out2, c[6]) >> 8);
    }
}

static void Interpolate(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count)
{
    int16_t buf[2 * SILK_RESAMPLER_MAX_BATCH + INTERPOLATION_TAPS];
    for (int32_t i = 0; i < INTERPOLATION_TAPS; i++)
        buf[i] = (int16_t)rs->firMemory[i];
    int32_t n = 0;
    for (;;) {
        n = count < rs->batchSize ? count : rs->batchSize;
        if (rs->input2x)
            rs->up2Kernel(rs->iirMemory, &buf[INTERPOLATION_TAPS], in, n);
        else
            Arma4(rs->iirMemory, &buf[INTERPOLATION_TAPS], in, rs->coefficients, n);
        /* When input2x is set, the batch was doubled, so the buffer holds n << 1 new samples. end
           and index are positions in that buffer in Q16. */
        int32_t end = n << (16 + rs->input2x);
        for (int32_t index = 0; index < end; index += rs->invRatioQ16) {
            /* The fraction picks one of 144 phases as (fraction·144) >> 16. The last three taps
               use the mirrored phase 143 - phase in reverse order, so one table serves both
               halves. */
            int32_t phase = SilkFix_MulWB(index & 0xFFFF, 144);
            const int16_t *b = &buf[index >> 16];
            const int16_t *t1 = SilkTable_ResamplerInterpolation[phase];
            const int16_t *t2 = SilkTable_ResamplerInterpolation[143 - phase];
            int32_t v = b[0] * t1[0] + b[1] * t1[1] + b[2] * t1[2] + b[3] * t2[2] + b[4] * t2[1] + b[5] * t2[0];
            *out++ = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 15));
        }
        in += n;
        count -= n;
        if (count <= 0)
            break;
        /* Keeps the last INTERPOLATION_TAPS samples as history for the next batch. */
        memmove(buf, &buf[n << rs->input2x], INTERPOLATION_TAPS * sizeof(int16_t));
    }
    for (int32_t i = 0; i < INTERPOLATION_TAPS; i++)
        rs->firMemory[i] = buf[(n << rs->input2x) + i];
}

static void Decimate(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count)
{
    int16_t halved[SILK_RESAMPLER_MAX_BATCH / 2];
    int32_t buf[SILK_RESAMPLER_MAX_BATCH + DECIMATION_TAPS];
    /* The first two coefficients feed SilkResampler_Ar2; the FIR taps follow them. */
    const int16_t *taps = &rs->coefficients[2];
    memcpy(buf, rs->firMemory, DECIMATION_TAPS * sizeof(int32_t));
    int32_t n = 0;
    for (;;) {
        n = count < rs->batchSize ? count : rs->batchSize;
        if (rs->input2x) {
            SilkResampler_Down2(rs->down2Memory, halved, in, n);
            n >>= 1;
            SilkResampler_Ar2(rs->iirMemory, &buf[DECIMATION_TAPS], halved, rs->coefficients, n);
        } else {
            SilkResampler_Ar2(rs->iirMemory, &buf[DECIMATION_TAPS], in, rs->coefficients, n);
        }
        int32_t end = n << 16;
        for (int32_t index = 0; index < end; index += rs->invRatioQ16) {
            const int32_t *b = &buf[index >> 16];
            int32_t v = 0;
            /* With one fraction the 12-tap filter is symmetric, so mirrored samples are added
               first and 6 multiplies suffice. Otherwise branch = (fraction·firFractions) >> 16
               picks a 6-tap set, and the mirrored set firFractions - 1 - branch, reversed, serves
               the second half. */
            if (rs->firFractions == 1) {
                for (int32_t j = 0; j < DECIMATION_TAPS / 2; j++)
                    v = SilkFix_MlaWB(v, SilkFix_AddWrap(b[j], b[DECIMATION_TAPS - 1 - j]), taps[j]);
            } else {
                int32_t branch = SilkFix_MulWB(index & 0xFFFF, rs->firFractions);
                const int16_t *first = &taps[(DECIMATION_TAPS / 2) * branch];
                const int16_t *second = &taps[(DECIMATION_TAPS / 2) * (rs->firFractions - 1 - branch)];
                for (int32_t j = 0; j < DECIMATION_TAPS / 2; j++)
                    v = SilkFix_MlaWB(v, b[j], first[j]);
                for (int32_t j = 0; j < DECIMATION_TAPS / 2; j++)
                    v = SilkFix_MlaWB(v, b[DECIMATION_TAPS - 1 - j], second[j]);
            }
            *out++ = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 6));
        }
        in += n << rs->input2x;
        count -= n << rs->input2x;
        if (count <= rs->input2x)
            break;
        memmove(buf, &buf[n], DECIMATION_TAPS * sizeof(int32_t));
    }
    memcpy(rs->firMemory, &buf[n], DECIMATION_TAPS * sizeof(int32_t));
}

static int32_t Gcd(int32_t a, int32_t b)
{
    while (b) {
        int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static int32_t MulWW(int32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * b) >> 16);
}

int32_t SilkResampler_Setup(SilkResampler *rs, int32_t inRate, int32_t outRate)
{
    /* Zeroing leaves the kernels null, the stage counts 0 and magic unset unless set-up succeeds. */
    memset(rs, 0, sizeof(*rs));
    if (inRate < 8000 || inRate > 192000 || outRate < 8000 || outRate > 192000)
        return -1;
    rs->inRateHz = inRate;
    rs->outRateHz = outRate;
    /* preDecimators and postUpsamplers count halvings or doublings: above 96 kHz a factor of 4 is
       used, and above 48 kHz a factor of 2. */
    if (inRate > 96000) {
        rs->preDecimators = 2;
        rs->preDownKernel = SilkResampler_Down4;
    } else if (inRate > 48000) {
        rs->preDecimators = 1;
        rs->preDownKernel = SilkResampler_Down2;
    }
    if (outRate > 96000) {
        rs->postUpsamplers = 2;
        rs->postUpKernel = SilkResampler_Up4;
    } else if (outRate > 48000) {
        rs->postUpsamplers = 1;
        rs->postUpKernel = SilkResampler_Up2Low;
    }
    if (rs->preDecimators + rs->postUpsamplers > 0) {
        /* The overall ratio is in Q16, rounded up until ratio·inRate ≥ outRate. Example: 192000 →
           48000 gives exactly 16384. The main kernel then works at the shifted rates. */
        rs->ratioQ16 = ((outRate << 13) / inRate) << 3;
        while (MulWW(rs->ratioQ16, inRate) < outRate)
            rs->ratioQ16++;
        rs->outerBatchSize = inRate / 100;
        inRate >>= rs->preDecimators;
        outRate >>= rs->postUpsamplers;
    }
    rs->batchSize = inRate / 100;
    /* When inRate is not a multiple of 100, a batch holds whole cycles of inRate/gcd input
       samples, so every batch starts at the same phase. Example: 11025 → 8000 has gcd 25, giving a
       cycle of 441. */
    if (rs->batchSize * 100 != inRate) {
        int32_t cycle = inRate / Gcd(inRate, outRate);
        int32_t cycles = SILK_RESAMPLER_MAX_BATCH / cycle;
        rs->batchSize = cycles > 0 ? cycles * cycle : SILK_RESAMPLER_MAX_BATCH;
    }
    int32_t up = 0, down = 0;
    if (outRate == inRate) {
        rs->mainKernel = Copy;
    } else if (outRate == 2 * inRate) {
        rs->mainKernel = Up2Only;
    } else if (outRate > inRate) {
        rs->mainKernel = Interpolate;
        up = 1;
    } else {
        /* Exact ratios are decimated by a polyphase FIR. The halve entries first halve the input,
           then reuse the 1:2 or 1:3 table. */
        static const struct {
            int32_t out, in, fractions, halve;
            const int16_t *table;
        } kDown[] = {
            {3, 4, 3, 0, SilkTable_Resampler3To4}, {2, 3, 2, 0, SilkTable_Resampler2To3},
            {1, 2, 1, 0, SilkTable_Resampler1To2}, {3, 8, 3, 0, SilkTable_Resampler3To8},
            {1, 3, 1, 0, SilkTable_Resampler1To3}, {1, 4, 1, 1, SilkTable_Resampler1To2},
            {1, 6, 1, 1, SilkTable_Resampler1To3},
        };
        static const struct {
            int32_t out;
            const int16_t *table;
        } kArma[] = {{80, SilkTable_Resampler80To441},   {120, SilkTable_Resampler120To441},
                     {160, SilkTable_Resampler160To441}, {240, SilkTable_Resampler240To441},
                     {320, SilkTable_Resampler320To441}};
        for (size_t i = 0; i < sizeof(kDown) / sizeof(kDown[0]) && !rs->mainKernel; i++) {
            if (outRate * kDown[i].in == inRate * kDown[i].out) {
                rs->mainKernel = Decimate;
                rs->firFractions = kDown[i].fractions;
                rs->coefficients = kDown[i].table;
                down = kDown[i].halve;
            }
        }
        for (size_t i = 0; i < sizeof(kArma) / sizeof(kArma[0]) && !rs->mainKernel; i++) {
            /* Ratios of out/441 are handled by Interpolate through Arma4 without the 2x step.
               Example: 44100 → 8000 matches 80/441. */
            if (outRate * 441 == inRate * kArma[i].out) {
                rs->mainKernel = Interpolate;
                rs->coefficients = kArma[i].table;
            }
        }
        /* Any other downsampling ratio is upsampled 2x and then interpolated. */
        if (!rs->mainKernel) {
            rs->mainKernel = Interpolate;
            up = 1;
        }
    }
    if (up)
        rs->up2Kernel = inRate > 24000 ? SilkResampler_Up2Low : SilkResampler_Up2High;
    rs->input2x = up | down;
    /* invRatioQ16 is the input step per output within the kernel's buffer, doubled when up and
       halved when down. It is nudged up until outRate steps cover the input. Example: 8000 → 12000
       computes 87380 and ends at 87382, about 4/3 in the doubled buffer. */
    rs->invRatioQ16 = ((inRate << (14 + up - down)) / outRate) << 2;
    while (MulWW(rs->invRatioQ16, outRate << down) < (inRate << up))
        rs->invRatioQ16++;
    rs->magic = SILK_RESAMPLER_MAGIC;
    return 0;
}

int32_t SilkResampler_Process(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count)
{
    /* Refuses a resampler that Setup did not complete. */
    if (rs->magic != SILK_RESAMPLER_MAGIC)
        return -1;
    if (rs->preDecimators + rs->postUpsamplers == 0) {
        rs->mainKernel(rs, out, in, count);
        return 0;
    }
    int16_t inner[SILK_RESAMPLER_MAX_BATCH];
    int16_t outer[SILK_RESAMPLER_MAX_BATCH];
    while (count > 0) {
        int32_t n = count < rs->outerBatchSize ? count : rs->outerBatchSize;
        /* m is the output count for n inputs, (ratioQ16·n) >> 16. Example: 192000 → 48000 takes
           1920 inputs per batch, pre-decimated by 4 to 480 and copied, so m = 480. */
        int32_t m = SilkFix_MulWB(rs->ratioQ16, n);
        if (rs->preDecimators > 0) {
            rs->preDownKernel(rs->preDownMemory, inner, in, n);
            if (rs->postUpsamplers > 0) {
                rs->mainKernel(rs, outer, inner, n >> rs->preDecimators);
                rs->postUpKernel(rs->postUpMemory, out, outer, m >> rs->postUpsamplers);
            } else {
                rs->mainKernel(rs, out, inner, n >> rs->preDecimators);
            }
        } else {
            rs->mainKernel(rs, outer, in, n);
            rs->postUpKernel(rs->postUpMemory, out, outer, m >> rs->postUpsamplers);
        }
        in += n;
        out += m;
        count -= n;
    }
    return 0;
}
