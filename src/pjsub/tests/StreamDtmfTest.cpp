// DTMF of a stream as RFC 4733 events: what the peer receives for dialled digits (durations,
// end packets, timestamps, markers, the audio after), the errors of dial_dtmf, a digit cut
// short by destroy, G.722's 8 kHz event clock, and digits received from the peer.
#include "DtmfTestEnv.h"
#include "StreamTestAudio.h"

using namespace StreamTest;

namespace {

class StreamDtmfTest : public DtmfFixture {
protected:
    // Two audio packets, so that the stream is talking; returns the last one.
    SeenPacket Talk()
    {
        Put(0);
        Put(1);
        auto first = NextPacket();
        auto second = NextPacket();
        EXPECT_TRUE(first && second && !second->isEvent);
        return second ? *second : SeenPacket{};
    }

    // The 12 packets of one digit at timestamp ts: durations grow by step per packet up to
    // 1600, the last one goes out three times with the end bit.
    void ExpectDigit(unsigned event, std::uint32_t ts, unsigned step, std::uint16_t* seq)
    {
        const unsigned packets = 1600 / step + 2;
        for (unsigned k = 0; k < packets; ++k) {
            SCOPED_TRACE(testing::Message() << "event " << event << " packet " << k);
            auto p = NextPacket();
            ASSERT_TRUE(p);
            ASSERT_TRUE(p->isEvent);
            EXPECT_EQ(p->event, event);
            EXPECT_EQ(p->volume, 10u);
            EXPECT_EQ(p->rtp.ts, ts);
            EXPECT_EQ(p->rtp.marker, k == 0);
            EXPECT_EQ(p->rtp.seq, static_cast<std::uint16_t>(*seq + 1));
            *seq = p->rtp.seq;
            const unsigned duration = std::min(1600u, (k + 1) * step);
            EXPECT_EQ(p->duration, duration);
            EXPECT_EQ(p->end, duration == 1600);
        }
    }
};

// D1: one digit over PCMU, then audio resumes 1920 timestamp units after the event's start.
TEST_F(StreamDtmfTest, OneDigitIsTwelvePacketsAndAudioFollowsInTime)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000), PJ_SUCCESS);
    SeenPacket last = Talk();
    ASSERT_EQ(Dial("1"), PJ_SUCCESS);
    for (unsigned i = 2; i < 16; ++i)
        Put(i);
    const std::uint32_t t = last.rtp.ts + 160;
    std::uint16_t seq = last.rtp.seq;
    ExpectDigit(1, t, 160, &seq);
    auto audio = NextPacket();
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->isEvent);
    EXPECT_EQ(audio->rtp.pt, 0u);
    EXPECT_EQ(audio->rtp.ts, t + 1920);
    EXPECT_FALSE(audio->rtp.marker);
    EXPECT_EQ(audio->rtp.seq, static_cast<std::uint16_t>(seq + 1));
}

// D2: digits go back to back; letters map to 12..15 in either case.
TEST_F(StreamDtmfTest, DigitsFollowEachOtherWithoutAPause)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000), PJ_SUCCESS);
    SeenPacket last = Talk();
    ASSERT_EQ(Dial("12#"), PJ_SUCCESS);
    ASSERT_EQ(Dial("aBcD"), PJ_SUCCESS);
    for (unsigned i = 2; i < 2 + 7 * 12 + 1; ++i)
        Put(i);
    std::uint32_t t = last.rtp.ts + 160;
    std::uint16_t seq = last.rtp.seq;
    for (unsigned event : {1u, 2u, 11u, 12u, 13u, 14u, 15u}) {
        ExpectDigit(event, t, 160, &seq);
        t += 1920;
    }
    auto audio = NextPacket();
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->isEvent);
    EXPECT_EQ(audio->rtp.ts, t);
}

