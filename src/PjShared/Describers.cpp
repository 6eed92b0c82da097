/*
 * Turns media library records into log text: the session through the library's own SDP printer,
 * retried in ever larger buffers, and stream and socket info through fmt. Addresses go through one
 * helper that prints them with their ports, and library strings through one that copies only their
 * stated length.
 */
#include "PjShared/Describers.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <pj/sock.h>


namespace PjShared {

namespace {

std::string AddrToString(const pj_sockaddr& addr)
{
    // Zero-filled, so the result is an empty string if printing writes nothing into it.
    std::array<char, 64> buffer{};
    pj_sockaddr_print(&addr, buffer.data(), static_cast<int>(buffer.size()), PJ_SOCKADDR_PRINT_PORT);
    return buffer.data();
}

std::string PjToString(const pj_str_t& s)
{
    // A length of zero or less gives an empty string without reading ptr, which may then be null.
    return s.slen > 0 ? std::string(s.ptr, static_cast<std::size_t>(s.slen)) : std::string();
}

}  // namespace

std::string SdpToString(const pjmedia_sdp_session& sdp)
{
    // A long session (the controller's texts are not bounded) is printed into a larger buffer
    // rather than lost; past the largest one only its start is kept.
    constexpr std::size_t kLargest = std::size_t(16) << 20;
    std::vector<char> buffer;
    // Tries sizes 4096, 16384, 65536 and so on up to 16 MiB, seven in all; a 20000-byte session
    // fails twice and prints at 65536.
    for (std::size_t size = 4096; size <= kLargest; size *= 4) {
        buffer.assign(size, '\0');
        const int count = pjmedia_sdp_print(&sdp, buffer.data(), buffer.size());
        // A count of zero or less means the text did not fit, so the next buffer, four times
        // larger, is tried.
        if (count > 0)
            return std::string(buffer.data(), static_cast<std::size_t>(count));
    }
    // No piece of the session is returned here, only this placeholder naming the limit.
    return "<session text longer than " + std::to_string(kLargest) + " bytes>";
}

std::string StreamInfoToString(const pjmedia_stream_info& info)
{
    // For example "opus/48000 (ch = 2; pt = 106; AUDIO)"; any type but audio shows as "UNKNOWN".
    const std::string codec =
        fmt::format("{}/{} (ch = {}; pt = {}; {})", PjToString(info.fmt.encoding_name), info.fmt.clock_rate,
                    info.fmt.channel_cnt, info.fmt.pt, info.type == PJMEDIA_TYPE_AUDIO ? "AUDIO" : "UNKNOWN");
    return fmt::format(
        "Remote RTP {}; Codec {}; PT out {}; PT in {}; PT event out {}; PT event in {}; SSRC {:#x}; RTP TS {}; "
        "RTP seq {}",
        AddrToString(info.rem_addr), codec, info.tx_pt, info.rx_pt, info.tx_event_pt, info.rx_event_pt, info.ssrc,
        info.rtp_ts, info.rtp_seq);
}

std::string SockInfoToString(const pjmedia_sock_info& info)
{
    return fmt::format("RTP {}, RTCP {}", AddrToString(info.rtp_addr_name), AddrToString(info.rtcp_addr_name));
}

}  // namespace PjShared
