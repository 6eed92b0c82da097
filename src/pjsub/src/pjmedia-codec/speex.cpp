#include <pjmedia-codec/speex.h>
#include <pj/assert.h>
#include <pj/errno.h>

// Not built yet: the init succeeds and registers nothing, so registration of the others goes on.
extern "C" pj_status_t pjmedia_codec_speex_init(pjmedia_endpt *endpt, unsigned options, int quality, int complexity)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    PJ_UNUSED_ARG(options);
    PJ_UNUSED_ARG(quality);
    PJ_UNUSED_ARG(complexity);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjmedia_codec_speex_deinit(void)
{
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjmedia_codec_speex_init_default(pjmedia_endpt *endpt)
{
    return pjmedia_codec_speex_init(endpt, 0, -1, -1);
}
