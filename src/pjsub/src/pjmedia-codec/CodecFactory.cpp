/*
 * A generic pjmedia codec factory driven by a CodecFactoryDesc: a table of codec descriptors, the
 * size of each codec object, its op table, and callbacks for default parameters, per-allocation
 * preparation and optional lookup. The codec manager calls the static *Op functions through m_op;
 * each one recovers the object with Of(factory) and dispatches to the descriptor. Init creates a
 * pool and registers m_base with the endpoint's codec manager. Destroy unregisters, and Forget
 * releases the pool. Codec objects are carved from that pool once and then recycled through
 * m_free. A mutex guards the pool, the list and the registration state.
 */
#include "internal/CodecFactory.h"

#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/list.h>
#include <pj/string.h>

namespace pjsub {

namespace {

// encoding_name points at the descriptor's own name through pj_str, so descriptor names must
// outlive the info.
void FillCodecInfo(pjmedia_codec_info *info, const CodecDesc& d)
{
    pj_bzero(info, sizeof(*info));
    info->type = PJMEDIA_TYPE_AUDIO;
    info->pt = d.pt;
    info->encoding_name = pj_str(const_cast<char*>(d.name));
    info->clock_rate = d.clockRate;
    info->channel_cnt = d.channels;
}

// *count is the capacity on entry and the number filled on return. Example: with n = 2 and *count
// = 1, only the first descriptor is filled and *count stays 1.
pj_status_t EnumCodecs(const CodecDesc *descs, unsigned n, unsigned *count, pjmedia_codec_info codecs[])
{
    PJ_ASSERT_RETURN(count && (codecs || *count == 0), PJ_EINVAL);
    unsigned i = 0;
    for (; i < n && i < *count; ++i)
        FillCodecInfo(&codecs[i], descs[i]);
    *count = i;
    return PJ_SUCCESS;
}

} // namespace

// Matches on clock rate, channel count and a case-insensitive name, ignoring the payload type. The
// first match in table order wins.
const CodecDesc *FindCodec(const CodecDesc *descs, unsigned n, const pjmedia_codec_info *info)
{
    if (info->type != PJMEDIA_TYPE_AUDIO)
        return nullptr;
    for (unsigned i = 0; i < n; ++i) {
        const CodecDesc& d = descs[i];
        if (d.clockRate == info->clock_rate && d.channels == info->channel_cnt &&
            pj_stricmp2(&info->encoding_name, d.name) == 0)
            return &d;
    }
    return nullptr;
}

// Zeroes every field, then sets L16 PCM with 16 bits per sample, a single bitrate for both average
// and peak, and VAD and PLC on. Codec files override fields afterwards as needed.
void DefaultParam(pjmedia_codec_param *attr, const CodecDesc& d, pj_uint32_t bps, unsigned ptime,
                  unsigned framesPerPacket)
{
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = d.clockRate;
    attr->info.channel_cnt = d.channels;
    attr->info.avg_bps = bps;
    attr->info.max_bps = bps;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.frm_ptime = (pj_uint16_t)ptime;
    attr->info.pt = (pj_uint8_t)d.pt;
    attr->info.fmt_id = PJMEDIA_FORMAT_L16;
    attr->setting.frm_per_pkt = (pj_uint8_t)framesPerPacket;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
}

// m_op follows the order of pjmedia_codec_factory_op: test_alloc, default_attr, enum_info,
// alloc_codec, dealloc_codec, destroy. factory_data points back to this object so Of can find it.
CodecFactory::CodecFactory(const char *poolName, const CodecFactoryDesc& desc, pj_status_t (*destroy)())
    : m_op{&TestAllocOp, &DefaultAttrOp, &EnumInfoOp, &AllocCodecOp, &DeallocOp, destroy},
      m_poolName(poolName), m_desc(desc)
{
    pj_bzero(&m_base, sizeof(m_base));
    m_base.op = &m_op;
    m_base.factory_data = this;
    pj_list_init(&m_free);
}

// The manager calls into the factory with its lock held (alloc and dealloc take ours), so ours is
// never held while calling the manager.
pj_status_t CodecFactory::Init(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (!mgr)
        return PJ_EINVALIDOP;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second Init while registered returns success without registering again, even when
        // given another endpoint.
        if (m_endpt)
            return PJ_SUCCESS;
        // The pool starts at 4000 bytes and grows in 4000-byte steps.
        m_pool = pjmedia_endpt_create_pool(endpt, m_poolName, 4000, 4000);
        if (!m_pool)
            return PJ_ENOMEM;
        pj_list_init(&m_free);
        m_endpt = endpt;
        m_mgr = mgr;
    }
    // If registration fails, Forget undoes the state set above and releases the pool.
    pj_status_t status = pjmedia_codec_mgr_register_factory(mgr, &m_base);
    if (status != PJ_SUCCESS)
        Forget();
    return status;
}

