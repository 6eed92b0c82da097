#pragma once

#include <memory>
#include <string>

#include <pjmedia/stream.h>
#include <pjmedia/transport.h>

#include "PjShared/EndptPool.h"
#include "VdiVoxmere/MediaTypes.h"

namespace VdiVoxmere {

// Stream information from the first media line of an SDP pair. Unparsable texts, a pair the
// library refuses and a pair that leaves no codec (local port 0, a transport other than RTP,
// no usable format) raise ESS::Exception.
class PjStreamInfo {
public:
    PjStreamInfo(pjmedia_endpt* endpt, const std::string& localSdp, const std::string& remoteSdp);
    PjStreamInfo(const PjStreamInfo&) = delete;
    PjStreamInfo& operator=(const PjStreamInfo&) = delete;

    const pjmedia_stream_info& Info() const { return m_info; }

private:
    PjShared::EndptPool m_pool;
    pjmedia_stream_info m_info{};
};

// A UDP transport on the first free even port of 8100 .. 8298 (RTCP on the next one); none free
// raises ESS::Exception "Unable to create udp media transport!".
class MediaUdpTransp {
public:
    explicit MediaUdpTransp(pjmedia_endpt* endpt);
    ~MediaUdpTransp();
    MediaUdpTransp(const MediaUdpTransp&) = delete;
    MediaUdpTransp& operator=(const MediaUdpTransp&) = delete;

    static constexpr int kFirstPort = 8100;
    static constexpr int kPortEnd = 8300;

    pjmedia_transport* Get() const { return m_pTransp; }
    const std::string& Description() const { return m_description; }
    int RtpPort() const;

private:
    pjmedia_transport* m_pTransp = nullptr;
    pjmedia_transport_info m_info{};
    std::string m_description;
};

// The library stream over a transport; a stream the library cannot make raises ESS::Exception.
class PjMediaStream {
public:
    PjMediaStream(pjmedia_endpt* endpt, MediaUdpTransp& transport, const PjStreamInfo& info);
    ~PjMediaStream();
    PjMediaStream(const PjMediaStream&) = delete;
    PjMediaStream& operator=(const PjMediaStream&) = delete;

    void Start();
    pjmedia_port* GetPort() const;
    pjmedia_stream* Get() const { return m_pStream; }

private:
    PjShared::EndptPool m_pool;
    pjmedia_stream* m_pStream = nullptr;
};

// A running RTP stream in the conference (rule 15). A failure part-way destroys what was built.
class Stream final : public IStream {
public:
    Stream(const StreamBasicParams& params, const PjStreamInfo& info);
    ~Stream() override;

    const std::string& Name() const override { return m_params.m_name; }
    pjmedia_stream* GetStream() override { return m_stream.Get(); }
    int RtpPort() const { return m_transport.RtpPort(); }

private:
    // Holds the slot; its destruction takes the port out of the conference first.
    struct SlotHolder {
        SlotHolder(IAudioBridge& bridge, int slot) : m_bridge(bridge), m_slot(slot) {}
        ~SlotHolder() { m_bridge.RemovePort(m_slot); }
        SlotHolder(const SlotHolder&) = delete;
        SlotHolder& operator=(const SlotHolder&) = delete;
        IAudioBridge& m_bridge;
        int m_slot;
    };

    StreamBasicParams m_params;
    MediaUdpTransp m_transport;
    PjMediaStream m_stream;
    std::unique_ptr<SlotHolder> m_slot;
};

}  // namespace VdiVoxmere
