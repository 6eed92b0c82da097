// The SILK wrapper on arbitrary payloads: parse, decode of every frame it reports (and of frames
// with arbitrary frame numbers), and concealment, in any order. Results are status codes only.
// Input: byte 0 picks the clock rate; then records of 2 bytes (top bit: conceal instead; next
// 3 bits: a frame number to try as well; low 12 bits: length) followed by the payload.
#include <pjmedia.h>
#include <pjmedia-codec.h>
#include <pjlib.h>

#include "FuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSupport::World& world = FuzzSupport::TheWorld();
    if (!world.ok || size < 1)
        return 0;
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(world.endpt);
    const unsigned clock = (data[0] & 1) ? 16000 : 8000;
    pjmedia_codec_info info = {};
    info.type = PJMEDIA_TYPE_AUDIO;
    info.pt = clock == 8000 ? 100 : 102;
    info.encoding_name = pj_str(const_cast<char*>("SILK"));
    info.clock_rate = clock;
    info.channel_cnt = 1;
    pjmedia_codec_param param;
    pjmedia_codec *codec = nullptr;
    if (pjmedia_codec_mgr_get_default_param(mgr, &info, &param) != PJ_SUCCESS ||
        pjmedia_codec_mgr_alloc_codec(mgr, &info, &codec) != PJ_SUCCESS)
        __builtin_trap();
    param.setting.frm_per_pkt = static_cast<pj_uint8_t>(1 + (data[0] >> 1) % 5);
    if (pjmedia_codec_init(codec, nullptr) != PJ_SUCCESS || pjmedia_codec_open(codec, &param) != PJ_SUCCESS)
        __builtin_trap();
    std::vector<pj_int16_t> pcm(clock / 50 + 1);
    std::size_t at = 1;
    while (at + 2 <= size) {
        const unsigned head = static_cast<unsigned>(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t length = std::min<std::size_t>(head & 0x0FFF, size - at);
        std::vector<std::uint8_t> payload(data + at, data + at + length);
        at += length;
        pcm.back() = 0x5A5A;
        pjmedia_frame out = {};
        out.buf = pcm.data();
        if (head & 0x8000) {
            pjmedia_codec_recover(codec, static_cast<unsigned>((pcm.size() - 1) * 2), &out);
        } else {
            pjmedia_frame frames[8];
            unsigned count = 8;
            pj_timestamp ts;
            ts.u64 = at;
            if (pjmedia_codec_parse(codec, payload.empty() ? nullptr : payload.data(), payload.size(), &ts, &count,
                                    frames) == PJ_SUCCESS) {
                if (count < 1 || count > 5)
                    __builtin_trap();
                for (unsigned i = 0; i < count; ++i)
                    pjmedia_codec_decode(codec, &frames[i], static_cast<unsigned>((pcm.size() - 1) * 2), &out);
                pjmedia_frame odd = frames[0];
                odd.bit_info = (odd.bit_info & ~7u) | ((head >> 12) & 7);
                pjmedia_codec_decode(codec, &odd, static_cast<unsigned>((pcm.size() - 1) * 2), &out);
            }
        }
        if (out.size > (pcm.size() - 1) * 2 || pcm.back() != 0x5A5A)
            __builtin_trap();
    }
    pjmedia_codec_close(codec);
    pjmedia_codec_mgr_dealloc_codec(mgr, codec);
    return 0;
}
