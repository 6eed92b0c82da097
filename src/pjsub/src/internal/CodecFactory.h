/* Lifetime and codec recycling shared by the subset's codec factories. One static instance per
 * factory: init registers it with an endpoint's codec manager once, the factory's destroy()
 * unregisters it so that the next endpoint registers again. */
#ifndef PJSUB_INTERNAL_CODEC_FACTORY_H
#define PJSUB_INTERNAL_CODEC_FACTORY_H

#include <pjmedia/endpoint.h>

#include <mutex>

namespace pjsub {

class CodecFactory {
public:
    CodecFactory(const char *poolName, pjmedia_codec_factory_op *op);

    // PJ_SUCCESS also when already registered with a live endpoint.
    pj_status_t Init(pjmedia_endpt *endpt);
    // Unregisters and releases every codec; PJ_SUCCESS when not initialised.
    pj_status_t Destroy();

    // A recycled codec (its state kept) or a zeroed one of `size` bytes (size >=
    // sizeof(pjmedia_codec)); the codec's factory and op are set. NULL when out of memory.
    pjmedia_codec *Take(pj_size_t size, pjmedia_codec_op *op);
    void Give(pjmedia_codec *codec);

    // Registered with a live endpoint.
    bool Registered();

    pjmedia_codec_factory *Base() { return &m_base; }
    pj_pool_t *Pool() { return m_pool; }

private:
    pjmedia_codec_factory m_base;
    const char *m_poolName;
    std::mutex m_mutex;
    pjmedia_endpt *m_endpt = nullptr;
    pjmedia_codec_mgr *m_mgr = nullptr;
    pj_pool_t *m_pool = nullptr;
    pjmedia_codec m_free;   // list head of recycled codecs
};

} // namespace pjsub

#endif /* PJSUB_INTERNAL_CODEC_FACTORY_H */
