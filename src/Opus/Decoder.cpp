/*
 * Wraps a libopus decoder whose state sits in a byte vector sized by the library, and keeps
 * per-decode statistics. Decode predicts whether a FEC decode rebuilds its frame before calling
 * opus_decode, using the CELT-only flag remembered from the previous plain decode. Both flags are
 * committed only after the call succeeds.
 */
#include "Opus/Decoder.h"

#include "Opus/Parse.h"

#include <opus/opus.h>

namespace Opus {

namespace {

std::vector<unsigned char> MakeHandle(unsigned sampleRate, unsigned chCount)
{
    const int size = opus_decoder_get_size(static_cast<int>(chCount));
    // A size of zero or less still gets a one-byte buffer and becomes OPUS_BAD_ARG, so
    // ThrowIfFailed raises before the constructor's channel assertion runs.
    std::vector<unsigned char> handle(size > 0 ? static_cast<std::size_t>(size) : 1u, 0);
    const int res = size > 0 ? opus_decoder_init(reinterpret_cast<OpusDecoder*>(handle.data()),
                                                 static_cast<opus_int32>(sampleRate), static_cast<int>(chCount))
                             : OPUS_BAD_ARG;
    ThrowIfFailed(ToResult(res, "opus_decoder_init"));
    return handle;
}

}  // namespace

Decoder::Decoder(unsigned sampleRate, unsigned chCount)
    : m_handle(MakeHandle(sampleRate, chCount)), m_sampleRate(sampleRate), m_chCount(chCount)
{
    ESS_ASSERT(chCount == 1 || chCount == 2);
}

Result Decoder::Decode(const unsigned char* data, unsigned length, NyDsp::RawFrame<short>& frameOut, bool fec)
{
    ESS_ASSERT(frameOut.IsValid());
    const bool packet = data != nullptr && length > 0;
    // The top bit of the TOC byte marks a CELT-only configuration.
    const bool celtOnly = packet && (data[0] & 0x80) != 0;
    // A packet of shorter frames rebuilds only the frame's end; libopus conceals the rest.
    const bool rebuilds = fec && packet && !m_celtOnly && CarriesRedundancy(data, length) &&
                          opus_packet_get_samples_per_frame(data, static_cast<opus_int32>(m_sampleRate)) ==
                              static_cast<int>(frameOut.m_count / m_chCount);
    // Cleared before the call, so a failed decode leaves Rebuilt() false.
    m_rebuilt = false;
    // frame_size is per channel: a stereo frame of 1920 shorts asks for 960 samples.
    const int samples = opus_decode(reinterpret_cast<OpusDecoder*>(m_handle.data()), data,
                                    data ? static_cast<opus_int32>(length) : 0, frameOut.m_data,
                                    static_cast<int>(frameOut.m_count / m_chCount), fec ? 1 : 0);
    Result res = ToResult(samples, "opus_decode");
    if (!res.IsOk())
        return res;
    ESS_ASSERT((int)frameOut.m_count >= samples);
    m_rebuilt = rebuilds;
    // Only a normal decode of a real packet changes the flag that the next FEC decode is compared
    // against.
    if (packet && !fec)
        m_celtOnly = celtOnly;
    frameOut.m_count = static_cast<unsigned>(samples);
    m_inStat.Add(static_cast<int>(length));
    m_outStat.Add(samples);
    return res;
}

}  // namespace Opus
