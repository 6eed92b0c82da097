// Streams with telephone-event for the DTMF tests, and the fields of an RFC 4733 event packet.
#pragma once

#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <optional>
#include <string>
#include <vector>

namespace StreamTest {

// An RTP packet as the peer sees it, with the event fields when its PT is the event PT.
struct SeenPacket {
    RtpHeader rtp;
    bool isEvent = false;
    unsigned event = 0;
    bool end = false;
    unsigned volume = 0;
    unsigned duration = 0;
};

inline std::optional<SeenPacket> Seen(const std::vector<std::uint8_t>& pkt, unsigned eventPt)
{
    auto rtp = ParseRtp(pkt);
    if (!rtp)
        return std::nullopt;
    SeenPacket s{*rtp};
    if (rtp->pt == eventPt && pkt.size() >= 16) {
        s.isEvent = true;
        s.event = pkt[12];
        s.end = (pkt[13] & 0x80) != 0;
        s.volume = pkt[13] & 0x3F;
        s.duration = static_cast<unsigned>(pkt[14] << 8 | pkt[15]);
    }
    return s;
}

// 4-byte event payload.
inline std::vector<std::uint8_t> EventPayload(unsigned event, bool end, unsigned duration, unsigned volume = 10)
{
    return {static_cast<std::uint8_t>(event), static_cast<std::uint8_t>((end ? 0x80 : 0) | volume),
            static_cast<std::uint8_t>(duration >> 8), static_cast<std::uint8_t>(duration)};
}

// SDP of one side: the codec and, unless eventPt is 0, telephone-event at eventPt (clock of the
// codec's RTP). rtcpPort, when not 0, is announced with a=rtcp.
inline std::string DtmfSdp(std::uint16_t port, unsigned pt, const char *rtpmap, unsigned eventPt, unsigned eventClock,
                           std::uint16_t rtcpPort = 0)
{
    std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=audio " + std::to_string(port) + " RTP/AVP " + std::to_string(pt);
    if (eventPt)
        text += " " + std::to_string(eventPt);
    text += "\r\n";
    if (rtpmap)
        text += "a=rtpmap:" + std::to_string(pt) + " " + rtpmap + "\r\n";
    if (eventPt) {
        text += "a=rtpmap:" + std::to_string(eventPt) + " telephone-event/" + std::to_string(eventClock) + "\r\n";
        text += "a=fmtp:" + std::to_string(eventPt) + " 0-15\r\n";
    }
    if (rtcpPort)
        text += "a=rtcp:" + std::to_string(rtcpPort) + "\r\n";
    return text;
}

class DtmfFixture : public StreamRxFixture {
protected:
    // A started stream towards the raw peer (or remotePort). remoteEvents false: the peer offers
    // no events.
    pj_status_t CreateWithEvents(unsigned pt, const char *rtpmap, unsigned eventClock, bool remoteEvents = true,
                                 std::uint16_t remoteRtcpPort = 0, std::uint16_t remotePort = 0)
    {
        pjmedia_stream_info si;
        pj_status_t status =
            InfoFromSdp(m_endpt, m_pool, DtmfSdp(m_end->port, pt, rtpmap, kEventPt, eventClock),
                        DtmfSdp(remotePort ? remotePort : m_peer.rtp->Port(), pt, rtpmap,
                                remoteEvents ? kEventPt : 0, eventClock, remoteRtcpPort),
                        &si);
        if (status != PJ_SUCCESS)
            return status;
        status = pjmedia_stream_create(m_endpt, nullptr, &si, m_end->tp, nullptr, &m_end->stream);
        if (status == PJ_SUCCESS)
            status = pjmedia_stream_start(m_end->stream);
        return status;
    }

    // Puts port frame i of silence or, with tone, of a 1 kHz tone (the conference's running
    // timestamps).
    void Put(unsigned i, bool tone = true)
    {
        const unsigned spf = PJMEDIA_PIA_SPF(&Port()->info);
        const unsigned rate = PJMEDIA_PIA_SRATE(&Port()->info);
        Samples pcm = tone ? Tone(1000, rate, -10, spf, std::size_t{i} * spf) : Samples(spf, 0);
        pjmedia_frame f = Frame(pcm.data(), spf * 2, std::uint64_t{i} * spf);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }

    // The next packet the peer receives on its RTP socket.
    std::optional<SeenPacket> NextPacket(int timeoutMs = 2000)
    {
        auto pkt = m_peer.rtp->Receive(timeoutMs);
        return pkt ? Seen(*pkt, kEventPt) : std::nullopt;
    }

    pj_status_t Dial(const char *digits)
    {
        pj_str_t s = pj_str(const_cast<char *>(digits));
        return pjmedia_stream_dial_dtmf(Stream(), &s);
    }

    static constexpr unsigned kEventPt = 101;
};

} // namespace StreamTest
