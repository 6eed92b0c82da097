/*
 * Computes complex FFTs of N = N1 × M points, with N1 in {20, 40, 60, 80} done by a prime-factor
 * kernel of 5 × K points and M in {1, 2, 4, 8, 12, 16} done by one decimation-in-frequency stage
 * before it. A real FFT and a cosine-type transform are built on that complex FFT. C_FFT::Run
 * applies the first stage in place over its input, then runs the N1-point kernel on each of the M
 * blocks with stride M, so output q of block m lands at q × M + m. C_RealFFT and C_CosFFT each own
 * a C_FFT plus extra tables. Every Create first destroys earlier state, and an absent or failed
 * Create leaves the size at 0, so the transforms return without work.
 */
#include "SBACP/FFT.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

typedef SBACP_Complex Cpx;

const double kPi = 3.14159265358979323846;

inline Cpx Add(Cpx a, Cpx b) { return Cpx{a.re + b.re, a.im + b.im}; }
inline Cpx Sub(Cpx a, Cpx b) { return Cpx{a.re - b.re, a.im - b.im}; }
inline Cpx Mul(Cpx a, Cpx b) { return Cpx{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// a times j*S (S = +1 or -1).
template <int S>
inline Cpx MulJ(Cpx a) { return S > 0 ? Cpx{-a.im, a.re} : Cpx{a.im, -a.re}; }

// Twiddles of the composite kernels, e^(-j 2 pi i / L); constants, so that unrolled kernels fold
// them into their arithmetic.
constexpr Cpx kW8[8] = {{1.0f, 0.0f}, {0.707106781f, -0.707106781f}, {0.0f, -1.0f}, {-0.707106781f, -0.707106781f},
                        {-1.0f, 0.0f}, {-0.707106781f, 0.707106781f}, {0.0f, 1.0f}, {0.707106781f, 0.707106781f}};
constexpr Cpx kW12[12] = {{1.0f, 0.0f}, {0.866025404f, -0.5f}, {0.5f, -0.866025404f}, {0.0f, -1.0f},
                          {-0.5f, -0.866025404f}, {-0.866025404f, -0.5f}, {-1.0f, 0.0f}, {-0.866025404f, 0.5f},
                          {-0.5f, 0.866025404f}, {0.0f, 1.0f}, {0.5f, 0.866025404f}, {0.866025404f, 0.5f}};
constexpr Cpx kW16[16] = {{1.0f, 0.0f}, {0.923879533f, -0.382683432f}, {0.707106781f, -0.707106781f},
                          {0.382683432f, -0.923879533f}, {0.0f, -1.0f}, {-0.382683432f, -0.923879533f},
                          {-0.707106781f, -0.707106781f}, {-0.923879533f, -0.382683432f}, {-1.0f, 0.0f},
                          {-0.923879533f, 0.382683432f}, {-0.707106781f, 0.707106781f},
                          {-0.382683432f, 0.923879533f}, {0.0f, 1.0f}, {0.382683432f, 0.923879533f},
                          {0.707106781f, 0.707106781f}, {0.923879533f, 0.382683432f}};

// The twiddle of index i for sign S (the inverse uses the conjugate).
template <int S>
inline Cpx Twiddle(const Cpx* table, int i)
{
    // The tables hold e^(-j 2 pi i / L), so the forward (S < 0) uses them as they are and the
    // inverse negates im. FirstStage's m_twiddle uses the opposite convention.
    Cpx w = table[i];
    if (S > 0)
        w.im = -w.im;
    return w;
}

template <int L, int S>
struct Dft;

template <int S>
struct Dft<2, S> {
    static inline void Run(const Cpx* a, Cpx* x)
    {
        x[0] = Add(a[0], a[1]);
        x[1] = Sub(a[0], a[1]);
    }
};

template <int S>
struct Dft<3, S> {
    static inline void Run(const Cpx* a, Cpx* x)
    {
        // h = sin 60° = √3/2, and t2 = a0 - (a1 + a2)/2.
        const float h = 0.8660254f;
        Cpx t1 = Add(a[1], a[2]);
        Cpx t2 = Cpx{a[0].re - 0.5f * t1.re, a[0].im - 0.5f * t1.im};
        Cpx d = Sub(a[1], a[2]);
        Cpx t3 = MulJ<S>(Cpx{h * d.re, h * d.im});
        x[0] = Add(a[0], t1);
        x[1] = Add(t2, t3);
        x[2] = Sub(t2, t3);
    }
};

template <int S>
struct Dft<4, S> {
    static inline void Run(const Cpx* a, Cpx* x)
    {
        Cpx t0 = Add(a[0], a[2]);
        Cpx t1 = Sub(a[0], a[2]);
        Cpx t2 = Add(a[1], a[3]);
        Cpx t3 = MulJ<S>(Sub(a[1], a[3]));
        x[0] = Add(t0, t2);
        x[2] = Sub(t0, t2);
        x[1] = Add(t1, t3);
        x[3] = Sub(t1, t3);
    }
};

// Winograd's 5-point DFT.
template <int S>
struct Dft<5, S> {
    static inline void Run(const Cpx* a, Cpx* x)
    {
        // c1 = -5/4 makes s = a0 + t5 - 5/4 t5 = a0 - t5/4. c2 = √5/4, and s1, s2 are the sines of
        // 72° and 36°.
        const float c1 = -1.25f, c2 = 0.559017f;
        const float s1 = 0.95105654f, s2 = 0.58778525f;
        Cpx t1 = Add(a[1], a[4]);
        Cpx t2 = Add(a[2], a[3]);
        Cpx d1 = Sub(a[1], a[4]);
        Cpx d2 = Sub(a[2], a[3]);
        Cpx t5 = Add(t1, t2);
        x[0] = Add(a[0], t5);
        Cpx s = Cpx{x[0].re + c1 * t5.re, x[0].im + c1 * t5.im};
        Cpx m2 = Cpx{c2 * (t1.re - t2.re), c2 * (t1.im - t2.im)};
        Cpx a1 = Add(s, m2);
        Cpx a2 = Sub(s, m2);
        Cpx b1 = MulJ<S>(Cpx{s1 * d1.re + s2 * d2.re, s1 * d1.im + s2 * d2.im});
        Cpx b2 = MulJ<S>(Cpx{s2 * d1.re - s1 * d2.re, s2 * d1.im - s1 * d2.im});
        x[1] = Add(a1, b1);
        x[4] = Sub(a1, b1);
        x[2] = Add(a2, b2);
        x[3] = Sub(a2, b2);
    }
};

// L = P x Q by one Cooley-Tukey step: Q-point DFTs of the P decimated sequences, twiddles, then
// P-point DFTs across them.
template <int P, int Q, int S>
struct Composite {
    static inline __attribute__((always_inline)) void Run(const Cpx* a, Cpx* x, const Cpx* tw)
    {
        // g[n1] holds the Q-point DFT of a[n1], a[n1+P], ... The twiddle W_L^(n1 k1) is skipped
        // for n1 = 0, where it is 1, and its index stays at most (P-1)(Q-1) < L. For 12 = 3 × 4,
        // the result lands at x[k1 + 4 k2].
        Cpx g[P][Q];
#pragma GCC unroll 16
        for (int n1 = 0; n1 < P; ++n1) {
            Cpx col[Q];
#pragma GCC unroll 16
            for (int n2 = 0; n2 < Q; ++n2)
                col[n2] = a[P * n2 + n1];
            Dft<Q, S>::Run(col, g[n1]);
#pragma GCC unroll 16
            for (int k1 = 1; k1 < Q; ++k1)
                if (n1)
                    g[n1][k1] = Mul(g[n1][k1], Twiddle<S>(tw, n1 * k1));
        }
#pragma GCC unroll 16
        for (int k1 = 0; k1 < Q; ++k1) {
            Cpx row[P], res[P];
#pragma GCC unroll 16
            for (int n1 = 0; n1 < P; ++n1)
                row[n1] = g[n1][k1];
            Dft<P, S>::Run(row, res);
#pragma GCC unroll 16
            for (int k2 = 0; k2 < P; ++k2)
                x[k1 + Q * k2] = res[k2];
        }
    }
};

template <int S>
struct Dft<8, S> {
    static inline void Run(const Cpx* a, Cpx* x) { Composite<2, 4, S>::Run(a, x, kW8); }
};
template <int S>
struct Dft<12, S> {
    static inline void Run(const Cpx* a, Cpx* x) { Composite<3, 4, S>::Run(a, x, kW12); }
};
template <int S>
struct Dft<16, S> {
    static inline void Run(const Cpx* a, Cpx* x) { Composite<4, 4, S>::Run(a, x, kW16); }
};

// Index maps of the prime-factor algorithm for N1 = 5K, known at compile time: the input map
// n = (K n1 + 5 n2) mod N1 and the output map by the Chinese remainder theorem
// (q = k1 mod 5, q = k2 mod K).
template <int K>
struct PfaMaps {
    // The maps are permutations only when K is coprime with 5, which holds for each K used (4, 8,
    // 12, 16). For K = 4, input n2 = 1, n1 = 2 reads (8 + 5) mod 20 = 13, and q = 7 sits at (7 mod
    // 5) × 4 + (7 mod 4) = 11.
    int in[5 * K];
    int out[5 * K];
    constexpr PfaMaps() : in(), out()
    {
        for (int n2 = 0; n2 < K; ++n2)
            for (int n1 = 0; n1 < 5; ++n1)
                in[n2 * 5 + n1] = (K * n1 + 5 * n2) % (5 * K);
        for (int q = 0; q < 5 * K; ++q)
            out[(q % 5) * K + (q % K)] = q;
    }
};
template <int K>
constexpr PfaMaps<K> kPfaMaps{};

// N1 = 5K points by the prime-factor algorithm: K 5-point DFTs, then 5 K-point DFTs; the index
// maps do all reordering, no twiddles between the stages. Output q goes to out[q * stride].
template <int K, int S>
void Pfa(const Cpx* in, Cpx* out, int32_t stride)
{
    constexpr const PfaMaps<K>& maps = kPfaMaps<K>;
    Cpx t[5][K];
#pragma GCC unroll 16
    // The kernel reads its block contiguously through the input map and writes strided, so blocks
    // from the first stage can be read in place.
    for (int n2 = 0; n2 < K; ++n2) {
        Cpx a[5], b[5];
#pragma GCC unroll 5
        for (int n1 = 0; n1 < 5; ++n1)
            a[n1] = in[maps.in[n2 * 5 + n1]];
        Dft<5, S>::Run(a, b);
#pragma GCC unroll 5
        for (int k1 = 0; k1 < 5; ++k1)
            t[k1][n2] = b[k1];
    }
#pragma GCC unroll 5
    for (int k1 = 0; k1 < 5; ++k1) {
        Cpx c[K];
        Dft<K, S>::Run(t[k1], c);
#pragma GCC unroll 16
        for (int k2 = 0; k2 < K; ++k2)
            out[maps.out[k1 * K + k2] * stride] = c[k2];
    }
}

// First stage for M > 1 (decimation in frequency), in place: u_m[k] = W^(mk) x M-point DFT over
// r of x[k + r N1], stored at x[k + m N1].
template <int M, int S>
void FirstStage(Cpx* x, int32_t n1, const Cpx* tw)
{
    // m_twiddle holds e^(+j 2 pi i / N), conjugated here for the forward. The index m × k reaches
    // at most (M-1)(N1-1), inside its N1 × (M-1) entries.
    for (int32_t k = 0; k < n1; ++k) {
        Cpx a[M], b[M];
        for (int r = 0; r < M; ++r)
            a[r] = x[k + r * n1];
        Dft<M, S>::Run(a, b);
        x[k] = b[0];
        for (int m = 1; m < M; ++m) {
            Cpx w = tw[m * k];
            if (S < 0)
                w.im = -w.im;
            x[k + m * n1] = Mul(b[m], w);
        }
    }
}

template <int S>
void RunFirstStage(int32_t m, Cpx* x, int32_t n1, const Cpx* tw)
{
    switch (m) {
    case 2: FirstStage<2, S>(x, n1, tw); break;
    case 4: FirstStage<4, S>(x, n1, tw); break;
    case 8: FirstStage<8, S>(x, n1, tw); break;
    case 12: FirstStage<12, S>(x, n1, tw); break;
    case 16: FirstStage<16, S>(x, n1, tw); break;
    // Only M = 1 reaches here, which has no first stage; Run never calls this with M = 1.
    default: break;
    }
}

bool SupportedM(int32_t m)
{
    return m == 1 || m == 2 || m == 4 || m == 8 || m == 12 || m == 16;
}

} // namespace

C_FFT::C_FFT()
    : m_N1(0), m_N(0), m_M(0), m_forward(nullptr), m_inverse(nullptr), m_twiddle(nullptr)
{
}

C_FFT::~C_FFT()
{
    Destroy();
}

void C_FFT::Destroy()
{
    free(m_twiddle);
    m_twiddle = nullptr;
    m_N1 = m_N = m_M = 0;
    m_forward = m_inverse = nullptr;
}

bool C_FFT::Create(int32_t n1, int32_t n)
{
    Destroy();
    // Create(40, 160), for example, gives M = 4, K = 8 and a 120-entry twiddle table.
    if (n1 != 20 && n1 != 40 && n1 != 60 && n1 != 80)
        return false;
    if (n <= 0 || n % n1 != 0 || !SupportedM(n / n1))
        return false;
    const int32_t k = n1 / 5;
    const int32_t m = n / n1;
    if (m > 1) {
        m_twiddle = (Cpx*)malloc(sizeof(Cpx) * n1 * (m - 1));
        if (!m_twiddle)
            return false;
    }
    // With M = 1 this loop runs zero times and m_twiddle stays null.
    for (int32_t i = 0; i < n1 * (m - 1); ++i)
        m_twiddle[i] = Cpx{(float)cos(2 * kPi * i / n), (float)sin(2 * kPi * i / n)};
    switch (k) {
    case 4: m_forward = Pfa<4, -1>; m_inverse = Pfa<4, 1>; break;
    case 8: m_forward = Pfa<8, -1>; m_inverse = Pfa<8, 1>; break;
    case 12: m_forward = Pfa<12, -1>; m_inverse = Pfa<12, 1>; break;
    // The default covers K = 16, the only value the checks above leave besides 4, 8 and 12.
    default: m_forward = Pfa<16, -1>; m_inverse = Pfa<16, 1>; break;
    }
    m_N1 = n1;
    m_N = n;
    m_M = m;
    return true;
}

template <int S>
void C_FFT::Run(Cpx* out, Cpx* in) const
{
    if (m_N <= 0)
        return;
    SBACP_PfaKernel kernel = S < 0 ? m_forward : m_inverse;
    // The first stage overwrites in, so the input is consumed when M > 1; with M = 1 the kernels
    // only read it.
    if (m_M > 1)
        RunFirstStage<S>(m_M, in, m_N1, m_twiddle);
    for (int32_t m = 0; m < m_M; ++m)
        kernel(in + m * m_N1, out + m, m_M);
}

void C_FFT::Forward(Cpx* out, Cpx* in) const
{
    Run<-1>(out, in);
}

void C_FFT::Inverse(Cpx* out, Cpx* in) const
{
    Run<1>(out, in);
}

C_RealFFT::C_RealFFT() : m_Nc(0), m_split(nullptr), m_scale(0) {}

C_RealFFT::~C_RealFFT()
{
    Destroy();
}

void C_RealFFT::Destroy()
{
    m_fft.Destroy();
    free(m_split);
    m_split = nullptr;
    m_Nc = 0;
}

bool C_RealFFT::Create(int32_t nc, int32_t n1)
{
    Destroy();
    // The nc-point complex FFT takes 2·nc real samples as nc complex pairs (even samples as re,
    // odd as im), so in holds 2·nc floats and out nc complex values.
    if (!m_fft.Create(n1, nc) || nc % 2 != 0)
        return Destroy(), false;
    m_split = (Cpx*)malloc(sizeof(Cpx) * (nc / 2));
    if (!m_split)
        return Destroy(), false;
    for (int32_t k = 0; k < nc / 2; ++k)
        m_split[k] = Cpx{(float)cos(kPi * k / nc), (float)sin(kPi * k / nc)};
    m_Nc = nc;
    // 0.5/nc combines the halving in the split with the 1/nc that the unscaled complex inverse
    // leaves out.
    m_scale = 0.5f / (float)nc;
    return true;
}

void C_RealFFT::Forward(Cpx* out, float* in) const
{
    if (m_Nc <= 0)
        return;
    Cpx* z = reinterpret_cast<Cpx*>(in);
    m_fft.Forward(out, z);
    const int32_t nc = m_Nc;
    // Splits Z[k] and Z[nc-k] into the even part E = o + j t and the odd part O = h - j l. Then
    // X[k] = E + e^(-j pi k / nc) O, and similarly for X[nc-k], giving bin k of the 2·nc-point
    // real DFT.
    for (int32_t k = 1; k < nc / 2; ++k) {
        Cpx a = out[k], b = out[nc - k];
        float c = m_split[k].re, s = m_split[k].im;
        float h = 0.5f * (a.im + b.im), l = 0.5f * (a.re - b.re);
        float m = h * c - l * s, g = h * s + l * c;
        float o = 0.5f * (a.re + b.re), t = 0.5f * (a.im - b.im);
        out[k] = Cpx{m + o, t - g};
        out[nc - k] = Cpx{o - m, -t - g};
    }
    Cpx z0 = out[0];
    // out[0] packs bin 0 in re and bin nc in im, as the sum and difference of z0's parts.
    out[0] = Cpx{z0.re + z0.im, z0.re - z0.im};
    // At k = nc/2 the split reduces to conjugating Z.
    out[nc / 2].im = -out[nc / 2].im;
}

void C_RealFFT::Inverse(float* out, Cpx* in) const
{
    if (m_Nc <= 0)
        return;
    const int32_t nc = m_Nc;
    const float s = m_scale;
    // Undoes the split in place over in, folding the scale s in. It expects Forward's packed
    // layout, and the complex inverse then writes 2·nc floats to out.
    for (int32_t k = 1; k < nc / 2; ++k) {
        Cpx a = in[k], b = in[nc - k];
        float c = m_split[k].re, sn = m_split[k].im;
        float h = a.re + b.re, l = a.re - b.re, m = a.im + b.im;
        float o = l * sn + m * c, lp = l * c - m * sn, d = a.im - b.im;
        in[k] = Cpx{(h - o) * s, (lp + d) * s};
        in[nc - k] = Cpx{(h + o) * s, (lp - d) * s};
    }
    Cpx x0 = in[0];
    in[0] = Cpx{(x0.re + x0.im) * s, (x0.re - x0.im) * s};
    // The middle bin is conjugated and gets the factor 2s, since it has no partner bin.
    in[nc / 2] = Cpx{2 * s * in[nc / 2].re, -2 * s * in[nc / 2].im};
    m_fft.Inverse(reinterpret_cast<Cpx*>(out), in);
}

C_CosFFT::C_CosFFT() : m_N(0), m_work(nullptr), m_twiddle(nullptr) {}

C_CosFFT::~C_CosFFT()
{
    Destroy();
}

void C_CosFFT::Destroy()
{
    m_fft.Destroy();
    free(m_work);
    free(m_twiddle);
    m_work = m_twiddle = nullptr;
    m_N = 0;
}

bool C_CosFFT::Create(int32_t n, int32_t n1)
{
    Destroy();
    if (!m_fft.Create(n1, n) || n % 2 != 0)
        return Destroy(), false;
    m_work = (Cpx*)malloc(sizeof(Cpx) * n);
    m_twiddle = (Cpx*)malloc(sizeof(Cpx) * (n / 2));
    if (!m_work || !m_twiddle)
        return Destroy(), false;
    for (int32_t k = 0; k < n / 2; ++k)
        m_twiddle[k] = Cpx{(float)cos(kPi * k / n), (float)sin(kPi * k / n)};
    m_N = n;
    return true;
}

void C_CosFFT::Transform(float* out, const float* v)
{
    if (m_N <= 0)
        return;
    const int32_t n = m_N;
    // Reads v[0..n-1] and writes n complex values (2n floats) to out through the unscaled complex
    // inverse. m_work[k] and m_work[n-k] share the imaginary part t·c, with real parts s - t·sn
    // and s + t·sn.
    m_work[0] = Cpx{v[0], v[0]};
    for (int32_t k = 1; k < n / 2; ++k) {
        float s = v[k] + v[n - k], t = v[k] - v[n - k];
        float c = m_twiddle[k].re, sn = m_twiddle[k].im;
        m_work[k] = Cpx{s - t * sn, t * c};
        m_work[n - k] = Cpx{s + t * sn, t * c};
    }
    // The middle entry is the real value 2·v[n/2].
    m_work[n / 2] = Cpx{2 * v[n / 2], 0};
    m_fft.Inverse(reinterpret_cast<Cpx*>(out), m_work);
}
