#include "PjOpus/JbProxy.h"

#include "ESS/Assert.h"

#include <cstring>

namespace PjOpus {

JbPeekResult PjmediaJbPeek(pjmedia_jbuf* jb)
{
    ESS_ASSERT(jb);
    const void* data = nullptr;
    pj_size_t size = 0;
    char type = 0;
    pj_uint32_t bitInfo = 0;
    pj_uint32_t ts = 0;
    int seq = 0;
    pjmedia_jbuf_peek_frame(jb, 0, &data, &size, &type, &bitInfo, &ts, &seq);
    return {type, seq, data, static_cast<unsigned>(size)};
}

JbProxy::Proxy::Proxy(NyLogV2::Log& log, const OpusCodecConfig& config)
    : m_log(log),
      m_preCache(static_cast<unsigned>(config.m_jbWrapPreCache)),
      m_lostN(static_cast<unsigned>(config.m_jbWrapLostN)),
      m_tracing(config.m_tracing)
{
    ESS_ASSERT(m_preCache > 0);
    m_cache.set_capacity(m_preCache);
    m_log.Add(NyLogV2::TagInfo, "Proxy created, pre-cache {}, lostN {}", m_preCache, m_lostN);
}

JbProxy::Proxy::~Proxy()
{
    if (m_pool)
        m_log.Add(NyLogV2::TagInfo, "pool status: {}", m_pool->StatusText());
    m_cache.clear();
    m_pool.reset();
}

void JbProxy::Proxy::LazyInitPool(pjmedia_jbuf* jb)
{
    ESS_ASSERT(jb);
    if (m_pool)
        return;
    pjmedia_jb_state state = {};
    const pj_status_t res = pjmedia_jbuf_get_state(jb, &state);
    ESS_ASSERT(res == PJ_SUCCESS);
    m_log.Add(NyLogV2::TagInfo, "jb proxy frame size: {}", state.frame_size);
    m_pool = std::make_unique<Utils::RawMemPool>(state.frame_size, 1, true);
}

void JbProxy::Proxy::GetFromJb(pjmedia_jbuf* jb)
{
    ESS_ASSERT(jb);
    Utils::RawMemPool::Block block = m_pool->AllocBlock();
    pj_size_t size = 0;
    char type = 0;
    pj_uint32_t bitInfo = 0;
    pj_uint32_t ts = 0;
    int seq = 0;
    pjmedia_jbuf_get_frame3(jb, block.Data(), &size, &type, &bitInfo, &ts, &seq);
    m_cache.push_back({std::move(block), static_cast<unsigned>(size), type, bitInfo, ts, seq});
}

void JbProxy::Proxy::Get(CodecExtJbGet& params)
{
    ESS_ASSERT(params.buf != 0);
    LazyInitPool(params.jb);
    GetFromJb(params.jb);
    if (m_cache.size() < m_preCache) {
        params.frame_type = PJMEDIA_JB_ZERO_PREFETCH_FRAME;
        params.size = 0;
        return;
    }
    {
        const Entry& e = m_cache.front();
        if (e.m_type == PJMEDIA_JB_NORMAL_FRAME)
            std::memcpy(params.buf, e.m_block.Data(), e.m_size);
        params.size = e.m_size;
        params.frame_type = e.m_type;
        params.bit_info = e.m_bitInfo;
        params.ts = e.m_ts;
        params.seq = e.m_seq;
    }
    m_cache.pop_front();

    ++m_getCounter;
    if (m_lostN != 0 && m_getCounter >= m_lostN && params.frame_type == PJMEDIA_JB_NORMAL_FRAME && !m_cache.empty() &&
        m_cache.front().m_type == PJMEDIA_JB_NORMAL_FRAME) {
        m_getCounter = 0;
        params.frame_type = PJMEDIA_JB_MISSING_FRAME;
        if (m_tracing)
            m_log.Add(NyLogV2::TagInfo, "frame lost!");
    }
}

JbPeekResult JbProxy::Proxy::Peek(pjmedia_jbuf* jb)
{
    ESS_ASSERT(jb);
    LazyInitPool(jb);
    if (!m_cache.empty() && m_cache.size() + 1 >= m_preCache) {
        const Entry& e = m_cache.front();
        return {e.m_type, e.m_seq, e.m_block.Data(), e.m_size};
    }
    return {PJMEDIA_JB_ZERO_PREFETCH_FRAME, 0, nullptr, 0};
}

JbProxy::JbProxy(const NyLogV2::Log& parent, const OpusCodecConfig& config) : m_log(parent, "jb")
{
    if (config.m_jbWrapPreCache < 1)
        m_log.Add(NyLogV2::TagInfo, "proxy is disabled");
    else
        m_proxy = std::make_unique<Proxy>(m_log, config);
}

void JbProxy::Get(CodecExtJbGet& params)
{
    ESS_ASSERT(params.codec && params.jb && params.buf);
    if (m_proxy) {
        m_proxy->Get(params);
        return;
    }
    pjmedia_jbuf_get_frame3(params.jb, params.buf, &params.size, &params.frame_type, &params.bit_info, &params.ts,
                            &params.seq);
}

JbPeekResult JbProxy::Peek(pjmedia_jbuf* jb)
{
    ESS_ASSERT(jb);
    return m_proxy ? m_proxy->Peek(jb) : PjmediaJbPeek(jb);
}

}  // namespace PjOpus
