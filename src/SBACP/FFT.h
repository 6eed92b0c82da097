// Mixed-radix FFTs sized for the canceller's 50 Hz grid: complex N = M x N1 with N1 = 5K
// (K = 4, 8, 12, 16) and M in {1, 2, 4, 8, 12, 16}, a real transform of 2N points on top of it
// and a cosine transform. Complex data is interleaved (re, im) floats. Plans are read-only once
// created, so one plan may serve several callers that never run a transform at the same time
// through the same work buffer (only C_CosFFT owns one).
#pragma once

#include <stdint.h>

struct SBACP_Complex {
    float re;
    float im;
};

// One N1-point prime-factor transform; result q lands at out[q * stride].
typedef void (*SBACP_PfaKernel)(const SBACP_Complex* in, SBACP_Complex* out, int32_t stride);

class C_FFT {
public:
    C_FFT();
    ~C_FFT();
    C_FFT(const C_FFT&) = delete;
    C_FFT& operator=(const C_FFT&) = delete;

    // Supported: N1 in {20, 40, 60, 80}, N / N1 in {1, 2, 4, 8, 12, 16}; other sizes leave the
    // plan invalid and every transform a no-op. Returns whether the size is supported.
    bool Create(int32_t n1, int32_t n);
    void Destroy();
    bool IsValid() const { return m_N > 0; }
    int32_t Size() const { return m_N; }

    // N complex values in `in` (overwritten as work space), N results in `out` (natural order,
    // unscaled); `in` must not be `out`. Forward uses e^(-j..), inverse e^(+j..) without 1/N.
    void Forward(SBACP_Complex* out, SBACP_Complex* in) const;
    void Inverse(SBACP_Complex* out, SBACP_Complex* in) const;

private:
    template <int S>
    void Run(SBACP_Complex* out, SBACP_Complex* in) const;

    int32_t m_N1;
    int32_t m_N;
    int32_t m_M;
    SBACP_PfaKernel m_forward;
    SBACP_PfaKernel m_inverse;
    SBACP_Complex* m_twiddle; // N1 x (M - 1): e^(j 2 pi i / N)
};

// Real transform of 2Nc samples on a complex plan of Nc points.
class C_RealFFT {
public:
    C_RealFFT();
    ~C_RealFFT();
    C_RealFFT(const C_RealFFT&) = delete;
    C_RealFFT& operator=(const C_RealFFT&) = delete;

    bool Create(int32_t nc, int32_t n1);
    void Destroy();

    // `in`: 2Nc reals (overwritten); `out`: Nc bins of the unscaled 2Nc-point DFT, bin 0 packing
    // DC (re) and half the sampling rate (im).
    void Forward(SBACP_Complex* out, float* in) const;
    // `in`: Nc bins packed as above (overwritten); `out`: 2Nc reals scaled by 1/(2Nc).
    void Inverse(float* out, SBACP_Complex* in) const;

private:
    C_FFT m_fft;
    int32_t m_Nc;
    SBACP_Complex* m_split; // Nc/2 values e^(j pi k / Nc)
    float m_scale;
};

// y[m] = v[0] + 2 sum_{k=1..N-1} v[k] cos(pi k m / N), m = 0..2N-1.
class C_CosFFT {
public:
    C_CosFFT();
    ~C_CosFFT();
    C_CosFFT(const C_CosFFT&) = delete;
    C_CosFFT& operator=(const C_CosFFT&) = delete;

    bool Create(int32_t n, int32_t n1);
    void Destroy();
    // `v`: N reals; `out`: 2N reals. Uses the plan's work buffer.
    void Transform(float* out, const float* v);

private:
    C_FFT m_fft;
    int32_t m_N;
    SBACP_Complex* m_work;
    SBACP_Complex* m_twiddle; // N/2 values e^(j pi k / N)
};
