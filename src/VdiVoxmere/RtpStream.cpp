#include "VdiVoxmere/RtpStream.h"

#include <pj/sock.h>
#include <pjmedia/transport_udp.h>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Describers.h"
#include "PjShared/Helpers.h"
#include "PjShared/ParsedSdp.h"
#include "Utils/TextEncodings.h"

namespace VdiVoxmere {

namespace {

void AssertStatus(pj_status_t status)
{
    if (status != PJ_SUCCESS)
        ESS_HALT(PjShared::Helpers::ResolveErrorDesc(status));
}

}  // namespace

PjStreamInfo::PjStreamInfo(pjmedia_endpt* endpt, const std::string& localSdp, const std::string& remoteSdp)
    : m_pool(endpt, "siPool")
{
    const PjShared::ParsedSdp local(endpt, localSdp);
    const PjShared::ParsedSdp remote(endpt, remoteSdp);
    const pj_status_t status =
        pjmedia_stream_info_from_sdp(&m_info, m_pool.Get(), endpt, &local.Session(), &remote.Session(), 0);
    const auto describe = [&] {
        return "local:\n" + PjShared::SdpToString(local.Session()) + "\nremote:\n" +
               PjShared::SdpToString(remote.Session());
    };
    if (status != PJ_SUCCESS)
        ESS_THROW_MSG("stream info creation fail, " + describe());
    // Success without codec parameters: the pair carries no stream (port 0, no RTP transport).
    if (m_info.param == nullptr)
        ESS_THROW_MSG("stream info without a codec, " + describe());
}

MediaUdpTransp::MediaUdpTransp(pjmedia_endpt* endpt)
{
    for (int port = kFirstPort; port < kPortEnd; port += 2) {
        if (pjmedia_transport_udp_create3(endpt, pj_AF_INET(), "udpMediaTransp", nullptr, port, 0, &m_pTransp) ==
            PJ_SUCCESS)
            break;
        m_pTransp = nullptr;
    }
    if (m_pTransp == nullptr)
        ESS_THROW_MSG("Unable to create udp media transport!");
    pjmedia_transport_info_init(&m_info);
    const pj_status_t status = pjmedia_transport_get_info(m_pTransp, &m_info);
    ESS_ASSERT(status == PJ_SUCCESS);
    m_description = PjShared::SockInfoToString(m_info.sock_info);
}

MediaUdpTransp::~MediaUdpTransp()
{
    AssertStatus(pjmedia_transport_close(m_pTransp));
}

int MediaUdpTransp::RtpPort() const
{
    return pj_sockaddr_get_port(&m_info.sock_info.rtp_addr_name);
}

PjMediaStream::PjMediaStream(pjmedia_endpt* endpt, MediaUdpTransp& transport, const PjStreamInfo& info)
    : m_pool(endpt, "mediaStream")
{
    const pj_status_t status =
        pjmedia_stream_create(endpt, m_pool.Get(), &info.Info(), transport.Get(), nullptr, &m_pStream);
    if (status != PJ_SUCCESS)
        ESS_THROW_MSG("stream creation fail: " + Utils::UnicodeToUtf8(PjShared::Helpers::ResolveErrorDesc(status)));
    ESS_ASSERT(m_pStream);
}

PjMediaStream::~PjMediaStream()
{
    AssertStatus(pjmedia_stream_destroy(m_pStream));
}

void PjMediaStream::Start()
{
    AssertStatus(pjmedia_stream_start(m_pStream));
}

pjmedia_port* PjMediaStream::GetPort() const
{
    pjmedia_port* pRes = nullptr;
    const pj_status_t status = pjmedia_stream_get_port(m_pStream, &pRes);
    ESS_ASSERT(status == PJ_SUCCESS);
    ESS_ASSERT(pRes);
    return pRes;
}

Stream::Stream(const StreamBasicParams& params, const PjStreamInfo& info)
    : m_params(params), m_transport(params.m_pEndpt), m_stream(params.m_pEndpt, m_transport, info)
{
    ESS_ASSERT(!m_params.m_bridge.IsEmpty());
    m_params.m_pLog->Add(NyLogV2::TagInfo, "Stream '{}' transport {}", m_params.m_name, m_transport.Description());
    m_stream.Start();
    pjmedia_port* pPort = m_stream.GetPort();
    ESS_ASSERT(pPort);
    const int slot = m_params.m_bridge->AddPort(*pPort, PjShared::PjPortConnectionRule::RtpStream());
    m_slot = std::make_unique<SlotHolder>(*m_params.m_bridge, slot);
}

// The slot first, then the library stream, then the transport.
Stream::~Stream()
{
    m_slot.reset();
}

}  // namespace VdiVoxmere
