/*
 * Runs one TX frame. ProcessTx optionally injects the test signal into the steered microphone,
 * writes every microphone into its delay line, runs the path and clips the result to 16-bit range.
 * ProcessTxPath reads the delay lines and handles the bypass test modes. It then analyses every
 * microphone and the speaker, forms the reference through the adaptive delay, and runs the
 * canceller steps in a fixed order with the RX loss applied to the reference in between. After the
 * post-filter, it synthesises the steered microphone's spectrum, with optional gating by a
 * detector, muting or injection at the output.
 */
#include "SBACP/SBACPCore.h"

#include <math.h>
#include <string.h>

void C_SBACPCore::ProcessTx(float** mics, float* out)
{
    C_EchoCanceller& ec = m_echoCanceller;
    const int32_t steered = ec.m_steeredMic;
    // Injection replaces the steered microphone's samples before they enter its delay line.
    if (m_injectPoint == kInjectMic && steered >= 0 && steered < ec.m_numMics)
        m_generator->Generate(mics[steered]);
    for (int32_t i = 0; i < ec.m_numMics; ++i)
        m_micDelayLine[i].Write(mics[i]);
    ProcessTxPath(out);
    // Test modes and injected signals can pass full scale; the output stays a 16-bit signal.
    for (int n = 0; n < kFrame; ++n)
        out[n] = out[n] < -32768.0f ? -32768.0f : (out[n] > 32767.0f ? 32767.0f : out[n]);
}

