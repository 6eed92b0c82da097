#include <pjmedia/endpoint.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/string.h>

#include "internal/Poller.h"
#include "internal/endpt_poller.h"

#include <new>
#include <vector>

namespace {

const char *kSender = "endpoint.c";
constexpr int kPollTimeoutMs = 500;

pj_str_t PjmediaStrerror(pj_status_t status, char *buf, pj_size_t size)
{
    return pjmedia_strerror(status, buf, size);
}

} // namespace

struct pjmedia_endpt {
    pj_pool_factory *pf = nullptr;
    pj_pool_t *pool = nullptr;
    pjmedia_codec_mgr *codec_mgr = nullptr;
    pjsub::Poller poller;
    unsigned thread_cnt = 0;
    pj_thread_t *threads[PJMEDIA_MAX_WORKER_THREADS] = {};
    bool threads_stopped = false;
    std::vector<pjmedia_endpt_exit_callback> exit_callbacks;
};

namespace {

int WorkerProc(void *arg)
{
    static_cast<pjmedia_endpt*>(arg)->poller.Run(kPollTimeoutMs);
    return 0;
}

void Teardown(pjmedia_endpt *endpt)
{
    pjmedia_endpt_stop_threads(endpt);
    unsigned leftover = endpt->poller.ActiveCount();
    if (leftover)
        PJ_LOG(2, (kSender, "Media endpoint destroyed with %u socket(s) still registered", leftover));
    if (endpt->codec_mgr)
        pjmedia_codec_mgr_destroy(endpt->codec_mgr);
    endpt->codec_mgr = nullptr;
    for (pjmedia_endpt_exit_callback cb : endpt->exit_callbacks)
        cb(endpt);
    if (endpt->pool)
        pj_pool_release(endpt->pool);
    delete endpt;
}

} // namespace

extern "C" {

pj_status_t pjmedia_endpt_create2(pj_pool_factory *pf, pj_ioqueue_t *ioqueue, unsigned worker_cnt,
                                  pjmedia_endpt **p_endpt)
{
    // Re-registering the same range and handler succeeds, so this is safe for every endpoint.
    pj_register_strerror(PJMEDIA_ERRNO_START, PJ_ERRNO_SPACE_SIZE, &PjmediaStrerror);

    PJ_ASSERT_RETURN(pf && p_endpt, PJ_EINVAL);
    PJ_ASSERT_RETURN(worker_cnt <= PJMEDIA_MAX_WORKER_THREADS, PJ_EINVAL);
    if (ioqueue)
        return PJ_ENOTSUP;

    pjmedia_endpt *endpt = new (std::nothrow) pjmedia_endpt;
    if (!endpt)
        return PJ_ENOMEM;
    endpt->pf = pf;
    endpt->pool = pj_pool_create(pf, "med-ept", 512, 512, nullptr);
    if (!endpt->pool) {
        delete endpt;
        return PJ_ENOMEM;
    }

    pj_status_t status = pjmedia_codec_mgr_create(endpt->pool, &endpt->codec_mgr);
    if (status == PJ_SUCCESS)
        status = endpt->poller.Open();
    if (status != PJ_SUCCESS) {
        Teardown(endpt);
        return status;
    }

    if (worker_cnt == 0)
        PJ_LOG(4, (kSender, "Media endpoint has no worker thread: incoming media will not be received"));
    for (unsigned i = 0; i < worker_cnt; ++i) {
        status = pj_thread_create(endpt->pool, "media", &WorkerProc, endpt, 0, 0, &endpt->threads[i]);
        if (status != PJ_SUCCESS) {
            Teardown(endpt);
            return status;
        }
        endpt->thread_cnt = i + 1;
    }

    *p_endpt = endpt;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_endpt_destroy2(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    Teardown(endpt);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_endpt_stop_threads(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    if (endpt->threads_stopped)
        return PJ_SUCCESS;
    endpt->threads_stopped = true;
    endpt->poller.Quit();
    for (unsigned i = 0; i < endpt->thread_cnt; ++i) {
        pj_thread_join(endpt->threads[i]);
        pj_thread_destroy(endpt->threads[i]);
        endpt->threads[i] = nullptr;
    }
    endpt->thread_cnt = 0;
    return PJ_SUCCESS;
}

pj_pool_t *pjmedia_endpt_create_pool(pjmedia_endpt *endpt, const char *name, pj_size_t initial, pj_size_t increment)
{
    PJ_ASSERT_RETURN(endpt, nullptr);
    return pj_pool_create(endpt->pf, name, initial, increment, nullptr);
}

pj_pool_factory *pjmedia_endpt_get_pool_factory(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, nullptr);
    return endpt->pf;
}

pjmedia_codec_mgr *pjmedia_endpt_get_codec_mgr(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, nullptr);
    return endpt->codec_mgr;
}

pj_ioqueue_t *pjmedia_endpt_get_ioqueue(pjmedia_endpt *endpt)
{
    PJ_UNUSED_ARG(endpt);
    return nullptr;
}

unsigned pjmedia_endpt_get_thread_count(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, 0);
    return endpt->thread_cnt;
}

pj_thread_t *pjmedia_endpt_get_thread(pjmedia_endpt *endpt, unsigned index)
{
    PJ_ASSERT_RETURN(endpt && index < endpt->thread_cnt, nullptr);
    return endpt->threads[index];
}

pj_status_t pjmedia_endpt_atexit(pjmedia_endpt *endpt, pjmedia_endpt_exit_callback func)
{
    PJ_ASSERT_RETURN(endpt && func, PJ_EINVAL);
    endpt->exit_callbacks.push_back(func);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_endpt_dump(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
    unsigned prio[PJMEDIA_CODEC_MGR_MAX_CODECS];
    unsigned count = PJ_ARRAY_SIZE(info);
    pj_status_t status = pjmedia_codec_mgr_enum_codecs(endpt->codec_mgr, &count, info, prio);
    if (status != PJ_SUCCESS)
        return status;
    PJ_LOG(3, (kSender, "Dumping media endpoint: %u codec(s), %u worker thread(s)", count, endpt->thread_cnt));
    for (unsigned i = 0; i < count; ++i) {
        char id[32];
        PJ_LOG(3, (kSender, " %2u: %s pt=%u prio=%u", i, pjmedia_codec_info_to_id(&info[i], id, sizeof(id)),
                   info[i].pt, prio[i]));
    }
    return PJ_SUCCESS;
}

pj_status_t pjsub_endpt_poll_register(pjmedia_endpt *endpt, pj_sock_t sock, pjsub_poll_cb cb, void *user_data,
                                      pjsub_poll_key **p_key)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    return endpt->poller.Register(sock, cb, user_data, p_key);
}

pj_status_t pjsub_endpt_poll_unregister(pjmedia_endpt *endpt, pjsub_poll_key *key)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    return endpt->poller.Unregister(key);
}

} // extern "C"
