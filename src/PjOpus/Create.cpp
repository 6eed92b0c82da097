#include "PjOpus/IOpusCodec.h"
#include "PjOpus/OpusCodecFactory.h"
#include "pj_sources/pj_opus.h"

#include <pjmedia-codec/audio_codecs.h>
#include <pjmedia/stream.h>

namespace PjOpus {

namespace {

pj_status_t OpusInitHook(pjmedia_endpt* endpt)
{
    if (g_pCodec)
        return g_pCodec->Register(endpt);
    return pjmedia_codec_opus_init(endpt);
}

}  // namespace

std::unique_ptr<IOpusCodec> IOpusCodec::Create(const OpusCodecParams& params)
{
    pjmedia_codec_opus_init_hook = &OpusInitHook;
    pjmedia_stream_codec_proxy_hook = &Codec::GetCodecExtendedOp;
    const OpusCodecConfig config = OpusCodecConfig::Parse(params.m_options);
    if (config.m_legacy)
        return nullptr;
    return std::make_unique<OpusCodecFactory>(params.m_log, config);
}

}  // namespace PjOpus
