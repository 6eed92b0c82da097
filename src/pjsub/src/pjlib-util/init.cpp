/*
 * Registers a text table for pjlib-util status codes so that error lookups within its errno range
 * resolve to these messages. UtilStrerror looks up the code in kUtilErrors through
 * pjsub_err_lookup, and unknown codes are formatted with their number.
 */
#include <pjlib-util.h>

#include "internal/errtext.h"

namespace {

const pjsub_err_entry kUtilErrors[] = {
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EINSTUNMSG, "Invalid STUN message"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EINSTUNMSGLEN, "Invalid STUN message length"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EINSTUNMSGTYPE, "Invalid or unexpected STUN message type"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_ESTUNTIMEDOUT, "STUN transaction has timed out"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EINXML, "Invalid XML message"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EINSIZE, "Invalid size"),
    PJSUB_ERR_ENTRY(PJLIB_UTIL_EBASE64, "Invalid base64 character"),
};

pj_str_t UtilStrerror(pj_status_t status, char *buf, pj_size_t size)
{
    return pjsub_err_lookup(kUtilErrors, PJ_ARRAY_SIZE(kUtilErrors), status, "Unknown pjlib-util error %d", buf,
                            size);
}

} // namespace

extern "C" pj_status_t pjlib_util_init(void)
{
    // The whole PJ_ERRNO_SPACE_SIZE range starting at PJLIB_UTIL_ERRNO_START is routed to
    // UtilStrerror.
    return pj_register_strerror(PJLIB_UTIL_ERRNO_START, PJ_ERRNO_SPACE_SIZE, &UtilStrerror);
}
