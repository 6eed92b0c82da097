/* Argument checks. They return the given code and never abort: callers rely on the codes. */
#ifndef __PJ_ASSERT_H__
#define __PJ_ASSERT_H__

#include <pj/config.h>

#if defined(PJSUB_DEBUG_ASSERT)
#  include <assert.h>
#  define pj_assert(expr)  assert(expr)
#else
#  define pj_assert(expr)  ((void)0)
#endif

#define PJ_ASSERT_RETURN(expr, retval) \
    do { if (!(expr)) { pj_assert(expr); return retval; } } while (0)

#define PJ_ASSERT_ON_FAIL(expr, exec_on_fail) \
    do { if (!(expr)) { pj_assert(expr); exec_on_fail; } } while (0)

#endif /* __PJ_ASSERT_H__ */
