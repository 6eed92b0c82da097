#pragma once

#include <string>
#include <vector>

#include <pjmedia/sdp.h>

#include "PjShared/EndptPool.h"

namespace PjShared {

// One SDP text parsed by the media library, in a pool of its own.
class ParsedSdp {
public:
    // A text the library cannot parse raises ESS::Exception "Can't parse SDP, error '{}': {}".
    ParsedSdp(pjmedia_endpt* endpt, const std::string& sdp);
    ParsedSdp(const ParsedSdp&) = delete;
    ParsedSdp& operator=(const ParsedSdp&) = delete;

    const pjmedia_sdp_session& Session() const { return *m_pSdp; }

private:
    std::string m_sdpStr;
    // What the session's texts point into (the parser may write into it).
    std::vector<char> m_buffer;
    EndptPool m_pool;
    pjmedia_sdp_session* m_pSdp = nullptr;
};

}  // namespace PjShared
