/*
 * Provides two delay lines of 160-sample frames. In the speaker line, writes run m_minDelay
 * samples ahead of reads, so each sample comes out that much later; m_depth counts frames written
 * minus frames read. The microphone line is a bounded FIFO that drops its oldest frame when full.
 */
#include "SBACP/DelayLines.h"

#include <string.h>

void C_SpkDelayLine::Construct()
{
    m_minDelay = 0;
    Restart();
}

void C_SpkDelayLine::Restart()
{
    memset(m_ring, 0, sizeof(m_ring));
    m_depth = 0;
    m_readIndex = 0;
    // The zeroed ring makes early reads return silence while the write position sits m_minDelay
    // ahead of read index 0.
    m_minDelay = m_minDelay < 0 ? 0 : (m_minDelay > kMaxMinDelay ? kMaxMinDelay : m_minDelay);
    m_writeIndex = m_minDelay % kSize;
}

void C_SpkDelayLine::SetMinDelay(int32_t samples)
{
    m_minDelay = samples < 0 ? 0 : (samples > kMaxMinDelay ? kMaxMinDelay : samples);
    // Only the write position moves; ring contents stay, so a change takes effect mid-stream.
    m_writeIndex = (m_minDelay + m_readIndex) % kSize;
}

void C_SpkDelayLine::Write(const float* frame)
{
    // n is the part that fits before the ring's end; the rest wraps to the start.
    const int32_t n = kSize - m_writeIndex < 160 ? kSize - m_writeIndex : 160;
    memcpy(m_ring + m_writeIndex, frame, sizeof(float) * n);
    m_writeIndex += 160;
    if (n < 160) {
        memcpy(m_ring, frame + n, sizeof(float) * (160 - n));
        m_writeIndex -= kSize;
    }
    // A write that ends exactly at the ring's end wraps to its start.
    if (m_writeIndex >= kSize)
        m_writeIndex -= kSize;
    ++m_depth;
}

void C_SpkDelayLine::Read(float* frame)
{
    memcpy(frame, m_ring + m_readIndex, sizeof(float) * 160);
    m_readIndex += 160;
    if (m_readIndex >= kSize)
        m_readIndex = 0;
    --m_depth;
}

void C_MicDelayLine::Restart()
{
    memset(m_buffer, 0, sizeof(m_buffer));
    m_readIndex = m_writeIndex = m_depth = 0;
}

void C_MicDelayLine::Write(const float* frame)
{
    // When full, advancing the read index discards the oldest frame before the new one is stored.
    if (m_depth >= kFrames) {
        m_readIndex = (m_readIndex + 160) % kSize;
        --m_depth;
    }
    memcpy(m_buffer + m_writeIndex, frame, sizeof(float) * 160);
    m_writeIndex = (m_writeIndex + 160) % kSize;
    ++m_depth;
}

void C_MicDelayLine::Read(float* frame)
{
    memcpy(frame, m_buffer + m_readIndex, sizeof(float) * 160);
    m_readIndex = (m_readIndex + 160) % kSize;
    --m_depth;
}
