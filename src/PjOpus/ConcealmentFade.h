#pragma once

#include <array>

namespace PjOpus {

// What a stream hears of libopus's concealment of lost frames. libopus's own samples stay for as
// long as its concealment does not grow, up to 100 ms; from the first concealed frame louder than
// the one before, or past that limit, the concealment fades to silence over 100 ms and its level
// never rises on the way. libopus's own state is never faded, so the first frame decoded after a
// fade is eased in from where the fade stood. Frames are 20 ms of interleaved 16-bit samples; the
// decoding thread only.
class ConcealmentFade {
public:
    // frameSamples per channel of one 20 ms frame; channels 1 or 2.
    ConcealmentFade(unsigned frameSamples, unsigned channels);

    // libopus's concealment of one frame (count interleaved samples, at most one frame), faded
    // where due.
    void Concealed(short* pcm, unsigned count);
    // One decoded frame; ends the loss.
    void Decoded(short* pcm, unsigned count);
    // A lost frame rebuilt from the next packet's redundancy (not one that libopus concealed for
    // want of it): faded while a fade runs, otherwise it ends the loss.
    void Rebuilt(short* pcm, unsigned count);
    bool Fading() const { return m_fading; }

private:
    static constexpr unsigned kMaxBlocks = 8;

    void FadeOut(short* pcm, unsigned frames);
    double BlockRms(const short* pcm, unsigned frames) const;

    unsigned m_frameSamples;
    unsigned m_channels;
    unsigned m_blockFrames;
    unsigned m_keepFrames;
    unsigned m_fadeSamples;
    // Frames concealed since the last decoded one (stops counting past the limit).
    unsigned m_lost = 0;
    // Mean square of the last concealed frame as libopus gave it.
    double m_lastLevel = 0;
    bool m_fading = false;
    // Samples per channel since the fade began.
    unsigned m_fadeAt = 0;
    // RMS the output may not exceed from here on.
    double m_ceiling = 0;
    // Gain on the last sample given out.
    double m_gain = 1;
    std::array<double, kMaxBlocks> m_blockGains{};
};

}  // namespace PjOpus
