#pragma once

#include "NyDsp/RawFrame.h"
#include "Opus/Encoder.h"
#include "Opus/Error.h"

#include <vector>

struct OpusDecoder;

namespace Opus {

// A decoder whose state lives in one buffer. Construction failures are raised as
// Result::Exception; one thread at a time.
class Decoder {
public:
    Decoder(unsigned sampleRate, unsigned chCount);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // A null packet asks for concealment; fec decodes the packet's redundancy of the frame before
    // it. On success frameOut.m_count is the number of samples per channel decoded.
    Result Decode(const unsigned char* data, unsigned length, NyDsp::RawFrame<short>& frameOut, bool fec);
    // Whether the last decode with fec took its whole frame from the packet's redundancy. libopus
    // conceals the frame instead when the packet carries none, its frames are longer than the
    // frame, or when it or the packet decoded before it is CELT only; where its frames are shorter,
    // it conceals the frame's first part and rebuilds only the end.
    bool Rebuilt() const { return m_rebuilt; }

    // Bytes of each packet; samples per channel of each decode.
    const Statistic& InStat() const { return m_inStat; }
    const Statistic& OutStat() const { return m_outStat; }
    unsigned ChCount() const { return m_chCount; }

private:
    std::vector<unsigned char> m_handle;
    Statistic m_inStat;
    Statistic m_outStat;
    unsigned m_sampleRate;
    unsigned m_chCount;
    // The last packet decoded was CELT only.
    bool m_celtOnly = false;
    bool m_rebuilt = false;
};

}  // namespace Opus
