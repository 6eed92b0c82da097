/* Status codes of the utility library (only the range and the generic codes are used here). */
#ifndef __PJLIB_UTIL_ERRNO_H__
#define __PJLIB_UTIL_ERRNO_H__

#include <pj/errno.h>

#define PJLIB_UTIL_ERRNO_START   (PJ_ERRNO_START_USER + PJ_ERRNO_SPACE_SIZE * 3)   /* 320000 */

#define PJLIB_UTIL_EINSTUNMSG     (PJLIB_UTIL_ERRNO_START + 1)
#define PJLIB_UTIL_EINSTUNMSGLEN  (PJLIB_UTIL_ERRNO_START + 2)
#define PJLIB_UTIL_EINSTUNMSGTYPE (PJLIB_UTIL_ERRNO_START + 3)
#define PJLIB_UTIL_ESTUNTIMEDOUT  (PJLIB_UTIL_ERRNO_START + 4)
#define PJLIB_UTIL_EINXML         (PJLIB_UTIL_ERRNO_START + 20)
#define PJLIB_UTIL_EINSIZE        (PJLIB_UTIL_ERRNO_START + 22)
#define PJLIB_UTIL_EBASE64        (PJLIB_UTIL_ERRNO_START + 80)

#endif /* __PJLIB_UTIL_ERRNO_H__ */
