/* Lock objects: a common face for simple, recursive and null locks. */
#ifndef __PJ_LOCK_H__
#define __PJ_LOCK_H__

#include <pj/types.h>

PJ_BEGIN_DECL

PJ_DECL(pj_status_t) pj_lock_create_simple_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock);
PJ_DECL(pj_status_t) pj_lock_create_recursive_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock);
/* A lock whose operations do nothing and succeed. */
PJ_DECL(pj_status_t) pj_lock_create_null_mutex(pj_pool_t *pool, const char *name, pj_lock_t **lock);
PJ_DECL(pj_status_t) pj_lock_acquire(pj_lock_t *lock);
PJ_DECL(pj_status_t) pj_lock_tryacquire(pj_lock_t *lock);
PJ_DECL(pj_status_t) pj_lock_release(pj_lock_t *lock);
PJ_DECL(pj_status_t) pj_lock_destroy(pj_lock_t *lock);

PJ_END_DECL

#endif /* __PJ_LOCK_H__ */
