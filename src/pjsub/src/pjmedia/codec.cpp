/*
 * Keeps a codec manager: a list of factories and a fixed table of codec descriptors, each with its
 * info, text id, priority and owning factory, all under one recursive mutex. Registering a factory
 * has it enumerate its codecs and appends them to the table; unregistering unlinks it and compacts
 * its descriptors out. Lookups by payload type or id prefix read the table. Default parameters and
 * codec allocation walk the factories in registration order and use the first one whose test_alloc
 * accepts the info. Also builds "name/rate/channels" ids and deep-copies codec parameters.
 */
#include <pjmedia/codec.h>
#include <pj/assert.h>
#include <pj/list.h>
#include <pj/os.h>
#include <pj/string.h>

#include <stdio.h>
#include <vector>

namespace {

// Id is built from the info at registration. Prio starts at normal, and a disabled codec is
// skipped by find_codecs_by_id.
struct CodecDesc {
    pjmedia_codec_info info;
    pjmedia_codec_id id;
    unsigned prio;
    pjmedia_codec_factory *factory;
};

// Scoped lock on the manager's recursive mutex.
class MgrLock {
public:
    // Locks on construction and unlocks on destruction, so every early return below releases the
    // mutex.
    explicit MgrLock(pj_mutex_t *mutex) : m_mutex(mutex) { pj_mutex_lock(m_mutex); }
    ~MgrLock() { pj_mutex_unlock(m_mutex); }
    MgrLock(const MgrLock&) = delete;
    MgrLock& operator=(const MgrLock&) = delete;

private:
    pj_mutex_t *m_mutex;
};

} // namespace

// Entries [0, codec_cnt) of codec_desc are valid and stay contiguous in registration order.
struct pjmedia_codec_mgr {
    pj_pool_t *pool;
    pj_mutex_t *mutex;
    // Factories are linked in through their own prev/next fields.
    pjmedia_codec_factory factory_list;     // list head
    unsigned codec_cnt;
    CodecDesc codec_desc[PJMEDIA_CODEC_MGR_MAX_CODECS];
};

namespace {

bool IsRegistered(pjmedia_codec_mgr *mgr, pjmedia_codec_factory *factory)
{
    for (pjmedia_codec_factory *f = mgr->factory_list.next; f != &mgr->factory_list; f = f->next) {
        if (f == factory)
            return true;
    }
    return false;
}

// True when prefix (case-insensitive) starts id.
bool IdStartsWith(const char *id, const pj_str_t *prefix)
{
    pj_str_t full = pj_str(const_cast<char*>(id));
    // Prefix "pcmu" matches "PCMU/8000/1"; a prefix longer than the id never matches.
    if (prefix->slen > full.slen)
        return false;
    return pj_strnicmp(&full, prefix, (pj_size_t)prefix->slen) == 0;
}

} // namespace

