/* What the subset's codec factories share: lifetime and codec recycling (one static instance per
 * factory: init registers it with an endpoint's codec manager once, the factory's destroy()
 * unregisters it so that the next endpoint registers again), and the codec descriptors. */
#ifndef PJSUB_INTERNAL_CODEC_FACTORY_H
#define PJSUB_INTERNAL_CODEC_FACTORY_H

#include <pjmedia/endpoint.h>

#include <mutex>

namespace pjsub {

// A codec as the codec manager lists it.
struct CodecDesc {
    unsigned pt;
    const char *name;
    unsigned clockRate;
    unsigned channels;
};

// The entry of descs that info names (audio, name case-insensitive, clock rate and channels).
const CodecDesc *FindCodec(const CodecDesc *descs, unsigned n, const pjmedia_codec_info *info);
template <unsigned N>
const CodecDesc *FindCodec(const CodecDesc (&descs)[N], const pjmedia_codec_info *info)
{
    return FindCodec(descs, N, info);
}

void FillCodecInfo(pjmedia_codec_info *info, const CodecDesc& d);
// The factory's enum_info over a fixed list.
pj_status_t EnumCodecs(const CodecDesc *descs, unsigned n, unsigned *count, pjmedia_codec_info codecs[]);

// Zeroes attr, then what every codec here has: the descriptor's format, bps as average and
// maximum, 16-bit PCM (L16) exchanged with the stream, VAD and concealment on.
void DefaultParam(pjmedia_codec_param *attr, const CodecDesc& d, pj_uint32_t bps, unsigned ptime,
                  unsigned framesPerPacket);

class CodecFactory {
public:
    // close (the codec op, may be NULL) runs on every codec given back, so that a codec the
    // stream never closed keeps no library state in the recycled list.
    CodecFactory(const char *poolName, pjmedia_codec_factory_op *op, pj_status_t (*close)(pjmedia_codec*) = nullptr);

    static CodecFactory& Of(pjmedia_codec_factory *factory)
    {
        return *static_cast<CodecFactory*>(factory->factory_data);
    }
    // The factory op dealloc_codec: close, then keep the codec for the next Alloc.
    static pj_status_t DeallocOp(pjmedia_codec_factory *factory, pjmedia_codec *codec);

    // PJ_SUCCESS also when already registered with a live endpoint.
    pj_status_t Init(pjmedia_endpt *endpt);
    // Unregisters and releases every codec; PJ_SUCCESS when not initialised.
    pj_status_t Destroy();

    // A recycled codec (its state kept) or a zeroed one of `size` bytes (size >=
    // sizeof(pjmedia_codec)), its factory and op set, then prepare(codec, pool) for the factory's
    // pool; a codec whose prepare fails is given back.
    template <class Prepare>
    pj_status_t Alloc(pj_size_t size, pjmedia_codec_op *op, pjmedia_codec **p_codec, Prepare prepare)
    {
        pj_pool_t *pool = nullptr;
        pjmedia_codec *codec = Take(size, op, &pool);
        if (!codec)
            return PJ_ENOMEM;
        pj_status_t status = prepare(codec, pool);
        if (status != PJ_SUCCESS) {
            Give(codec);
            return status;
        }
        *p_codec = codec;
        return PJ_SUCCESS;
    }

    // Registered with a live endpoint.
    bool Registered();

private:
    pjmedia_codec *Take(pj_size_t size, pjmedia_codec_op *op, pj_pool_t **p_pool);
    void Give(pjmedia_codec *codec);
    // Back to not initialised; the pool and every codec in it are released.
    void Forget();

    pjmedia_codec_factory m_base;
    const char *m_poolName;
    pj_status_t (*m_close)(pjmedia_codec*);
    std::mutex m_mutex;
    pjmedia_endpt *m_endpt = nullptr;
    pjmedia_codec_mgr *m_mgr = nullptr;
    pj_pool_t *m_pool = nullptr;
    pjmedia_codec m_free;   // list head of recycled codecs
};

} // namespace pjsub

#endif /* PJSUB_INTERNAL_CODEC_FACTORY_H */