TEST_F(StreamDtmfTest, DialRefusesWhatItCannotSend)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_stream_dial_dtmf(nullptr, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjmedia_stream_dial_dtmf(Stream(), nullptr), PJ_EINVAL);
    // One bad character queues nothing, not even the good ones before it.
    EXPECT_EQ(Dial("1x"), PJMEDIA_RTP_EINDTMF);
    EXPECT_EQ(Dial("e"), PJMEDIA_RTP_EINDTMF);
    EXPECT_EQ(Dial(std::string(32, '5').c_str()), PJ_ETOOMANY);
    Put(0);
    auto audio = NextPacket();
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->isEvent) << "nothing was queued";

    // The queue holds 31 digits.
    EXPECT_EQ(Dial(std::string(30, '5').c_str()), PJ_SUCCESS);
    EXPECT_EQ(Dial("5"), PJ_SUCCESS);
    EXPECT_EQ(Dial("5"), PJ_ETOOMANY);
}

TEST_F(StreamDtmfTest, PeerWithoutTelephoneEventGetsNoDigits)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000, /*remoteEvents=*/false), PJ_SUCCESS);
    EXPECT_EQ(Dial("1"), PJMEDIA_RTP_EREMNORFC2833);
}

// D3: a digit half sent when the stream goes away gets its end packet, before the BYE. The
// peer announces its RTCP on its RTP port, so both arrive in order on one socket.
TEST_F(StreamDtmfTest, DestroyMidDigitSendsTheEndPacketBeforeBye)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000, true, m_peer.rtp->Port()), PJ_SUCCESS);
    ASSERT_EQ(Dial("5"), PJ_SUCCESS);
    for (unsigned i = 0; i < 3; ++i)
        Put(i);
    ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
    m_end->stream = nullptr;

    std::vector<SeenPacket> events;
    std::vector<std::vector<std::uint8_t>> rtcpAfter;
    for (const auto& d : m_peer.rtp->ReceiveAll(300)) {
        const bool rtcp = d.size() >= 2 && d[1] >= 200 && d[1] <= 204;
        if (rtcp) {
            if (!events.empty())
                rtcpAfter.push_back(d);
        } else {
            ASSERT_TRUE(rtcpAfter.empty()) << "an RTP packet after the closing RTCP";
            events.push_back(*Seen(d, kEventPt));
        }
    }
    ASSERT_EQ(events.size(), 4u);
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(events[k].duration, 160 * (k + 1));
        EXPECT_FALSE(events[k].end);
    }
    EXPECT_TRUE(events[3].isEvent);
    EXPECT_EQ(events[3].event, 5u);
    EXPECT_TRUE(events[3].end);
    EXPECT_EQ(events[3].duration, 1600u);
    EXPECT_EQ(events[3].rtp.ts, events[0].rtp.ts);
    EXPECT_FALSE(events[3].rtp.marker);
    ASSERT_EQ(rtcpAfter.size(), 1u);
    // The compound ends with the BYE (8 bytes, no reason).
    const auto& bye = rtcpAfter[0];
    ASSERT_GE(bye.size(), 8u);
    EXPECT_EQ(bye[bye.size() - 7], 203);
}

// A digit that has not started is simply dropped at destroy.
TEST_F(StreamDtmfTest, DestroyBeforeTheDigitStartedSendsNoEvent)
{
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000, true, m_peer.rtp->Port()), PJ_SUCCESS);
    ASSERT_EQ(Dial("5"), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
    m_end->stream = nullptr;
    for (const auto& d : m_peer.rtp->ReceiveAll(300))
        EXPECT_TRUE(d.size() >= 2 && d[1] >= 200 && d[1] <= 204) << "only RTCP";
}

// D4: G.722's RTP clock is 8 kHz: 20 ms packets add 160 to the duration, the event lasts 200 ms.
TEST_F(StreamDtmfTest, G722EventsRunOnTheEightKilohertzClock)
{
    ASSERT_EQ(CreateWithEvents(9, "G722/8000", 8000), PJ_SUCCESS);
    ASSERT_EQ(PJMEDIA_PIA_SPF(&Port()->info), 320u);
    SeenPacket last = Talk();
    ASSERT_EQ(Dial("9"), PJ_SUCCESS);
    for (unsigned i = 2; i < 16; ++i)
        Put(i);
    const std::uint32_t t = last.rtp.ts + 160;
    std::uint16_t seq = last.rtp.seq;
    ExpectDigit(9, t, 160, &seq);
    auto audio = NextPacket();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->rtp.ts, t + 1920);
}

