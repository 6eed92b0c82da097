// A whole stream's receive side on arbitrary datagrams: RTP through the header and sequence
// checks, the codec's parse and the jitter buffer, RTCP through the report parser, and the
// port's get_frame (jitter buffer, decode, concealment) in between. The transport is an
// in-memory stand-in, so every input runs the same code a socket would reach.
// Input: byte 0 picks the codec; then records of 2 bytes (top 2 bits: 0 RTP, 1 RTCP,
// 2 get_frame; low 14 bits: length) followed by that many bytes of datagram.
#include <pjmedia.h>
#include <pjmedia-codec.h>
#include <pjlib.h>

#include "FuzzWorld.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Remembers the stream's receive callbacks; sends go nowhere.
struct MemTransport {
    pjmedia_transport base;
    void* user = nullptr;
    pjmedia_transport_rx_cb rtp = nullptr;
    pjmedia_transport_rx_cb rtcp = nullptr;

    MemTransport()
    {
        static pjmedia_transport_op op = {&GetInfo, &Attach, &Detach, &Send, &Send, &Destroy};
        std::memset(&base, 0, sizeof(base));
        base.type = PJMEDIA_TRANSPORT_TYPE_USER;
        base.op = &op;
        base.user_data = this;
    }
    static MemTransport* Self(pjmedia_transport* tp) { return static_cast<MemTransport*>(tp->user_data); }
    static pj_status_t GetInfo(pjmedia_transport*, pjmedia_transport_info* info)
    {
        pjmedia_transport_info_init(info);
        return PJ_SUCCESS;
    }
    static pj_status_t Attach(pjmedia_transport* tp, void* user, const pj_sockaddr_t*, const pj_sockaddr_t*, unsigned,
                              pjmedia_transport_rx_cb rtp, pjmedia_transport_rx_cb rtcp)
    {
        Self(tp)->user = user;
        Self(tp)->rtp = rtp;
        Self(tp)->rtcp = rtcp;
        return PJ_SUCCESS;
    }
    static void Detach(pjmedia_transport* tp, void*) { Self(tp)->rtp = Self(tp)->rtcp = nullptr; }
    static pj_status_t Send(pjmedia_transport*, const void*, pj_size_t) { return PJ_SUCCESS; }
    static pj_status_t Destroy(pjmedia_transport*) { return PJ_SUCCESS; }
};

const char* const kMedia[] = {
    "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n",
    "m=audio 4000 RTP/AVP 8\r\n",
    "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 L16/16000/2\r\n",
    // SILK: arbitrary payloads through the wrapper's parse, decode and concealment.
    "m=audio 4000 RTP/AVP 100\r\na=rtpmap:100 SILK/8000\r\n",
    "m=audio 4000 RTP/AVP 102\r\na=rtpmap:102 SILK/16000\r\na=fmtp:102 useinbandfec=1\r\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::World& world = FuzzSupport::TheWorld();
    if (!world.ok || size < 1)
        return 0;

    pj_pool_t* pool = pjmedia_endpt_create_pool(world.endpt, "fuzz", 4000, 4000);
    std::string sdp = std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n") +
                      kMedia[data[0] % (sizeof(kMedia) / sizeof(kMedia[0]))];
    std::string local = sdp, remote = sdp;
    pjmedia_sdp_session *l = nullptr, *r = nullptr;
    pjmedia_stream_info si;
    MemTransport tp;
    pjmedia_stream* stream = nullptr;
    pjmedia_port* port = nullptr;
    if (pjmedia_sdp_parse(pool, local.data(), local.size(), &l) != PJ_SUCCESS ||
        pjmedia_sdp_parse(pool, remote.data(), remote.size(), &r) != PJ_SUCCESS ||
        pjmedia_stream_info_from_sdp(&si, pool, world.endpt, l, r, 0) != PJ_SUCCESS ||
        pjmedia_stream_create(world.endpt, pool, &si, &tp.base, nullptr, &stream) != PJ_SUCCESS) {
        __builtin_trap();   // the fixed set-up must always work
    }
    pjmedia_stream_start(stream);
    pjmedia_stream_get_port(stream, &port);
    std::vector<pj_int16_t> pcm(PJMEDIA_PIA_SPF(&port->info));

    std::size_t pos = 1;
    while (size - pos >= 2) {
        const unsigned kind = data[pos] >> 6;
        std::size_t len = static_cast<std::size_t>((data[pos] & 0x3F) << 8 | data[pos + 1]);
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        // A copy exactly as long as the datagram, so the sanitizer sees any read past it.
        std::vector<std::uint8_t> pkt(data + pos, data + pos + len);
        pos += len;
        if (kind == 0 && tp.rtp) {
            tp.rtp(tp.user, pkt.data(), static_cast<pj_ssize_t>(pkt.size()));
        } else if (kind == 1 && tp.rtcp) {
            tp.rtcp(tp.user, pkt.data(), static_cast<pj_ssize_t>(pkt.size()));
        } else {
            pjmedia_frame f = {};
            f.type = PJMEDIA_FRAME_TYPE_AUDIO;
            f.buf = pcm.data();
            f.size = pcm.size() * 2;
            pjmedia_port_get_frame(port, &f);
            if (f.type == PJMEDIA_FRAME_TYPE_AUDIO && f.size != pcm.size() * 2)
                __builtin_trap();   // a played frame is always a whole port frame
        }
    }

    pjmedia_stream_destroy(stream);
    pj_pool_release(pool);
    return 0;
}
