/* Pitch-residual preparation: windowed LPC analysis of the last 24 ms and the whitened buffer. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkLpcFloat.h"
#include "SilkCodec/SilkPitch.h"

#define WINDOW_MS 24
#define SLOPE_MS 2
#define MAX_ORDER SILK_MAX_ORDER

/* Generates the sine by the recurrence s[n+1] = d * s[n] - s[n-1], with d = 2 - c^2. The odd
   samples take s values and the even samples take the average of the two around them. A rising
   window starts from 0 and c, a falling one from 1 and d / 2. length must be a multiple of 4; 2 ms
   at the supported rates gives 16, 24, 32 or 48. */
void SilkPitch_SineWindow(float *out, const float *in, int32_t rising, int32_t length)
{
    float c = 3.14159265358979f / (float)(length + 1);
    float d = 2.0f - c * c;
    float s0, s1;
    if (rising) {
        s0 = 0.0f;
        s1 = c;
    } else {
        s0 = 1.0f;
        s1 = d / 2.0f;
    }
    for (int32_t k = 0; k < length; k += 4) {
        out[k] = in[k] * 0.5f * (s0 + s1);
        out[k + 1] = in[k + 1] * s1;
        s0 = d * s1 - s0;
        out[k + 2] = in[k + 2] * 0.5f * (s1 + s0);
        out[k + 3] = in[k + 3] * s0;
        s1 = d * s0 - s1;
    }
}

/* Reflection coefficients and residual energy from autocorrelations. */
static float Schur(float *rc, const float *r, int32_t order)
{
    double c[MAX_ORDER + 1][2];
    for (int32_t k = 0; k <= order; k++)
        c[k][0] = c[k][1] = r[k];
    for (int32_t k = 0; k < order; k++) {
        /* Clamps the error energy at 1e-9, so a silent window gives finite zero-ish coefficients
           instead of a division by zero. */
        double den = c[0][1] > 1e-9 ? c[0][1] : 1e-9;
        double t = -c[k + 1][0] / den;
        rc[k] = (float)t;
        for (int32_t n = 0; n < order - k; n++) {
            double c1 = c[n + k + 1][0], c2 = c[n][1];
            c[n + k + 1][0] = c1 + c2 * t;
            c[n][1] = c2 + c1 * t;
        }
    }
    return (float)c[0][1];
}

static void ReflectionToPrediction(float *a, const float *rc, int32_t order)
{
    float tmp[MAX_ORDER];
    for (int32_t k = 0; k < order; k++) {
        for (int32_t n = 0; n < k; n++)
            tmp[n] = a[n];
        for (int32_t n = 0; n < k; n++)
            a[n] += tmp[k - n - 1] * rc[k];
        /* Step-up recursion. tmp holds the previous order's coefficients so that the in-place
           update reads unmodified values. The sign of rc is flipped to match the convention that
           x[n] is predicted by sum a[j] x[n-1-j]. */
        a[k] = -rc[k];
    }
}

void SilkPitch_Lags(SilkPitchResult *out, float *residual, float *ltpCorrelation, const SilkPitchInput *in,
                    const float *buffer)
{
    int32_t khz = in->rateKhz;
    if (khz != 8 && khz != 12 && khz != 16 && khz != 24) {
        memset(out, 0, sizeof(*out));
        out->signalType = SILK_UNVOICED;
        return;
    }
    /* 42 ms is the 40 ms analysed plus 2 ms of look-ahead. The LPC window covers only the last 24
       ms, with 2 ms sine tapers at each end. */
    int32_t length = 42 * khz;
    int32_t windowLength = WINDOW_MS * khz, slope = SLOPE_MS * khz;
    int32_t order = in->lpcOrder < 0 ? 0 : (in->lpcOrder < MAX_ORDER ? in->lpcOrder : MAX_ORDER);
    float window[WINDOW_MS * 24];
    const float *src = buffer + length - windowLength;
    SilkPitch_SineWindow(window, src, 1, slope);
    memcpy(window + slope, src + slope, sizeof(float) * (size_t)(windowLength - 2 * slope));
    SilkPitch_SineWindow(window + windowLength - slope, src + windowLength - slope, 0, slope);

    float r[MAX_ORDER + 1] = {0}, rc[MAX_ORDER], a[MAX_ORDER] = {0};
    for (int32_t lag = 0; lag <= order; lag++) {
        double s = 0.0;
        for (int32_t i = 0; i + lag < windowLength; i++)
            s += (double)window[i] * window[i + lag];
        r[lag] = (float)s;
    }
    /* Adds a 1e-3 white-noise floor to r[0], which keeps the Schur recursion well conditioned for
       nearly tonal input. */
    r[0] += r[0] * 1e-3f;
    float resNrg = Schur(rc, r, order);
    out->predictionGain = r[0] / (resNrg > 1.0f ? resNrg : 1.0f);
    ReflectionToPrediction(a, rc, order);
    SilkLpc_BandwidthExpandFloat(a, order, 0.99f);
    /* The residual spans the whole 42 ms buffer. By the analysis filter's rule, its first order
       samples are 0. */
    SilkLpc_AnalysisFilter(residual, a, buffer, length, order);

    /* For example, order 16, speech activity 0.5 and tilt 0 give 0.336 + 0.15 * prevSignalType. A
       voiced previous frame or quieter speech therefore changes how much correlation counts as
       voiced. */
    float threshold2 = 0.45f - 0.004f * order - 0.1f * in->speechActivity +
                       0.15f * (float)in->prevSignalType - 0.1f * in->inputTilt;
    float threshold1 = in->thresholdQ16 / 65536.0f;
    out->signalType = SilkPitch_Search(residual, out->lags, &out->lagIndex, &out->contourIndex, ltpCorrelation,
                                       in->prevLag, threshold1, threshold2, khz, in->searchLevel)
                          ? SILK_UNVOICED
                          : SILK_VOICED;
}
