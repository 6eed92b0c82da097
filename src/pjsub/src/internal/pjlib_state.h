/* Hooks between the base library's modules for init and shutdown. */
#ifndef PJSUB_INTERNAL_PJLIB_STATE_H
#define PJSUB_INTERNAL_PJLIB_STATE_H

#include <pj/types.h>

#ifdef __cplusplus
extern "C" {
#endif

void pjsub_errno_clear_handlers(void);
/* Seeds the generator from time and pid. */
void pjsub_rand_seed_default(void);
/* Registers the calling thread as "main" and invalidates registrations of an earlier init. */
pj_status_t pjsub_thread_init(void);
void pjsub_thread_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_PJLIB_STATE_H */
