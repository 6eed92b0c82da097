/* What the subset's codec factories share: lifetime and codec recycling (one static instance per
 * factory: init registers it with an endpoint's codec manager once, the factory's destroy()
 * unregisters it so that the next endpoint registers again), the codec descriptors, and the
 * factory ops over a codec file's descriptor table. */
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

// Zeroes attr, then what every codec here has: the descriptor's format, bps as average and
// maximum, 16-bit PCM (L16) exchanged with the stream, VAD and concealment on.
void DefaultParam(pjmedia_codec_param *attr, const CodecDesc& d, pj_uint32_t bps, unsigned ptime,
                  unsigned framesPerPacket);

// What a codec file tells the shared factory ops; the rest of the factory is the same for all.
struct CodecFactoryDesc {
    const CodecDesc *codecs;            // listed by enum_info in this order
    unsigned count;
    pj_size_t codecSize;                // the codec's own struct (pjmedia_codec first)
    // Its close also runs on every codec given back, so it must be harmless on a codec never
    // opened or already closed.
    pjmedia_codec_op *codecOp;
    // Fills attr with the defaults of d (info is what was asked for).
    void (*defaults)(pjmedia_codec_param *attr, const CodecDesc& d, const pjmedia_codec_info *info);
    // Sets a new or recycled codec up for d, from the factory's pool.
    pj_status_t (*prepare)(pjmedia_codec *codec, pj_pool_t *pool, const CodecDesc& d);
    // The entry info names; NULL: FindCodec over codecs.
    const CodecDesc *(*find)(const pjmedia_codec_info *info) = nullptr;
};

class CodecFactory {
public:
    // destroy: the factory op, which takes no argument (DestroyFactoryOp<this factory>).
    CodecFactory(const char *poolName, const CodecFactoryDesc& desc, pj_status_t (*destroy)());

    // PJ_SUCCESS also when already registered with a live endpoint.
    pj_status_t Init(pjmedia_endpt *endpt);
    // Unregisters and releases every codec; PJ_SUCCESS when not initialised.
    pj_status_t Destroy();
    // Registered with a live endpoint.
    bool Registered();
    // Another list of codecs; only while not registered.
    void SetCodecs(const CodecDesc *codecs, unsigned count);

private:
    static CodecFactory& Of(pjmedia_codec_factory *factory)
    {
        return *static_cast<CodecFactory*>(factory->factory_data);
    }
    const CodecDesc *Find(const pjmedia_codec_info *info) const;

    static pj_status_t TestAllocOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
    static pj_status_t DefaultAttrOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec_param *attr);
    static pj_status_t EnumInfoOp(pjmedia_codec_factory *factory, unsigned *count, pjmedia_codec_info codecs[]);
    static pj_status_t AllocCodecOp(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                    pjmedia_codec **p_codec);
    // Close, then keep the codec for the next alloc.
    static pj_status_t DeallocOp(pjmedia_codec_factory *factory, pjmedia_codec *codec);

    // A recycled codec (its state kept) or a zeroed one, its factory and op set, then prepared for
    // d; a codec whose prepare fails is given back.
    pj_status_t Alloc(const CodecDesc& d, pjmedia_codec **p_codec);
    pjmedia_codec *Take(pj_pool_t **p_pool);
    void Give(pjmedia_codec *codec);
    // Back to not initialised; the pool and every codec in it are released.
    void Forget();

    pjmedia_codec_factory m_base;
    pjmedia_codec_factory_op m_op;
    const char *m_poolName;
    CodecFactoryDesc m_desc;
    std::mutex m_mutex;
    pjmedia_endpt *m_endpt = nullptr;
    pjmedia_codec_mgr *m_mgr = nullptr;
    pj_pool_t *m_pool = nullptr;
    pjmedia_codec m_free;   // list head of recycled codecs
};

// The factory op destroy() of F, which has to find its factory without an argument.
template <CodecFactory& F>
pj_status_t DestroyFactoryOp()
{
    return F.Destroy();
}

} // namespace pjsub

#endif /* PJSUB_INTERNAL_CODEC_FACTORY_H */
