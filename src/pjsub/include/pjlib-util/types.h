#ifndef __PJLIB_UTIL_TYPES_H__
#define __PJLIB_UTIL_TYPES_H__

#include <pj/types.h>
#include <pjlib-util/config.h>

PJ_BEGIN_DECL

/* Register the utility library's error texts; may be called more than once. */
PJ_DECL(pj_status_t) pjlib_util_init(void);

PJ_END_DECL

#endif /* __PJLIB_UTIL_TYPES_H__ */
