#include "PjOpus/ConcealmentFade.h"

#include "ESS/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace PjOpus {

namespace {

constexpr unsigned kFrameMs = 20;
// How long libopus's concealment is kept as it is, and how long the fade after it lasts.
constexpr unsigned kKeepMs = 100;
constexpr unsigned kFadeMs = 100;
// The fade follows the concealment's level in blocks of 2.5 ms, the shortest frame of Opus.
constexpr unsigned kBlocksPerFrame = 8;
// A frame grows when it is more than 1 dB louder than the one before and above -60 dBFS: less
// is libopus's own wobble, or not heard.
const double kGrowth = std::pow(10.0, 1.0 / 10);
const double kQuietMeanSquare = std::pow(32768.0 * std::pow(10.0, -60.0 / 20), 2);

double MeanSquare(const short* pcm, unsigned count)
{
    std::int64_t sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum += static_cast<std::int64_t>(pcm[i]) * pcm[i];
    return count ? static_cast<double>(sum) / count : 0.0;
}

short Scaled(short v, double gain)
{
    return static_cast<short>(std::lround(v * gain));
}

}  // namespace

ConcealmentFade::ConcealmentFade(unsigned frameSamples, unsigned channels)
    : m_frameSamples(frameSamples),
      m_channels(channels),
      m_blockFrames(std::max(1u, frameSamples / kBlocksPerFrame)),
      m_keepFrames(kKeepMs / kFrameMs),
      m_fadeSamples(frameSamples * kFadeMs / kFrameMs)
{
    ESS_ASSERT(frameSamples > 0);
    ESS_ASSERT(channels == 1 || channels == 2);
}

double ConcealmentFade::BlockRms(const short* pcm, unsigned frames) const
{
    return std::sqrt(MeanSquare(pcm, frames * m_channels));
}

void ConcealmentFade::Concealed(short* pcm, unsigned count)
{
    const unsigned frames = count / m_channels;
    ESS_ASSERT(frames <= m_frameSamples);
    if (frames == 0)
        return;
    const double level = MeanSquare(pcm, frames * m_channels);
    if (m_lost <= m_keepFrames)
        ++m_lost;
    // The first concealed frame is not compared with the decoded one before it: it continues that
    // frame's end, which the whole frame's level does not tell.
    const bool grows = m_lost > 1 && level > m_lastLevel * kGrowth && level > kQuietMeanSquare;
    if (!m_fading && (grows || m_lost > m_keepFrames)) {
        m_fading = true;
        m_fadeAt = 0;
    }
    m_lastLevel = level;
    if (m_fading) {
        FadeOut(pcm, frames);
        return;
    }
    const unsigned last = std::min(frames, m_blockFrames);
    m_ceiling = BlockRms(pcm + (frames - last) * m_channels, last);
    m_gain = 1;
}

// The gain of each 2.5 ms block keeps its level at or below both the block before and a line from
// the level where the fade began to silence; it moves linearly between the blocks' middles, so
// that the fade adds no step of its own.
void ConcealmentFade::FadeOut(short* pcm, unsigned frames)
{
    std::array<double, kMaxBlocks> middles{};
    unsigned blocks = 0;
    for (unsigned from = 0; from < frames && blocks < kMaxBlocks; from += m_blockFrames, ++blocks) {
        const unsigned n = std::min(m_blockFrames, frames - from);
        const unsigned end = m_fadeAt + from + n;
        const double line = end >= m_fadeSamples ? 0.0 : 1.0 - static_cast<double>(end) / m_fadeSamples;
        const double rms = BlockRms(pcm + from * m_channels, n);
        m_ceiling = std::min(m_ceiling, rms * line);
        m_blockGains[blocks] = rms > 0 ? m_ceiling / rms : 0.0;
        middles[blocks] = from + n / 2.0;
    }
    double fromAt = 0, fromGain = m_gain;
    unsigned b = 0;
    for (unsigned i = 0; i < frames; ++i) {
        const double at = i + 0.5;
        while (b < blocks && at > middles[b]) {
            fromAt = middles[b];
            fromGain = m_blockGains[b];
            ++b;
        }
        const double gain =
            b < blocks ? fromGain + (m_blockGains[b] - fromGain) * (at - fromAt) / (middles[b] - fromAt) : fromGain;
        for (unsigned c = 0; c < m_channels; ++c)
            pcm[i * m_channels + c] = Scaled(pcm[i * m_channels + c], gain);
    }
    m_gain = m_blockGains[blocks - 1];
    m_fadeAt += frames;
}

void ConcealmentFade::Decoded(short* pcm, unsigned count)
{
    const unsigned frames = count / m_channels;
    if (m_fading && frames > 0) {
        for (unsigned i = 0; i < frames; ++i) {
            const double gain = m_gain + (1 - m_gain) * (i + 1) / frames;
            for (unsigned c = 0; c < m_channels; ++c)
                pcm[i * m_channels + c] = Scaled(pcm[i * m_channels + c], gain);
        }
    }
    m_fading = false;
    m_lost = 0;
    m_gain = 1;
}

void ConcealmentFade::Rebuilt(short* pcm, unsigned count)
{
    const unsigned frames = count / m_channels;
    ESS_ASSERT(frames <= m_frameSamples);
    if (m_fading && frames > 0)
        FadeOut(pcm, frames);
    else
        Decoded(pcm, count);
}

}  // namespace PjOpus
