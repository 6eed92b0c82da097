#include <pjmedia-codec/gsm.h>
#include <pj/assert.h>
#include <pj/errno.h>

// Not built yet: the init succeeds and registers nothing, so registration of the others goes on.
extern "C" pj_status_t pjmedia_codec_gsm_init(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjmedia_codec_gsm_deinit(void)
{
    return PJ_SUCCESS;
}
