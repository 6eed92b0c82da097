#include "PjsAudioDev/agc/AutomaticGainControl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "Platform/WinImpl/OsVersion.h"

namespace PjsAudioDev::Agc {

namespace {

const float kNoiseMin = 5.368709f;     // -83 dB of full scale
const float kNoiseMax = 53687.09f;     // -43 dB
const float kDown = 134217728.0f;      // -9 dB
const float kDownFast = 268435456.0f;  // -6 dB
const float kUp = 1342177.25f;         // -29 dB
const float kUpFast = 536870.94f;      // -33 dB
const float kSpeechOverNoise = 40.0f;  // 16 dB

float Coeff(double x)
{
    return static_cast<float>(1 - std::exp(-x));
}

int ToInt(const std::string& text)
{
    try {
        std::size_t used = 0;
        const int v = std::stoi(text, &used);
        return used == text.size() ? v : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

float Classic::Power(short* samples, unsigned count, bool)
{
    double sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return static_cast<float>(sum / count);
}

float DCRemoval::Power(short* samples, unsigned count, bool writeBack)
{
    float sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        const float x = samples[i];
        m_y = (x - m_xPrev) * 0.9f + m_y * 0.8f;
        if (writeBack)
            samples[i] = static_cast<short>(std::clamp(m_y, -32768.0f, 32767.0f));
        m_xPrev = x;
        sum += m_y * m_y;
    }
    return (1.0f / count) * sum;
}

AutomaticGainControl::AutomaticGainControl(const NyLogV2::Log& log, unsigned sampleRate,
                                           const AppUtils::AppConfig* config)
    : m_fastCoeff(Coeff(1)),
      m_peakCoeff(Coeff(0.25)),
      m_slowCoeff(Coeff(0.25)),
      m_floorPower(kNoiseMax),
      m_floorCandidate(kNoiseMax),
      m_noiseCoeff(Coeff(0.25)),
      m_noisePower(kNoiseMax),
      m_frameSize(sampleRate * 10 / 1000),
      m_log(log, "agc")
{
    int type = -1;
    if (!config) {
        m_log.Add(NyLogV2::TagInfo, "Failed to read app config...");
    } else if (const auto raw = config->GetRaw("AgcFramePowerType")) {
        type = ToInt(*raw);
    } else {
        m_log.Add(NyLogV2::TagInfo, "AgcFramePowerType not found in app config...");
    }
    if (type != 0 && type != 1)
        type = Platform::GetOsVersion().m_osType == Platform::kOsWindows ? 1 : 0;
    if (type == 0) {
        m_log.Add(NyLogV2::TagInfo, "Run CLASSIC agc.");
        m_framePower = std::make_unique<Classic>();
    } else {
        m_log.Add(NyLogV2::TagInfo, "Run DC_REMOVAL agc.");
        m_framePower = std::make_unique<DCRemoval>();
    }
}

tagGainStep AutomaticGainControl::Process(short* samples, unsigned nSamples)
{
    ESS_ASSERT(nSamples == m_frameSize);
    const float p = m_framePower->Power(samples, nSamples, /*writeBack=*/false);

    m_fastPower += (p - m_fastPower) * m_fastCoeff;

    if (m_fastPower > m_peakPower) {
        m_peakPower = m_fastPower;
        m_peakHold = 0;
    } else if (m_peakHold++ > 40) {
        m_peakPower += (m_fastPower - m_peakPower) * m_peakCoeff;
    }

    const float clamped = std::clamp(p, kNoiseMin, kNoiseMax);
    m_slowPower += (clamped - m_slowPower) * m_slowCoeff;

    if (m_floorPower > m_slowPower) {
        m_floorPower = m_slowPower;
        m_floorCount = 0;
        m_floorCandidate = kNoiseMax;
    } else {
        ++m_floorCount;
        if (m_floorCount > 200 && m_floorCandidate > m_slowPower)
            m_floorCandidate = m_slowPower;
        if (m_floorCount > 600) {
            m_floorPower = m_floorCandidate;
            m_floorCount = 200;
            m_floorCandidate = kNoiseMax;
        }
    }

    m_noisePower += (m_floorPower - m_noisePower) * m_noiseCoeff;

    if (p > m_noisePower * kSpeechOverNoise) {
        if (++m_speechCount > 5)
            m_silenceCount = 0;
        m_noiseCoeff = Coeff(0.025);
    } else {
        ++m_silenceCount;
        m_noiseCoeff = Coeff(0.25);
        if (m_silenceCount > 40)
            m_speechCount = 0;
    }

    if (m_frameCount++ < 10)
        return gsNone;
    m_frameCount = 0;

    if (m_speechCount >= 5 && p <= m_peakPower && m_peakHold <= 40) {
        if (m_peakPower > kDownFast) {
            m_allowUp = false;
            return gsDownFast;
        }
        if (m_peakPower > kDown) {
            m_allowUp = false;
            return gsDown;
        }
        if (m_peakPower < kUpFast && m_allowUp) {
            m_allowUp = false;
            return gsUpFast;
        }
        if (m_peakPower < kUp && m_allowUp) {
            m_allowUp = false;
            return gsUp;
        }
        return gsNone;
    }
    m_allowUp = m_silenceCount >= 40;
    return gsNone;
}

}  // namespace PjsAudioDev::Agc
