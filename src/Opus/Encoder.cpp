/*
 * Builds a libopus VoIP encoder in a library-sized byte buffer and configures it from
 * EncoderParams through a fixed sequence of control calls, each of which raises on failure. Encode
 * hands opus_encode a per-channel frame size and records input sample counts and packet sizes.
 */
#include "Opus/Encoder.h"

#include <opus/opus.h>

namespace Opus {

namespace {

std::vector<unsigned char> MakeHandle(int sampleRate, int chCount)
{
    const int size = opus_encoder_get_size(chCount);
    // A size of zero or less gets a one-byte buffer and becomes OPUS_BAD_ARG, so construction
    // throws before the channel assertion in the body.
    std::vector<unsigned char> handle(size > 0 ? static_cast<std::size_t>(size) : 1u, 0);
    const int res = size > 0 ? opus_encoder_init(reinterpret_cast<OpusEncoder*>(handle.data()), sampleRate, chCount,
                                                 OPUS_APPLICATION_VOIP)
                             : OPUS_BAD_ARG;
    ThrowIfFailed(ToResult(res, "opus_encoder_init"));
    return handle;
}

}  // namespace

Encoder::Encoder(const EncoderParams& params)
    : m_handle(MakeHandle(params.m_sampleRate, params.m_chCount)), m_chCount(static_cast<unsigned>(params.m_chCount))
{
    ESS_ASSERT(params.m_chCount == 1 || params.m_chCount == 2);
    Ctl(OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE);
    // Forces mono coding, even for a two-channel encoder.
    Ctl(OPUS_SET_FORCE_CHANNELS_REQUEST, 1);
    Ctl(OPUS_SET_COMPLEXITY_REQUEST, params.m_complexity);
    Ctl(OPUS_SET_INBAND_FEC_REQUEST, params.m_fec ? 1 : 0);
    Ctl(OPUS_SET_PACKET_LOSS_PERC_REQUEST, params.m_packetLossPerc);
    Ctl(OPUS_SET_DTX_REQUEST, params.m_dtx ? 1 : 0);
    Ctl(OPUS_SET_PREDICTION_DISABLED_REQUEST, params.m_predictionDisabled ? 1 : 0);
    // The bitrate is set only when one is given; otherwise the encoder keeps its own default.
    if (params.m_bitrate)
        Ctl(OPUS_SET_BITRATE_REQUEST, *params.m_bitrate);
    Ctl(OPUS_SET_VBR_REQUEST, params.m_vbr ? 1 : 0);
}

OpusEncoder* Encoder::State()
{
    return reinterpret_cast<OpusEncoder*>(m_handle.data());
}

Result Encoder::CtlResult(int request, int value)
{
    return ToResult(opus_encoder_ctl(State(), request, static_cast<opus_int32>(value)), "opus_encoder_ctl");
}

void Encoder::Ctl(int request, int value)
{
    ThrowIfFailed(CtlResult(request, value));
}

void Encoder::Ctl(int request, int* value)
{
    // The library writes an opus_int32, so the value passes through a local before it reaches the
    // caller's int.
    opus_int32 v = 0;
    ThrowIfFailed(ToResult(opus_encoder_ctl(State(), request, &v), "opus_encoder_ctl"));
    *value = v;
}

ResultTx<unsigned> Encoder::Encode(const NyDsp::RawFrame<short>& frameIn, unsigned char* frameOut,
                                   unsigned frameOutSize)
{
    ESS_ASSERT(frameIn.IsValid() && (frameOutSize > 0));
    // frameIn.m_count is interleaved: 1920 stereo shorts become 960 samples per channel.
    const int n = opus_encode(State(), frameIn.m_data, static_cast<int>(frameIn.m_count / m_chCount), frameOut,
                              static_cast<opus_int32>(frameOutSize));
    const Result res = ToResult(n, "opus_encode");
    if (!res.IsOk())
        return ResultTx<unsigned>(res);
    // Records the interleaved count, so a 20 ms stereo frame at 48 kHz adds 1920 although the
    // encoder was given 960.
    m_inStat.Add(static_cast<int>(frameIn.m_count));
    m_outStat.Add(n);
    return ResultTx<unsigned>(static_cast<unsigned>(n));
}

}  // namespace Opus
