/* Media endpoint: owns the codec manager and the worker threads that receive media packets. */
#ifndef __PJMEDIA_ENDPOINT_H__
#define __PJMEDIA_ENDPOINT_H__

#include <pjmedia/types.h>
#include <pjmedia/codec.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

/* Called at endpoint destruction, in registration order, after the codec manager is gone. */
typedef void (*pjmedia_endpt_exit_callback)(pjmedia_endpt *endpt);

/* pf and p_endpt required; ioqueue must be NULL (PJ_ENOTSUP otherwise: the endpoint has its own
 * poller); worker_cnt <= 16 threads named "media" run the socket poller. */
PJ_DECL(pj_status_t) pjmedia_endpt_create2(pj_pool_factory *pf, pj_ioqueue_t *ioqueue, unsigned worker_cnt,
                                           pjmedia_endpt **p_endpt);
/* Joins the workers, destroys the codec manager (every factory's destroy), runs exit callbacks
 * and releases the endpoint pool. Transports and streams must be gone already. */
PJ_DECL(pj_status_t) pjmedia_endpt_destroy2(pjmedia_endpt *endpt);

PJ_DECL(pj_status_t) pjmedia_aud_subsys_init(pj_pool_factory *pf);
PJ_DECL(pj_status_t) pjmedia_aud_subsys_shutdown(void);

/* Audio subsystem init, then create2 (the subsystem is shut again if create2 fails). */
PJ_INLINE(pj_status_t) pjmedia_endpt_create(pj_pool_factory *pf, pj_ioqueue_t *ioqueue, unsigned worker_cnt,
                                            pjmedia_endpt **p_endpt)
{
    pj_status_t status = pjmedia_aud_subsys_init(pf);
    if (status != PJ_SUCCESS)
        return status;
    status = pjmedia_endpt_create2(pf, ioqueue, worker_cnt, p_endpt);
    if (status != PJ_SUCCESS)
        pjmedia_aud_subsys_shutdown();
    return status;
}

/* destroy2, then audio subsystem shutdown. */
PJ_INLINE(pj_status_t) pjmedia_endpt_destroy(pjmedia_endpt *endpt)
{
    pj_status_t status = pjmedia_endpt_destroy2(endpt);
    pjmedia_aud_subsys_shutdown();
    return status;
}

PJ_DECL(pj_pool_t*) pjmedia_endpt_create_pool(pjmedia_endpt *endpt, const char *name, pj_size_t initial,
                                              pj_size_t increment);
PJ_DECL(pj_pool_factory*) pjmedia_endpt_get_pool_factory(pjmedia_endpt *endpt);
PJ_DECL(pjmedia_codec_mgr*) pjmedia_endpt_get_codec_mgr(pjmedia_endpt *endpt);
/* Always NULL: the endpoint's poller is internal. */
PJ_DECL(pj_ioqueue_t*) pjmedia_endpt_get_ioqueue(pjmedia_endpt *endpt);
PJ_DECL(unsigned) pjmedia_endpt_get_thread_count(pjmedia_endpt *endpt);
PJ_DECL(pj_thread_t*) pjmedia_endpt_get_thread(pjmedia_endpt *endpt, unsigned index);
/* Stop the workers early (destroy2 also does it). */
PJ_DECL(pj_status_t) pjmedia_endpt_stop_threads(pjmedia_endpt *endpt);
PJ_DECL(pj_status_t) pjmedia_endpt_atexit(pjmedia_endpt *endpt, pjmedia_endpt_exit_callback func);
/* Log the registered codecs at level 3. */
PJ_DECL(pj_status_t) pjmedia_endpt_dump(pjmedia_endpt *endpt);

PJ_END_DECL

#endif /* __PJMEDIA_ENDPOINT_H__ */
