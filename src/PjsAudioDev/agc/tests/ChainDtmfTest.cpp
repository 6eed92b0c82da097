#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NyDsp/DtmfDetector.h"
#include "NyDsp/DtmfGenerator.h"
#include "NyDsp/tests/SyntheticAudio.h"
#include "PjsAudioDev/aec/NoiseCancellation.h"
#include "PjsAudioDev/aec/WebRTCAec2.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/agc/MicLevel.h"
#include "PjsAudioDev/agc/tests/ProfileFixture.h"

namespace {

using namespace VoiceTest;

const double kPi = 3.14159265358979323846;

// Halves or doubles the rate between 16000 and 8000 Hz through a 63-tap windowed-sinc low-pass at
// 3600 Hz, as the conference bridge's resampling would.
class HalfBand {
public:
    HalfBand() : m_taps(kTaps), m_history(2 * kTaps, 0.0)
    {
        for (int i = 0; i < kTaps; ++i) {
            const double t = i - kTaps / 2;
            const double sinc = t == 0 ? 2 * 3600.0 / 16000 : std::sin(2 * kPi * 3600 / 16000 * t) / (kPi * t);
            m_taps[i] = sinc * (0.54 - 0.46 * std::cos(2 * kPi * i / (kTaps - 1)));
        }
    }
    // Takes one input sample.
    void Push(double x)
    {
        m_at = (m_at + 1) % kTaps;
        m_history[m_at] = m_history[m_at + kTaps] = x;
    }
    // The filter's output at the last sample pushed.
    double Output() const
    {
        const double* h = &m_history[m_at + 1];
        double y = 0;
        for (int i = 0; i < kTaps; ++i)
            y += m_taps[i] * h[i];
        return y;
    }
    double Step(double x)
    {
        Push(x);
        return Output();
    }

private:
    static constexpr int kTaps = 63;
    std::vector<double> m_taps;
    std::vector<double> m_history;  // twice over, so that the window is contiguous
    int m_at = 0;
};

// The capture side of a stream at 16 kHz as the processing chain runs it: level stage, canceller
// (fed the played far end first), noise suppressor.
class Chain : public AgcTest::ProfileFixture {
public:
    Chain()
        : m_aec(PjsAudioDev::CreateWebRTCAec2(m_log, 160, 16000)),
          m_nc(PjsAudioDev::CreateNoiseCancellation(160, 16000)),
          m_level(m_log, 16000, Accessor(), [this](int, int) { ++m_corrections; }, nullptr)
    {
        m_nc->Start();
    }

    // One 10 ms frame each way; mic is replaced by what the media library would receive.
    void Frame(std::vector<short>& far, std::vector<short>& mic)
    {
        NyDsp::RawFrame<short> spk(far.data(), 160), cap(mic.data(), 160);
        m_aec->ProcessSpkFrame(spk);
        m_level.ProcessFrame(++m_frames, cap);
        if (m_aec->ProcessMicFrame(cap))
            m_nc->ProcessFrame(cap);
    }