void C_SBACPCore::ProcessTxPath(float* out)
{
    C_EchoCanceller& ec = m_echoCanceller;
    // With no speaker depth, nothing is read from any delay line.
    if (m_spkDelayLine.m_depth <= 0) {
        memset(out, 0, sizeof(float) * kFrame);
        return;
    }
    const int32_t steered = ec.m_steeredMic;
    if (steered < 0 || steered >= ec.m_numMics) {
        // No microphone: the speaker line still advances, the output is silence.
        m_spkDelayLine.Read(m_spkFrame);
        memset(out, 0, sizeof(float) * kFrame);
        return;
    }
    // Every microphone line is read on each frame past this point, steered or not, which keeps the
    // lines in step.
    for (int32_t i = 0; i < ec.m_numMics; ++i)
        m_micDelayLine[i].Read(m_micFrame[i]);
    const float* mic = m_micFrame[steered];

    switch (m_testMode) {
    case 1:
    case 3:
        memcpy(out, mic, sizeof(float) * kFrame);
        // Each bypass mode still reads the speaker line, so it advances with the microphones.
        m_spkDelayLine.Read(m_spkFrame);
        return;
    case 5:
        // Only the frame in which the ping is heard passes.
        if (m_pingDelay.Detect(mic))
            memcpy(out, mic, sizeof(float) * kFrame);
        else
            memset(out, 0, sizeof(float) * kFrame);
        m_spkDelayLine.Read(m_spkFrame);
        return;
    case 4:
        m_spkDelayLine.Read(m_spkFrame);
        for (int n = 0; n < kFrame; ++n)
            out[n] = mic[n] + m_spkFrame[n];
        return;
    default: break;
    }

    m_micPeak.Update(mic);
    // The clip flag is raised when the peak is within 0.5 dB of full scale.
    ec.m_clipFlag = SBACP_AmpDb(m_micPeak.m_peak / 32768.0f) > -0.5f;

    for (int32_t i = 0; i < ec.m_numMics; ++i)
        m_micAnalysis[i].Analyse(m_micFrame[i], m_micSpectrum[i], m_fft);
    m_spkDelayLine.Read(m_spkFrame);
    m_spkAnalysis.Analyse(m_spkFrame, m_spkSpectrum, m_fft);

    SBACP_Complex* micSpectrum = m_micSpectrum[steered];
    if (ec.m_enable[C_EchoCanceller::kAdaptDelay]) {
        // Without the adaptive delay, the reference is the speaker spectrum itself, and the
        // delay-change flag is cleared for FilterHousekeeping.
        memcpy(m_refSpectrum, m_adaptDelay.Estimate(micSpectrum, m_spkSpectrum, ec.m_filter.m_spkPartNoise,
                                                    ec.m_dualTone.m_detect),
               sizeof(m_refSpectrum));
    } else {
        m_adaptDelay.m_delayChange = false;
        memcpy(m_refSpectrum, m_spkSpectrum, sizeof(m_refSpectrum));
    }
    if (m_testMode == 6) {
        m_clockSkew.Measure(micSpectrum);
        m_clockSkew.m_active = true;
    } else if (m_clockSkew.m_active) {
        m_generator->Reset();
        m_injectPoint = kInjectOff;
        m_clockSkew.m_active = false;
    }
    SBACP_Complex* reference = m_refSpectrum;
    // The rescue comparison, the filter step and the rescue decision run in this order on the same
    // spectra.
    ec.RescueCompare(micSpectrum, reference);
    ec.EchoFilterStep(micSpectrum, reference);
    ec.RescueDecide();

    // The reference carries the RX loss that was applied when it was played.
    if (ec.m_enable[C_EchoCanceller::kRxLimiter] && ec.m_enable[C_EchoCanceller::kRxLoss]) {
        // The delay is in samples. For example, a minimum delay of 480 with an adaptive block of 2
        // gives 800.
        int32_t delay = m_spkDelayLine.m_minDelay;
        if (ec.m_enable[C_EchoCanceller::kAdaptDelay])
            delay += m_adaptDelay.m_delayBlock * kFrame;
        // For example, a 6 dB loss becomes a factor of about 0.501 on every reference bin.
        const float gain = powf(10.0f, -m_rxPath.GetLossAtDelay(delay) / 20.0f);
        for (int k = 0; k < kBins; ++k) {
            reference[k].re *= gain;
            reference[k].im *= gain;
        }
    }

    ec.EstimateToneAndNoise(micSpectrum, reference);
    ec.FilterHousekeeping(m_adaptDelay.m_delayChange);
    // The near-end permission: with the filter off and RX loss on, only while the far end was
    // quiet at the echo's delay.
    bool permit = true;
    if (!ec.m_enable[C_EchoCanceller::kAec] && ec.m_enable[C_EchoCanceller::kRxLoss]) {
        int32_t delay = m_spkDelayLine.m_minDelay;
        if (ec.m_enable[C_EchoCanceller::kAdaptDelay])
            delay += m_adaptDelay.m_delayBlock * kFrame;
        permit = m_rxPath.GetActivityAtDelay(delay);
    }
    ec.PostFilterStep(micSpectrum, reference, permit);

    // Test modes that open the TX path only while a detector fires.
    const bool closed = (m_testMode == 7 && !ec.m_signalDetect) || (m_testMode == 8 && !ec.m_speechDetect) ||
                        (m_testMode == 10 && !ec.m_rescueFlag) ||
                        (m_testMode == 15 && !m_adaptDelay.m_delayUpdate) ||
                        (m_testMode == 11 && !ec.m_resEchoDetect) || (m_testMode == 16 && !ec.m_singleTalk) ||
                        (m_testMode == 17 && !ec.m_doubleTalk);
    // Only the spectrum is zeroed, so synthesis still runs and its overlap history keeps
    // advancing.
    if (closed)
        memset(m_micSpectrum[steered], 0, sizeof(m_micSpectrum[steered]));

    m_synthesis.Synthesise(m_micSpectrum[steered], out, m_fft);
    // Mute takes precedence over TX injection, and injection replaces the synthesised output
    // rather than adding to it.
    if (ec.m_enable[C_EchoCanceller::kTxMute])
        memset(out, 0, sizeof(float) * kFrame);
    else if (m_injectPoint == kInjectTx)
        m_generator->Generate(out);
}