extern "C" {

char *pjmedia_codec_info_to_id(const pjmedia_codec_info *info, char *id, unsigned max_len)
{
    PJ_ASSERT_RETURN(info && id && max_len, nullptr);
    // A negative slen is treated as empty. Name "PCMU", rate 8000 and 1 channel give
    // "PCMU/8000/1", cut to max_len.
    int len = info->encoding_name.slen > 0 ? (int)info->encoding_name.slen : 0;
    snprintf(id, max_len, "%.*s/%u/%u", len, info->encoding_name.ptr ? info->encoding_name.ptr : "",
             info->clock_rate, info->channel_cnt);
    return id;
}

pjmedia_codec_param *pjmedia_codec_param_clone(pj_pool_t *pool, const pjmedia_codec_param *src)
{
    PJ_ASSERT_RETURN(pool && src, nullptr);
    pjmedia_codec_param *p = PJ_POOL_ALLOC_T(pool, pjmedia_codec_param);
    if (!p)
        return nullptr;
    *p = *src;
    // After the struct copy, the fmtp strings still point at src's memory, so they are duplicated
    // into pool. cnt is first clamped to the array size.
    pjmedia_codec_fmtp *fmtps[2] = {&p->setting.enc_fmtp, &p->setting.dec_fmtp};
    for (pjmedia_codec_fmtp *fmtp : fmtps) {
        if (fmtp->cnt > PJMEDIA_CODEC_MAX_FMTP_CNT)
            fmtp->cnt = PJMEDIA_CODEC_MAX_FMTP_CNT;
        for (unsigned i = 0; i < fmtp->cnt; ++i) {
            pj_str_t name = fmtp->param[i].name, val = fmtp->param[i].val;
            pj_strdup(pool, &fmtp->param[i].name, &name);
            pj_strdup(pool, &fmtp->param[i].val, &val);
        }
    }
    return p;
}

pj_status_t pjmedia_codec_mgr_create(pj_pool_t *pool, pjmedia_codec_mgr **p_mgr)
{
    PJ_ASSERT_RETURN(pool && p_mgr, PJ_EINVAL);
    // Zeroed, so codec_cnt starts at 0.
    pjmedia_codec_mgr *mgr = PJ_POOL_ZALLOC_T(pool, pjmedia_codec_mgr);
    if (!mgr)
        return PJ_ENOMEM;
    mgr->pool = pool;
    pj_list_init(&mgr->factory_list);
    // Recursive: factory callbacks run with the lock held, and a callback that re-enters the
    // manager on the same thread locks again instead of deadlocking.
    pj_status_t status = pj_mutex_create_recursive(pool, "codec-mgr", &mgr->mutex);
    if (status != PJ_SUCCESS)
        return status;
    *p_mgr = mgr;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_codec_mgr_destroy(pjmedia_codec_mgr *mgr)
{
    PJ_ASSERT_RETURN(mgr, PJ_EINVAL);
    // Factories may unregister themselves from destroy(): work on a snapshot, without the lock.
    std::vector<pjmedia_codec_factory*> factories;
    {
        MgrLock lock(mgr->mutex);
        for (pjmedia_codec_factory *f = mgr->factory_list.next; f != &mgr->factory_list; f = f->next)
            factories.push_back(f);
    }
    for (pjmedia_codec_factory *f : factories) {
        if (f->op && f->op->destroy)
            f->op->destroy();
    }
    // The list is reset whether or not the factories unregistered themselves.
    pj_mutex_lock(mgr->mutex);
    pj_list_init(&mgr->factory_list);
    mgr->codec_cnt = 0;
    pj_mutex_unlock(mgr->mutex);
    pj_mutex_destroy(mgr->mutex);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_codec_mgr_register_factory(pjmedia_codec_mgr *mgr, pjmedia_codec_factory *factory)
{
    PJ_ASSERT_RETURN(mgr && factory && factory->op, PJ_EINVAL);
    // Required because pjmedia_codec_mgr_destroy calls it.
    if (!factory->op->destroy)
        return PJ_ENOTSUP;

    MgrLock lock(mgr->mutex);
    if (IsRegistered(mgr, factory))
        return PJ_EEXISTS;

    pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
    pj_bzero(info, sizeof(info));
    unsigned count = PJ_ARRAY_SIZE(info);
    pj_status_t status = factory->op->enum_info(factory, &count, info);
    if (status != PJ_SUCCESS)
        return status;
    // All or nothing: nothing is added when the factory overreports or the table would overflow.
    if (count > PJ_ARRAY_SIZE(info) || mgr->codec_cnt + count > PJMEDIA_CODEC_MGR_MAX_CODECS)
        return PJ_ETOOMANY;

    for (unsigned i = 0; i < count; ++i) {
        CodecDesc& d = mgr->codec_desc[mgr->codec_cnt + i];
        d.info = info[i];
        d.prio = PJMEDIA_CODEC_PRIO_NORMAL;
        d.factory = factory;
        // The id is cut to fit sizeof(d.id).
        pjmedia_codec_info_to_id(&info[i], d.id, sizeof(d.id));
    }
    mgr->codec_cnt += count;
    pj_list_push_back(&mgr->factory_list, factory);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_codec_mgr_unregister_factory(pjmedia_codec_mgr *mgr, pjmedia_codec_factory *factory)
{
    PJ_ASSERT_RETURN(mgr && factory, PJ_EINVAL);
    MgrLock lock(mgr->mutex);
    if (!IsRegistered(mgr, factory))
        return PJ_ENOTFOUND;
    pj_list_erase(factory);
    // Compacts while keeping order: [A1, B1, A2] minus factory A leaves [B1].
    unsigned kept = 0;
    for (unsigned i = 0; i < mgr->codec_cnt; ++i) {
        if (mgr->codec_desc[i].factory != factory)
            mgr->codec_desc[kept++] = mgr->codec_desc[i];
    }
    mgr->codec_cnt = kept;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_codec_mgr_enum_codecs(pjmedia_codec_mgr *mgr, unsigned *count, pjmedia_codec_info info[],
                                          unsigned *prio)
{
    PJ_ASSERT_RETURN(mgr && count && info, PJ_EINVAL);
    MgrLock lock(mgr->mutex);
    // Copies min(*count, codec_cnt) entries and succeeds even when it truncates.
    unsigned n = *count < mgr->codec_cnt ? *count : mgr->codec_cnt;
    for (unsigned i = 0; i < n; ++i) {
        info[i] = mgr->codec_desc[i].info;
        if (prio)
            prio[i] = mgr->codec_desc[i].prio;
    }
    *count = n;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_codec_mgr_get_codec_info(pjmedia_codec_mgr *mgr, unsigned pt, const pjmedia_codec_info **p_info)
{
    PJ_ASSERT_RETURN(mgr && p_info, PJ_EINVAL);
    MgrLock lock(mgr->mutex);
    for (unsigned i = 0; i < mgr->codec_cnt; ++i) {
        // First match by payload type wins. The pointer refers into the table, whose entries shift
        // when a factory is unregistered.
        if (mgr->codec_desc[i].info.pt == pt) {
            *p_info = &mgr->codec_desc[i].info;
            return PJ_SUCCESS;
        }
    }
    return PJ_ENOTFOUND;
}

pj_status_t pjmedia_codec_mgr_find_codecs_by_id(pjmedia_codec_mgr *mgr, const pj_str_t *codec_id, unsigned *count,
                                                const pjmedia_codec_info *p_info[], unsigned prio[])
{
    PJ_ASSERT_RETURN(mgr && codec_id && count && p_info, PJ_EINVAL);
    MgrLock lock(mgr->mutex);
    unsigned found = 0;
    for (unsigned i = 0; i < mgr->codec_cnt && found < *count; ++i) {
        const CodecDesc& d = mgr->codec_desc[i];
        if (d.prio == PJMEDIA_CODEC_PRIO_DISABLED)
            continue;
        // An empty id matches every enabled codec.
        if (codec_id->slen <= 0 || IdStartsWith(d.id, codec_id)) {
            p_info[found] = &d.info;
            if (prio)
                prio[found] = d.prio;
            ++found;
        }
    }
    *count = found;
    // ENOTFOUND also results when *count is 0.
    return found ? PJ_SUCCESS : PJ_ENOTFOUND;
}

pj_status_t pjmedia_codec_mgr_get_default_param(pjmedia_codec_mgr *mgr, const pjmedia_codec_info *info,
                                                pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(mgr && info && param, PJ_EINVAL);
    MgrLock lock(mgr->mutex);
    for (pjmedia_codec_factory *f = mgr->factory_list.next; f != &mgr->factory_list; f = f->next) {
        if (f->op->test_alloc(f, info) != PJ_SUCCESS)
            continue;
        pj_bzero(param, sizeof(*param));
        pj_status_t status = f->op->default_attr(f, info, param);
        // max_bps is raised to at least avg_bps.
        if (status == PJ_SUCCESS && param->info.max_bps < param->info.avg_bps)
            param->info.max_bps = param->info.avg_bps;
        return status;
    }
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t pjmedia_codec_mgr_alloc_codec(pjmedia_codec_mgr *mgr, const pjmedia_codec_info *info,
                                          pjmedia_codec **p_codec)
{
    PJ_ASSERT_RETURN(mgr && info && p_codec, PJ_EINVAL);
    *p_codec = nullptr;
    MgrLock lock(mgr->mutex);
    for (pjmedia_codec_factory *f = mgr->factory_list.next; f != &mgr->factory_list; f = f->next) {
        // A factory whose alloc_codec fails does not end the search; the next accepting factory is
        // tried.
        if (f->op->test_alloc(f, info) == PJ_SUCCESS && f->op->alloc_codec(f, info, p_codec) == PJ_SUCCESS)
            return PJ_SUCCESS;
    }
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t pjmedia_codec_mgr_dealloc_codec(pjmedia_codec_mgr *mgr, pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(mgr && codec && codec->factory, PJ_EINVAL);
    // Runs without the manager lock, passing the codec to the factory recorded in it at
    // allocation.
    return codec->factory->op->dealloc_codec(codec->factory, codec);
}

} // extern "C"
