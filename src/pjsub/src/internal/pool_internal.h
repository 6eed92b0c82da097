/* Pool construction for pool factories. */
#ifndef PJSUB_INTERNAL_POOL_INTERNAL_H
#define PJSUB_INTERNAL_POOL_INTERNAL_H

#include <pj/pool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A pool whose blocks come from factory->policy; the pool object lives in its first block. */
pj_pool_t *pjsub_pool_create_int(pj_pool_factory *factory, const char *name, pj_size_t initial_size,
                                 pj_size_t increment_size, pj_pool_callback *callback);
/* Return every block (the pool object too) to the factory's policy. */
void pjsub_pool_destroy_int(pj_pool_t *pool);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_POOL_INTERNAL_H */