// Does nothing when not registered. Unregistering happens outside our lock, as the comment on Init
// requires.
pj_status_t CodecFactory::Destroy()
{
    pjmedia_codec_mgr *mgr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_endpt)
            return PJ_SUCCESS;
        mgr = m_mgr;
    }
    pjmedia_codec_mgr_unregister_factory(mgr, &m_base);
    Forget();
    return PJ_SUCCESS;
}

// Clears the free list before releasing the pool, because the recycled codecs live in that pool.
// The release itself runs outside the lock.
void CodecFactory::Forget()
{
    pj_pool_t *pool;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pool = m_pool;
        pj_list_init(&m_free);
        m_pool = nullptr;
        m_endpt = nullptr;
        m_mgr = nullptr;
    }
    if (pool)
        pj_pool_release(pool);
}

bool CodecFactory::Registered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpt != nullptr;
}

// Not locked. It replaces the table that EnumInfoOp and the default Find use.
void CodecFactory::SetCodecs(const CodecDesc *codecs, unsigned count)
{
    m_desc.codecs = codecs;
    m_desc.count = count;
}

const CodecDesc *CodecFactory::Find(const pjmedia_codec_info *info) const
{
    // A custom find callback takes precedence over the table lookup. Enumeration still lists only
    // m_desc.codecs.
    return m_desc.find ? m_desc.find(info) : FindCodec(m_desc.codecs, m_desc.count, info);
}

pj_status_t CodecFactory::TestAllocOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info)
{
    return Of(factory).Find(info) ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t CodecFactory::DefaultAttrOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                        pjmedia_codec_param *attr)
{
    CodecFactory& self = Of(factory);
    const CodecDesc *d = self.Find(info);
    if (!d)
        return PJMEDIA_CODEC_EUNSUP;
    // The defaults callback also receives the caller's info, so a codec can copy fields from it,
    // such as the payload type.
    self.m_desc.defaults(attr, *d, info);
    return PJ_SUCCESS;
}

pj_status_t CodecFactory::EnumInfoOp(pjmedia_codec_factory *factory, unsigned *count, pjmedia_codec_info codecs[])
{
    CodecFactory& self = Of(factory);
    return EnumCodecs(self.m_desc.codecs, self.m_desc.count, count, codecs);
}

pj_status_t CodecFactory::AllocCodecOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                       pjmedia_codec **p_codec)
{
    PJ_ASSERT_RETURN(factory && info && p_codec, PJ_EINVAL);
    CodecFactory& self = Of(factory);
    const CodecDesc *d = self.Find(info);
    if (!d)
        return PJMEDIA_CODEC_EUNSUP;
    return self.Alloc(*d, p_codec);
}

pj_status_t CodecFactory::DeallocOp(pjmedia_codec_factory *factory, pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(factory && codec, PJ_EINVAL);
    CodecFactory& self = Of(factory);
    // A codec the stream never closed keeps no library state in the recycled list.
    self.m_desc.codecOp->close(codec);
    self.Give(codec);
    return PJ_SUCCESS;
}

// If prepare fails, the object goes back to the free list rather than to the caller.
pj_status_t CodecFactory::Alloc(const CodecDesc& d, pjmedia_codec **p_codec)
{
    pj_pool_t *pool = nullptr;
    pjmedia_codec *codec = Take(&pool);
    if (!codec)
        return PJ_ENOMEM;
    pj_status_t status = m_desc.prepare(codec, pool, d);
    if (status != PJ_SUCCESS) {
        Give(codec);
        return status;
    }
    *p_codec = codec;
    return PJ_SUCCESS;
}

// Returns nullptr when not registered. Recycled objects keep their old contents, since only fresh
// ones are zeroed, so prepare and open must reset whatever they depend on. factory and op are set
// again on every take.
pjmedia_codec *CodecFactory::Take(pj_pool_t **p_pool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool)
        return nullptr;
    *p_pool = m_pool;
    pjmedia_codec *codec;
    if (!pj_list_empty(&m_free)) {
        // pjmedia_codec carries its own list links, so the codec object itself is the list node.
        codec = m_free.next;
        pj_list_erase(codec);
    } else {
        // codecSize must cover at least the pjmedia_codec header the factory writes to.
        codec = static_cast<pjmedia_codec*>(pj_pool_zalloc(m_pool, m_desc.codecSize));
        if (!codec)
            return nullptr;
    }
    codec->factory = &m_base;
    codec->op = m_desc.codecOp;
    return codec;
}

// After Forget there is no pool, so the codec is not listed; its memory went with the pool.
void CodecFactory::Give(pjmedia_codec *codec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pool)
        pj_list_push_front(&m_free, codec);
}

} // namespace pjsub
