/*
 * Tests the real-time DTMF detector that runs on a message thread and announces digits through a
 * notification. The fixture creates the detector and its subscription on that thread. It feeds PCM
 * bytes from the test thread and drains the thread before reading what was heard. Teardown
 * releases the subscription before destroying the detector, both on the detector's thread. The
 * cases check announcements of one character per digit, independence from buffer size, tolerance
 * of an odd trailing byte and of empty buffers, and the choice between standard and special
 * tables.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NyDsp/RealTimeDtmfDetector.h"
#include "Utils/ByteArray.h"
#include "iCore/tests/TestThread.h"
#include "NyDsp/tests/DtmfSignals.h"

namespace {

// A detector on a real message thread; what its subscriber hears, one string per announcement.
class RealTimeDtmfDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_thread.RunSync([this] {
            m_detector = std::make_unique<NyDsp::RealTimeDtmfDetector>(m_thread.Thread(), 8000, false);
            // The subscriber checks it is called on the detector's thread and stores each
            // announcement as it arrives.
            m_handle = m_detector->m_digitsDetected.Subscribe([this](const std::string& d) {
                EXPECT_TRUE(m_thread.Thread().InCurrentThreadContext());
                m_heard.push_back(d);
            });
        });
    }

    void TearDown() override
    {
        m_thread.RunSync([this] {
            // The handle is released before the detector goes, so no notification can reach the
            // fixture while it is being torn down.
            m_handle.Release();
            m_detector.reset();
        });
    }

    // Puts the samples in buffers of frame samples, from this (not the detector's) thread.
    void Put(const std::vector<short>& x, std::size_t frame)
    {
        for (std::size_t at = 0; at < x.size(); at += frame) {
            const std::size_t n = std::min(frame, x.size() - at);
            // Each frame is passed as raw bytes, two per sample; the last frame may be shorter
            // than the rest.
            Utils::ByteArray bytes(reinterpret_cast<const std::uint8_t*>(x.data() + at),
                                   static_cast<std::uint32_t>(n * 2));
            m_detector->PutData(bytes);
        }
        // Waits for the thread to handle every queued buffer, so Heard sees all announcements.
        m_thread.Drain();
    }

    std::vector<std::string> Heard()
    {
        std::vector<std::string> heard;
        // m_heard is written on the detector's thread, so it is copied there too.
        m_thread.RunSync([&] { heard = m_heard; });
        return heard;
    }

    iCoreTest::TestThread m_thread{"Dtmf"};
    std::unique_ptr<NyDsp::RealTimeDtmfDetector> m_detector;
    Utils::NotificationHandle m_handle;
    std::vector<std::string> m_heard;
};

std::vector<short> Digits(const std::string& digits)
{
    std::vector<short> x;
    for (char d : digits) {
        // 1600 samples of tone and 400 of silence: 200 ms on and 50 ms off at 8000 Hz.
        NyDspTest::AppendDigit(x, d, false, NyDspTest::AmplitudeForDbm0(-15), 1600);  // 200 ms
        NyDspTest::AppendSilence(x, 400);
    }
    return x;
}

TEST_F(RealTimeDtmfDetectorTest, EachDigitIsAnnouncedOnceAsOneCharacter)
{
    Put(Digits("5*9"), 160);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"5", "*", "9"}));
}

TEST_F(RealTimeDtmfDetectorTest, HalfFramesGiveTheSameDigits)
{
    // 80-sample buffers are half the size of the other test's buffers; the digits found must not
    // change.
    Put(Digits("73"), 80);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"7", "3"}));
}

TEST_F(RealTimeDtmfDetectorTest, AnOddLastByteIsIgnored)
{
    // Each buffer carries one byte past its samples, taken from the next sample.
    const std::vector<short> x = Digits("1");
    std::vector<short> padded(x);
    padded.push_back(0);
    for (std::size_t at = 0; at < x.size(); at += 160) {
        // Each call passes 321 bytes, the 160 samples plus one extra byte that must not be read as
        // part of a sample.
        Utils::ByteArray bytes(reinterpret_cast<const std::uint8_t*>(padded.data() + at), 160 * 2 + 1);
        m_detector->PutData(bytes);
    }
    m_thread.Drain();
    EXPECT_EQ(Heard(), (std::vector<std::string>{"1"}));
}

TEST_F(RealTimeDtmfDetectorTest, NothingIsAnnouncedWithoutADigit)
{
    std::vector<short> x;
    // One second of a single 440 Hz tone at amplitude 8000: loud, but not a digit.
    NyDspTest::AppendTones(x, 440, 0, 8000, 8000);
    Put(x, 160);
    // An empty buffer must be accepted and announce nothing.
    m_detector->PutData(Utils::ByteArray());
    m_thread.Drain();
    EXPECT_TRUE(Heard().empty());
}

TEST(RealTimeDtmfDetector, TheSpecialTableFindsSpecialDigitsOnly)
{
    iCoreTest::TestThread thread;
    std::unique_ptr<NyDsp::RealTimeDtmfDetector> detector;
    Utils::NotificationHandle handle;
    std::string heard;
    thread.RunSync([&] {
        // The third argument selects the special table for this detector.
        detector = std::make_unique<NyDsp::RealTimeDtmfDetector>(thread.Thread(), 8000, true);
        handle = detector->m_digitsDetected.Subscribe([&](const std::string& d) { heard += d; });
    });
    std::vector<short> x;
    NyDspTest::AppendDigit(x, '5', false, NyDspTest::AmplitudeForDbm0(-15), 1600);
    NyDspTest::AppendSilence(x, 400);
    // A standard '5' followed by a special 'D'; only the special one may be announced.
    NyDspTest::AppendDigit(x, 'D', true, NyDspTest::AmplitudeForDbm0(-15), 1600);
    NyDspTest::AppendSilence(x, 400);
    detector->PutData(Utils::ByteArray(reinterpret_cast<const std::uint8_t*>(x.data()),
                                       static_cast<std::uint32_t>(x.size() * 2)));
    thread.RunSync([&] {
        // Checked on the detector's thread, then torn down in the same order as the fixture uses.
        EXPECT_EQ(heard, "D");
        handle.Release();
        detector.reset();
    });
}

}  // namespace
