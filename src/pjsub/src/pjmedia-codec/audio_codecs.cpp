/*
 * Fills a default audio codec configuration and registers the built-in audio codec factories in a
 * fixed order. Registration stops at the first failure and ends with an optional Opus hook.
 */
#include <pjmedia-codec/audio_codecs.h>
#include <pjmedia-codec/config.h>
#include <pj/assert.h>
#include <pj/string.h>

extern "C" {

// Opus is not registered while this stays null, and registration still succeeds.
pj_status_t (*pjmedia_codec_opus_init_hook)(pjmedia_endpt *endpt) = nullptr;

void pjmedia_audio_codec_config_default(pjmedia_audio_codec_config *cfg)
{
    PJ_ASSERT_ON_FAIL(cfg, return);
    pj_bzero(cfg, sizeof(*cfg));
    cfg->speex.option = 0;
    cfg->speex.quality = PJMEDIA_CODEC_SPEEX_DEFAULT_QUALITY;
    cfg->speex.complexity = PJMEDIA_CODEC_SPEEX_DEFAULT_COMPLEXITY;
    cfg->ilbc.mode = PJMEDIA_CODEC_ILBC_DEFAULT_MODE;
}

pj_status_t pjmedia_codec_register_audio_codecs(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *c)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    pjmedia_audio_codec_config defaults;
    if (!c) {
        pjmedia_audio_codec_config_default(&defaults);
        c = &defaults;
    }
    // Only iLBC modes 20 and 30 pass. The check comes before any factory registers, so a bad mode
    // registers nothing.
    PJ_ASSERT_RETURN(c->ilbc.mode == 20 || c->ilbc.mode == 30, PJ_EINVAL);

    // Each factory runs only if all earlier ones succeeded. A failure leaves the factories before
    // it registered.
    pj_status_t status = pjmedia_codec_speex_init(endpt, c->speex.option, c->speex.quality, c->speex.complexity);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_ilbc_init(endpt, (int)c->ilbc.mode);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_gsm_init(endpt);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_g711_init(endpt);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_g722_init(endpt);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_l16_init(endpt, 0);
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_silk_init(endpt);
    if (status != PJ_SUCCESS)
        return status;

    // The engine's Opus factory comes last; its result is the result of the registration.
    if (pjmedia_codec_opus_init_hook)
        return pjmedia_codec_opus_init_hook(endpt);
    return PJ_SUCCESS;
}

} // extern "C"
