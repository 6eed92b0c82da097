// A codec factory for the stream tests that shows what the stream asks of a codec: raw 16-bit
// PCM in 10 ms frames at 8000 Hz, "mockplc/8000/1" with a recover op that writes a marker
// value, and "mocknoplc/8000/1" without one. Calls are counted per kind.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/errno.h>

#include <atomic>
#include <cctype>
#include <cstring>

namespace StreamTest {

// One counter per codec operation kind. Register resets all four each time it registers the
// factory for a new endpoint.
struct MockCodecCalls {
    std::atomic<unsigned> parse{0};
    std::atomic<unsigned> encode{0};
    std::atomic<unsigned> decode{0};
    std::atomic<unsigned> recover{0};
    void Reset()
    {
        parse = encode = decode = recover = 0;
    }
};

namespace MockCodec {

constexpr unsigned kClock = 8000;
// 80 samples at 8000 Hz is 10 ms, or 160 bytes of 16-bit PCM.
constexpr unsigned kFrameSamples = 80;          // 10 ms
constexpr pj_int16_t kRecoverValue = 1234;      // every sample of a concealed frame
constexpr unsigned kPlcPt = 118;
constexpr unsigned kNoPlcPt = 119;

inline MockCodecCalls& Calls()
{
    // A function-local static, so every test shares one set of counters.
    static MockCodecCalls calls;
    return calls;
}

inline pjmedia_codec_info* Infos(unsigned* count)
{
    // The name lengths 7 and 9 are given explicitly because pj_str_t carries its length rather
    // than relying on a terminator.
    static pjmedia_codec_info infos[] = {
        {PJMEDIA_TYPE_AUDIO, kPlcPt, {const_cast<char*>("mockplc"), 7}, kClock, 1, 0},
        {PJMEDIA_TYPE_AUDIO, kNoPlcPt, {const_cast<char*>("mocknoplc"), 9}, kClock, 1, 0},
    };
    *count = 2;
    return infos;
}

// Index of the descriptor that info names, or -1.
inline int Find(const pjmedia_codec_info* info)
{
    unsigned count = 0;
    pjmedia_codec_info* infos = Infos(&count);
    for (unsigned i = 0; i < count; ++i) {
        const pj_str_t& a = infos[i].encoding_name;
        const pj_str_t& b = info->encoding_name;
        // A match needs equal name length, clock 8000 and mono. The payload type is ignored, so
        // "MOCKPLC" at 8000/1 gives 0 while "mockplc" at 16000 gives -1.
        bool same = a.slen == b.slen && info->clock_rate == kClock && info->channel_cnt == 1;
        for (pj_ssize_t k = 0; same && k < a.slen; ++k)
            same = std::tolower(static_cast<unsigned char>(a.ptr[k])) ==
                   std::tolower(static_cast<unsigned char>(b.ptr[k]));
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

inline pj_status_t Init(pjmedia_codec*, pj_pool_t*) { return PJ_SUCCESS; }
inline pj_status_t Open(pjmedia_codec*, pjmedia_codec_param*) { return PJ_SUCCESS; }
inline pj_status_t Close(pjmedia_codec*) { return PJ_SUCCESS; }
inline pj_status_t Modify(pjmedia_codec*, const pjmedia_codec_param*) { return PJ_SUCCESS; }

inline pj_status_t Parse(pjmedia_codec*, void* pkt, pj_size_t size, const pj_timestamp* ts, unsigned* count,
                         pjmedia_frame frames[])
{
    ++Calls().parse;
    unsigned n = 0;
    const pj_size_t frameBytes = kFrameSamples * 2;
    // Splits the packet into 160-byte frames that point into pkt without copying, and stops at the
    // caller's capacity. For example, 400 bytes with *count 4 gives sizes 160, 160 and 80, with
    // timestamps ts, ts+80 and ts+160.
    for (pj_size_t at = 0; at < size && n < *count; at += frameBytes, ++n) {
        frames[n].type = PJMEDIA_FRAME_TYPE_AUDIO;
        frames[n].buf = static_cast<char*>(pkt) + at;
        frames[n].size = size - at < frameBytes ? size - at : frameBytes;
        frames[n].timestamp.u64 = ts->u64 + n * kFrameSamples;
        frames[n].bit_info = 0;
    }
    *count = n;
    return PJ_SUCCESS;
}

// Encode and decode both pass bytes through unchanged. Empty input gives a NONE frame of size 0,
// and too little room gives EPCMTOOSHORT.
inline pj_status_t Copy(const pjmedia_frame* in, unsigned outSize, pjmedia_frame* out)
{
    if (in->size > outSize)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    if (in->size)
        std::memcpy(out->buf, in->buf, in->size);
    out->type = in->size ? PJMEDIA_FRAME_TYPE_AUDIO : PJMEDIA_FRAME_TYPE_NONE;
    out->size = in->size;
    out->timestamp = in->timestamp;
    return PJ_SUCCESS;
}

inline pj_status_t Encode(pjmedia_codec*, const pjmedia_frame* in, unsigned outSize, pjmedia_frame* out)
{
    ++Calls().encode;
    return Copy(in, outSize, out);
}

inline pj_status_t Decode(pjmedia_codec*, const pjmedia_frame* in, unsigned outSize, pjmedia_frame* out)
{
    ++Calls().decode;
    return Copy(in, outSize, out);
}

inline pj_status_t Recover(pjmedia_codec*, unsigned outSize, pjmedia_frame* out)
{
    ++Calls().recover;
    // Needs room for one 10 ms frame. It ignores any history and fills every sample with
    // kRecoverValue, so tests can recognise concealed audio.
    if (outSize < kFrameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    auto* samples = static_cast<pj_int16_t*>(out->buf);
    for (unsigned i = 0; i < kFrameSamples; ++i)
        samples[i] = kRecoverValue;
    out->type = PJMEDIA_FRAME_TYPE_AUDIO;
    out->size = kFrameSamples * 2;
    return PJ_SUCCESS;
}

inline pj_status_t TestAlloc(pjmedia_codec_factory*, const pjmedia_codec_info* info)
{
    return Find(info) >= 0 ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

inline pj_status_t DefaultAttr(pjmedia_codec_factory*, const pjmedia_codec_info* info, pjmedia_codec_param* p)
{
    if (Find(info) < 0)
        return PJMEDIA_CODEC_EUNSUP;
    // Zeroing the whole parameter first leaves every field not set below, VAD included, at 0.
    std::memset(p, 0, sizeof(*p));
    p->info.clock_rate = kClock;
    p->info.channel_cnt = 1;
    p->info.avg_bps = p->info.max_bps = kClock * 16;
    p->info.frm_ptime = 10;
    p->info.pcm_bits_per_sample = 16;
    p->info.pt = static_cast<pj_uint8_t>(info->pt);
    // Two 10 ms frames per packet, so each packet carries 20 ms. The bitrate is 8000 * 16 =
    // 128000.
    p->setting.frm_per_pkt = 2;
    p->setting.plc = 1;
    return PJ_SUCCESS;
}

inline pj_status_t EnumInfo(pjmedia_codec_factory*, unsigned* count, pjmedia_codec_info out[])
{
    unsigned n = 0;
    pjmedia_codec_info* infos = Infos(&n);
    // Copies at most as many descriptors as the caller has room for, and reports how many it
    // copied.
    if (*count < n)
        n = *count;
    for (unsigned i = 0; i < n; ++i)
        out[i] = infos[i];
    *count = n;
    return PJ_SUCCESS;
}

inline pjmedia_codec_op* Ops(bool withRecover)
{
    static pjmedia_codec_op plc = {&Init, &Open, &Close, &Modify, &Parse, &Encode, &Decode, &Recover};
    // Same table but with no recover op, so the stream sees a codec without concealment.
    static pjmedia_codec_op noPlc = {&Init, &Open, &Close, &Modify, &Parse, &Encode, &Decode, nullptr};
    return withRecover ? &plc : &noPlc;
}

// One codec object per descriptor is enough: the tests run one stream of each at a time.
inline pj_status_t AllocCodec(pjmedia_codec_factory* factory, const pjmedia_codec_info* info, pjmedia_codec** p)
{
    static pjmedia_codec codecs[2];
    int index = Find(info);
    if (index < 0)
        return PJMEDIA_CODEC_EUNSUP;
    pjmedia_codec* codec = &codecs[index];
    // The slot is reused, so it is cleared on each allocation. Index 0, mockplc, gets the table
    // with recover.
    std::memset(codec, 0, sizeof(*codec));
    codec->factory = factory;
    codec->op = Ops(index == 0);
    *p = codec;
    return PJ_SUCCESS;
}

inline pj_status_t DeallocCodec(pjmedia_codec_factory*, pjmedia_codec*) { return PJ_SUCCESS; }
inline pj_status_t Destroy() { return PJ_SUCCESS; }

// Registers the factory with an endpoint's codec manager (again for every new endpoint).
inline pj_status_t Register(pjmedia_endpt* endpt)
{
    static pjmedia_codec_factory_op op = {&TestAlloc, &DefaultAttr, &EnumInfo, &AllocCodec, &DeallocCodec, &Destroy};
    static pjmedia_codec_factory factory;
    // The single static factory is cleared and registered again with each new endpoint's manager,
    // and the counters restart from zero.
    std::memset(&factory, 0, sizeof(factory));
    factory.op = &op;
    Calls().Reset();
    return pjmedia_codec_mgr_register_factory(pjmedia_endpt_get_codec_mgr(endpt), &factory);
}

} // namespace MockCodec

} // namespace StreamTest
