// The two delay lines that align the speaker reference with the microphone: the speaker line
// (192 frames, written by the RX path after a fixed minimum delay, read by the TX path) and the
// microphone line (32 frames, queuing captured frames while no reference is there yet).
#pragma once

#include <stdint.h>

struct C_SpkDelayLine {
    enum { kSize = 30720, kMaxMinDelay = 25600 };

    int32_t m_minDelay;   // samples, 0..25600
    int32_t m_readIndex;  // samples, multiple of 160
    int32_t m_writeIndex; // samples, 0..30719
    int32_t m_depth;      // frames written and not yet read
    float m_ring[kSize];

    void Construct();
    // Empty, all zeros, reading from 0 and writing at the minimum delay.
    void Restart();
    // Takes effect with the next write; depth and ring stay.
    void SetMinDelay(int32_t samples);
    void Write(const float* frame);
    void Read(float* frame);
};

struct C_MicDelayLine {
    enum { kFrames = 32, kSize = 5120 };

    float m_buffer[kSize];
    int32_t m_readIndex;
    int32_t m_writeIndex;
    int32_t m_depth;

    void Restart();
    // A write into a full line drops its oldest unread frame, so the depth never passes 32 and
    // frames always come out in the order they went in.
    void Write(const float* frame);
    void Read(float* frame);
};
