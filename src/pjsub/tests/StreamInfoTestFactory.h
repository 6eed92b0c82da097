// A codec factory for the stream-info tests: descriptors only (the tests never open a codec),
// standing in for the Opus, Speex and G.722 factories that live in other parts of the system.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/errno.h>

#include <cctype>
#include <cstring>

namespace SdpTest {

// Returns the same static table of four descriptors on every call and sets *count to 4. Each name
// points at a string literal through a const_cast, so nothing may write through these pointers.
inline pjmedia_codec_info* TestCodecs(unsigned* count)
{
    static pjmedia_codec_info codecs[] = {
        {PJMEDIA_TYPE_AUDIO, 106, {const_cast<char*>("opus"), 4}, 48000, 2, 1},
        {PJMEDIA_TYPE_AUDIO, 105, {const_cast<char*>("opus"), 4}, 16000, 1, 0},
        {PJMEDIA_TYPE_AUDIO, 97, {const_cast<char*>("speex"), 5}, 8000, 1, 0},
        {PJMEDIA_TYPE_AUDIO, 9, {const_cast<char*>("G722"), 4}, 16000, 1, 0},
    };
    *count = sizeof(codecs) / sizeof(codecs[0]);
    return codecs;
}

// Names are compared without regard to case, together with clock rate and channel count; the
// payload type is not compared. An "OPUS" request at 16000 Hz mono matches the pt 105 row, while
// opus at 48000 Hz mono matches no row, because that row has 2 channels.
inline bool SameCodec(const pjmedia_codec_info& a, const pjmedia_codec_info& b)
{
    // Checking the lengths first keeps the loop below inside both names.
    if (a.encoding_name.slen != b.encoding_name.slen || a.clock_rate != b.clock_rate ||
        a.channel_cnt != b.channel_cnt)
        return false;
    for (pj_ssize_t i = 0; i < a.encoding_name.slen; ++i) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a.encoding_name.ptr[i])) !=
            std::tolower(static_cast<unsigned char>(b.encoding_name.ptr[i])))
            return false;
    }
    return true;
}

// A descriptor is supported only if SameCodec finds it in the table. The factory pointer is not
// used.
inline pj_status_t TestAlloc(pjmedia_codec_factory*, const pjmedia_codec_info* info)
{
    unsigned count = 0;
    pjmedia_codec_info* codecs = TestCodecs(&count);
    for (unsigned i = 0; i < count; ++i) {
        if (SameCodec(codecs[i], *info))
            return PJ_SUCCESS;
    }
    return PJMEDIA_CODEC_EUNSUP;
}

inline pj_status_t DefaultAttr(pjmedia_codec_factory* f, const pjmedia_codec_info* info, pjmedia_codec_param* p)
{
    // Unsupported codecs are refused before *p is touched, so *p is left unchanged on failure.
    if (TestAlloc(f, info) != PJ_SUCCESS)
        return PJMEDIA_CODEC_EUNSUP;
    // Zeroing the whole parameter block leaves every field not set below at 0, including VAD and
    // the encoder fmtp count.
    std::memset(p, 0, sizeof(*p));
    p->info.clock_rate = info->clock_rate;
    p->info.channel_cnt = info->channel_cnt;
    // The same bit rates and 20 ms frame are reported for every codec in the table, whatever that
    // codec really uses.
    p->info.avg_bps = 32000;
    p->info.max_bps = 64000;
    p->info.frm_ptime = 20;
    p->info.pcm_bits_per_sample = 16;
    // The payload type is narrowed to 8 bits; RTP payload types run from 0 to 127.
    p->info.pt = static_cast<pj_uint8_t>(info->pt);
    p->setting.frm_per_pkt = 1;
    p->setting.plc = 1;
    // A default decoder fmtp that the SDP's own must replace.
    p->setting.dec_fmtp.cnt = 1;
    // The length 15 is the number of characters in "factory-default".
    p->setting.dec_fmtp.param[0].name = {const_cast<char*>("factory-default"), 15};
    p->setting.dec_fmtp.param[0].val = {const_cast<char*>("1"), 1};
    return PJ_SUCCESS;
}

// *count is in and out: the caller's capacity on entry, the number of descriptors written on exit.
// With a capacity of 2, only the two opus rows (106, 105) are copied; with 0, nothing is written
// and *count becomes 0.
inline pj_status_t EnumInfo(pjmedia_codec_factory*, unsigned* count, pjmedia_codec_info out[])
{
    unsigned n = 0;
    pjmedia_codec_info* codecs = TestCodecs(&n);
    if (*count < n)
        n = *count;
    for (unsigned i = 0; i < n; ++i)
        out[i] = codecs[i];
    *count = n;
    return PJ_SUCCESS;
}

inline pj_status_t AllocCodec(pjmedia_codec_factory*, const pjmedia_codec_info*, pjmedia_codec**)
{
    // Every codec is refused, so any attempt to open one of these codecs through this factory
    // fails with PJ_ENOTSUP.
    return PJ_ENOTSUP;
}

inline pj_status_t DeallocCodec(pjmedia_codec_factory*, pjmedia_codec*)
{
    return PJ_SUCCESS;
}

inline pj_status_t DestroyFactory()
{
    return PJ_SUCCESS;
}

// One per test program: the factory's destroy op takes no argument.
inline pjmedia_codec_factory* TestFactory()
{
    // The entries follow the member order of pjmedia_codec_factory_op: test_alloc, default_attr,
    // enum_info, alloc_codec, dealloc_codec, destroy.
    static pjmedia_codec_factory_op op = {&TestAlloc, &DefaultAttr, &EnumInfo, &AllocCodec, &DeallocCodec,
                                          &DestroyFactory};
    // Each call returns the same static object and rewrites its list links, data pointer and op
    // pointer.
    static pjmedia_codec_factory factory;
    factory.prev = factory.next = nullptr;
    factory.factory_data = nullptr;
    factory.op = &op;
    return &factory;
}

}  // namespace SdpTest
