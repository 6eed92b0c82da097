/*
 * Parses one SDP text into a session held in its own endpoint pool, keeping a writable terminated
 * copy of the text for the parser; failure raises with the library's description and the whole
 * text.
 */
#include "PjShared/ParsedSdp.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "PjShared/Helpers.h"
#include "Utils/TextEncodings.h"

namespace PjShared {

ParsedSdp::ParsedSdp(pjmedia_endpt* endpt, const std::string& sdp) : m_sdpStr(sdp), m_pool(endpt, "parsedSdp")
{
    m_buffer.assign(m_sdpStr.begin(), m_sdpStr.end());
    // The terminator lies past the length handed to the parser, which gets the text's size, not
    // the buffer's.
    m_buffer.push_back('\0');
    const pj_status_t status = pjmedia_sdp_parse(m_pool.Get(), m_buffer.data(), m_sdpStr.size(), &m_pSdp);
    if (status != PJ_SUCCESS) {
        ESS_THROW_MSG("Can't parse SDP, error '" + Utils::UnicodeToUtf8(Helpers::ResolveErrorDesc(status)) +
                      "': " + m_sdpStr);
    }
    ESS_ASSERT(m_pSdp);
    ESS_ASSERT(m_sdpStr == sdp);
}

}  // namespace PjShared
