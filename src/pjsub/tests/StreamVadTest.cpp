// Silence suppression of a PCMU stream fed by a silent microphone, as its peer sees it: 600 ms
// sent while VAD is held off, then one keep-alive packet every 5 s, reports all along; a tone
// goes out at once with the marker bit, and 400 ms after it ends the stream is quiet again.
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

using namespace StreamTest;

namespace {

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};

class StreamVadTest : public StreamRxFixture {
protected:
    // Frame i (20 ms) of silence or of a tone, with the conference's running timestamp.
    void Put(unsigned i, bool tone)
    {
        Samples pcm = tone ? Tone(1000, 8000, -10, 160, std::size_t{i} * 160) : Samples(160, 0);
        pjmedia_frame f = Frame(pcm.data(), 320, std::uint64_t{i} * 160);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
    }

    // Frame numbers of the RTP packets received so far (from their timestamps) and the markers.
    void Drain(std::vector<unsigned> *frames, std::vector<bool> *markers)
    {
        while (auto pkt = m_peer.rtp->Receive(200)) {
            auto h = ParseRtp(*pkt);
            ASSERT_TRUE(h);
            if (!m_first) {
                m_first = true;
                m_firstTs = h->ts;
            }
            frames->push_back((h->ts - m_firstTs) / 160);
            markers->push_back(h->marker);
        }
    }

    unsigned Reports()
    {
        return static_cast<unsigned>(m_peer.rtcp->ReceiveAll(200).size());
    }

    bool m_first = false;
    std::uint32_t m_firstTs = 0;
};

TEST_F(StreamVadTest, SilentMicrophoneSendsKeepAlivesAndReportsAndTalksAtOnce)
{
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    const unsigned atCreation = Reports();
    EXPECT_EQ(atCreation, 1u);

    // 12 s of silence, put faster than real time: every decision goes by media time.
    std::vector<unsigned> frames;
    std::vector<bool> markers;
    for (unsigned i = 0; i < 600; ++i)
        Put(i, false);
    Drain(&frames, &markers);
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < 30; ++i)
        expected.push_back(i);
    // The last packet was frame 29; a keep-alive goes out once 5 s have passed since.
    expected.push_back(29 + 250);
    expected.push_back(29 + 500);
    EXPECT_EQ(frames, expected);
    EXPECT_TRUE(LogCapture::Contains("VAD re-enabled"));
    // A report every 4.5 to 5.5 s of media time, silence or not.
    EXPECT_EQ(Reports(), 2u);

    // One second of tone: sent at once, the first packet with the marker.
    frames.clear();
    markers.clear();
    for (unsigned i = 600; i < 650; ++i)
        Put(i, true);
    // Silence again: 400 ms pass before it is suppressed.
    for (unsigned i = 650; i < 750; ++i)
        Put(i, false);
    Drain(&frames, &markers);
    ASSERT_EQ(frames.size(), 50u + 19u);
    EXPECT_EQ(frames.front(), 600u);
    EXPECT_EQ(frames.back(), 668u);
    EXPECT_TRUE(markers.front());
    EXPECT_EQ(std::count(markers.begin(), markers.end(), true), 1);
}

} // namespace