class DtmfReceiveTest : public DtmfFixture {
protected:
    void SetUp() override
    {
        DtmfFixture::SetUp();
        ASSERT_EQ(CreateWithEvents(0, nullptr, 8000), PJ_SUCCESS);
        // A few audio packets first: the source is known.
        for (unsigned i = 0; i < 3; ++i)
            ASSERT_TRUE(Deliver(RtpPacket(0, Seq(), Ts(160), m_ssrc, std::vector<std::uint8_t>(160, 0xFF))));
    }

    std::uint16_t Seq() { return m_seq++; }
    std::uint32_t Ts(std::uint32_t advance)
    {
        std::uint32_t ts = m_ts;
        m_ts += advance;
        return ts;
    }

    // All packets of one event as a sender following RFC 4733 sends them.
    void SendEvent(unsigned event)
    {
        const std::uint32_t ts = Ts(1920);
        for (unsigned d = 160; d <= 1600; d += 160) {
            const unsigned repeats = d == 1600 ? 3 : 1;
            for (unsigned r = 0; r < repeats; ++r)
                ASSERT_TRUE(Deliver(RtpPacket(kEventPt, Seq(), ts, m_ssrc, EventPayload(event, d == 1600, d), d == 160)));
        }
    }

    std::string Digits(unsigned room = 64)
    {
        std::vector<char> buf(room + 1, 0);
        unsigned size = room;
        EXPECT_EQ(pjmedia_stream_get_dtmf(Stream(), buf.data(), &size), PJ_SUCCESS);
        return std::string(buf.data(), size);
    }

    std::uint16_t m_seq = 500;
    std::uint32_t m_ts = 1000;
};

// D5: one digit per event however many packets carry it; unknown events are ignored.
TEST_F(DtmfReceiveTest, EachEventGivesOneDigit)
{
    EXPECT_FALSE(pjmedia_stream_check_dtmf(Stream()));
    SendEvent(3);
    SendEvent(16);
    SendEvent(3);      // the same key again: its duration starts anew
    SendEvent(11);
    SendEvent(15);
    EXPECT_TRUE(pjmedia_stream_check_dtmf(Stream()));
    EXPECT_TRUE(LogCapture::Contains("Ignored RTP pkt with bad DTMF event 16"));
    EXPECT_EQ(Digits(2), "33");
    EXPECT_EQ(Digits(), "#D");
    EXPECT_FALSE(pjmedia_stream_check_dtmf(Stream()));
    EXPECT_EQ(Digits(), "");
}

TEST_F(DtmfReceiveTest, LateAndShortEventPacketsAreIgnored)
{
    const std::uint16_t oldSeq = Seq();
    SendEvent(7);
    // A packet older than the newest one, and a payload too short for an event.
    ASSERT_TRUE(Deliver(RtpPacket(kEventPt, oldSeq, Ts(1920), m_ssrc, EventPayload(8, false, 160), true)));
    ASSERT_TRUE(Deliver(RtpPacket(kEventPt, Seq(), Ts(1920), m_ssrc, {9, 10, 0}, true)));
    EXPECT_EQ(Digits(), "7");
}

TEST_F(DtmfReceiveTest, UnreadDigitsKeepTheNewestThirtyTwo)
{
    std::string sent;
    for (unsigned i = 0; i < 40; ++i) {
        const unsigned event = i % 10;
        sent += static_cast<char>('0' + event);
        ASSERT_TRUE(Deliver(RtpPacket(kEventPt, Seq(), Ts(1920), m_ssrc, EventPayload(event, true, 1600), true)));
    }
    EXPECT_EQ(Digits(), sent.substr(8));
}

} // namespace