    int m_corrections = 0;

private:
    std::unique_ptr<PjsAudioDev::IAec> m_aec;
    std::unique_ptr<PjsAudioDev::INoiseCancellation> m_nc;
    PjsAudioDev::MicLevel m_level;
    int m_frames = 0;
};

// Runs far (played) and near (the talker or the DTMF source) through an echo path and the chain,
// and the chain's output at 8000 Hz through both detectors; returns the standard and special digits.
struct Detected {
    std::string standard;
    std::string special;
};

Detected RunChain(Chain& chain, const std::vector<short>& far, const std::vector<double>& near, std::uint32_t seed)
{
    const std::vector<double> echo = EchoPath(16000, 120, seed).Apply(far, -6);
    NyDsp::DtmfDetector standard(NyDsp::DtmfDetectorProfile{});
    NyDsp::DtmfDetectorProfile specialProfile;
    specialProfile.special = true;
    NyDsp::DtmfDetector special(specialProfile);
    HalfBand down;
    std::vector<short> spk(160), cap(160);
    const std::vector<double> noise = WhiteNoise(far.size(), -70, seed);
    for (std::size_t at = 0; at + 160 <= far.size(); at += 160) {
        for (int i = 0; i < 160; ++i) {
            spk[i] = far[at + i];
            cap[i] = ToSample(echo[at + i] + near[at + i] + noise[at + i]);
        }
        chain.Frame(spk, cap);
        for (int i = 0; i < 160; ++i) {
            down.Push(cap[i]);
            if (i % 2 == 0) {
                const short y = ToSample(down.Output());
                standard.PutSample(y);
                special.PutSample(y);
            }
        }
    }
    return {standard.TakeDetected(), special.TakeDetected()};
}

// 8000 Hz audio doubled to 16000 Hz.
std::vector<short> Up(const std::vector<short>& x)
{
    HalfBand up;
    std::vector<short> out;
    out.reserve(2 * x.size());
    for (short s : x) {
        out.push_back(ToSample(2 * up.Step(s)));
        out.push_back(ToSample(2 * up.Step(0)));
    }
    return out;
}

// The digits at 8000 Hz from the generator, doubled to 16000 Hz.
std::vector<double> DtmfAt16k(const std::string& digits, bool special, std::size_t leadSamples)
{
    NyDsp::DtmfGeneratorProfile profile;
    profile.special = special;
    NyDsp::DtmfGenerator generator(profile);
    generator.Add(digits);
    std::vector<double> out(leadSamples, 0.0);
    HalfBand up;
    while (generator.SamplesLeft() > 0) {
        const int s = generator.NextSample();
        out.push_back(2 * up.Step(s));
        out.push_back(2 * up.Step(0));
    }
    return out;
}

struct DtmfCase {
    bool special;
    const char* digits;
};

class ChainDtmfTest : public ::testing::TestWithParam<DtmfCase> {};

// In-band digits on the captured side reach the detectors through the capture chain: the far end
// talks for 3 s (the canceller converges on its echo) and pauses while the digits are keyed.
TEST_P(ChainDtmfTest, DigitsPassTheChain)
{
    const DtmfCase& c = GetParam();
    const std::vector<double> dtmf = DtmfAt16k(c.digits, c.special, 4 * 16000);
    std::vector<short> far = SpeechLike(16000, static_cast<double>(dtmf.size()) / 16000 + 0.5, -20, 41);
    std::fill(far.begin(), far.begin() + 4800, 0);
    std::fill(far.begin() + 3 * 16000, far.end(), 0);
    std::vector<double> near(far.size(), 0.0);
    std::copy(dtmf.begin(), dtmf.end(), near.begin());
    Chain chain;
    const Detected found = RunChain(chain, far, near, 8);
    EXPECT_EQ(c.special ? found.special : found.standard, c.digits);
    EXPECT_EQ(c.special ? found.standard : found.special, "");
}

INSTANTIATE_TEST_SUITE_P(Tables, ChainDtmfTest,
                         ::testing::Values(DtmfCase{false, "0123456789*#ABCD"}, DtmfCase{true, "0123456789*#ABCD"}));

// Ten minutes of the detectors' own speech-like talk-off audio (phrases at -30 to -10 dBFS) as the
// near end, with a speech-like far end and its echo, through the chain, a minute per case: no digit
// of either table.
class ChainTalkOffTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ChainTalkOffTest, NoDigitsInSpeech)
{
    const std::uint32_t minute = GetParam();
    Chain chain;
    const std::vector<short> talk = Up(NyDspTest::MakeSpeechLike(60, -30, -10, 100 + minute));
    std::vector<short> far = Up(NyDspTest::MakeSpeechLike(60, -30, -10, 200 + minute));
    // The two talkers take turns every 3 s, the far end quieter in the near end's turns.
    for (std::size_t i = 0; i < far.size(); ++i) {
        if ((i / 48000) % 2 == 1)
            far[i] /= 8;
    }
    const Detected found = RunChain(chain, far, ToDouble(talk), minute);
    std::printf("[ figure ] minute %u of speech-like audio through the chain: %zu standard, %zu special digits "
                "(goal 0 in 10 minutes)\n",
                minute + 1, found.standard.size(), found.special.size());
    EXPECT_EQ(found.standard, "");
    EXPECT_EQ(found.special, "");
}

INSTANTIATE_TEST_SUITE_P(Minutes, ChainTalkOffTest, ::testing::Range(0u, 10u));

}  // namespace
