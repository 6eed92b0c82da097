#include "internal/CodecFactory.h"

#include <pj/assert.h>
#include <pj/list.h>
#include <pj/string.h>

namespace pjsub {

CodecFactory::CodecFactory(const char *poolName, pjmedia_codec_factory_op *op) : m_poolName(poolName)
{
    pj_bzero(&m_base, sizeof(m_base));
    m_base.op = op;
    m_base.factory_data = this;
    pj_list_init(&m_free);
}

pj_status_t CodecFactory::Init(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_endpt)
        return PJ_SUCCESS;
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (!mgr)
        return PJ_EINVALIDOP;
    m_pool = pjmedia_endpt_create_pool(endpt, m_poolName, 4000, 4000);
    if (!m_pool)
        return PJ_ENOMEM;
    pj_list_init(&m_free);
    pj_status_t status = pjmedia_codec_mgr_register_factory(mgr, &m_base);
    if (status != PJ_SUCCESS) {
        pj_pool_release(m_pool);
        m_pool = nullptr;
        return status;
    }
    m_endpt = endpt;
    m_mgr = mgr;
    return PJ_SUCCESS;
}

pj_status_t CodecFactory::Destroy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_endpt)
        return PJ_SUCCESS;
    pjmedia_codec_mgr_unregister_factory(m_mgr, &m_base);
    pj_list_init(&m_free);
    pj_pool_release(m_pool);
    m_pool = nullptr;
    m_endpt = nullptr;
    m_mgr = nullptr;
    return PJ_SUCCESS;
}

bool CodecFactory::Registered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpt != nullptr;
}

pjmedia_codec *CodecFactory::Take(pj_size_t size, pjmedia_codec_op *op)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool)
        return nullptr;
    pjmedia_codec *codec;
    if (!pj_list_empty(&m_free)) {
        codec = m_free.next;
        pj_list_erase(codec);
    } else {
        codec = static_cast<pjmedia_codec*>(pj_pool_zalloc(m_pool, size));
        if (!codec)
            return nullptr;
    }
    codec->factory = &m_base;
    codec->op = op;
    return codec;
}

void CodecFactory::Give(pjmedia_codec *codec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pool)
        pj_list_push_front(&m_free, codec);
}

} // namespace pjsub
