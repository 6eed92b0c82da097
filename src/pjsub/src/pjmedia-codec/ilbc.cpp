#include <pjmedia-codec/ilbc.h>
#include <pj/assert.h>
#include <pj/errno.h>

// Not built yet: the mode is validated and nothing is registered.
extern "C" pj_status_t pjmedia_codec_ilbc_init(pjmedia_endpt *endpt, int mode)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    PJ_ASSERT_RETURN(mode == 20 || mode == 30, PJ_EINVAL);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjmedia_codec_ilbc_deinit(void)
{
    return PJ_SUCCESS;
}
