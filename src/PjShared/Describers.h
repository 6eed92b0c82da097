#pragma once

#include <string>

#include <pjmedia/sdp.h>
#include <pjmedia/stream.h>
#include <pjmedia/types.h>

namespace PjShared {

// Log texts of media library records.

// The session as the library prints it.
std::string SdpToString(const pjmedia_sdp_session& sdp);
// "Remote RTP {}; Codec {}; PT out {}; PT in {}; PT event out {}; PT event in {}; SSRC {:#x};
// RTP TS {}; RTP seq {}", the codec as "{}/{} (ch = {}; pt = {}; {})".
std::string StreamInfoToString(const pjmedia_stream_info& info);
// "RTP {}, RTCP {}": the bound addresses with their ports.
std::string SockInfoToString(const pjmedia_sock_info& info);

}  // namespace PjShared
