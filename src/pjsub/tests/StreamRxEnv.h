// Stream tests that feed a stream from a plain UDP peer: the peer's sockets are the remote
// ports of the stream's SDP, so the source check lets every packet through. Waiting uses the
// stream's receive statistics, which count every packet the stream has looked at.
#pragma once

#include "StreamTestEnv.h"

#include "../src/pjmedia/stream_internal.h"

#include <chrono>
#include <thread>

namespace StreamTest {

// Grows with every RTP packet the stream takes through its receive path (whatever became of
// it), but not with those whose header could not be read.
inline unsigned RxPackets(pjmedia_stream* stream)
{
    pj_mutex_lock(stream->rtcp_mutex);
    unsigned n = stream->rtcp.stat.rx.pkt + stream->rtcp.stat.rx.discard;
    pj_mutex_unlock(stream->rtcp_mutex);
    return n;
}

// A stream at one end and the raw peer at the other.
class StreamRxFixture : public StreamFixture {
protected:
    void SetUp() override
    {
        StreamFixture::SetUp();
        ASSERT_TRUE(m_peer.Ok());
        m_end = NewEnd();
        ASSERT_NE(m_end->tp, nullptr);
    }

    pj_status_t Create(const CodecSdp& codec, const Adjust& adjust = {}, const std::string& localExtra = "",
                       const std::string& remoteExtra = "")
    {
        pj_status_t status = MakeStream(m_end, m_peer.rtp->Port(), codec, adjust, localExtra, remoteExtra);
        if (status == PJ_SUCCESS)
            status = pjmedia_stream_start(m_end->stream);
        return status;
    }

    pjmedia_stream* Stream() const { return m_end->stream; }
    pjmedia_port* Port() const { return m_end->Port(); }

    // Sends one packet and waits until the stream has counted it.
    bool Deliver(const std::vector<std::uint8_t>& pkt)
    {
        unsigned before = RxPackets(Stream());
        return m_peer.rtp->SendTo(m_end->port, pkt) && WaitUntil([&] { return RxPackets(Stream()) > before; });
    }

    // One port frame from the stream.
    std::vector<std::int16_t> Get(pjmedia_frame_type* type = nullptr)
    {
        std::vector<std::int16_t> buf(PJMEDIA_PIA_SPF(&Port()->info), -1);
        pjmedia_frame f = Frame(buf.data(), buf.size() * 2);
        EXPECT_EQ(pjmedia_port_get_frame(Port(), &f), PJ_SUCCESS);
        if (type)
            *type = f.type;
        buf.resize(f.type == PJMEDIA_FRAME_TYPE_AUDIO ? f.size / 2 : 0);
        return buf;
    }

    // Plays the stream's audio as it arrives until `want` samples are out or eight seconds pass;
    // a frame is taken only while at least minJbFrames wait, so nothing is concealed.
    std::vector<std::int16_t> CollectArriving(std::size_t want, unsigned minJbFrames)
    {
        std::vector<std::int16_t> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
            if (JbSize(Stream()) < minJbFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            std::vector<std::int16_t> frame = Get();
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    PeerPair m_peer;
    StreamEnd* m_end = nullptr;
    std::uint32_t m_ssrc = 0x5EED0001;
};

} // namespace StreamTest
