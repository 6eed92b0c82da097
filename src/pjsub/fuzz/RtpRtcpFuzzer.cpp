// Receive path of a stream: each input is a run of datagrams, each fed to the RTP decoder,
// the RTP and RTCP sessions' receive statistics, and the RTCP parser; then a report is built.
// Input layout per datagram: 2 bytes of length (15 bits, the top bit picks RTCP), then data.
#include <pjmedia/rtcp.h>
#include <pjmedia/rtp.h>
#include <pj/log.h>
#include <pj/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void ReceiveRtp(pjmedia_rtp_session& rtp, pjmedia_rtcp_session& rtcp, const std::vector<std::uint8_t>& pkt)
{
    const pjmedia_rtp_hdr* hdr = nullptr;
    const void* payload = nullptr;
    unsigned payloadLen = 0;
    if (pjmedia_rtp_decode_rtp(&rtp, pkt.data(), static_cast<int>(pkt.size()), &hdr, &payload, &payloadLen) !=
        PJ_SUCCESS)
        return;
    // The payload must lie inside the datagram.
    const auto* begin = pkt.data();
    const auto* p = static_cast<const std::uint8_t*>(payload);
    if (p < begin + 12 || p + payloadLen > begin + pkt.size())
        __builtin_trap();

    pjmedia_rtp_hdr aligned;
    std::memcpy(&aligned, hdr, sizeof aligned);
    pjmedia_rtp_status st;
    pjmedia_rtp_session_update2(&rtp, &aligned, &st, aligned.pt == 101 ? PJ_FALSE : PJ_TRUE);
    rtcp.peer_ssrc = rtp.peer_ssrc;
    pjmedia_rtcp_rx_rtp2(&rtcp, __builtin_bswap16(aligned.seq), __builtin_bswap32(aligned.ts), payloadLen,
                         st.status.flag.bad ? PJ_TRUE : PJ_FALSE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool initialised = [] {
        // Refused packets are logged; a line per input would be most of the run.
        pj_log_set_level(0);
        return pj_init() == PJ_SUCCESS;
    }();
    if (!initialised)
        return 0;

    pjmedia_rtp_session rtp;
    pjmedia_rtp_session_init(&rtp, 0, 0x1234);
    pjmedia_rtcp_session rtcp;
    pjmedia_rtcp_init(&rtcp, const_cast<char*>("fuzz"), 8000, 160, 0x1234);

    std::size_t pos = 0;
    while (size - pos >= 2) {
        const bool isRtcp = data[pos] & 0x80;
        std::size_t len = static_cast<std::size_t>((data[pos] & 0x7F) << 8 | data[pos + 1]);
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        // A copy exactly as long as the datagram, so the sanitizer sees any overread.
        std::vector<std::uint8_t> pkt(data + pos, data + pos + len);
        pos += len;
        if (isRtcp)
            pjmedia_rtcp_rx_rtcp(&rtcp, pkt.data(), pkt.size());
        else
            ReceiveRtp(rtp, rtcp, pkt);
    }

    pjmedia_rtcp_tx_rtp(&rtcp, 160);
    void* report = nullptr;
    int reportLen = 0;
    pjmedia_rtcp_build_rtcp(&rtcp, &report, &reportLen);
    return 0;
}
